/*
 * Drives the built morvel tool as a child process through ToolRunner and checks its exit status,
 * what it prints and where it prints it. runTool takes one shell command line, so every path a
 * case builds carries its own single quotes, while run takes the words as they are, with Limits
 * that add environment settings. Failures must exit 2 for a bad command line or 1 for failed work,
 * on exactly one short line of standard error. Successes and help text are checked by the phrases
 * they must contain. Temporary files are named with the process id and removed at the end of each
 * test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/png_builder.h"
#include "host/sim/image_io.h"
#include "host/sim/plugin.h"
#include "host/tool_runner.h"

namespace {

using ToolRunner::lines;
using ToolRunner::Outcome;
using ToolRunner::runTool;
namespace fs = std::filesystem;

// A command line the tool cannot take exits 2, a failure of the work itself 1.
TEST(MorvelTool, FailuresExitNonZeroWithOneLine) {
    // The process id keeps these paths apart from those of other test processes running at the
    // same time.
    const std::string tag = std::to_string(::getpid());
    const fs::path text = fs::temp_directory_path() / ("morvel_tool_text_" + tag);
    std::ofstream(text) << "not a plug-in\n";
    // Only the header is read before the size is refused.
    const fs::path huge = fs::temp_directory_path() / ("morvel_tool_huge_" + tag + ".png");
    PngBuilder::Header header;
    // 12000 × 6000 is 72,000,000 pixels, more than the 67,108,864 the expected message names; the
    // file is only the signature and IHDR, with no pixel data behind it.
    header.width = 12000;
    header.height = 6000;
    std::ofstream(huge, std::ios::binary) << PngBuilder::signature() << PngBuilder::ihdr(header);
    const fs::path small = fs::temp_directory_path() / ("morvel_tool_small_" + tag + ".png");
    // A real 2 × 2 PNG, so the cases that take it as input fail on their options or output, not on
    // reading it.
    Sim::saveImage(small.string(), Sim::Image(2, 2, PF_PixelFormat_ARGB32).def());
    // Spaces on both sides let this quoted path drop in between other words of a command line.
    const std::string in = " '" + small.string() + "' ";
    const fs::path out = fs::temp_directory_path() / ("morvel_tool_out_" + tag + ".png");
    // The most one word of a command line may hold is 128 KiB.
    const std::string longWord(100000, 'n');
    struct Case {
        const char* label;
        std::string arguments;
        int status;
        // A phrase that standard error must contain.
        const char* mentions;
    } cases[] = {
        {"missing file", "about /no/such/MorvelGlow.so", 1, "no such file"},
        {"text file", "about '" + text.string() + "'", 1, "not a plug-in"},
        {"info of a text file", "info '" + text.string() + "'", 1, "not a plug-in"},
        {"unknown command", "paint x", 2, "unknown command"},
        {"no command", "", 2, "no command"},
        {"missing argument", "about", 2, "usage"},
        {"params without a plug-in", "params", 2, "usage"},
        {"an unknown option before the command", "--fast about MorvelGlow", 2, "unknown option '--fast'"},
        {"plug-ins in a folder that does not exist", "--plugins /no/such/folder about MorvelGlow", 2,
         "there is no folder '/no/such/folder'"},
        {"the same, as --plugins=DIR", "--plugins=/no/such/folder about MorvelGlow", 2,
         "there is no folder '/no/such/folder'"},
        {"plug-ins in a file", "--plugins '" + text.string() + "' about MorvelGlow", 2, "there is no folder"},
        {"image of one file", "image" + in, 2, "usage: morvel image"},
        {"image with an unknown option", "image --fast" + in + "'" + out.string() + "'", 2, "unknown option '--fast'"},
        {"image with a part that is no number", "image --part=x" + in + "'" + out.string() + "'", 2,
         "--part wants a whole number"},
        {"image to another format", "image" + in + "/tmp/x.jpg", 2, "unknown extension"},
        {"image with a part given twice", "image --part 0 --part=1" + in + "'" + out.string() + "'", 2,
         "--part is given twice ('0' and '1')"},
        {"image with a part in hexadecimal", "image --part 0x1" + in + "'" + out.string() + "'", 2,
         "--part wants a whole number from 0 to 1048576, not '0x1'"},
        {"image with a layer of a PNG", "image --layer beauty" + in + "'" + out.string() + "'", 1,
         "is a PNG file, which has no layers or parts to choose (--layer)"},
        {"image of a missing file", "image /no/such/in.png '" + out.string() + "'", 1, "cannot be opened"},
        {"image over the size limit", "image '" + huge.string() + "' '" + out.string() + "'", 1,
         "12000 x 6000 pixels is too large: a picture may have at most 67108864 pixels"},
        {"an unknown command of 100,000 bytes", longWord + " x", 2, "unknown command 'nnnn"},
        {"an unknown option of 100,000 bytes", "--" + longWord + " about MorvelGlow", 2, "unknown option '--nnnn"},
        {"image of a missing file at a path of 100,000 bytes",
         "image '/no/" + longWord + "/in.png' '" + out.string() + "'", 1, "/in.png': cannot be opened"},
        {"image with a layer given twice, 60,000 bytes each",
         "image --layer " + longWord.substr(0, 60000) + " --layer " + longWord.substr(0, 60000) + in + "'" +
             out.string() + "'",
         2, "--layer is given twice ('nnnn"},
    };
    // EXPECT rather than ASSERT lets every case run, and lets the files below be removed even when
    // one case fails.
    for (const Case& c : cases) {
        const Outcome outcome = runTool(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.label << ": " << outcome.err;
        EXPECT_EQ(lines(outcome.err), 1) << c.label << ": " << outcome.err;
        // The report is cut to 400 bytes too, since a failing case could echo a 100,000-byte word.
        EXPECT_LE(outcome.err.size(), 400u) << c.label << ": " << outcome.err.substr(0, 400);
        EXPECT_NE(outcome.err.find(c.mentions), std::string::npos) << c.label << ": " << outcome.err.substr(0, 400);
        EXPECT_EQ(outcome.out, "") << c.label;
        // Cases that name an output file must not create it, even when only the options are wrong.
        EXPECT_FALSE(fs::exists(out)) << c.label;
    }
    fs::remove(text);
    fs::remove(huge);
    fs::remove(small);
}

TEST(MorvelTool, AboutAndInfoOfTheGlow) {
    const std::string glow = "'" + Sim::builtPluginPath("MorvelGlow") + "'";
    const Outcome about = runTool("about " + glow);
    EXPECT_EQ(about.status, 0) << about.err;
    // Only the first line is compared; with no newline, find gives npos and substr keeps the whole
    // text.
    EXPECT_EQ(about.out.substr(0, about.out.find('\n')), "MorvelGlow, v1.0.0");
    const Outcome info = runTool("info " + glow);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("match name     MorvelGlow 2"), std::string::npos) << info.out;
    const Outcome help = runTool("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("about PLUGIN"), std::string::npos);
}

}  // namespace

namespace {

TEST(MorvelTool, PluginsAreFoundByNameInTheSearchedFolders) {
    // The glow is copied under another name into a folder of its own, so 'Copied' can be found
    // only through the folders the cases give, never beside the tool.
    const fs::path built = fs::path(Sim::builtPluginPath("MorvelGlow")).parent_path();
    const fs::path elsewhere = fs::temp_directory_path() / ("morvel_tool_plugins_" + std::to_string(::getpid()));
    fs::create_directories(elsewhere);
    fs::copy_file(built / "MorvelGlow.so", elsewhere / "Copied.so");
    std::string manyFolders = "/nowhere/0";
    // This builds folders /nowhere/0 to /nowhere/2999 joined with ':'. With the two from the
    // tool's place that makes 3,002, so the message lists 8 of them, /nowhere/0 through
    // /nowhere/7, and then 'and 2994 more'.
    for (int i = 1; i < 3000; ++i) manyFolders += ":/nowhere/" + std::to_string(i);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // Cases give this as {-1, {NAME=VALUE}}: no file-size limit and one setting added to the
        // child's environment.
        ToolRunner::Limits limits;
        int status;
        const char* mentions;
    } cases[] = {
        {"beside the tool", {"about", "MorvelGlow"}, {}, 0, "MorvelGlow, v1.0.0"},
        {"by path", {"about", (built / "MorvelTiltShift.so").string()}, {}, 0, "MorvelTiltShift"},
        {"a folder given", {"--plugins", elsewhere.string(), "about", "Copied"}, {}, 0, "MorvelGlow, v1.0.0"},
        {"a folder in the environment",
         {"info", "Copied"},
         {-1, {"MORVEL_PLUGINS=/nowhere:" + elsewhere.string()}},
         0,
         "Copied.so"},
        {"a folder given as --plugins=DIR",
         {"--plugins=" + elsewhere.string(), "about", "Copied"},
         {},
         0,
         "MorvelGlow, v1.0.0"},
        {"not found", {"about", "Copied"}, {}, 1, "no plug-in named 'Copied' in "},
        // Searched: the 3,000 folders, then the two the tool's own place gives.
        {"not found in 3,000 folders",
         {"about", "Copied"},
         {-1, {"MORVEL_PLUGINS=" + manyFolders}},
         1,
         "/nowhere/7 … and 2994 more"},
        {"flag without folder", {"--plugins"}, {}, 2, "--plugins needs a value"},
    };
    for (const Case& c : cases) {
        const ToolRunner::Outcome outcome = ToolRunner::run(c.arguments, c.limits);
        EXPECT_EQ(outcome.status, c.status) << c.name << ": " << outcome.err;
        // Output and error are searched together, because a found plug-in is reported on standard
        // output and a missing one on standard error.
        EXPECT_NE((outcome.out + outcome.err).find(c.mentions), std::string::npos)
            << c.name << ": " << outcome.out << outcome.err;
    }
    // remove_all takes the copied plug-in along with the folder.
    fs::remove_all(elsewhere);
}

TEST(MorvelTool, VersionAndEachCommandsHelp) {
    const ToolRunner::Outcome version = ToolRunner::run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "morvel 1.0.0\n");
    // No line wider than a terminal's usual 100 columns.
    auto widest = [](const std::string& text) {
        // getline drops the newline, so each size is the line's bytes without it; bytes, not
        // characters, so a multibyte character counts more than once.
        size_t most = 0;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) most = std::max(most, line.size());
        return most;
    };
    for (const char* command : {"about", "info", "image", "render", "params"}) {
        const ToolRunner::Outcome help = ToolRunner::run({command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        // rfind from position 0 can match only at the start, so this checks that the help begins
        // with its usage line.
        EXPECT_EQ(help.out.rfind(std::string("usage: morvel ") + command, 0), 0u) << command << ": " << help.out;
        EXPECT_LE(widest(help.out), 100u) << command << ":\n" << help.out;
    }
    const ToolRunner::Outcome overview = ToolRunner::run({"--help"});
    EXPECT_LE(widest(overview.out), 100u) << overview.out;
    EXPECT_NE(overview.out.find("morvel COMMAND --help shows a command's options\n"), std::string::npos)
        << overview.out;
    const ToolRunner::Outcome image = ToolRunner::run({"image", "--help"});
    EXPECT_NE(image.out.find("--png-compression N"), std::string::npos) << image.out;
    // What a first render needs to know, in its help.
    const ToolRunner::Outcome render = ToolRunner::run({"render", "--help"});
    for (const char* mention : {"8 for an 8-bit", "16 for a 16-bit PNG", "32 (float) for OpenEXR", "morvel params",
                                "r,g,b", "x,y in layer pixels", "on or off", "--downsample N", "--threads N",
                                "--png-compression N", "--exr-type", "updated in place", "wrote OUT"}) {
        EXPECT_NE(render.out.find(mention), std::string::npos) << mention << ":\n" << render.out;
    }
}

TEST(MorvelTool, ControlBytesNeverReachTheTerminal) {
    // The input name holds an escape sequence, a bell byte, a carriage return and a line feed. The
    // file does not exist, so the tool fails and must name it in its message.
    const ToolRunner::Outcome outcome = ToolRunner::run({"image", "evil\x1b]0;title\x07\r\n.png", "out.png"});
    EXPECT_NE(outcome.status, 0);
    // Each control byte must appear as a backslash-x escape of two hex digits, so the carriage
    // return and line feed show as x0d and x0a.
    EXPECT_NE(outcome.err.find("evil\\x1b]0;title\\x07\\x0d\\x0a.png"), std::string::npos) << outcome.err;
    // Every byte but the last, the closing newline, must be at least 0x20, so no control byte of
    // the name gets through; on an empty error the substring is empty and nothing is checked.
    for (char c : outcome.err.substr(0, outcome.err.size() - 1)) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
}

}  // namespace
