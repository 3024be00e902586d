/*
 * Shared handling of the output options: the help lines, recognising an option and storing its
 * value into OutputOptions, an early check of the output path, and the texts a command prints once
 * it has written its file.
 */
#include "host/tool/output_options.h"

#include <cstdio>

#include "host/sim/cut_to_fit.h"
#include "host/tool/command.h"
#include "host/tool/command_line.h"

namespace Tool {

// constinit makes it constant-initialised, so it holds its text before any dynamic initialisation
// reads it, such as the help texts of the image and render commands in other files.
constinit const std::string_view kOutputOptionsHelp =
    "  --png-compression N    PNG output: 0 (none) to 9 (smallest, slowest); default 2\n"
    "  --exr-compression NAME OpenEXR output: none, rle, zips, zip, piz, pxr24, b44, b44a,\n"
    "                         dwaa or dwab (pxr24, b44, b44a, dwaa, dwab lose detail); default zip\n"
    "  --exr-type half|float  OpenEXR output: the channels' type; default as the input file\n"
    "                         (half for a half OpenEXR file, float otherwise); half reaches +-65504,\n"
    "                         and finite values beyond are written as +-65504, not as infinity\n";

bool isOutputOption(const std::string& option) {
    return option == "--png-compression" || option == "--exr-compression" || option == "--exr-type";
}

bool takeOutputOption(const std::string& option, const std::string& value, OutputOptions& into) {
    if (option == "--png-compression") {
        into.write.pngCompression = wholeNumber(option, value, 0, 9);
    } else if (option == "--exr-compression") {
        // The name is not checked here; checkOutputFormat judges it before any work.
        into.write.exrCompression = value;
    } else if (option == "--exr-type") {
        // Only the exact lowercase words pass; "Half" is a usage error.
        if (value != "half" && value != "float") throw UsageError("--exr-type is half or float, not " + quoted(value));
        into.exrType = value;
    } else {
        return false;
    }
    return true;
}

void checkOutputFormat(const std::string& path, const OutputOptions& options) {
    try {
        Sim::checkOutputFormat(path, options.write);
    } catch (const Sim::ImageError& error) {
        // Rethrown as UsageError so that main exits with kUsageStatus instead of 1.
        throw UsageError(error.what());
    }
}

std::string wroteLine(const std::string& path, const PF_LayerDef& world, const Sim::WriteOptions& write,
                      double seconds) {
    char line[96];
    std::snprintf(line, sizeof line, " (%d x %d, %s, %.2f s)", world.width, world.height,
                  Sim::fileSampleType(path, world.pixel_format, write).c_str(), seconds);
    return "wrote " + printable(Sim::cutPath(path), false) + line;
}

std::string unreadNote(const std::string& input, const Sim::LoadedImage& loaded, const std::string& output) {
    // Empty when the input held nothing more; callers skip empty notes.
    if (loaded.unread.empty()) return "";
    return quotedPath(input) + " also holds " + Sim::cutList(loaded.unread) + ", which " + quotedPath(output) +
           " does not carry";
}

}  // namespace Tool
