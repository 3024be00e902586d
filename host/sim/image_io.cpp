/*
 * Chooses the format for image files and the way into them. readImage looks at the first eight
 * bytes and hands an ImageInput to the PNG or OpenEXR reader. writeImage checks the world and the
 * path's extension, then lets the chosen writer fill an ImageOutput, which is committed only once
 * the writer returns. Failures reach the caller as imageFailure's ImageError, and an allocation
 * failure inside a reader or writer becomes one too, naming what was being done.
 */
#include "host/sim/image_io.h"

#include <cstring>
#include <new>

#include "host/sim/image_formats.h"

namespace Sim {

namespace {

// Compares without regard to case when the suffix is given in lower case: for "A.PNG" and ".png",
// 'P' | 0x20 is 'p', and '.' already has that bit set, so it matches.
bool endsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = text[text.size() - n + i];
        if (char(c | 0x20) != suffix[i] && c != suffix[i]) return false;
    }
    return true;
}

// A failed allocation as the reason a file cannot be read or written, with what it was for
// where that is known.
[[noreturn]] void outOfMemory(const std::string& path, const char* doing, const std::bad_alloc& error) {
    // Only an OutOfMemory has its what() appended; for any other bad_alloc the message ends with
    // what was being done.
    const bool named = dynamic_cast<const OutOfMemory*>(&error) != nullptr;
    imageFailure(path, std::string("not enough memory to ") + doing + (named ? std::string(": ") + error.what() : ""));
}

}  // namespace

bool checkOutputFormat(const std::string& path, const WriteOptions& options) {
    const bool png = endsWith(path, ".png");
    if (!png && !endsWith(path, ".exr")) imageFailure(path, "unknown extension; use .png or .exr");
    if (!png) checkExrCompression(path, options.exrCompression);
    return png;
}

void checkImageSize(const std::string& path, int64_t width, int64_t height) {
    // Runs before the size checks, so a zero or negative side is reported as empty rather than as
    // too large.
    if (width < 1 || height < 1) imageFailure(path, "empty image");
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels is too large: ";
    if (width > kMaxWorldSide || height > kMaxWorldSide) {
        imageFailure(path, size + "a side may have at most " + std::to_string(kMaxWorldSide) + " pixels");
    }
    if (width * height > kMaxWorldPixels) {
        imageFailure(path, size + "a picture may have at most " + std::to_string(kMaxWorldPixels) + " pixels");
    }
}

LoadedImage readImage(const std::string& path, const ReadOptions& options) {
    // The ImageInput constructor refuses anything that is not a regular file before a byte is
    // read.
    const ImageInput input(path);
    unsigned char magic[8] = {};
    // A file shorter than eight bytes gives a short count, and isPng then refuses it.
    const size_t got = input.readAt(0, magic, sizeof magic);
    if (!isPng(magic, got) && !isExr(magic, got)) {
        imageFailure(path, got == 0 ? "empty file, not a PNG or OpenEXR file" : "not a PNG or OpenEXR file");
    }
    // A layer or part choice is an error for a PNG unless the options say it applies only to files
    // that hold one; the option named is the part option when no layer was given.
    if (isPng(magic, got) && !options.choiceWhereHeld && (!options.layer.empty() || options.part >= 0)) {
        const std::string& option = options.layer.empty() ? options.partOption : options.layerOption;
        imageFailure(path, "is a PNG file, which has no layers or parts to choose" +
                               (option.empty() ? std::string() : " (" + option + ")"));
    }
    try {
        LoadedImage loaded = isPng(magic, got) ? readPng(input, options) : readExr(input, options);
        // The read count is recorded only after a successful read, because a failing reader throws
        // past this line.
        if (options.cost != nullptr) options.cost->readCalls = input.readCalls();
        return loaded;
    } catch (const std::bad_alloc& error) {
        outOfMemory(path, "read it", error);
    }
}

void writeImage(const std::string& path, const PF_LayerDef& world, const WriteOptions& options) {
    const size_t bytesPerPixel = pixelBytes(world.pixel_format);
    // The world is checked before the path, so a malformed world is reported even for a bad
    // extension; rowbytes must cover at least width times the pixel size.
    if (world.data == nullptr || bytesPerPixel == 0 || world.width < 0 || world.height < 0 ||
        int64_t(world.rowbytes) < int64_t(world.width) * int64_t(bytesPerPixel)) {
        imageFailure(path, "the world to write is malformed");
    }
    checkImageSize(path, world.width, world.height);
    const bool png = checkOutputFormat(path, options);
    const PixelsView view{static_cast<unsigned char*>(world.data), world.width, world.height, world.rowbytes,
                          world.pixel_format};
    try {
        // If a writer throws, the output is destroyed without commit, its temporary file is
        // removed and the target is left unchanged.
        ImageOutput output(path);
        if (png) {
            writePng(output, view, options);
        } else {
            writeExr(output, view, options);
        }
        output.commit();
    } catch (const std::bad_alloc& error) {
        outOfMemory(path, "write it", error);
    }
}

bool isExrPath(const std::string& path) { return endsWith(path, ".exr"); }

std::string fileSampleType(const std::string& path, PF_PixelFormat format, const WriteOptions& options) {
    // OpenEXR sample type comes from the layout's half flag; PNG depth depends only on the world
    // format.
    if (isExrPath(path)) return options.layout.half ? "16-bit half float" : "32-bit float";
    return pngBits(format) == 8 ? "8-bit" : "16-bit";
}

void checkImageOutput(const std::string& path, const WriteOptions& options) {
    // Format is checked first, so an unknown extension is reported before any folder or target
    // problem.
    checkOutputFormat(path, options);
    // Made and dropped again: the same checks as the real write, and nothing left behind.
    const ImageOutput probe(path);
}

// Both use the default options, so no layer or part is chosen and PNG compression is
// kDefaultPngCompression.
Image loadImage(const std::string& path) { return readImage(path).image; }

void saveImage(const std::string& path, const PF_LayerDef& world) { writeImage(path, world); }

}  // namespace Sim
