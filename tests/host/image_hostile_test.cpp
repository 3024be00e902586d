// Damaged, truncated, oversized and unusual image files through `morvel image`, as a hostile
// tester would try them: each either reads correctly or fails with its own message, never leaves
// an output behind, and stays within a memory bound.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ImfChannelList.h>
#include <ImfDeepFrameBuffer.h>
#include <ImfDeepScanLineOutputPart.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStdIO.h>
#include <ImfStringAttribute.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <set>

#include "host/png_builder.h"
#include "host/sim/image_io.h"
#include "host/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace PngBuilder;

// What the tool may hold at most for a file that costs nothing to decode: the program with its
// libraries and threads, and no picture.
constexpr long kSmallFileBoundKb = 64 * 1024;

// Gives each test a folder of its own under the system's temporary directory, so that leftovers()
// can treat anything there besides the inputs as something the tool left behind; TearDown removes
// the folder with everything in it.
class HostileImageTest : public ::testing::Test {
protected:
    // The folder name joins the process id and the test's name, so two test processes running at
    // once, or two tests of one process, never write into the same folder.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / ("morvel_hostile_" + std::to_string(::getpid()) + "_" + info->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The error_code overload of remove_all reports a failure in `ignored` instead of
        // throwing, so a folder that cannot be removed does not become an error from TearDown.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Writes the bytes exactly as given, in binary mode with no newline translation, and returns
    // the full path; the temporary ofstream is destroyed, and so flushed and closed, at the end of
    // its statement, before the tool is ever run on the file.
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }
    // Files in the folder other than the inputs: an output or a temporary file left behind.
    std::vector<std::string> leftovers(const std::vector<std::string>& inputs) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            if (std::find(inputs.begin(), inputs.end(), entry.path().string()) == inputs.end()) {
                found.push_back(entry.path().filename().string());
            }
        }
        return found;
    }

    // Set once in SetUp; every path the tests build lies inside it.
    fs::path dir_;
};

// One refused file: `file` holds the bytes to write as the input, `message` is text that must
// occur in the error output, and `options` go between the command word and the input path.
struct Refusal {
    std::string name;
    std::string file;  // the bytes
    std::string message;
    std::vector<std::string> options = {};
};

// A small RGBA picture as PNG pieces: several image data chunks and a text chunk.
std::vector<std::string> smallPng() {
    // Only width and height are set; the other header fields keep PngBuilder's defaults, and the
    // 64-byte rows below are 16 pixels of four bytes. The expectation tables in pngRefusals() show
    // seven pieces coming back: signature, header, the text chunk, three image data chunks and the
    // end marker.
    Header h;
    h.width = 16;
    h.height = 16;
    std::vector<uint8_t> pixels(16 * 16 * 4);
    // A fixed pattern that varies from byte to byte and row to row, so the picture is the same on
    // every run and its compressed data is not trivial.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 29 + (i >> 5));
    return pieces(h, deflated(filteredRows(pixels, 64)), 3, {chunk("tEXt", std::string("Comment\0hello", 13))});
}

// Bytes that do not compress, the same on every run.
std::string noise(size_t count) {
    // A linear congruential generator with a fixed seed; its output has no repeats a deflate
    // stream can use, so `count` bytes stay about `count` bytes once compressed.
    std::string bytes(count, '\0');
    uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // Only the top byte of each state is kept; the low bits of such a generator repeat with
        // short periods.
        byte = char(state >> 24);
    }
    return bytes;
}

// Builds a whole file from a header that may have been changed, always with the same 48 bytes of
// pixels in rows of 16. The data is never matched to the changed header, so every case built here
// relies on the header being checked before the image data is read.
std::string withHeader(Header h) {
    std::vector<uint8_t> pixels(size_t(4) * 3 * 4, 0x80);
    return joined(pieces(h, deflated(filteredRows(pixels, 16))));
}

// Builds every refused PNG case: files cut short, broken headers, lengths that claim more than is
// there, damaged data and damaged checksums, each with a piece of error text that only that fault
// produces.
std::vector<Refusal> pngRefusals() {
    std::vector<Refusal> cases;
    // Cut at every chunk boundary and inside every chunk.
    const std::vector<std::string> parts = smallPng();
    // What the file ends before piece i, and inside it.
    const char* expectations[] = {"",
                                  "file ends before its header (IHDR)",
                                  "file ends before the image data",
                                  "file ends before the image data",
                                  "file ends inside the image data",
                                  "file ends inside the image data",
                                  "file ends inside the image data"};
    // Piece 0 is the signature, so a file cut inside it no longer begins like either format; piece
    // 2 is the text chunk, which comes before any image data.
    const char* insideExpectations[] = {"not a PNG or OpenEXR file",         "file ends inside its header (IHDR)",
                                        "file ends inside the 'tEXt' chunk", "file ends inside the image data",
                                        "file ends inside the image data",   "file ends inside the image data",
                                        "file ends inside the 'IEND' chunk"};
    std::string prefix;
    // For piece i the "before" case is everything up to piece i, and the "inside" case adds piece
    // i less its last 3 bytes, which for a chunk cuts into its checksum. Piece 0 gets no "before"
    // case, since that file would be empty. Example: for i = 2 the inside case is signature,
    // header and the text chunk short of three checksum bytes, reported as ending inside 'tEXt'.
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) cases.push_back({"cut before piece " + std::to_string(i), prefix, expectations[i]});
        cases.push_back({"cut inside piece " + std::to_string(i), prefix + parts[i].substr(0, parts[i].size() - 3),
                         insideExpectations[i]});
        prefix += parts[i];
    }
    // The end marker has no data, just 12 bytes of length, type and checksum, so dropping the last
    // 12 bytes leaves the file ending right after the last image data chunk.
    cases.push_back({"end marker missing", prefix.substr(0, prefix.size() - 12), "file ends inside the image data"});

    // Every fault of the header.
    struct HeaderFault {
        const char* name;
        std::function<void(Header&)> change;
        const char* message;
    } faults[] = {
        {"width 0", [](Header& h) { h.width = 0; }, "width 0 is not valid"},
        {"height 0", [](Header& h) { h.height = 0; }, "height 0 is not valid"},
        {"width 2^31", [](Header& h) { h.width = 0x80000000u; }, "width 2147483648 is not valid"},
        {"depth 12 for RGB", [](Header& h) { h.colourType = 2, h.depth = 12; },
         "bit depth 12 is not valid for colour type 2"},
        {"depth 16 for palette", [](Header& h) { h.colourType = 3, h.depth = 16; },
         "bit depth 16 is not valid for colour type 3"},
        {"depth 3 for grey", [](Header& h) { h.colourType = 0, h.depth = 3; },
         "bit depth 3 is not valid for colour type 0"},
        {"depth 4 for grey alpha", [](Header& h) { h.colourType = 4, h.depth = 4; },
         "bit depth 4 is not valid for colour type 4"},
        {"colour type 5", [](Header& h) { h.colourType = 5; }, "colour type 5 is not valid"},
        {"colour type 7", [](Header& h) { h.colourType = 7; }, "colour type 7 is not valid"},
        {"compression 1", [](Header& h) { h.compression = 1; }, "compression method 1 is not valid"},
        {"filter 1", [](Header& h) { h.filter = 1; }, "filter method 1 is not valid"},
        {"interlace 2", [](Header& h) { h.interlace = 2; }, "interlace method 2 is not valid"},
        {"wider than a world", [](Header& h) { h.width = 40000; },
         "40000 x 3 pixels is too large: a side may have at most 30000 pixels"},
        {"more pixels than a world", [](Header& h) { h.width = 20000, h.height = 20000; },
         "20000 x 20000 pixels is too large: a picture may have at most 67108864 pixels"},
    };
    // Worked limits: width 40000 breaks the 30000-pixel side first, while 20000 x 20000 keeps both
    // sides under it but gives 400000000 pixels, past the 67108864 allowed.
    for (const HeaderFault& fault : faults) {
        Header h;
        fault.change(h);
        cases.push_back({fault.name, withHeader(h), fault.message});
    }
    std::string badCrc = withHeader(Header{});
    // The signature is 8 bytes, the header chunk's length and type 8 more and its data 13, so byte
    // 29 is the first byte of the header's checksum; flipping a bit there leaves the header fields
    // themselves valid.
    badCrc[8 + 8 + 13] ^= 0x40;
    cases.push_back({"header checksum", badCrc, "the header (IHDR) fails its checksum"});
    // 12 bytes of data where the header must have 13, followed by an end marker, so the fault is
    // the length and not a file cut short.
    std::string shortHeader = signature() + chunk("IHDR", std::string(12, '\x01')) + chunk("IEND", "");
    cases.push_back({"header of 12 bytes", shortHeader, "the header (IHDR) has length 12, not 13"});
    cases.push_back({"text before the header", signature() + chunk("tEXt", "a") + ihdr(Header{}) + chunk("IEND", ""),
                     "the first chunk is 'tEXt', not the header (IHDR)"});

    // Declared sizes far beyond the bytes there: a 44-byte file with a chunk claiming 2^31-1 bytes.
    std::string claim = signature() + ihdr(Header{});
    // Appends a big-endian length of 2^31-1, the largest a PNG chunk may declare, then a type and
    // no data; the reader must report the file's end instead of setting aside what the length asks
    // for.
    putBig32(claim, 0x7fffffffu);
    claim += "zTXt";
    cases.push_back({"chunk claiming 2^31-1 bytes", claim, "file ends inside the 'zTXt' chunk"});
    std::string beyond = signature() + ihdr(Header{});
    // 0x80000005 is past 2^31-1, so the length alone is refused even though bytes follow it.
    putBig32(beyond, 0x80000005u);
    beyond += "tEXtabcd";
    cases.push_back({"chunk beyond the format's limit", beyond, "beyond the format's limit"});
    // A 8192 x 8192 picture with a few bytes of image data.
    Header big;
    // 8192 x 8192 is 67108864 pixels, exactly the largest picture allowed, so the header passes;
    // where memory is measured, a reader that set aside the whole picture before finding the data
    // short would exceed kSmallFileBoundKb, since even one byte a pixel is 65536 KB.
    big.width = 8192;
    big.height = 8192;
    cases.push_back({"large picture, little data", joined(pieces(big, deflated(std::string(64, '\0')))),
                     "the image data ends after row 0 of 8192"});

    // Image data damaged: checksum, compressed stream.
    std::vector<std::string> damaged = smallPng();
    // Piece 3 is the first image data chunk; byte 10 lies in its data, past 8 bytes of length and
    // type, so its checksum no longer matches and that is what the message must name.
    damaged[3][10] ^= 0x01;
    cases.push_back({"image data checksum", joined(damaged), "the 'IDAT' chunk fails its checksum"});
    // 48 zero bytes in rows of 16 match what withHeader gives the default header, so the only
    // fault in this file is the stream's first byte.
    std::vector<uint8_t> rows(4 * 3 * 4, 0);
    std::string stream = deflated(filteredRows(rows, 16));
    stream[0] = 0x00;  // not a zlib header
    cases.push_back({"image data not zlib", joined(pieces(Header{}, stream)), "the image data is damaged"});

    // A palette of two colours and a pixel that asks for the eighth.
    Header palette;
    palette.colourType = 3;
    palette.width = 2;
    palette.height = 1;
    const std::string plte = chunk("PLTE", std::string("\xff\x00\x00\x00\xff\x00", 6));
    // The pixel data is a filter byte of 0 and then the indices 1 and 7; index 1 is one of the two
    // colours, index 7 at x = 1 is not.
    cases.push_back({"palette index past the palette",
                     joined(pieces(palette, deflated(std::string("\0\x01\x07", 3)), 1, {plte})),
                     "palette index 7 at (1, 0) is past the 2-colour palette"});
    // The same picture with index 0 and no PLTE chunk at all.
    cases.push_back({"palette image without a palette", joined(pieces(palette, deflated(std::string("\0\x01\x00", 3)))),
                     "palette image without a palette (PLTE)"});

    // Damage after the last row, where the rows are read without inflating it.
    std::vector<std::string> trailing =
        pieces(Header{}, deflated(filteredRows(std::vector<uint8_t>(4 * 3 * 4, 0x80), 16) + noise(200000)), 4);
    // The last piece is the end marker, so this is the last image data chunk, far past the rows;
    // its checksum must be checked though none of its data is needed for the picture.
    trailing[trailing.size() - 2][40] ^= 0x01;
    cases.push_back(
        {"checksum of image data past the last row", joined(trailing), "the 'IDAT' chunk fails its checksum"});
    std::string badEnd = joined(smallPng());
    // The file's last byte is the last byte of the end marker's checksum.
    badEnd.back() ^= 0x01;
    cases.push_back({"end marker checksum", badEnd, "the 'IEND' chunk fails its checksum"});
    return cases;
}

// Each case writes its bytes as in.png and runs `morvel image` on it, then requires a failing
// status, the case's text and the input path in the error output, a single line, no file in the
// folder but the input, and, where memory is measured, a peak under kSmallFileBoundKb.
TEST_F(HostileImageTest, DamagedPngFilesFailWithTheirOwnMessage) {
    for (const Refusal& c : pngRefusals()) {
        const std::string in = write("in.png", c.file);
        const std::string out = path("out.png");
        std::vector<std::string> arguments{"image"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(in);
        arguments.push_back(out);
        const ToolRunner::Outcome outcome = ToolRunner::run(arguments);
        EXPECT_NE(outcome.status, 0) << c.name;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.name << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(in), std::string::npos) << c.name << ": the message names the file";
        // Exactly one newline: the refusal is a single line, with no further lines after it.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << c.name << ": " << outcome.err;
        EXPECT_EQ(leftovers({in}), std::vector<std::string>{}) << c.name;
        if (ToolRunner::kMeasuresMemory) {
            EXPECT_LT(outcome.peakKilobytes, kSmallFileBoundKb) << c.name;
        }
        // Removing the input leaves the folder empty between cases.
        fs::remove(in);
    }
}

// ---------------------------------------------------------------- OpenEXR

struct ExrChannel {
    // `value` gives the sample at (x, y); it is computed as a float and stored as `type`.
    std::string name;
    Imf::PixelType type;
    std::function<float(int x, int y)> value;
};

// An OpenEXR part with the given channels, written through the library's own interface.
Imf::Header exrHeader(int width, int height, const std::vector<ExrChannel>& channels,
                      const std::string& partName = "") {
    // Imf::Header(width, height) makes a data window from (0, 0) to (width - 1, height - 1). A
    // part name comes with a part type, since each part of a multi-part file must have both.
    Imf::Header header(width, height);
    for (const ExrChannel& c : channels) header.channels().insert(c.name, Imf::Channel(c.type));
    if (!partName.empty()) {
        header.setName(partName);
        header.setType(Imf::SCANLINEIMAGE);
    }
    return header;
}

// Owns the samples the frame buffer's slices point into, so a Planes must stay alive, and its
// vectors unresized, until writePixels has run.
struct Planes {
    std::vector<std::vector<float>> floats;
    std::vector<std::vector<half>> halves;
    Imf::FrameBuffer frame;
};

void fillPlanes(Planes& planes, int width, int height, const std::vector<ExrChannel>& channels) {
    // Both vectors get one entry per channel, so index c lines up with the channel; a FLOAT
    // channel leaves its entry in `halves` empty.
    planes.floats.resize(channels.size());
    planes.halves.resize(channels.size());
    for (size_t c = 0; c < channels.size(); ++c) {
        const size_t count = size_t(width) * size_t(height);
        planes.floats[c].resize(count);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) planes.floats[c][size_t(y * width + x)] = channels[c].value(x, y);
        }
        if (channels[c].type == Imf::HALF) {
            // Converts each float through half's constructor; gradient and half1 only give values
            // half holds exactly.
            planes.halves[c].assign(planes.floats[c].begin(), planes.floats[c].end());
            // Slices step one sample in x and a row of `width` samples in y, so each plane is
            // stored row by row from (0, 0).
            planes.frame.insert(channels[c].name,
                                Imf::Slice(Imf::HALF, reinterpret_cast<char*>(planes.halves[c].data()), sizeof(half),
                                           sizeof(half) * size_t(width)));
        } else {
            planes.frame.insert(channels[c].name,
                                Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(planes.floats[c].data()), sizeof(float),
                                           sizeof(float) * size_t(width)));
        }
    }
}

// `amend`, when given, changes the header before the file is opened, the only time compression,
// line order or attributes can be set.
void writeExr(const std::string& file, int width, int height, const std::vector<ExrChannel>& channels,
              const std::function<void(Imf::Header&)>& amend = nullptr) {
    Planes planes;
    fillPlanes(planes, width, height, channels);
    Imf::Header header = exrHeader(width, height, channels);
    if (amend) amend(header);
    Imf::OutputFile out(file.c_str(), header);
    out.setFrameBuffer(planes.frame);
    // Writes all `height` rows in one call.
    out.writePixels(height);
}

// Parts of the given names and channels in one file, in that order; those whose index is in
// `deep` are deep parts, of no samples.
void writeExrParts(const std::string& file, int width, int height,
                   const std::vector<std::pair<std::string, std::vector<ExrChannel>>>& parts,
                   const std::set<size_t>& deep = {}) {
    // Each header carries its part's name; for deep parts the type becomes DEEPSCANLINE and the
    // compression ZIPS, one a deep scan-line part can use.
    std::vector<Imf::Header> headers;
    for (size_t i = 0; i < parts.size(); ++i) {
        headers.push_back(exrHeader(width, height, parts[i].second, parts[i].first));
        if (deep.count(i) != 0) {
            headers.back().setType(Imf::DEEPSCANLINE);
            headers.back().compression() = Imf::ZIPS_COMPRESSION;
        }
    }
    // A multi-part file takes all its headers when it is opened; each part is then written by
    // index.
    Imf::MultiPartOutputFile out(file.c_str(), headers.data(), int(headers.size()));
    for (size_t i = 0; i < parts.size(); ++i) {
        if (deep.count(i) != 0) {
            // Every pixel has a sample count of 0, so the part holds no samples and the null
            // sample pointers in `none` are never followed.
            std::vector<unsigned> samples(size_t(width) * size_t(height), 0);
            Imf::DeepFrameBuffer frame;
            frame.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(samples.data()),
                                                    sizeof(unsigned), sizeof(unsigned) * size_t(width)));
            std::vector<float*> none(samples.size(), nullptr);
            for (const ExrChannel& c : parts[i].second) {
                // A deep slice points at one float pointer per pixel: x stride one pointer, y
                // stride a row of pointers, and sizeof(float) between the samples of one pixel.
                frame.insert(c.name, Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char*>(none.data()), sizeof(float*),
                                                    sizeof(float*) * size_t(width), sizeof(float)));
            }
            Imf::DeepScanLineOutputPart part(out, int(i));
            part.setFrameBuffer(frame);
            part.writePixels(height);
            // A deep part is finished here; the code below would give it an ordinary frame buffer.
            continue;
        }
        Planes planes;
        fillPlanes(planes, width, height, parts[i].second);
        Imf::OutputPart part(out, int(i));
        part.setFrameBuffer(planes.frame);
        part.writePixels(height);
    }
}

// Steps of 1/8 in x and 1/16 in y, held exactly in half: at (5, 3) the value is 0.625 + 0.1875 =
// 0.8125.
float gradient(int x, int y) { return 0.125f * float(x) + 0.0625f * float(y); }
// A constant 0.5, exact in half and float, used for alpha and for layers whose value only has to
// differ from gradient.
float half1(int, int) { return 0.5f; }

std::string readBytes(const std::string& file) { return ToolRunner::slurp(file); }

// Writes OpenEXR files with the usual kinds of channel naming and layout and checks that `morvel
// image` reads each as the colour its case expects.
TEST_F(HostileImageTest, OrdinaryExrFilesReadAsTheirColour) {
    const int w = 6, h = 4;
    const std::string luminance = path("luminance.exr");
    writeExr(luminance, w, h, {{"Y", Imf::HALF, gradient}});
    const std::string luminanceAlpha = path("luminance_alpha.exr");
    // Alpha 0.5 with Y = gradient: the expectation of twice the gradient shows Y is taken as
    // colour already multiplied by alpha.
    writeExr(luminanceAlpha, w, h, {{"Y", Imf::HALF, gradient}, {"A", Imf::HALF, half1}});
    const std::string layered = path("layered.exr");
    writeExr(
        layered, w, h,
        {{"beauty.R", Imf::FLOAT, gradient}, {"beauty.G", Imf::FLOAT, gradient}, {"beauty.B", Imf::FLOAT, gradient}});
    const std::string lower = path("lower.exr");
    writeExr(lower, w, h, {{"r", Imf::FLOAT, gradient}, {"g", Imf::FLOAT, gradient}, {"b", Imf::FLOAT, gradient}});
    const std::string twoLayers = path("two_layers.exr");
    writeExr(twoLayers, w, h,
             {{"beauty.R", Imf::FLOAT, gradient},
              {"beauty.G", Imf::FLOAT, gradient},
              {"beauty.B", Imf::FLOAT, gradient},
              {"diffuse.R", Imf::FLOAT, half1},
              {"diffuse.G", Imf::FLOAT, half1},
              {"diffuse.B", Imf::FLOAT, half1}});
    // YCA stores luminance and subsampled chroma, so what is read back is not exactly what was
    // written; this file is compared after the loop with the library's own reading of it.
    const std::string chroma = path("chroma.exr");
    {
        std::vector<Imf::Rgba> pixels(size_t(w * h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) pixels[size_t(y * w + x)] = Imf::Rgba(gradient(x, y), 0.25f, 0.5f, 1.0f);
        }
        Imf::RgbaOutputFile out(chroma.c_str(), w, h, Imf::WRITE_YCA);
        out.setFrameBuffer(pixels.data(), 1, size_t(w));
        out.writePixels(h);
    }
    // The first part holds only a depth channel, so with nothing chosen the colour must be found
    // in the second part.
    const std::string multipart = path("multipart.exr");
    writeExrParts(multipart, w, h,
                  {{"depth", {{"Z", Imf::FLOAT, half1}}},
                   {"colour",
                    {{"R", Imf::FLOAT, gradient},
                     {"G", Imf::FLOAT, gradient},
                     {"B", Imf::FLOAT, gradient},
                     {"A", Imf::FLOAT, half1}}}});
    // A part per layer, each keeping its layer's name in its channels.
    const std::string partLayers = path("part_layers.exr");
    writeExrParts(partLayers, w, h,
                  {{"beauty", {{"beauty.R", Imf::FLOAT, gradient}}},
                   {"diffuse",
                    {{"diffuse.R", Imf::HALF, half1},
                     {"diffuse.G", Imf::HALF, half1},
                     {"diffuse.B", Imf::HALF, half1},
                     {"diffuse.A", Imf::HALF, half1}}}});
    // In partLayers' diffuse part every channel, alpha included, is 0.5, so the straight colour is
    // 0.5 / 0.5 = 1.
    const auto one = [](int, int) { return 1.0f; };

    // Each case: the file, the options, and the straight colour expected at (x, y), alpha.
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> options;
        std::function<float(int, int)> red, green, blue;
        float alpha;
    } cases[] = {
        {"luminance", luminance, {}, gradient, gradient, gradient, 1.0f},
        // Premultiplied in the file: straight colour is Y / A.
        {"luminance and alpha",
         luminanceAlpha,
         {},
         [](int x, int y) { return 2 * gradient(x, y); },
         [](int x, int y) { return 2 * gradient(x, y); },
         [](int x, int y) { return 2 * gradient(x, y); },
         0.5f},
        {"a layer's channels", layered, {}, gradient, gradient, gradient, 1.0f},
        {"lower-case names", lower, {}, gradient, gradient, gradient, 1.0f},
        {"a layer chosen", twoLayers, {"--layer", "diffuse"}, half1, half1, half1, 1.0f},
        {"colour in the second part",
         multipart,
         {},
         [](int x, int y) { return 2 * gradient(x, y); },
         [](int x, int y) { return 2 * gradient(x, y); },
         [](int x, int y) { return 2 * gradient(x, y); },
         0.5f},
        {"a part chosen by name",
         multipart,
         {"--layer", "colour"},
         [](int x, int y) { return 2 * gradient(x, y); },
         [](int x, int y) { return 2 * gradient(x, y); },
         [](int x, int y) { return 2 * gradient(x, y); },
         0.5f},
        {"a part named after its layer", partLayers, {"--layer", "diffuse"}, one, one, one, 0.5f},
    };
    // The output is asked for as float, but RgbaInputFile reads halves; the 2e-3 tolerance covers
    // that rounding and the division by alpha.
    for (const Case& c : cases) {
        const std::string out = path("out.exr");
        std::vector<std::string> arguments{"image"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {c.file, out, "--exr-type", "float"});
        const ToolRunner::Outcome outcome = ToolRunner::run(arguments);
        // ASSERT stops the whole test, so after one failing case neither its pixels nor later
        // cases are checked.
        ASSERT_EQ(outcome.status, 0) << c.name << ": " << outcome.err;
        // Read back through OpenEXR's own RGBA interface, and made straight again.
        Imf::RgbaInputFile in(out.c_str());
        std::vector<Imf::Rgba> pixels(size_t(w * h));
        in.setFrameBuffer(pixels.data(), 1, size_t(w));
        in.readPixels(0, h - 1);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const Imf::Rgba& p = pixels[size_t(y * w + x)];
                // Alpha must match exactly; each colour is then divided by it to compare straight
                // colour. Example: alpha 0.5 and a stored red of 0.25 give a straight red of 0.5.
                const float a = p.a;
                ASSERT_EQ(a, c.alpha) << c.name;
                EXPECT_NEAR(float(p.r) / a, c.red(x, y), 2e-3) << c.name << " at " << x << "," << y;
                EXPECT_NEAR(float(p.g) / a, c.green(x, y), 2e-3) << c.name << " at " << x << "," << y;
                EXPECT_NEAR(float(p.b) / a, c.blue(x, y), 2e-3) << c.name << " at " << x << "," << y;
            }
        }
        fs::remove(out);
    }

    // Luminance with chroma: the colour OpenEXR's own RGBA interface reconstructs.
    const ToolRunner::Outcome outcome = ToolRunner::run({"image", chroma, path("chroma_out.exr")});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // Reads the whole file through OpenEXR's RGBA interface, which rebuilds RGB from luminance and
    // chroma.
    auto readRgba = [&](const std::string& file) {
        Imf::RgbaInputFile in(file.c_str());
        std::vector<Imf::Rgba> pixels(size_t(w * h));
        in.setFrameBuffer(pixels.data(), 1, size_t(w));
        in.readPixels(0, h - 1);
        return pixels;
    };
    const std::vector<Imf::Rgba> expected = readRgba(chroma), got = readRgba(path("chroma_out.exr"));
    for (size_t i = 0; i < expected.size(); ++i) {
        // Exact equality: the output must come back as the very colour the library reconstructs
        // from the input.
        EXPECT_EQ(float(got[i].r), float(expected[i].r)) << "chroma pixel " << i;
        EXPECT_EQ(float(got[i].g), float(expected[i].g)) << "chroma pixel " << i;
        EXPECT_EQ(float(got[i].b), float(expected[i].b)) << "chroma pixel " << i;
    }
}

// Builds colourless, deep, wrongly chosen, patched and truncated OpenEXR files; each must fail
// with its own one-line message, leave no output and stay within the memory bound.
TEST_F(HostileImageTest, DamagedOrColourlessExrFilesFailWithTheirOwnMessage) {
    const int w = 6, h = 40;
    const std::string depthOnly = path("depth.exr");
    // OpenEXR keeps a channel list sorted by name, so the message lists N.x before Z though Z was
    // given first.
    writeExr(depthOnly, w, h, {{"Z", Imf::FLOAT, half1}, {"N.x", Imf::FLOAT, half1}});
    const std::string twoLayers = path("two_layers.exr");
    // One colour channel in each of two layers, so nothing says which layer is the colour.
    writeExr(twoLayers, w, h, {{"beauty.R", Imf::FLOAT, gradient}, {"diffuse.G", Imf::FLOAT, half1}});
    const std::string good = path("good.exr");
    writeExr(good, w, h, {{"R", Imf::FLOAT, gradient}, {"G", Imf::FLOAT, gradient}, {"B", Imf::FLOAT, gradient}});
    // The bytes of an ordinary file, the base for the patched and cut files below.
    const std::string goodBytes = readBytes(good);
    const std::vector<ExrChannel> colour{{"R", Imf::FLOAT, half1}}, depth{{"Z", Imf::FLOAT, half1}};
    const std::string flatAndDeep = path("flat_and_deep.exr"), deepWithColour = path("deep_with_colour.exr");
    // In flatAndDeep part 1 is deep; in deepWithColour part 0 is deep and holds the only colour
    // channel.
    writeExrParts(flatAndDeep, w, h, {{"colour", colour}, {"deep", colour}}, {1});
    writeExrParts(deepWithColour, w, h, {{"deep", colour}, {"depth", depth}}, {0});
    writeExrParts(path("deep_only.exr"), w, h, {{"deep", colour}}, {0});
    writeExrParts(path("deep_parts.exr"), w, h, {{"deep", depth}, {"deeper", depth}}, {0, 1});

    // The data window patched to something huge.
    auto patchedWindow = [&](int32_t xMax, int32_t yMax) {
        std::string bytes = goodBytes;
        const std::string key("dataWindow\0box2i\0", 17);
        const size_t at = bytes.find(key);
        EXPECT_NE(at, std::string::npos);
        const size_t value = at + key.size() + 4;
        std::memcpy(bytes.data() + value + 8, &xMax, 4);
        std::memcpy(bytes.data() + value + 12, &yMax, 4);
        return bytes;
    };
    // A 31-byte file: one attribute that claims 2^31-1 bytes.
    std::string claim("\x76\x2f\x31\x01\x02\x00\x00\x00", 8);
    claim += std::string("comments\0string\0", 16);
    claim += std::string("\xff\xff\xff\x7f", 4);
    claim += "abc";

    struct Case {
        std::string name;
        std::string file;  // a path
        std::vector<std::string> options;
        std::string message;
    };
    // write() runs while the list is built, so every `file` already names a file on disk when the
    // loop starts.
    std::vector<Case> cases = {
        {"no colour channels", depthOnly, {}, "no colour channels (R, G, B or Y) found; its channels: N.x, Z"},
        {"colour in two layers",
         twoLayers,
         {},
         "has colour in several layers (layer 'beauty', layer 'diffuse'); choose one with --layer"},
        {"a layer that is not there", twoLayers, {"--layer", "specular"}, "has no part or layer 'specular' (--layer)"},
        {"a part that is not there", good, {"--part", "3"}, "has 1 part; part 3 (--part) does not exist"},
        {"a deep part chosen by index", flatAndDeep, {"--part", "1"}, "part 'deep' (--part) holds deep data, which"},
        {"a deep part chosen by name", flatAndDeep, {"--layer", "deep"}, "part 'deep' (--layer) holds deep data"},
        {"colour in a deep part only", deepWithColour, {}, "part 'deep' holds deep data, which is not supported"},
        {"a deep file", path("deep_only.exr"), {}, "holds deep data, which is not supported"},
        {"deep parts without colour", path("deep_parts.exr"), {}, "(R, G, B or Y) found; its channels: Z"},
        {"attribute claiming 2^31-1 bytes",
         write("claim.exr", claim),
         {},
         "the attribute 'comments' declares 2147483647 bytes"},
        {"data window beyond a world", write("wide.exr", patchedWindow(99999, 99999)), {}, "too large"},
        {"data window reversed", write("reversed.exr", patchedWindow(-10, 5)), {}, "empty image"},
        {"data window larger than the pixels", write("larger.exr", patchedWindow(7999, 7999)), {}, "larger.exr"},
        {"not an image at all", write("text.exr", "hello"), {}, "not a PNG or OpenEXR file"},
        {"empty", write("empty.exr", ""), {}, "empty file"},
    };
    // Cuts after 8 bytes, after 40, halfway and 20 bytes short of the end; since each ends in a
    // different place, only the file's name is required in the message.
    for (size_t cut : {size_t(8), size_t(40), goodBytes.size() / 2, goodBytes.size() - 20}) {
        cases.push_back({"cut at byte " + std::to_string(cut),
                         write("cut" + std::to_string(cut) + ".exr", goodBytes.substr(0, cut)),
                         {},
                         "cut" + std::to_string(cut) + ".exr"});
    }
    // Every case's file and the good one count as inputs, so leftovers() reports only what a run
    // wrote.
    std::vector<std::string> inputs;
    for (const Case& c : cases) inputs.push_back(c.file);
    inputs.push_back(good);
    // No output is removed between cases: if any run wrote out.exr, leftovers() reports it for
    // that case and every later one.
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"image"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {c.file, path("out.exr")});
        const ToolRunner::Outcome outcome = ToolRunner::run(arguments);
        EXPECT_NE(outcome.status, 0) << c.name;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.name << ": " << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << c.name << ": " << outcome.err;
        EXPECT_EQ(leftovers(inputs), std::vector<std::string>{}) << c.name;
        if (ToolRunner::kMeasuresMemory) {
            EXPECT_LT(outcome.peakKilobytes, kSmallFileBoundKb) << c.name;
        }
    }
}

// render takes the layer or part that --input-layer or --input-part names from every OpenEXR file
// it reads, the input and the layer parameters' pictures alike; a file without it is refused with
// one line naming the file and render's own option.
TEST_F(HostileImageTest, RenderReadsTheLayerOrPartItIsToldOf) {
    // Three rows: the probe writes its readings into row 0, leaving rows 1 and 2 to compare with
    // the file.
    const int w = 6, h = 3;
    using Colour = std::function<PF_PixelFloat(int x, int y)>;
    // Straight colour at alpha 1, as the file holds it: highlights and negative values.
    const Colour beauty = [](int x, int y) { return PF_PixelFloat{1, 1.5f + float(x) + 0.5f * float(y), 8, -0.5f}; };
    const Colour diffuse = [](int x, int y) { return PF_PixelFloat{1, 50, gradient(x, y), -2.0f + float(x)}; };
    const Colour key = [](int x, int y) { return PF_PixelFloat{1, 2, float(x), -float(y)}; };
    const Colour fill = [](int, int y) { return PF_PixelFloat{1, -1, 0.5f * float(y), 50}; };
    // Each channel's lambda copies `colour` by value, so the functions stay valid after `channels`
    // returns.
    auto channels = [](const std::string& prefix, const Colour& colour) {
        return std::vector<ExrChannel>{{prefix + "R", Imf::FLOAT, [=](int x, int y) { return colour(x, y).red; }},
                                       {prefix + "G", Imf::FLOAT, [=](int x, int y) { return colour(x, y).green; }},
                                       {prefix + "B", Imf::FLOAT, [=](int x, int y) { return colour(x, y).blue; }}};
    };
    const std::string twoLayers = path("two_layers.exr");
    std::vector<ExrChannel> both = channels("beauty.", beauty);
    for (const ExrChannel& c : channels("diffuse.", diffuse)) both.push_back(c);
    writeExr(twoLayers, w, h, both);
    const std::string twoParts = path("two_parts.exr");
    // Two parts whose channels have no layer prefix, so only the part names tell them apart.
    writeExrParts(twoParts, w, h, {{"key", channels("", key)}, {"fill", channels("", fill)}});
    const std::string plain = path("plain.exr");
    writeExr(plain, w, h, channels("", key));
    // Parts named after the layers their channels keep the names of; a part beside a deep one.
    const std::string partLayers = path("part_layers.exr"), withDeep = path("with_deep.exr");
    // Part names match the layer names in their channels, so --input-layer can name a part either
    // way.
    writeExrParts(partLayers, w, h, {{"key", channels("key.", key)}, {"fill", channels("fill.", fill)}});
    // Part 1 is deep; the file is still usable by choosing part 0.
    writeExrParts(withDeep, w, h, {{"fill", channels("", fill)}, {"deep", channels("", key)}}, {1});
    const std::string out = path("out.exr");

    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> options;
        Colour colour;
        float otherRed;  // the layer parameter's first pixel, red; NaN without one
    };
    // NaN marks a case without a layer parameter; it is tested with isnan, since NaN never
    // compares equal.
    const float none = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"one layer", twoLayers, {"--input-layer", "beauty"}, beauty, none},
        {"the other layer", twoLayers, {"--input-layer", "diffuse"}, diffuse, none},
        {"a part by index", twoParts, {"--input-part", "1"}, fill, none},
        {"a part by name", twoParts, {"--input-layer", "key"}, key, none},
        {"parts named after their layers", partLayers, {}, key, none},
        {"a layer parameter's file, a part named after its layer",
         partLayers,
         {"--input-layer", "fill", "--layer", "Other Layer=" + partLayers},
         fill,
         fill(0, 0).red},
        {"a part beside a deep one",
         withDeep,
         {"--input-part", "0", "--layer", "Other Layer=" + withDeep},
         fill,
         fill(0, 0).red},
        {"a layer parameter's file, the same layer",
         twoLayers,
         {"--input-layer", "diffuse", "--layer", "Other Layer=" + twoLayers},
         diffuse,
         diffuse(0, 0).red},
        {"a layer parameter's file, the same part",
         twoParts,
         {"--input-part", "0", "--layer", "Other Layer=" + twoParts},
         key,
         key(0, 0).red},
        // Nothing to choose in a plain file: it is taken whole, whatever the input's choice.
        {"a layer parameter's plain file, with a layer chosen",
         twoLayers,
         {"--input-layer", "diffuse", "--layer", "Other Layer=" + plain},
         diffuse,
         key(0, 0).red},
        {"a layer parameter's plain file, with a part chosen",
         twoParts,
         {"--input-part", "1", "--layer", "Other Layer=" + plain},
         fill,
         key(0, 0).red},
    };
    // --depth 32 renders in float, so values beyond 1 and below 0 can be compared exactly.
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"render", MORVEL_PROBE_PLUGIN, "--depth", "32", "-i", c.file, "-o", out};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolRunner::Outcome outcome = ToolRunner::run(arguments);
        ASSERT_EQ(outcome.status, 0) << c.name << ": " << outcome.err;
        const Sim::Image picture = Sim::loadImage(out);
        ASSERT_EQ(picture.width(), w) << c.name;
        // The probe writes its readings into the top row and passes the rest through.
        for (int y = 1; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const PF_PixelFloat got = picture.at<PF_PixelFloat>(x, y), want = c.colour(x, y);
                EXPECT_EQ(got.red, want.red) << c.name << " at " << x << "," << y;
                EXPECT_EQ(got.green, want.green) << c.name << " at " << x << "," << y;
                EXPECT_EQ(got.blue, want.blue) << c.name << " at " << x << "," << y;
                EXPECT_EQ(got.alpha, 1.0f) << c.name << " at " << x << "," << y;
            }
        }
        // The test expects the top row to hold, at x = 3, the red of the layer parameter's first
        // pixel, which shows what was read from the second file.
        if (!std::isnan(c.otherRed)) {
            EXPECT_EQ(picture.at<PF_PixelFloat>(3, 0).red, c.otherRed) << c.name;
        }
        fs::remove(out);
    }

    struct Refused {
        const char* name;
        std::vector<std::string> options;
        std::string file;  // the file the message names; empty for none
        std::string message;
    };
    // For the non-numeric part no file is named; only the option must appear in the message.
    const Refused refusals[] = {
        {"several layers, none chosen", {"-i", twoLayers}, twoLayers, "choose one with --input-layer"},
        {"a layer the input lacks",
         {"-i", twoLayers, "--input-layer", "specular"},
         twoLayers,
         "has no part or layer 'specular' (--input-layer)"},
        {"a part the input lacks",
         {"-i", twoParts, "--input-part", "2"},
         twoParts,
         "part 2 (--input-part) does not exist"},
        {"a layer parameter's file of other layers",
         {"-i", twoParts, "--input-layer", "key", "--layer", "Other Layer=" + twoLayers},
         twoLayers,
         "choose one with --input-layer"},
        {"a part that is not a number", {"-i", twoParts, "--input-part", "one"}, "", "--input-part"},
    };
    for (const Refused& c : refusals) {
        // The base command has no -i; each refusal's options supply the input.
        std::vector<std::string> arguments{"render", MORVEL_PROBE_PLUGIN, "-o", out};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolRunner::Outcome outcome = ToolRunner::run(arguments);
        EXPECT_NE(outcome.status, 0) << c.name;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.name << ": " << outcome.err;
        if (!c.file.empty()) {
            // The file must be named inside single quotes.
            EXPECT_NE(outcome.err.find("'" + c.file + "'"), std::string::npos) << c.name;
        }
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << c.name << ": " << outcome.err;
        // All five inputs are excluded; anything else in the folder is an output or a temporary
        // file.
        EXPECT_EQ(leftovers({twoLayers, twoParts, plain, partLayers, withDeep}), std::vector<std::string>{}) << c.name;
    }
}

// What a file says about its picture goes over into an OpenEXR output, through image and render
// alike, names of a studio's own included; what the writer sets itself stays the writer's.
TEST_F(HostileImageTest, AnExrOutputKeepsWhatItsInputSaysOfItsPicture) {
    using Imath::V2f;
    // Each attribute is held as the library's own type, so one object is both written to the input
    // and compared with what the output holds.
    const struct Kept {
        const char* name;
        std::shared_ptr<const Imf::Attribute> value;
    } kept[] = {
        {"pixelAspectRatio", std::make_shared<Imf::FloatAttribute>(2.0f)},
        {"chromaticities", std::make_shared<Imf::ChromaticitiesAttribute>(Imf::Chromaticities(
                               V2f(0.708f, 0.292f), V2f(0.170f, 0.797f), V2f(0.131f, 0.046f), V2f(0.3127f, 0.329f)))},
        {"whiteLuminance", std::make_shared<Imf::FloatAttribute>(203.0f)},
        {"adoptedNeutral", std::make_shared<Imf::V2fAttribute>(V2f(0.32168f, 0.33767f))},
        {"owner", std::make_shared<Imf::StringAttribute>("a studio")},
        {"comments", std::make_shared<Imf::StringAttribute>("plate 12, take 3")},
        {"capDate", std::make_shared<Imf::StringAttribute>("2024:05:01 10:20:30")},
        {"utcOffset", std::make_shared<Imf::FloatAttribute>(-7200.0f)},
        {"timeCode", std::make_shared<Imf::TimeCodeAttribute>(Imf::TimeCode(1, 2, 3, 4))},
        {"framesPerSecond", std::make_shared<Imf::RationalAttribute>(Imf::Rational(24000, 1001))},
        {"studio/shot", std::make_shared<Imf::StringAttribute>("sq010_sh020")},
    };
    const std::string in = path("described.exr"), out = path("out.exr");
    std::vector<ExrChannel> channels;
    // Z is not a colour channel; it is there to be dropped, and the run must say so.
    for (const char* name : {"R", "G", "B", "A", "Z"}) channels.push_back({name, Imf::FLOAT, half1});
    // PIZ and decreasing line order are the writer's own settings, which the output must not copy;
    // after each run ZIP and increasing order are required.
    writeExr(in, 8, 6, channels, [&](Imf::Header& header) {
        header.compression() = Imf::PIZ_COMPRESSION;
        header.lineOrder() = Imf::DECREASING_Y;
        for (const Kept& k : kept) header.insert(k.name, *k.value);
    });
    // Its type and its value as the file holds them.
    auto described = [](const Imf::Attribute& attribute) {
        Imf::StdOSStream stream;
        attribute.writeValueTo(stream, 2);
        return std::string(attribute.typeName()) + " " + stream.str();
    };
    // The same input through both commands; each must carry the attributes over.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"image", in, out}, {"render", MORVEL_PROBE_PLUGIN, "-i", in, "-o", out}}) {
        const ToolRunner::Outcome outcome = ToolRunner::run(command);
        ASSERT_EQ(outcome.status, 0) << command[0] << ": " << outcome.err;
        // The depth channel is not carried: said in one line, naming it.
        EXPECT_EQ(ToolRunner::lines(outcome.err), 1) << command[0] << ": " << outcome.err;
        EXPECT_NE(outcome.err.find("channel 'Z'"), std::string::npos) << command[0] << ": " << outcome.err;
        const Imf::InputFile file(out.c_str());
        const Imf::Header& header = file.header();
        for (const Kept& k : kept) {
            // An absent attribute ends the test before header[k.name] looks it up.
            ASSERT_NE(header.find(k.name), header.end()) << command[0] << ": " << k.name;
            EXPECT_EQ(described(header[k.name]), described(*k.value)) << command[0] << ": " << k.name;
        }
        // Whatever the input used, the output has ZIP compression, increasing line order and no Z
        // channel.
        EXPECT_EQ(header.compression(), Imf::ZIP_COMPRESSION) << command[0];
        EXPECT_EQ(header.lineOrder(), Imf::INCREASING_Y) << command[0];
        EXPECT_EQ(header.channels().findChannel("Z"), nullptr) << command[0];
    }
}

// A name of any length and a list of any size make a message of a line that a terminal shows:
// each name cut (never inside a character), and of a list the first few and how many more.
TEST_F(HostileImageTest, NamesAndListsInMessagesAreCutToFit) {
    const int w = 4, h = 2;
    // One byte 'x', then the two bytes of é repeated, so every odd byte index starts a character
    // and the name ends up 200001 bytes long.
    std::string longName = "x";
    while (longName.size() < 200000) longName += "\xc3\xa9";  // é, two bytes after one
    const std::vector<ExrChannel> rgb{{"R", Imf::HALF, half1}, {"G", Imf::HALF, half1}, {"B", Imf::HALF, half1}};
    const std::string longPart = path("long_part.exr");
    // The long name is a part's name; the second part, 'other', leaves a choice to be made.
    writeExrParts(longPart, w, h, {{longName, rgb}, {"other", rgb}});
    std::vector<ExrChannel> layers, channels;
    // 250 layers of R, G and B (750 channels) in one file, and 250 channels aux0 to aux249 in
    // another.
    for (int i = 0; i < 250; ++i) {
        for (const char* c : {".R", ".G", ".B"}) layers.push_back({"layer" + std::to_string(i) + c, Imf::HALF, half1});
        channels.push_back({"aux" + std::to_string(i), Imf::HALF, half1});
    }
    const std::string manyLayers = path("many_layers.exr");
    writeExr(manyLayers, w, h, layers);
    const std::string manyChannels = path("many_channels.exr");
    writeExr(manyChannels, w, h, channels);
    // For the long layer name, substr(0, 100000) ends at index 99999, an odd one, so the name
    // asked for ends in the first byte of an é without its second; the message must still not show
    // that byte before "…".
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string item;  // how each item of the list begins; empty: no list
        size_t items;      // the whole list's length
    } cases[] = {
        {"a long part name in a refusal", {"--layer", "nothing", longPart}, 1, "", 0},
        {"a long part name in the note of what is not read", {"--part", "1", longPart}, 0, "", 0},
        // A word of a command line holds at most 128 KiB.
        {"a long layer name asked for", {"--layer", longName.substr(0, 100000), manyLayers}, 1, "", 0},
        {"250 layers to choose from", {manyLayers}, 1, "layer 'layer", 250},
        {"249 layers not read", {"--layer", "layer7", manyLayers}, 0, "layer 'layer", 249},
        {"250 channels none of which is colour", {manyChannels}, 1, "aux", 250},
    };
    // Each case runs `morvel image` with its arguments and an output path, then checks the status,
    // a single line under 500 bytes, and that no cut splits a character.
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"image"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back(path("out.exr"));
        const ToolRunner::Outcome outcome = ToolRunner::run(arguments);
        EXPECT_EQ(outcome.status, c.status) << c.name << ": " << outcome.err.substr(0, 300);
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << c.name;
        EXPECT_LT(outcome.err.size(), 500u) << c.name << ": " << outcome.err.substr(0, 300);
        // "\xc3…" is the first byte of é followed by the ellipsis, what a cut between é's two
        // bytes would show.
        EXPECT_EQ(outcome.err.find("\xc3…"), std::string::npos) << c.name << ": a character cut in two";
        // Without a list, the message must still show "…" where a long name was cut.
        if (c.item.empty()) {
            EXPECT_NE(outcome.err.find("…"), std::string::npos) << c.name << ": " << outcome.err;
            continue;
        }
        // Counts the shown items by their common beginning, then adds the number after "… and ";
        // together they must give the whole list. Example: 6 layers shown and "… and 244" make
        // 250.
        size_t shown = 0;
        for (size_t at = outcome.err.find(c.item); at != std::string::npos; at = outcome.err.find(c.item, at + 1)) {
            ++shown;
        }
        const size_t more = outcome.err.find("… and ");
        ASSERT_NE(more, std::string::npos) << c.name << ": " << outcome.err;
        EXPECT_EQ(shown + std::stoul(outcome.err.substr(more + std::strlen("… and "))), c.items)
            << c.name << ": " << outcome.err;
    }
}

// A FIFO with no writer blocks a reading open and /dev/zero never ends, so each run only ends at
// once if the kind of file is recognised without waiting on its contents; none may leave an
// output.
TEST_F(HostileImageTest, NonRegularInputsAreRefusedAtOnce) {
    const std::string fifo = path("pipe.png");
    // Owner-only permissions; the ASSERT stops the test if the FIFO cannot be made.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string file;
        const char* message;
    } cases[] = {
        {"FIFO with no writer", fifo, "is a FIFO, not a regular file"},
        {"device", "/dev/zero", "is a device, not a regular file"},
        {"directory", dir_.string(), "is a directory, not a regular file"},
        {"missing", path("absent.png"), "cannot be opened: No such file or directory"},
    };
    for (const Case& c : cases) {
        const ToolRunner::Outcome outcome = ToolRunner::run({"image", c.file, path("out.png")});
        EXPECT_NE(outcome.status, 0) << c.name;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.name << ": " << outcome.err;
        // No case may create the output.
        EXPECT_FALSE(fs::exists(path("out.png"))) << c.name;
    }
}

// Work in proportion to what the file holds, counted rather than timed: a long attribute costs
// system calls by the block, not by the byte, and image data that goes on past the last row is
// not inflated (the rows are read all the same).
TEST_F(HostileImageTest, ReadingCostsWhatTheFileHolds) {
    // 1 MiB of one letter, stored as a comment attribute in an 8 x 8 file.
    const std::string text(size_t(1) << 20, 'c');
    const std::vector<ExrChannel> grey{{"R", Imf::HALF, half1}, {"G", Imf::HALF, half1}, {"B", Imf::HALF, half1}};
    const std::string comment = path("comment.exr");
    writeExr(comment, 8, 8, grey, [&](Imf::Header& h) { h.insert("comments", Imf::StringAttribute(text)); });
    // The same attribute under a type name OpenEXR does not know, which it keeps as opaque bytes.
    std::string unknownBytes = readBytes(comment);
    const std::string known("comments\0string\0", 16);
    unknownBytes.replace(unknownBytes.find(known), known.size(), std::string("comments\0unknwn\0", 16));

    // 16 x 16 straight RGBA, and a 2 x 2 picture interlaced: Adam7 places (0,0) in the first pass,
    // (1,0) in the sixth and the second row in the seventh.
    std::vector<uint8_t> pixels(16 * 16 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 29 + (i >> 5));
    Header square;
    square.width = square.height = 16;
    Header interlaced;
    interlaced.width = interlaced.height = 2;
    interlaced.interlace = 1;
    // Four RGBA pixels in row order: (0,0), (1,0), (0,1), (1,1).
    const std::vector<uint8_t> quad{10, 20, 30, 255, 40, 50, 60, 200, 70, 80, 90, 150, 100, 110, 120, 100};
    // Each pass's row starts with filter byte 0, so the three passes hold 5 + 5 + 9 = 19 bytes
    // before `extra`; the other passes have no pixels in a 2 x 2 picture and no bytes.
    const std::string passes = std::string("\0", 1) + std::string(quad.begin(), quad.begin() + 4) +
                               std::string("\0", 1) + std::string(quad.begin() + 4, quad.begin() + 8) +
                               std::string("\0", 1) + std::string(quad.begin() + 8, quad.end());
    // Noise does not compress, so about 1 MiB follows the rows in each stream.
    const std::string extra = noise(size_t(1) << 20);

    // Marks a case with no limit on inflated bytes; the OpenEXR cases use it, so their inflated
    // count is not checked.
    constexpr uint64_t kAny = UINT64_MAX;
    struct Case {
        std::string name;
        std::string file;  // the bytes
        uint64_t maxReadCalls;
        uint64_t maxInflated;
        int side = 0;  // PNG: the picture's side, whose pixels must come back
        const std::vector<uint8_t>* rgba = nullptr;
    } cases[] = {
        {"OpenEXR comment of 1 MB", readBytes(comment), 100, kAny},
        {"OpenEXR attribute of 1 MB of an unknown type", unknownBytes, 100, kAny},
        {"PNG with 1 MB of image data past its last row",
         joined(pieces(square, deflated(filteredRows(pixels, 64) + extra), 1)), 100, 65536, 16, &pixels},
        {"PNG in many chunks with 1 MB past its last row",
         joined(pieces(square, deflated(filteredRows(pixels, 64) + extra), 64)), 400, 65536, 16, &pixels},
        {"interlaced PNG with 1 MB past its last row", joined(pieces(interlaced, deflated(passes + extra), 1)), 100,
         65536, 2, &quad},
    };
    // 1 MiB in at most 100 read calls is over 10 KB a call on average, where reading byte by byte
    // would take over a million calls. The 65536-byte inflate bound is well above the 1040 bytes
    // of filtered rows of the 16 x 16 picture (16 rows of 1 + 64) and far below the 1 MiB behind
    // them.
    for (const Case& c : cases) {
        // Reads in this process through Sim::readImage, with `cost` counting read calls and
        // inflated bytes.
        Sim::ReadCost cost;
        Sim::ReadOptions options;
        options.cost = &cost;
        const std::string file = write("costly", c.file);
        const Sim::LoadedImage loaded = Sim::readImage(file, options);
        EXPECT_LE(cost.readCalls, c.maxReadCalls) << c.name << ": a file of " << c.file.size() << " bytes";
        if (c.maxInflated != kAny) {
            // Above zero shows the counter saw the image data at all, so a bound met by counting
            // nothing cannot pass.
            EXPECT_GT(cost.imageDataInflated, 0u) << c.name;
            EXPECT_LE(cost.imageDataInflated, c.maxInflated) << c.name;
        }
        // `side` is 0 for the OpenEXR cases, which skips the pixel check.
        for (int y = 0; y < c.side; ++y) {
            for (int x = 0; x < c.side; ++x) {
                const uint8_t* want = c.rgba->data() + 4 * size_t(y * c.side + x);
                const PF_Pixel& got = loaded.image.at<PF_Pixel>(x, y);
                // All four bytes must equal the RGBA bytes the file was built from.
                EXPECT_TRUE(got.alpha == want[3] && got.red == want[0] && got.green == want[1] && got.blue == want[2])
                    << c.name << " at " << x << "," << y;
            }
        }
    }
}

// Memory in proportion to the picture: a large picture that compresses to little is read with
// at most about two copies of its decoded pixels (the layer and the render's output world).
TEST_F(HostileImageTest, ValidLargePicturesCostAboutTwiceTheirPixels) {
    // Memory is only compared where ToolRunner measures it.
    if (!ToolRunner::kMeasuresMemory) GTEST_SKIP() << "peak memory is not meaningful under the sanitizers";
    const int side = 2048;
    const std::string exr = path("flat.exr");
    writeExr(exr, side, side,
             {{"R", Imf::HALF, half1}, {"G", Imf::HALF, half1}, {"B", Imf::HALF, half1}, {"A", Imf::HALF, half1}});
    // 16 bytes a pixel, four 32-bit floats: 2048 x 2048 x 16 / 1024 = 65536 KB, so the limit below
    // is 2 x 65536 + 65536 = 196608 KB.
    const long worldKb = long(side) * side * 16 / 1024;
    const ToolRunner::Outcome exrOutcome = ToolRunner::run({"image", exr, path("flat_out.exr")});
    ASSERT_EQ(exrOutcome.status, 0) << exrOutcome.err;
    EXPECT_LT(exrOutcome.peakKilobytes, 2 * worldKb + kSmallFileBoundKb) << "world " << worldKb << " KB";

    const std::string png = path("flat.png");
    Header h;
    h.width = side;
    h.height = side;
    std::string raw;
    // Each row is filter byte 0 and 8192 bytes of 0x40, which deflate packs into a small stream,
    // so reading it costs pixels and not file size.
    for (int y = 0; y < side; ++y) raw += '\0' + std::string(size_t(side) * 4, '\x40');
    std::ofstream(png, std::ios::binary) << joined(pieces(h, deflated(raw), 4));
    // Four bytes a pixel here: 2048 x 2048 x 4 / 1024 = 16384 KB, giving a limit of 2 x 16384 +
    // 65536 = 98304 KB.
    const long pngWorldKb = long(side) * side * 4 / 1024;
    const ToolRunner::Outcome pngOutcome = ToolRunner::run({"image", png, path("flat_out.png")});
    ASSERT_EQ(pngOutcome.status, 0) << pngOutcome.err;
    EXPECT_LT(pngOutcome.peakKilobytes, 2 * pngWorldKb + kSmallFileBoundKb) << "world " << pngWorldKb << " KB";
}

}  // namespace
