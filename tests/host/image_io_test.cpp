/*
 * Exercises the simulated host's image reading and writing for 8-bit and 16-bit PNG and for float
 * OpenEXR, through Sim::loadImage, saveImage, readImage and writeImage and through the
 * command-line tool. Each test gets a fresh directory from the fixture, which SetUp must create
 * before path() is used. Tests build worlds with patternWorld, write and read them, and compare
 * with samePixels or the raw bytes of the files. For an independent check, files are also made or
 * read outside the host: with libpng's simplified interface, with OpenEXR directly, or byte by
 * byte with pngClaiming and PngBuilder. Some cases expect refusals, and these must throw
 * Sim::ImageError with a telling message.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>

#include "host/png_builder.h"
#include "host/sim/image_io.h"
#include "host/tool_runner.h"
#include "host/world_helpers.h"
#include "support/host_fixture.h"

using namespace WorldHelpers;

namespace {

namespace fs = std::filesystem;

// Fixture that adds a per-test scratch directory on top of HostTest's host and effect state.
class ImageFileTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name go into the directory, so concurrent runs and separate
        // tests never share files.
        dir_ = fs::temp_directory_path() / ("morvel_images_" + std::to_string(::getpid()) + "_" + info->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing during teardown, so
        // HostTest::TearDown still runs.
        fs::remove_all(dir_, ignored);
        HostTest::TearDown();
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // A pattern that reaches both ends of every channel and differs from pixel to pixel.
    PF_LayerDef* patternWorld(PF_PixelFormat format, int32_t width, int32_t height) {
        // A host-owned world. The loops fill each pixel and leave any row padding beyond width
        // untouched.
        PF_LayerDef* world = hostWorld(host(), width, height, format);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                auto* row = static_cast<unsigned char*>(world->data) + ptrdiff_t(y) * world->rowbytes;
                // A pixel index that keeps rising across rows. At width 23, the pixel x 2, y 1 has
                // i 25, so its 8-bit pixel is alpha 157 (925 mod 256), red 25, green 230 and blue
                // 176.
                const uint32_t i = uint32_t(x + width * y);
                if (format == PF_PixelFormat_ARGB32) {
                    reinterpret_cast<PF_Pixel*>(row)[x] = {uint8_t(i * 37), uint8_t(i), uint8_t(255 - i),
                                                           uint8_t(i * 7 + y)};
                } else if (format == PF_PixelFormat_ARGB64) {
                    // The world's 16-bit scale ends at 32768, and taking the values modulo 32769
                    // keeps them in 0 to 32768. Blue stays positive because the largest i used
                    // here is 252.
                    reinterpret_cast<PF_Pixel16*>(row)[x] = {uint16_t(i * 1237 % 32769), uint16_t(i * 4099 % 32769),
                                                             uint16_t(32768 - i), uint16_t(i)};
                } else {
                    // Alphas that are powers of two, so that premultiplying in the file is exact.
                    reinterpret_cast<PF_PixelFloat*>(row)[x] = {std::ldexp(1.0f, -int(i % 5)), float(i) / 97.0f,
                                                                -0.25f * float(i), 3.5f + float(x)};
                }
            }
        }
        // The world is owned by the host, so callers never free it.
        return world;
    }

    // The worlds match only if size, format and every row's pixel bytes match. Bytes past
    // width*pixelBytes are skipped, because the two worlds may have different rowbytes.
    static bool samePixels(const PF_LayerDef& a, const PF_LayerDef& b) {
        if (a.width != b.width || a.height != b.height || a.pixel_format != b.pixel_format) return false;
        const size_t length = size_t(a.width) * Sim::pixelBytes(a.pixel_format);
        for (int32_t y = 0; y < a.height; ++y) {
            if (std::memcmp(static_cast<const char*>(a.data) + ptrdiff_t(y) * a.rowbytes,
                            static_cast<const char*>(b.data) + ptrdiff_t(y) * b.rowbytes, length) != 0) {
                return false;
            }
        }
        return true;
    }

    // Reads the whole file as binary. A missing file gives an empty string rather than an error.
    static std::string bytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

// One file format under test: a label for failure messages, the world depth, and a file name whose
// extension picks PNG or EXR.
struct FileCase {
    const char* name;
    PF_PixelFormat format;
    const char* file;
};

// Both PNG rows use the same file name, which works because each test saves before it loads within
// one loop step.
const FileCase kFileCases[] = {
    {"8-bit PNG", PF_PixelFormat_ARGB32, "layer.png"},
    {"16-bit PNG", PF_PixelFormat_ARGB64, "layer.png"},
    {"float EXR", PF_PixelFormat_ARGB128, "layer.exr"},
};

TEST_F(ImageFileTest, WorldsSurviveAFileRoundTripAtTheirDepth) {
    for (const FileCase& c : kFileCases) {
        PF_LayerDef* world = patternWorld(c.format, 23, 11);
        // The format is chosen from the file extension. The loaded image must keep the world's
        // depth for samePixels to pass, since that check also compares pixel_format.
        Sim::saveImage(path(c.file), *world);
        const Sim::Image loaded = Sim::loadImage(path(c.file));
        EXPECT_TRUE(samePixels(*world, loaded.def())) << c.name;
    }
}

// What the loader does: a file becomes the effect's layer, the render's output is written out.
TEST_F(ImageFileTest, AFileLoadedAsALayerIsWrittenBackUnchanged) {
    for (const FileCase& c : kFileCases) {
        Sim::saveImage(path(std::string("in_") + c.file), *patternWorld(c.format, 17, 9));
        // The loaded image is handed to the host's world store, so it lives as long as the host
        // and can act as the effect's input layer.
        effect_.inputLayer = host().worlds().adopt(Sim::loadImage(path(std::string("in_") + c.file)));
        effect_.outputWorld = hostWorld(host(), 17, 9, effect_.inputLayer->pixel_format);
        // The output is made with the host's own copy utility, so the saved output has passed
        // through the same path a render uses.
        ASSERT_EQ(in_data_.utils->copy(in_data_.effect_ref, effect_.inputLayer, effect_.outputWorld, nullptr, nullptr),
                  PF_Err_NONE);
        Sim::saveImage(path(std::string("out_") + c.file), *effect_.outputWorld);

        const Sim::Image back = Sim::loadImage(path(std::string("out_") + c.file));
        EXPECT_EQ(back.format(), c.format) << c.name;
        EXPECT_TRUE(samePixels(*effect_.inputLayer, back.def())) << c.name;
        // Byte equality of the two files requires the writer to give the same bytes for the same
        // pixels.
        EXPECT_EQ(bytes(path(std::string("in_") + c.file)), bytes(path(std::string("out_") + c.file))) << c.name;
    }
}

TEST_F(ImageFileTest, GreyPngWithoutAlphaBecomesOpaqueGrey) {
    // Written through libpng's own simple interface, independently of the host's writer.
    const uint8_t grey[6] = {0, 1, 127, 128, 254, 255};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 3;
    image.height = 2;
    image.format = PNG_FORMAT_GRAY;
    // Row stride 3 means one byte per pixel with no padding. The value 0 for convert_to_8bit keeps
    // the 8-bit samples as they are.
    ASSERT_TRUE(png_image_write_to_file(&image, path("grey.png").c_str(), 0, grey, 3, nullptr));
    const Sim::Image loaded = Sim::loadImage(path("grey.png"));
    ASSERT_EQ(loaded.format(), PF_PixelFormat_ARGB32);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
            const PF_Pixel& p = loaded.at<PF_Pixel>(x, y);
            // Each grey sample goes into red, green and blue alike, and alpha is always full,
            // since the file has no alpha.
            const uint8_t v = grey[3 * y + x];
            EXPECT_EQ(p.alpha, 255);
            EXPECT_EQ(p.red, v);
            EXPECT_EQ(p.green, v);
            EXPECT_EQ(p.blue, v);
        }
    }
}

TEST_F(ImageFileTest, SixteenBitFileSamplesMapOntoTheWorldsScale) {
    PF_LayerDef* world = hostWorld(host(), 3, 1, PF_PixelFormat_ARGB64);
    auto* p = static_cast<PF_Pixel16*>(world->data);
    // Only the first pixel is set, in the order alpha, red, green, blue. Blue 1 is written as
    // round(65535/32768) = 2, and reading 2 gives round(2*32768/65535) = 1 again. Green 16384 is
    // written as 32768 and read back as round(16384.25) = 16384.
    p[0] = {32768, 0, 16384, 1};
    Sim::saveImage(path("deep.png"), *world);
    // Read the file back through libpng's simple interface: 65535 is full, 16384 is about half.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path("deep.png").c_str()));
    // Only the header is read. It checks that the writer keeps an alpha channel even for this
    // pixel.
    EXPECT_NE(image.format & PNG_FORMAT_FLAG_ALPHA, 0u);
    png_image_free(&image);
    const Sim::Image loaded = Sim::loadImage(path("deep.png"));
    EXPECT_EQ(loaded.at<PF_Pixel16>(0, 0).alpha, 32768);
    EXPECT_EQ(loaded.at<PF_Pixel16>(0, 0).green, 16384);
    EXPECT_EQ(loaded.at<PF_Pixel16>(0, 0).blue, 1);
}

// Bitwise CRC-32 as carried by every PNG chunk: it starts from all ones, works on the low bit
// first and inverts the result.
uint32_t crc32Of(const unsigned char* data, size_t length) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // Subtracting the low bit from zero gives a mask that is all ones when the bit is set and
        // zero otherwise. The polynomial is therefore XORed in only for odd values, without a
        // branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG lengths and header fields are big-endian, so the most significant byte comes first.
void putBig32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xff);
}

// A well-formed PNG start whose header claims the given size, followed by an empty data chunk.
std::string pngClaiming(uint32_t width, uint32_t height) {
    // The eight signature bytes are given with an explicit length so that the embedded zero-free
    // binary is copied exactly.
    std::string file("\x89PNG\r\n\x1a\n", 8);
    std::string header = "IHDR";
    putBig32(header, width);
    putBig32(header, height);
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA
    // A chunk is its length (13 for IHDR data), its type and data, then a CRC over the type and
    // data but not the length.
    putBig32(file, 13);
    file += header;
    putBig32(file, crc32Of(reinterpret_cast<const unsigned char*>(header.data()), header.size()));
    // The IDAT chunk is zero-length, so a reader can check the header's claimed size before it
    // needs any pixel data.
    putBig32(file, 0);
    file += "IDAT";
    putBig32(file, crc32Of(reinterpret_cast<const unsigned char*>("IDAT"), 4));
    return file;
}

// Each case expects an ImageError whose text contains the given piece. Some pieces are only a
// quote character or the file name, so those cases check that the message names the file.
TEST_F(ImageFileTest, UnreadableOrAbsurdFilesAreRefusedWithAReason) {
    auto write = [&](const std::string& name, const std::string& content) {
        std::ofstream(path(name), std::ios::binary) << content;
        return path(name);
    };
    Sim::saveImage(path("good.png"), *patternWorld(PF_PixelFormat_ARGB32, 8, 8));
    const std::string good = bytes(path("good.png"));
    // Case files are created while the array is built, since write() runs in each initialiser.
    struct Case {
        const char* name;
        std::string file;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", path("nothing-here.png"), "cannot be opened"},
        {"text", write("notes.png", "just some text, not an image"), "not a PNG or OpenEXR"},
        {"empty", write("empty.exr", ""), "not a PNG or OpenEXR"},
        {"truncated", write("cut.png", good.substr(0, good.size() / 2)), "'"},
        {"wider than allowed", write("wide.png", pngClaiming(40000, 1)), "too large"},
        {"too many pixels", write("huge.png", pngClaiming(20000, 20000)), "too large"},
        {"broken EXR", write("broken.exr", std::string("\x76\x2f\x31\x01", 4) + "garbage"), "broken.exr"},
    };
    // A load that returns at all is a failure. Any exception other than ImageError escapes and
    // fails the test.
    for (const Case& c : cases) {
        try {
            Sim::loadImage(c.file);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const Sim::ImageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST_F(ImageFileTest, WorldsThatCannotBeWrittenAreRefused) {
    PF_LayerDef* world = hostWorld(host(), 2, 2, PF_PixelFormat_ARGB32);
    EXPECT_THROW(Sim::saveImage(path("picture.tiff"), *world), Sim::ImageError);
    // A 0 x 0 world, copied out of the host's world.
    PF_LayerDef empty = *hostWorld(host(), 0, 0, PF_PixelFormat_ARGB32);
    EXPECT_THROW(Sim::saveImage(path("empty.png"), empty), Sim::ImageError);
    // A valid 2 x 2 world whose format tag alone is made invalid, so only the format check can
    // cause the refusal.
    PF_LayerDef unknown = *world;
    unknown.pixel_format = PF_PixelFormat_INVALID;
    EXPECT_THROW(Sim::saveImage(path("unknown.png"), unknown), Sim::ImageError);
    // The parent directory does not exist, so the write has to fail when it opens the file.
    EXPECT_THROW(Sim::saveImage((dir_ / "no-such-dir" / "x.png").string(), *world), Sim::ImageError);
}

}  // namespace

namespace {

// Runs the tool as a separate process through the shell on each format and checks its exit status,
// its report line and the pixels it wrote.
TEST_F(ImageFileTest, TheToolWritesALoadedFileBackUnchanged) {
    for (const FileCase& c : kFileCases) {
        const std::string in = path(std::string("tool_in_") + c.file);
        const std::string out = path(std::string("tool_out_") + c.file);
        Sim::saveImage(in, *patternWorld(c.format, 9, 4));
        // Paths are quoted for the shell, and the tool's output and errors both go to one file so
        // a failure message can show them.
        const std::string command =
            std::string("'") + MORVEL_TOOL_PATH + "' image '" + in + "' '" + out + "' >'" + path("stdout") + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << c.name << ": " << bytes(path("stdout"));
        // In the words render uses, not the host's names of the formats.
        const char* depth = c.format == PF_PixelFormat_ARGB32   ? "8-bit"
                            : c.format == PF_PixelFormat_ARGB64 ? "16-bit"
                                                                : "32-bit float";
        const std::string said = bytes(path("stdout"));
        // Calling rfind at position 0 tests that the report starts with this prefix. The prefix
        // gives the output path, the size and the depth word.
        EXPECT_EQ(said.rfind("wrote " + out + " (9 x 4, " + depth + ", ", 0), 0u) << c.name << ": " << said;
        // Only the ending is fixed. What lies between the depth and " s)" may vary from run to
        // run.
        EXPECT_EQ(said.substr(said.size() - 4), " s)\n") << c.name << ": " << said;
        EXPECT_TRUE(samePixels(Sim::loadImage(in).def(), Sim::loadImage(out).def())) << c.name;
    }
    // Only stderr is captured here. The missing input must give a non-zero exit and the loader's
    // "cannot be opened" message.
    const std::string command = std::string("'") + MORVEL_TOOL_PATH + "' image '" + path("absent.png") + "' '" +
                                path("x.png") + "' 2>'" + path("stderr") + "'";
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_NE(bytes(path("stderr")).find("cannot be opened"), std::string::npos);
}

}  // namespace

// ---------------------------------------------------------------- conventions of the formats

namespace {

// An EXR image as read or written without the host: both windows, the R channel's pixel type, and
// RGBA floats for the data window in row order.
struct ExrPixels {
    Imath::Box2i data, display;
    Imf::PixelType type = Imf::FLOAT;
    std::vector<float> rgba;  // interleaved, premultiplied as in the file
};

// Reads any EXR into floats. OpenEXR converts half channels to float on the way, so `type` is the
// only record of the channel type on disk.
ExrPixels readExrDirectly(const std::string& file) {
    Imf::InputFile in(file.c_str());
    ExrPixels pixels;
    pixels.data = in.header().dataWindow();
    pixels.display = in.header().displayWindow();
    // Only R's type is read, on the assumption that all four channels share it.
    pixels.type = in.header().channels().findChannel("R")->type;
    const int w = pixels.data.max.x - pixels.data.min.x + 1, h = pixels.data.max.y - pixels.data.min.y + 1;
    pixels.rgba.resize(size_t(w) * size_t(h) * 4);
    Imf::FrameBuffer frame;
    const char* names[] = {"R", "G", "B", "A"};
    for (int c = 0; c < 4; ++c) {
        // Each slice starts at its channel's offset within a pixel, with a stride of 4 floats per
        // pixel and w*4 floats per row. Passing the data window lets the first element stand for
        // data.min even when the origin is negative.
        frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, pixels.rgba.data() + c, pixels.data, 4 * sizeof(float),
                                                size_t(w) * 4 * sizeof(float)));
    }
    in.setFrameBuffer(frame);
    // Reads every scan line of the data window in one call.
    in.readPixels(pixels.data.min.y, pixels.data.max.y);
    return pixels;
}

// Writes four channels, all of `type`, over the given windows, taking colour as already
// premultiplied.
void writeExrDirectly(const std::string& file, const ExrPixels& pixels) {
    Imf::Header header(pixels.display, pixels.data);
    const char* names[] = {"R", "G", "B", "A"};
    for (const char* name : names) header.channels().insert(name, Imf::Channel(pixels.type));
    const int w = pixels.data.max.x - pixels.data.min.x + 1;
    // The half copy is always made but only used when the type is HALF. Float writes read straight
    // from rgba.
    std::vector<half> halves(pixels.rgba.begin(), pixels.rgba.end());
    Imf::FrameBuffer frame;
    const bool isHalf = pixels.type == Imf::HALF;
    const size_t size = isHalf ? sizeof(half) : sizeof(float);
    // Both sources lay out 4 values a pixel, so only the element size changes the offsets and
    // strides.
    const char* base =
        isHalf ? reinterpret_cast<const char*>(halves.data()) : reinterpret_cast<const char*>(pixels.rgba.data());
    for (int c = 0; c < 4; ++c) {
        frame.insert(names[c], Imf::Slice::Make(pixels.type, base + size_t(c) * size, pixels.data, 4 * size,
                                                size_t(w) * 4 * size));
    }
    Imf::OutputFile out(file.c_str(), header);
    out.setFrameBuffer(frame);
    // writePixels takes a count of scan lines: the data window's height.
    out.writePixels(pixels.data.max.y - pixels.data.min.y + 1);
}

// The float's bit pattern, so that comparisons tell apart values that == treats as equal or cannot
// compare, such as NaN.
uint32_t bitsOf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// The world holds straight colour and the file holds colour times alpha. Pixel 0 (alpha 0.5, red
// 0.8, green -0.2, blue 4.0) is written as 0.4, -0.1, 2.0, 0.5.
TEST_F(ImageFileTest, ExrColourIsPremultipliedInTheFileAndStraightInTheWorld) {
    PF_LayerDef* world = hostWorld(host(), 3, 1, PF_PixelFormat_ARGB128);
    auto* p = static_cast<PF_PixelFloat*>(world->data);
    p[0] = {0.5f, 0.8f, -0.2f, 4.0f};
    p[1] = {0.0f, 0.7f, 0.6f, 0.5f};  // no coverage: its colour is not kept
    p[2] = {1.0f, 0.1f, 0.2f, 0.3f};
    Sim::saveImage(path("straight.exr"), *world);
    const ExrPixels file = readExrDirectly(path("straight.exr"));
    // The values are in file order R, G, B, A for each pixel: the zero-alpha pixel becomes all
    // zeros, and the alpha 1 pixel keeps its colour.
    const float expected[12] = {0.4f, -0.1f, 2.0f, 0.5f, 0, 0, 0, 0, 0.1f, 0.2f, 0.3f, 1.0f};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(file.rgba[size_t(i)], expected[i]) << "value " << i;
    const Sim::Image back = Sim::loadImage(path("straight.exr"));
    EXPECT_EQ(back.at<PF_PixelFloat>(0, 0).red, 0.8f);
    // Dividing by alpha 0 is not done: a zero-alpha pixel reads back as zero colour and zero
    // alpha.
    EXPECT_EQ(back.at<PF_PixelFloat>(1, 0).red, 0.0f);
    EXPECT_EQ(back.at<PF_PixelFloat>(1, 0).alpha, 0.0f);
}

// Half tops out at 65504: a finite value beyond it, in either direction, is written as the
// largest half of its sign, never as infinity; infinities and NaN pass as they are. The file holds
// premultiplied colour, so the limit applies to colour times alpha.
TEST_F(ImageFileTest, HalfOutputKeepsFiniteValuesFinite) {
    // Each case becomes one pixel whose red and green hold the colour and whose blue is fixed. The
    // written value is checked after premultiplying: 40000 at alpha 2 gives 80000, which becomes
    // 65504, while 131072 at alpha 0.25 gives 32768 exactly.
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float alpha, colour;
        float written;  // the premultiplied value in the file, one that half holds exactly
    } cases[] = {
        {"a highlight", 1.0f, 8.0f, 8.0f},
        {"a negative value", 1.0f, -0.5f, -0.5f},
        {"the largest half", 1.0f, 65504.0f, 65504.0f},
        {"rounded down to the largest half", 1.0f, 65519.0f, 65504.0f},
        {"just past where half turns infinite", 1.0f, 65520.0f, 65504.0f},
        {"far beyond", 1.0f, 1e30f, 65504.0f},
        {"far below", 1.0f, -70000.0f, -65504.0f},
        {"the largest float", 1.0f, std::numeric_limits<float>::max(), 65504.0f},
        {"beyond once premultiplied", 2.0f, 40000.0f, 65504.0f},
        {"within once premultiplied", 0.25f, 131072.0f, 32768.0f},
        {"infinity", 1.0f, inf, inf},
        {"minus infinity", 1.0f, -inf, -inf},
        {"NaN", 1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()},
    };
    const int32_t count = int32_t(std::size(cases));
    PF_LayerDef* world = hostWorld(host(), count, 1, PF_PixelFormat_ARGB128);
    auto* p = static_cast<PF_PixelFloat*>(world->data);
    // The order is alpha, red, green, blue, so R and G carry the case's colour. Blue is not
    // checked.
    for (int32_t i = 0; i < count; ++i) p[i] = {cases[i].alpha, cases[i].colour, cases[i].colour, 0.25f};
    Sim::WriteOptions options;
    options.layout.half = true;
    // writeImage with layout.half asks for half channels. saveImage has no such option.
    Sim::writeImage(path("half.exr"), *world, options);
    const ExrPixels file = readExrDirectly(path("half.exr"));
    ASSERT_EQ(file.type, Imf::HALF);
    for (int32_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        for (int channel : {0, 1}) {
            // Index channel 0 is R and 1 is G. Index 3 is alpha, which is checked separately
            // below.
            const float got = file.rgba[size_t(i) * 4 + size_t(channel)];
            if (std::isnan(c.written)) {
                EXPECT_TRUE(std::isnan(got)) << c.name << ": " << got;
            } else {
                EXPECT_EQ(got, c.written) << c.name;
            }
        }
        EXPECT_EQ(file.rgba[size_t(i) * 4 + 3], c.alpha) << c.name;
    }
    // Read back as straight colour: the largest half where the file holds it at alpha 1.
    const Sim::Image back = Sim::loadImage(path("half.exr"));
    // Pixel 5 is "far beyond" and pixel 6 is "far below". At alpha 1, their clamped file values
    // read back unchanged as straight colour.
    EXPECT_EQ(back.at<PF_PixelFloat>(5, 0).red, 65504.0f);
    EXPECT_EQ(back.at<PF_PixelFloat>(6, 0).red, -65504.0f);
}

// A file read and written again keeps its windows, its channel type and, where alpha is above
// zero, every value: bit for bit for half files and for float colour over alpha 1 or a power of
// two (NaN and infinities included); other float alphas within one unit in the last place.
TEST_F(ImageFileTest, ExrFilesSurviveAReadAndWriteWithTheirWindows) {
    // Eight alphas and ten colours. Their cycle lengths differ, so the pixels meet many pairings,
    // including alpha 0 and the non-finite colours.
    const float alphas[] = {1.0f, 0.5f, 0.25f, 0.7f, 0.3f, 0.123f, 0.0f, 1.0f};
    const float colours[] = {0.0f,
                             0.1f,
                             0.3333f,
                             1.0f,
                             2.5f,
                             -0.75f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             1e-3f};
    for (Imf::PixelType type : {Imf::HALF, Imf::FLOAT}) {
        ExrPixels original;
        original.type = type;
        // A data window 40 x 10 from (-3, 5) to (36, 14), inside a larger display window, to check
        // that both windows and a negative origin survive.
        original.data = Imath::Box2i(Imath::V2i(-3, 5), Imath::V2i(-3 + 39, 5 + 9));
        original.display = Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(99, 49));
        for (int i = 0; i < 40 * 10; ++i) {
            // For the half file, alpha and colour are rounded through half first. The original
            // then holds exactly what the file stores, which makes a bit-for-bit comparison fair.
            const float a = type == Imf::HALF ? float(half(alphas[i % 8])) : alphas[i % 8];
            for (int c = 0; c < 3; ++c) {
                // Colour cycles at offset 3 per channel, so R, G and B of one pixel differ.
                const float colour = colours[(i + 3 * c) % 10] * a;  // premultiplied
                original.rgba.push_back(type == Imf::HALF ? float(half(colour)) : colour);
            }
            original.rgba.push_back(a);
        }
        const std::string name = type == Imf::HALF ? "half" : "float";
        writeExrDirectly(path(name + ".exr"), original);

        // readImage also returns the file's layout. Passing that layout back to writeImage is what
        // keeps the channel type and the windows.
        Sim::LoadedImage loaded = Sim::readImage(path(name + ".exr"));
        EXPECT_EQ(loaded.layout.half, type == Imf::HALF) << name;
        Sim::WriteOptions options;
        options.layout = loaded.layout;
        Sim::writeImage(path(name + "_again.exr"), loaded.image.def(), options);
        const ExrPixels again = readExrDirectly(path(name + "_again.exr"));
        EXPECT_EQ(again.type, type) << name;
        EXPECT_EQ(again.data, original.data) << name;
        EXPECT_EQ(again.display, original.display) << name;
        ASSERT_EQ(again.rgba.size(), original.rgba.size());
        for (size_t i = 0; i < original.rgba.size(); ++i) {
            // Pixels are 4 floats starting at multiples of 4, so i|3 is the alpha of the pixel
            // holding value i. For example, value 9 gives 11, the alpha of pixel 2. An alpha value
            // gives its own index.
            const float a = original.rgba[i | 3];
            const float was = original.rgba[i], now = again.rgba[i];
            // Colour at alpha 0 is dropped on reading. Alpha 0 itself must also come back as 0.
            if (a == 0.0f) {
                EXPECT_EQ(now, 0.0f) << name << " value " << i;
            } else if (std::isnan(was)) {
                EXPECT_TRUE(std::isnan(now)) << name << " value " << i;
            } else if (type == Imf::HALF || a == 1.0f || a == 0.5f || a == 0.25f || std::isinf(was)) {
                EXPECT_EQ(bitsOf(now), bitsOf(was)) << name << " value " << i << ": " << was << " became " << now;
            } else {
                // The tolerance is one step of the float grid away from zero. For a colour of 0
                // that step is 0, so zero must come back exact.
                EXPECT_LE(std::fabs(now - was), std::fabs(std::nextafter(was, 2 * was) - was))
                    << name << " value " << i;
            }
        }
    }
}

// A finite value stays finite through a read and a write: premultiplied colour divided by a small
// alpha stops at the largest float, and so does straight colour multiplied by an alpha above 1.
// Through the float range the round trip is exact where alpha is a power of two.
TEST_F(ImageFileTest, FiniteValuesStayFiniteThroughAFloatRoundTrip) {
    // Each case is a file pixel: R and G hold the colour, B is 0.25 and A the alpha. The tool
    // reads it to straight colour and writes it again.
    const float largest = std::numeric_limits<float>::max(), inf = std::numeric_limits<float>::infinity();
    const struct Case {
        const char* name;
        float alpha, colour;  // as the file holds them, premultiplied
    } cases[] = {
        {"3e38 at alpha 0.5", 0.5f, 3e38f},
        {"-3e38 at alpha 0.5", 0.5f, -3e38f},
        {"the largest float at alpha 0.25", 0.25f, largest},
        {"1 at an alpha below the normal floats", 1e-40f, 1.0f},
        {"3e38 at alpha 2", 2.0f, 3e38f},
        {"a highlight of 10000 at alpha 0.5", 0.5f, 10000.0f},
        {"infinity at alpha 0.5", 0.5f, inf},
    };
    ExrPixels file;
    const int32_t count = int32_t(std::size(cases));
    // One row, with the data and display windows equal.
    file.data = file.display = Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(count - 1, 0));
    for (const Case& c : cases) file.rgba.insert(file.rgba.end(), {c.colour, c.colour, 0.25f, c.alpha});
    writeExrDirectly(path("in.exr"), file);
    // The tool runs as a child process. A non-zero status fails at once, with its stderr shown.
    const ToolRunner::Outcome outcome = ToolRunner::run({"image", path("in.exr"), path("out.exr")});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const Sim::Image straight = Sim::loadImage(path("in.exr"));
    const ExrPixels again = readExrDirectly(path("out.exr"));
    for (int32_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        // In double precision, where nothing overflows: the quotient, at most the largest float.
        const double quotient = double(c.colour) / double(c.alpha);
        // The quotient is worked out in double, so 3e38 / 0.5 = 6e38 does not overflow. It is then
        // clamped to the largest float, and the read value must equal that clamp.
        const float expected = float(std::clamp(quotient, -double(largest), double(largest)));
        const float read = straight.at<PF_PixelFloat>(i, 0).red;
        EXPECT_EQ(read, std::isinf(c.colour) ? c.colour : expected) << c.name;
        const float written = again.rgba[size_t(i) * 4];
        EXPECT_EQ(std::isfinite(written), std::isfinite(c.colour)) << c.name << ": " << written;
        EXPECT_EQ(written, std::isinf(c.colour) ? c.colour : float(double(read) * double(c.alpha))) << c.name;
        // The bit-for-bit check applies only when the quotient is in range and alpha is an exact
        // power of two. For example, 10000 at 0.5 reads as 20000 and is written as 10000 again.
        // The alpha 1e-40 fails the power test, and its quotient is clamped.
        if (std::fabs(quotient) <= double(largest) && std::ldexp(1.0f, std::ilogb(c.alpha)) == c.alpha) {
            EXPECT_EQ(bitsOf(written), bitsOf(c.colour)) << c.name;
        }
    }
    // Straight colour that an alpha above 1 would carry past the range when the file is written.
    PF_LayerDef* world = hostWorld(host(), 2, 1, PF_PixelFormat_ARGB128);
    // Pixel 0 holds red at the largest float and green at its negative under alpha 2. Pixel 1
    // holds red 1e38 and green infinite under alpha 4. Blue is 1 in both.
    static_cast<PF_PixelFloat*>(world->data)[0] = {2.0f, largest, -largest, 1.0f};
    static_cast<PF_PixelFloat*>(world->data)[1] = {4.0f, 1e38f, inf, 1.0f};
    Sim::saveImage(path("world.exr"), *world);
    const ExrPixels written = readExrDirectly(path("world.exr"));
    // Premultiplied file values: red and green clamp to plus or minus the largest float, infinity
    // stays infinite, and blue equals alpha.
    const float expected[] = {largest, -largest, 2.0f, 2.0f, largest, inf, 4.0f, 4.0f};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(written.rgba[i], expected[i]) << "written value " << i;
}

}  // namespace

namespace {

// The stated rule: a 16-bit file value v becomes the world's round(v * 32768 / 65535), and a world
// value w is written as round(w * 65535 / 32768). So every world value survives a write and a
// read, and a file value survives a read and a write when it is the image of a world value.
TEST_F(ImageFileTest, SixteenBitPngValuesFollowTheStatedRule) {
    // Every file value once, written by the test's own encoder.
    PngBuilder::Header h;
    // 256 x 256 pixels give one pixel per 16-bit value, with value v at x = v mod 256 and y = v /
    // 256.
    h.width = 256;
    h.height = 256;
    h.depth = 16;
    // Colour type 0 is greyscale in PNG, so each pixel is one 16-bit sample.
    h.colourType = 0;
    std::vector<uint8_t> samples;
    // PNG samples are big-endian, so the high byte comes first. A row is 512 bytes, which is the
    // row length passed to filteredRows.
    for (uint32_t v = 0; v < 65536; ++v) {
        samples.push_back(uint8_t(v >> 8));
        samples.push_back(uint8_t(v & 0xff));
    }
    std::ofstream(path("all.png"), std::ios::binary)
        << PngBuilder::joined(PngBuilder::pieces(h, PngBuilder::deflated(PngBuilder::filteredRows(samples, 512))));
    const Sim::Image loaded = Sim::loadImage(path("all.png"));
    ASSERT_EQ(loaded.format(), PF_PixelFormat_ARGB64);
    for (uint32_t v = 0; v < 65536; ++v) {
        // round(v*32768/65535): file values 1 and 2 both become world 1, and 65535 becomes 32768.
        const auto world = uint16_t(std::floor(double(v) * 32768.0 / 65535.0 + 0.5));
        const PF_Pixel16& p = loaded.at<PF_Pixel16>(int32_t(v % 256), int32_t(v / 256));
        ASSERT_EQ(p.red, world) << "file value " << v;
        ASSERT_EQ(p.alpha, 32768) << "file value " << v;
    }
    Sim::saveImage(path("all_again.png"), loaded.def());
    // Read back with libpng's simplified interface, independently of the host's reader.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path("all_again.png").c_str()));
    // Asks libpng for 16-bit RGBA. Each pixel is 4 uint16 values, with the grey in red, so red
    // sits at index v*4.
    image.format = PNG_FORMAT_LINEAR_RGB_ALPHA;
    // PNG_IMAGE_SIZE counts bytes, and halving it gives the number of uint16 elements.
    std::vector<uint16_t> back(PNG_IMAGE_SIZE(image) / 2);
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
    for (uint32_t v = 0; v < 65536; ++v) {
        const double world = std::floor(double(v) * 32768.0 / 65535.0 + 0.5);
        // The expected file value is the world value mapped back. File value 1 reads as world 1,
        // and world 1 is written as 2, so only values that are images of a world value come back
        // unchanged.
        const auto file = uint16_t(std::floor(world * 65535.0 / 32768.0 + 0.5));
        ASSERT_EQ(back[size_t(v) * 4], file) << "file value " << v;
    }
}

}  // namespace
