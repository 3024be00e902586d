/*
 * Runs the image command: it parses the words into input and output paths with read and write
 * options, checks the output format, reads the input into a layer world, has the host's copy
 * callback fill a new world of the same size and pixel format, and writes that world out. The
 * input's layout goes to the writer, so the output keeps the input's placement and sample type
 * unless --exr-type changes the half flag. The static Registration at the end adds the command to
 * the table that main searches by name.
 */
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "host/sim/image_io.h"
#include "host/sim/iterate.h"
#include "host/tool/command.h"
#include "host/tool/command_line.h"
#include "host/tool/host_error.h"
#include "host/tool/output_options.h"

namespace Tool {

namespace {

int image(const std::vector<std::string>& arguments);

std::string imageDetails() {
    return "Options:\n"
           "  --layer NAME           OpenEXR input: the part of that name, or the layer (NAME.R, NAME.G, ...)\n"
           "  --part N               OpenEXR input: the part with index N (from 0)\n" +
           std::string(kOutputOptionsHelp);
}

// Defined before kImage, so within this file it is initialised first and already holds its text
// when kImage is built from it.
const std::string kImageDetails = imageDetails();

const Command kImage{"image", "[OPTIONS] IN OUT", "load an image file as a layer and write it out again (.png, .exr)",
                     image, kImageDetails};

struct ImageArguments {
    std::string in, out;
    Sim::ReadOptions read;
    OutputOptions output;
};

// Returns false (after the usage line) when the words do not make a call.
bool parse(const std::vector<std::string>& arguments, ImageArguments* parsed) {
    std::vector<std::string> files;
    Words words(arguments);
    while (words.more()) {
        const std::string word = words.next();
        // After "--" every remaining word is a file, even one that starts with "--".
        if (word == "--") {
            const std::vector<std::string> rest = words.rest();
            files.insert(files.end(), rest.begin(), rest.end());
        } else if (word.rfind("--", 0) != 0) {
            files.push_back(word);
        } else if (word == "--layer") {
            parsed->read.layer = named(word, words.valueOnce(), "layer or part");
        } else if (word == "--part") {
            parsed->read.part = wholeNumber(word, words.valueOnce(), 0, 1 << 20);
        } else if (!isOutputOption(word)) {
            throw UsageError("unknown option " + quoted(word) + " (try morvel image --help)");
        } else {
            takeOutputOption(word, words.valueOnce(), parsed->output);
        }
    }
    // One file or three, for example, print the usage line, and the caller returns kUsageStatus.
    if (files.size() != 2) {
        fail(usage(kImage));
        return false;
    }
    parsed->in = files[0];
    parsed->out = files[1];
    return true;
}

// The path a render takes through the host: file to layer world, host copy into an output world
// of the same depth, output world to file.
int image(const std::vector<std::string>& arguments) {
    // Timed from before parsing, so the seconds in the final line cover reading, copying and
    // writing.
    const auto start = std::chrono::steady_clock::now();
    ImageArguments call;
    call.read.layerOption = "--layer";
    call.read.partOption = "--part";
    if (!parse(arguments, &call)) return kUsageStatus;
    // Runs before the input is read, so an output the tool cannot write fails as a usage error
    // before any work.
    checkOutputFormat(call.out, call.output);
    Sim::Host host;
    PF_EffectInstance effect;
    effect.host = &host;
    PF_InData in_data{};
    host.fillInData(in_data, &effect);
    Sim::ThreadPool& threads = host.iteration().pool();
    call.read.pool = &threads;
    Sim::WriteOptions& write = call.output.write;
    write.pool = &threads;
    Sim::LoadedImage loaded = Sim::readImage(call.in, call.read);
    // Taken before loaded.image is moved into the worlds below.
    write.layout = loaded.layout;
    const std::string unread = unreadNote(call.in, loaded, call.out);
    // An empty exrType keeps the input's half flag.
    if (!call.output.exrType.empty()) write.layout.half = call.output.exrType == "half";
    PF_LayerDef* layer = host.worlds().adopt(std::move(loaded.image));
    PF_LayerDef* output = host.worlds().newHostWorld(layer->width, layer->height, layer->pixel_format);
    // A copy error returns status 1 before any output file is written.
    if (const PF_Err err = in_data.utils->copy(in_data.effect_ref, layer, output, nullptr, nullptr)) {
        return fail("copy failed: " + errorText(err));
    }
    Sim::writeImage(call.out, *output, write);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    if (!unread.empty()) note(unread);
    std::printf("%s\n", wroteLine(call.out, *output, write, seconds.count()).c_str());
    return 0;
}

const Registration kRegisterImage(kImage);

}  // namespace

}  // namespace Tool
