#pragma once

// The options that say how an output file is written, shared by the commands that write one.

#include <string>
#include <string_view>

#include "host/sim/image_io.h"

namespace Tool {

struct OutputOptions {
    Sim::WriteOptions write;
    // "half", "float", or empty: as the input.
    std::string exrType;
};

// The options' lines for a command's help text.
extern const std::string_view kOutputOptionsHelp;

bool isOutputOption(const std::string& option);

// Takes `option` with its `value` when it is one of the output options; false for any other
// option. A value the option cannot take throws UsageError.
bool takeOutputOption(const std::string& option, const std::string& value, OutputOptions& into);

// The output's extension and OpenEXR compression, checked before any work: UsageError when the
// command line names a format the tool cannot write.
void checkOutputFormat(const std::string& path, const OutputOptions& options);

// What a command says when it has written the world to path, with the file's own sample type:
// "wrote OUT (W x H, 16-bit half float, 0.12 s)".
std::string wroteLine(const std::string& path, const PF_LayerDef& world, const Sim::WriteOptions& write,
                      double seconds);

// The note that the input holds layers, parts or channels the output leaves out; empty when it
// holds nothing more.
std::string unreadNote(const std::string& input, const Sim::LoadedImage& loaded, const std::string& output);

}  // namespace Tool
