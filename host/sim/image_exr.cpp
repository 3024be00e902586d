/*
 * Reads and writes OpenEXR images for the simulated host through the OpenEXR library. Reading
 * first walks the raw headers in checkHeaders, then opens a MultiPartInputFile over InStream.
 * chooseChannels picks a part and layer from the options, refusing deep data only where it is the
 * choice. readChannels or readChroma then fills a float ARGB image with straight colour, and
 * readExr records the windows, the attributes and what was left unread. Writing names the
 * compression, builds a header that carries input attributes, and sends premultiplied rows in
 * blocks through OutStream. All failures reach callers as ImageError from imageFailure.
 */
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "host/sim/cut_to_fit.h"
#include "host/sim/image_formats.h"

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfOutputFile.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>

namespace Sim {

// The header read from an input, kept with the loaded image so that a later write can carry its
// attributes over.
struct ExrAttributes {
    Imf::Header header;
};

bool isExr(const unsigned char* start, size_t length) {
    // Only the format's four-byte magic number is compared; shorter data is never taken as
    // OpenEXR.
    return length >= 4 && start[0] == 0x76 && start[1] == 0x2f && start[2] == 0x31 && start[3] == 0x01;
}

namespace {

struct CompressionName {
    const char* name;
    Imf::Compression compression;
};
// The names the compression option accepts, matched case-insensitively; messages list them in this
// order.
const CompressionName kCompressions[] = {
    {"none", Imf::NO_COMPRESSION},   {"rle", Imf::RLE_COMPRESSION},   {"zips", Imf::ZIPS_COMPRESSION},
    {"zip", Imf::ZIP_COMPRESSION},   {"piz", Imf::PIZ_COMPRESSION},   {"pxr24", Imf::PXR24_COMPRESSION},
    {"b44", Imf::B44_COMPRESSION},   {"b44a", Imf::B44A_COMPRESSION}, {"dwaa", Imf::DWAA_COMPRESSION},
    {"dwab", Imf::DWAB_COMPRESSION},
};

// OpenEXR's own pool, as many threads as processors, set once for the process.
int exrThreads() {
    static std::once_flag once;
    // The first call from any thread sets the count; later calls only read it. A zero from
    // hardware_concurrency becomes one thread.
    std::call_once(once, [] {
        const unsigned processors = std::thread::hardware_concurrency();
        Imf::setGlobalThreadCount(int(processors > 1 ? processors : 1));
    });
    return Imf::globalThreadCount();
}

int32_t little32(const unsigned char* p) {
    // The bytes are assembled unsigned and then cast, so a set top bit gives a negative int32.
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The headers, walked before OpenEXR reads them: no attribute may claim more bytes than the file
// has left, and the data window must be one the host can hold, before anything is allocated.
void checkHeaders(const ImageInput& input) {
    const std::string& path = input.path();
    unsigned char start[8];
    // Eight bytes: the magic number, then the version field.
    if (!input.readExactly(0, start, sizeof start)) imageFailure(path, "file ends inside its version field");
    const uint32_t version = uint32_t(little32(start + 4));
    // The low byte is the format version, and only 2 is read. Bit 0x1000 marks several parts,
    // 0x800 deep data, and 0x400 long names.
    if ((version & 0xff) != 2)
        imageFailure(path, "OpenEXR version " + std::to_string(version & 0xff) + " is not supported");
    const bool multipart = (version & 0x1000) != 0;
    // Deep parts of a file of several are refused only when they are read.
    const char* const deep = "holds deep data, which is not supported";
    if ((version & 0x800) != 0 && !multipart) imageFailure(path, deep);
    // With the long-names bit, a name and its terminator may take 256 bytes instead of 32.
    const size_t nameLimit = (version & 0x400) != 0 ? 256 : 32;

    uint64_t at = sizeof start;
    // Each header is a list of attributes: name, type, four-byte size and value. A zero byte where
    // a name would start ends the header.
    for (int header = 0;; ++header) {
        for (;;) {
            unsigned char field[2 * 256 + 8];
            // This reads room for two longest names plus the size; near the end of the file fewer
            // bytes come back.
            const size_t got = input.readAt(at, field, sizeof field);
            if (got == 0) imageFailure(path, "file ends inside its header");
            if (field[0] == 0) {
                ++at;
                break;
            }
            // The name's terminator must be found within nameLimit bytes; a 40-byte name in a
            // short-names file counts as damage.
            const auto* nameEnd = static_cast<const unsigned char*>(std::memchr(field, 0, std::min(got, nameLimit)));
            if (nameEnd == nullptr) imageFailure(path, "damaged header at byte " + std::to_string(at));
            const size_t typeAt = size_t(nameEnd - field) + 1;
            const auto* typeEnd = static_cast<const unsigned char*>(
                std::memchr(field + typeAt, 0, std::min(got - std::min(got, typeAt), nameLimit)));
            if (typeEnd == nullptr) imageFailure(path, "damaged header at byte " + std::to_string(at));
            const size_t sizeAt = size_t(typeEnd - field) + 1;
            if (got < sizeAt + 4) imageFailure(path, "file ends inside its header");
            const std::string name(reinterpret_cast<const char*>(field));
            const std::string type(reinterpret_cast<const char*>(field + typeAt));
            const int32_t size = little32(field + sizeAt);
            const uint64_t valueAt = at + sizeAt + 4;
            // For example, in a 1000-byte file a value at 900 that declares 200 bytes is refused,
            // and the message says 100 remain.
            if (size < 0 || uint64_t(size) > input.size() - valueAt) {
                imageFailure(path, "the attribute '" + cutName(name) + "' declares " + std::to_string(size) +
                                       " bytes but only " + std::to_string(input.size() - valueAt) +
                                       " remain in the file");
            }
            // A type attribute whose value starts with "deep" marks deep data; in a single-part
            // file that is refused here.
            if (name == "type" && type == "string") {
                std::string value(size_t(size), '\0');
                input.readExactly(valueAt, value.data(), value.size());
                if (value.rfind("deep", 0) == 0 && !multipart) imageFailure(path, deep);
            }
            if (name == "dataWindow" && type == "box2i" && size == 16) {
                unsigned char box[16];
                input.readExactly(valueAt, box, sizeof box);
                // The data window is xMin, yMin, xMax, yMax. Widths are computed in 64 bits so
                // that extreme corners cannot overflow: 0 to 1919 gives 1920.
                const int64_t width = int64_t(little32(box + 8)) - little32(box) + 1;
                const int64_t height = int64_t(little32(box + 12)) - little32(box + 4) + 1;
                checkImageSize(path, width, height);
            }
            // The value itself is skipped; only the two attributes above are looked into.
            at = valueAt + uint64_t(size);
        }
        if (!multipart) break;
        unsigned char next = 0;
        // The next byte is only peeked at: a lone zero ends the list of headers, and anything else
        // starts the next header at the same offset.
        if (!input.readExactly(at, &next, 1)) imageFailure(path, "file ends inside its header");
        if (next == 0) break;
        if (header > 10000) imageFailure(path, "has too many parts");
    }
}

// OpenEXR reads through this, so that it sees the file already checked and opened.
class InStream : public Imf::IStream {
public:
    // OpenEXR names the stream in its messages.
    explicit InStream(const ImageInput& input) : Imf::IStream(cutPath(input.path()).c_str()), input_(input) {}
    // Reads of at least kBlock bytes go straight to the input, and smaller ones come from the
    // block. Following Imf::IStream, it returns whether bytes remain after the read.
    bool read(char bytes[], int count) override {
        if (count < 0) throw Iex::InputExc("negative read");
        bool complete = false;
        try {
            complete = size_t(count) >= kBlock ? input_.readExactly(position_, bytes, size_t(count))
                                               : fromBlock(bytes, size_t(count));
        } catch (const std::exception& error) {
            // Any error from the input is rethrown as an OpenEXR input exception, so the library
            // unwinds as it does for its own errors.
            throw Iex::InputExc(error.what());
        }
        // On a short read the position is not advanced.
        if (!complete) throw Iex::InputExc("file ends early");
        position_ += uint64_t(count);
        return position_ < input_.size();
    }
    uint64_t tellg() override { return position_; }
    // Seeking only moves the position; nothing is read until the next read.
    void seekg(uint64_t position) override { position_ = position; }

private:
    // OpenEXR reads names and string attributes a byte at a time; small reads come from a block
    // read ahead, so that a long comment is not a system call per byte.
    static constexpr size_t kBlock = size_t(1) << 16;
    bool fromBlock(char* bytes, size_t count) {
        // The block is refilled from the current position whenever the read starts before it or
        // would cross its end. For example, with a block covering 0..65536, a 10-byte read at
        // 65530 refills from 65530.
        if (position_ < blockStart_ || position_ + count > blockStart_ + blockLength_) {
            block_.resize(kBlock);
            blockStart_ = position_;
            blockLength_ = input_.readAt(position_, block_.data(), kBlock);
            // Fewer bytes than asked for means the file ends inside the read.
            if (blockLength_ < count) return false;
        }
        std::memcpy(bytes, block_.data() + (position_ - blockStart_), count);
        return true;
    }

    const ImageInput& input_;
    uint64_t position_ = 0;
    std::vector<char> block_;
    uint64_t blockStart_ = 0;
    size_t blockLength_ = 0;
};

// Errors are kept as well as thrown: OpenEXR writes the offset table when the file object goes,
// where it swallows them.
class OutStream : public Imf::OStream {
public:
    explicit OutStream(ImageOutput& output) : Imf::OStream(cutPath(output.path()).c_str()), output_(output) {}
    void write(const char bytes[], int count) override {
        guard([&] { output_.write(bytes, size_t(count)); });
    }
    // The position comes from the output itself, so it reflects every write that succeeded.
    uint64_t tellp() override { return output_.tell(); }
    void seekp(uint64_t position) override {
        guard([&] { output_.seek(position); });
    }
    const std::string& failure() const { return failure_; }

private:
    template <typename Fn>
    void guard(Fn&& fn) {
        // After a failure every later write or seek throws the same message, so the first failure
        // is the one reported.
        if (!failure_.empty()) throw Iex::IoExc(failure_);
        try {
            fn();
        } catch (const std::exception& error) {
            // The message is stored before throwing, because the throw may be swallowed while the
            // library's file object is destroyed.
            failure_ = error.what();
            throw Iex::IoExc(failure_);
        }
    }
    ImageOutput& output_;
    std::string failure_;
};

std::string lower(std::string text) {
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The colour channels found under one prefix ("" or "beauty.") of one part.
struct Channels {
    int part = -1;
    std::string prefix;
    std::string red, green, blue, alpha, luminance, chromaRY, chromaBY;
    // Any of R, G, B or Y counts as colour; alpha or chroma alone does not.
    bool colour() const { return !red.empty() || !green.empty() || !blue.empty() || !luminance.empty(); }
    bool chroma() const { return !chromaRY.empty() || !chromaBY.empty(); }
};

Channels channelsOf(const Imf::Header& header, int part, const std::string& prefix) {
    Channels found;
    found.part = part;
    found.prefix = prefix;
    // Only names that continue past the prefix with no further dot match. With prefix "",
    // "beauty.R" is skipped; with prefix "beauty.", it fills red.
    for (auto i = header.channels().begin(); i != header.channels().end(); ++i) {
        const std::string name = i.name();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = lower(name.substr(prefix.size()));
        if (rest.find('.') != std::string::npos) continue;
        std::string* slot = rest == "r"    ? &found.red
                            : rest == "g"  ? &found.green
                            : rest == "b"  ? &found.blue
                            : rest == "a"  ? &found.alpha
                            : rest == "y"  ? &found.luminance
                            : rest == "ry" ? &found.chromaRY
                            : rest == "by" ? &found.chromaBY
                                           : nullptr;
        // An exact upper-case name wins over a lower-case one.
        if (slot != nullptr && (slot->empty() || name.substr(prefix.size()) != rest)) *slot = name;
    }
    return found;
}

// Layer prefixes ("beauty.") of a part that hold colour channels.
std::vector<std::string> colourLayers(const Imf::Header& header) {
    std::vector<std::string> layers;
    for (auto i = header.channels().begin(); i != header.channels().end(); ++i) {
        const std::string name = i.name();
        // The prefix runs up to the last dot, so "a.b.R" gives "a.b."; each prefix is listed once,
        // in the order the channel list gives.
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        const std::string base = lower(name.substr(dot + 1));
        if (base != "r" && base != "g" && base != "b" && base != "y") continue;
        const std::string prefix = name.substr(0, dot + 1);
        if (std::find(layers.begin(), layers.end(), prefix) == layers.end()) layers.push_back(prefix);
    }
    return layers;
}

std::string partLabel(const Imf::Header& header, int part) {
    return header.hasName() ? "part '" + cutName(header.name()) + "'" : "part " + std::to_string(part);
}

// " (--layer)": the command-line option behind a choice, when there is one.
std::string chosenBy(const std::string& option) { return option.empty() ? "" : " (" + option + ")"; }

// A header without a type counts as flat.
bool isDeep(const Imf::Header& header) { return header.hasType() && Imf::isDeepData(header.type()); }

// A part's own colour: its plain channels, else those of the layer it is named after (diffuse.R
// in part "diffuse"), as files split into a part per layer keep them.
Channels partColour(const Imf::Header& header, int part) {
    const Channels plain = channelsOf(header, part, "");
    if (plain.colour() || !header.hasName()) return plain;
    const Channels named = channelsOf(header, part, header.name() + ".");
    return named.colour() ? named : plain;
}

// Whether the file holds the part and the layer the options name.
bool holdsChoice(Imf::MultiPartInputFile& file, const ReadOptions& options) {
    // A part index beyond the file is never held. With a layer, a considered part must be named
    // after it or hold colour under "layer.".
    if (options.part >= file.parts()) return false;
    if (options.layer.empty()) return true;
    for (int part = 0; part < file.parts(); ++part) {
        if (options.part >= 0 && options.part != part) continue;
        const Imf::Header& header = file.header(part);
        if (header.hasName() && header.name() == options.layer) return true;
        if (channelsOf(header, part, options.layer + ".").colour()) return true;
    }
    return false;
}

// The colour channels among the parts considered, or ImageError saying why there are none to take.
Channels selectChannels(const std::string& path, Imf::MultiPartInputFile& file, const ReadOptions& options,
                        const std::vector<int>& considered) {
    const bool several = file.parts() > 1;
    if (!options.layer.empty()) {
        // A part named after the layer wins over layer prefixes, and such a part without colour is
        // an error, not a fall-through.
        for (int part : considered) {
            const Imf::Header& header = file.header(part);
            if (header.hasName() && header.name() == options.layer) {
                const Channels found = partColour(header, part);
                if (!found.colour()) {
                    imageFailure(path, partLabel(header, part) + chosenBy(options.layerOption) +
                                           " has no colour channels (R, G, B or Y)");
                }
                return found;
            }
        }
        for (int part : considered) {
            const Channels found = channelsOf(file.header(part), part, options.layer + ".");
            if (found.colour()) return found;
        }
    } else {
        // With no layer given, the first considered part with colour of its own is taken.
        for (int part : considered) {
            const Channels found = partColour(file.header(part), part);
            if (found.colour()) return found;
        }
    }
    // Nothing plain: a single layer with colour is taken; among several the user must choose.
    std::vector<Channels> candidates;
    std::vector<std::string> names;
    for (int part : considered) {
        const Imf::Header& header = file.header(part);
        if (header.hasName()) names.push_back(partLabel(header, part));
        for (const std::string& prefix : colourLayers(header)) {
            candidates.push_back(channelsOf(header, part, prefix));
            names.push_back("layer '" + cutName(prefix.substr(0, prefix.size() - 1)) + "'" +
                            (several ? " in " + partLabel(header, part) : ""));
        }
    }
    // Without a layer, exactly one colour layer is taken as it is. A layer that was asked for but
    // not found is an error listing what the file has instead.
    if (options.layer.empty() && candidates.size() == 1) return candidates.front();
    if (!options.layer.empty()) {
        imageFailure(path, "has no part or layer '" + cutName(options.layer) + "'" + chosenBy(options.layerOption) +
                               " with colour channels" + (names.empty() ? "" : "; it has " + cutList(names)));
    }
    if (candidates.size() > 1) {
        imageFailure(path, "has colour in several layers (" + cutList(names) + "); choose one" +
                               (options.layerOption.empty() ? "" : " with " + options.layerOption));
    }
    // As a last resort the message lists every channel of the considered parts.
    std::vector<std::string> present;
    for (int part : considered) {
        for (auto i = file.header(part).channels().begin(); i != file.header(part).channels().end(); ++i) {
            present.push_back(cutName(i.name()));
        }
    }
    imageFailure(path,
                 "no colour channels (R, G, B or Y) found" +
                     (present.empty() ? std::string(": it has no channels") : "; its channels: " + cutList(present)));
}

Channels chooseChannels(const std::string& path, Imf::MultiPartInputFile& file, const ReadOptions& options) {
    // When the options ask for their choice only where the file holds it, a missing choice falls
    // back to no choice. The retry clears the flag, so it recurses only once.
    if (options.choiceWhereHeld && !holdsChoice(file, options)) {
        ReadOptions whole = options;
        whole.layer.clear();
        whole.part = -1;
        whole.choiceWhereHeld = false;
        return chooseChannels(path, file, whole);
    }
    const int parts = file.parts();
    // For example, "has 2 parts; part 3 does not exist".
    if (options.part >= parts) {
        imageFailure(path, "has " + std::to_string(parts) + " part" + (parts == 1 ? "" : "s") + "; part " +
                               std::to_string(options.part) + chosenBy(options.partOption) + " does not exist");
    }
    std::vector<int> considered, flat;
    for (int part = 0; part < parts; ++part) {
        if (options.part >= 0 && options.part != part) continue;
        considered.push_back(part);
        if (!isDeep(file.header(part))) flat.push_back(part);
    }
    // A deep part is refused only when it is the one chosen or the only one with the colour.
    try {
        // Selection is tried first over flat parts only, so a deep part with colour cannot shadow
        // a flat one.
        return selectChannels(path, file, options, flat);
    } catch (const ImageError&) {
        if (flat.size() == considered.size()) throw;
        std::optional<Channels> deep;
        try {
            // Retrying with the deep parts included shows whether the colour exists only in deep
            // data.
            deep = selectChannels(path, file, options, considered);
        } catch (const ImageError&) {
            // Without a flat part to speak of, the reason is the one the deep parts give.
            if (flat.empty()) throw;
        }
        // When the deep parts give nothing either, the flat parts' error is rethrown.
        if (!deep) throw;
        // The part option is blamed when the deep part is the chosen part; otherwise the layer
        // option is blamed when a layer was given; otherwise neither.
        const std::string option = options.part == deep->part ? options.partOption
                                   : options.layer.empty()    ? std::string()
                                                              : options.layerOption;
        imageFailure(path, partLabel(file.header(deep->part), deep->part) + chosenBy(option) +
                               " holds deep data, which is not supported");
    }
}

// What the file holds besides the channels read, as messages name it: the other parts, and of the
// part read its other layers and channels.
std::vector<std::string> unreadOf(Imf::MultiPartInputFile& file, const Channels& read) {
    const Imf::Header& header = file.header(read.part);
    const std::string taken[] = {read.red,       read.green,    read.blue,    read.alpha,
                                 read.luminance, read.chromaRY, read.chromaBY};
    std::vector<std::string> channels, layers;
    std::set<std::string> seen;
    for (auto i = header.channels().begin(); i != header.channels().end(); ++i) {
        const std::string name = i.name();
        // The channels that were read are not listed.
        if (std::find(std::begin(taken), std::end(taken), name) != std::end(taken)) continue;
        const size_t dot = name.rfind('.');
        const std::string layer = dot == std::string::npos ? "" : name.substr(0, dot + 1);
        // Loose channels and channels in the layer that was read are named one by one; every other
        // layer is named once.
        if (layer.empty() || layer == read.prefix) {
            channels.push_back("channel '" + cutName(name) + "'");
        } else if (seen.insert(layer).second) {
            layers.push_back("layer '" + cutName(layer.substr(0, dot)) + "'");
        }
    }
    // Messages list the other layers first, then the loose channels, then the other parts.
    std::vector<std::string> unread = layers;
    unread.insert(unread.end(), channels.begin(), channels.end());
    for (int part = 0; part < file.parts(); ++part) {
        if (part != read.part) unread.push_back(partLabel(file.header(part), part));
    }
    return unread;
}

// This rules out zero, negative values, infinity and NaN.
bool finitePositive(float alpha) { return alpha > 0.0f && alpha <= std::numeric_limits<float>::max(); }

// A finite value stays finite when alpha divides or multiplies it past the float range: it stops
// at the largest float. Infinities and NaN stay as they are.
float keptFinite(float result, float value) {
    constexpr float kLargest = std::numeric_limits<float>::max();
    // For example, a finite red of 1e30 divided by alpha 1e-10 would be infinite, so it becomes
    // the largest float instead.
    return std::isfinite(value) ? std::clamp(result, -kLargest, kLargest) : result;
}

// Straight colour from premultiplied. Where alpha is 0 the colour is 0; where it is negative or
// not finite the colour is kept as it is, as the writer keeps it.
void unpremultiply(PF_PixelFloat& p) {
    // Opaque, the usual case, is left as it is: dividing by 1 changes nothing.
    if (p.alpha == 1.0f) return;
    if (finitePositive(p.alpha)) {
        // For example, red 0.25 at alpha 0.5 becomes 0.5.
        p.red = keptFinite(p.red / p.alpha, p.red);
        p.green = keptFinite(p.green / p.alpha, p.green);
        p.blue = keptFinite(p.blue / p.alpha, p.blue);
    } else if (p.alpha == 0.0f) {
        p.red = p.green = p.blue = 0.0f;
    }
}

// Half tops out at 65504; beyond it a finite value is written as the largest half rather than
// becoming infinite. Infinities and NaN stay as they are.
half toHalf(float value) {
    constexpr float kLargest = HALF_MAX;
    // For example, 70000 is written as 65504.
    return half(std::isfinite(value) ? std::clamp(value, -kLargest, kLargest) : value);
}

PF_PixelFloat premultiplied(PF_PixelFloat p) {
    if (p.alpha == 1.0f) return p;
    // This mirrors unpremultiply's cases, so colour read from a file and written back follows the
    // same rules both ways.
    if (finitePositive(p.alpha)) {
        p.red = keptFinite(p.red * p.alpha, p.red);
        p.green = keptFinite(p.green * p.alpha, p.green);
        p.blue = keptFinite(p.blue * p.alpha, p.blue);
    } else if (p.alpha == 0.0f) {
        p.red = p.green = p.blue = 0.0f;
    }
    return p;
}

LoadedImage readChannels(const std::string& path, Imf::MultiPartInputFile& file, const Channels& channels,
                         const ReadOptions& options) {
    const Imf::Header& header = file.header(channels.part);
    const Imath::Box2i window = header.dataWindow();
    const int32_t width = window.max.x - window.min.x + 1, height = window.max.y - window.min.y + 1;
    // The data window's size becomes the image's size; its origin is kept in the layout by
    // readExr.
    LoadedImage loaded{Image(width, height, PF_PixelFormat_ARGB128), {}};
    Image& image = loaded.image;
    // Half stays set only when every colour channel, alpha aside, is stored as half; the writer
    // later uses this to pick its pixel type.
    bool half = true;
    const std::string* colour[] = {&channels.red, &channels.green, &channels.blue, &channels.alpha,
                                   &channels.luminance};
    for (const std::string* name : colour) {
        if (name->empty()) continue;
        const Imf::Channel& channel = header.channels()[*name];
        // Subsampled channels are refused.
        if (channel.xSampling != 1 || channel.ySampling != 1)
            imageFailure(path, "channel '" + cutName(*name) + "' is subsampled");
        if (name != &channels.alpha) half = half && channel.type == Imf::HALF;
    }
    const bool luminanceOnly = channels.red.empty() && channels.green.empty() && channels.blue.empty();
    struct Place {
        std::string name;
        size_t offset;
        double fill;
    };
    std::vector<Place> places;
    if (luminanceOnly) {
        // Luminance goes into red and is copied to green and blue after the read.
        places.push_back({channels.luminance, offsetof(PF_PixelFloat, red), 0.0});
    } else {
        // A missing one of red, green and blue reads as 0, as OpenEXR's RGBA interface has it.
        if (!channels.red.empty()) places.push_back({channels.red, offsetof(PF_PixelFloat, red), 0.0});
        if (!channels.green.empty()) places.push_back({channels.green, offsetof(PF_PixelFloat, green), 0.0});
        if (!channels.blue.empty()) places.push_back({channels.blue, offsetof(PF_PixelFloat, blue), 0.0});
    }
    const bool hasAlpha = !channels.alpha.empty();
    if (hasAlpha) places.push_back({channels.alpha, offsetof(PF_PixelFloat, alpha), 1.0});
    Imf::FrameBuffer frame;
    for (const Place& place : places) {
        frame.insert(place.name,
                     Imf::Slice::Make(Imf::FLOAT, image.begin() + place.offset, window, sizeof(PF_PixelFloat),
                                      size_t(image.def().rowbytes), 1, 1, place.fill));
    }
    Imf::InputPart part(file, channels.part);
    part.setFrameBuffer(frame);
    // All rows of the window are read at once, and OpenEXR converts half to float.
    part.readPixels(window.min.y, window.max.y);

    forRowBands(options.pool, height, width, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            PF_PixelFloat* row = &image.at<PF_PixelFloat>(0, y);
            for (int32_t x = 0; x < width; ++x) {
                if (luminanceOnly) row[x].green = row[x].blue = row[x].red;
                // Without an alpha channel, alpha is set to 1 after the read.
                if (!hasAlpha) row[x].alpha = 1.0f;
                // Unpremultiplying comes after the luminance copy and the alpha default; opaque
                // pixels return at once.
                unpremultiply(row[x]);
            }
        }
    });
    loaded.layout.half = half;
    return loaded;
}

// Luminance with chroma is reconstructed by OpenEXR's RGBA interface, which reads only the
// first part.
LoadedImage readChroma(const std::string& path, const ImageInput& input, const Channels& channels,
                       const ReadOptions& options) {
    // Because only the first part is read this way, chroma in any other part is refused.
    if (channels.part != 0) imageFailure(path, "luminance-chroma channels are read only from the first part");
    InStream stream(input);
    // OpenEXR takes the layer name without its trailing dot.
    const std::string layer = channels.prefix.empty() ? "" : channels.prefix.substr(0, channels.prefix.size() - 1);
    Imf::RgbaInputFile file(stream, layer, exrThreads());
    const Imath::Box2i window = file.dataWindow();
    const int32_t width = window.max.x - window.min.x + 1, height = window.max.y - window.min.y + 1;
    LoadedImage loaded{Image(width, height, PF_PixelFormat_ARGB128), {}};
    std::vector<Imf::Rgba> pixels(size_t(width) * size_t(height));
    // The base is shifted so that the window's corner lands at pixels[0]; the strides are one
    // pixel and one row of width pixels.
    file.setFrameBuffer(pixels.data() - window.min.x - ptrdiff_t(window.min.y) * width, 1, size_t(width));
    file.readPixels(window.min.y, window.max.y);
    Image& image = loaded.image;
    forRowBands(options.pool, height, width, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const Imf::Rgba* in = pixels.data() + size_t(y) * size_t(width);
            PF_PixelFloat* row = &image.at<PF_PixelFloat>(0, y);
            for (int32_t x = 0; x < width; ++x) {
                // OpenEXR's RGBA order becomes the image's ARGB order, with each half widened to
                // float.
                row[x] = {float(in[x].a), float(in[x].r), float(in[x].g), float(in[x].b)};
                unpremultiply(row[x]);
            }
        }
    });
    // The RGBA interface delivers half values, so the layout is marked half.
    loaded.layout.half = true;
    return loaded;
}

// The attributes a writer sets from the picture and its own options. Besides the names OpenEXR
// reserves: the preview, a thumbnail of the picture before the render; the views, which name
// channels the output does not have.
bool writersOwn(const std::string& name) {
    static const char* const kOwn[] = {
        "channels", "compression", "dataWindow", "displayWindow",      "lineOrder",           "tiles",   "type",
        "name",     "chunkCount",  "version",    "maxSamplesPerPixel", "dwaCompressionLevel", "preview", "multiView"};
    return std::any_of(std::begin(kOwn), std::end(kOwn), [&](const char* own) { return name == own; });
}

// The input's attributes over the writer's defaults, where their types agree.
void carryAttributes(const ExrAttributes& from, Imf::Header& header) {
    // Carried attributes replace the writer's defaults of the same name and type. The writer's own
    // names are skipped, and so is any name whose type differs from the one already set.
    for (auto i = from.header.begin(); i != from.header.end(); ++i) {
        if (writersOwn(i.name())) continue;
        const auto present = header.find(i.name());
        if (present != header.end() && std::strcmp(present.attribute().typeName(), i.attribute().typeName()) != 0)
            continue;
        header.insert(i.name(), i.attribute());
    }
}

Imf::Compression compressionNamed(const std::string& path, const std::string& name) {
    for (const CompressionName& entry : kCompressions) {
        // Names are matched case-insensitively; an unknown name is an error listing the valid
        // names.
        if (lower(name) == entry.name) return entry.compression;
    }
    imageFailure(path, "OpenEXR compression '" + cutName(name) + "' is not one of " + exrCompressionNames());
}

}  // namespace

std::string exrCompressionNames() {
    std::string names;
    for (const CompressionName& entry : kCompressions) names += std::string(names.empty() ? "" : ", ") + entry.name;
    return names;
}

// Only the check matters here; the compression itself is not kept, so an option can be refused
// before anything is written.
void checkExrCompression(const std::string& path, const std::string& name) { compressionNamed(path, name); }

LoadedImage readExr(const ImageInput& input, const ReadOptions& options) {
    const std::string& path = input.path();
    // The raw headers are walked before OpenEXR parses anything.
    checkHeaders(input);
    try {
        InStream stream(input);
        Imf::MultiPartInputFile file(stream, exrThreads());
        const Channels channels = chooseChannels(path, file, options);
        const Imf::Header& header = file.header(channels.part);
        const Imath::Box2i window = header.dataWindow();
        // The size is checked again from the parsed header of the part chosen.
        checkImageSize(path, int64_t(window.max.x) - window.min.x + 1, int64_t(window.max.y) - window.min.y + 1);
        // The chroma path needs luminance as well as chroma; otherwise channels are read one by
        // one.
        LoadedImage loaded = channels.chroma() && !channels.luminance.empty()
                                 ? readChroma(path, input, channels, options)
                                 : readChannels(path, file, channels, options);
        const Imath::Box2i display = header.displayWindow();
        // The origin is the data window's corner, and the display window is kept separately for
        // the writer.
        loaded.layout.originX = window.min.x;
        loaded.layout.originY = window.min.y;
        loaded.layout.hasDisplayWindow = true;
        loaded.layout.displayLeft = display.min.x;
        loaded.layout.displayTop = display.min.y;
        loaded.layout.displayRight = display.max.x;
        loaded.layout.displayBottom = display.max.y;
        loaded.layout.attributes = std::make_shared<const ExrAttributes>(ExrAttributes{header});
        loaded.unread = unreadOf(file, channels);
        return loaded;
    } catch (const ImageError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        imageFailure(path, error.what());
    }
}

void writeExr(ImageOutput& output, const PixelsView& view, const WriteOptions& options) {
    const std::string& path = output.path();
    const ImageLayout& layout = options.layout;
    // The compression is checked before anything is written.
    const Imf::Compression compression = compressionNamed(path, options.exrCompression);
    // The window's far corner must fit in 32 bits. For example, origin 2147483000 with width 1000
    // is refused.
    if (int64_t(layout.originX) + view.width - 1 > INT32_MAX || int64_t(layout.originY) + view.height - 1 > INT32_MAX) {
        imageFailure(path, "the data window reaches beyond the format's coordinates");
    }
    const Imath::Box2i window(Imath::V2i(layout.originX, layout.originY),
                              Imath::V2i(layout.originX + view.width - 1, layout.originY + view.height - 1));
    // Without a display window of its own, the data window is used for both.
    const Imath::Box2i display = layout.hasDisplayWindow
                                     ? Imath::Box2i(Imath::V2i(layout.displayLeft, layout.displayTop),
                                                    Imath::V2i(layout.displayRight, layout.displayBottom))
                                     : window;
    if (display.isEmpty()) imageFailure(path, "the display window is empty");
    const Imf::PixelType type = layout.half ? Imf::HALF : Imf::FLOAT;
    const char* names[] = {"R", "G", "B", "A"};
    OutStream stream(output);
    try {
        Imf::Header header(display, window);
        header.compression() = compression;
        // zlib's fastest level: about a third less work per frame than the library's default,
        // for files around a sixth larger.
        header.zipCompressionLevel() = 1;
        for (const char* name : names) header.channels().insert(name, Imf::Channel(type));
        // Attributes are carried after the channels and compression are set; those names are the
        // writer's own and are skipped.
        if (layout.attributes) carryAttributes(*layout.attributes, header);
        Imf::OutputFile file(stream, header, exrThreads());
        // Rows go out a block at a time, premultiplied on the worker threads; OpenEXR compresses
        // each block's line buffers on its own.
        const int32_t blockRows = std::max(64, exrThreads() * 32);
        const size_t rowValues = size_t(view.width) * 4;
        const size_t blockValues = rowValues * size_t(std::min(blockRows, view.height));
        // Fresh mapped pages rather than a vector: no zeroing pass, and huge pages where allowed.
        const size_t valueBytes = layout.half ? sizeof(half) : sizeof(float);
        PixelMemory block(blockValues * valueBytes);
        // The same memory is seen as floats or halves; each file uses only one of the two.
        auto* floats = reinterpret_cast<float*>(block.data());
        auto* halves = reinterpret_cast<half*>(block.data());
        for (int32_t top = 0; top < view.height; top += blockRows) {
            // The last block may be shorter: for 1000 rows in blocks of 256, the blocks are 256,
            // 256, 256 and 232.
            const int32_t count = std::min(blockRows, view.height - top);
            forRowBands(options.pool, count, view.width, [&](int32_t first, int32_t end) {
                for (int32_t r = first; r < end; ++r) {
                    // The view's format picks the pixel type; non-float pixels go through unit
                    // colour to reach straight float.
                    withPixelType(view.format, [&](auto tag) {
                        using Pixel = typename decltype(tag)::type;
                        const auto* in = view.row<Pixel>(top + r);
                        const size_t rowStart = size_t(r) * rowValues;
                        for (int32_t x = 0; x < view.width; ++x) {
                            PF_PixelFloat straight;
                            if constexpr (std::is_same_v<Pixel, PF_PixelFloat>) {
                                straight = in[x];
                            } else {
                                fromUnit(toUnit(in[x]), &straight);
                            }
                            const PF_PixelFloat p = premultiplied(straight);
                            // The file's channel order: red, green, blue, alpha.
                            const float values[4] = {p.red, p.green, p.blue, p.alpha};
                            const size_t at = rowStart + 4 * size_t(x);
                            if (layout.half) {
                                for (int c = 0; c < 4; ++c) halves[at + size_t(c)] = toHalf(values[c]);
                            } else {
                                for (int c = 0; c < 4; ++c) floats[at + size_t(c)] = values[c];
                            }
                        }
                        return 0;
                    });
                }
            });
            // Make maps this block's first row to the buffer's start; the strides are four values
            // per pixel and one row of values.
            const Imath::Box2i rows(Imath::V2i(window.min.x, window.min.y + top),
                                    Imath::V2i(window.max.x, window.min.y + top + count - 1));
            Imf::FrameBuffer frame;
            const char* base = reinterpret_cast<const char*>(block.data());
            for (int c = 0; c < 4; ++c) {
                frame.insert(names[c], Imf::Slice::Make(type, base + size_t(c) * valueBytes, rows, 4 * valueBytes,
                                                        rowValues * valueBytes));
            }
            file.setFrameBuffer(frame);
            // Each call writes the next count scan lines, so blocks must go out from top to
            // bottom.
            file.writePixels(count);
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        // After a stream failure the library's own message is dropped. The check after the try
        // also catches failures swallowed while the file object is destroyed and writes its offset
        // table.
        if (stream.failure().empty()) imageFailure(path, error.what());
    }
    // The output's own message, already naming the file.
    if (!stream.failure().empty()) throw ImageError(stream.failure());
}

}  // namespace Sim
