// The morvel command's render and params: frames of the built plug-ins written to files, and
// one-line failures for what cannot be done.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "host/sim/image_io.h"
#include "host/sim/plugin.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;
using ToolRunner::lines;
using ToolRunner::Outcome;
using ToolRunner::runTool;

const char* const kPlugins[] = {"MorvelGlow", "MorvelTiltShift", "MorvelDiffusion"};

// Builds a path in the system temporary folder, prefixed with the process id so that two test runs
// at once do not share file names. For example, process 4242 and "small.png" give
// morvel_render_4242_small.png there. Each test removes the files it makes.
fs::path scratch(const std::string& name) {
    return fs::temp_directory_path() / ("morvel_render_" + std::to_string(::getpid()) + "_" + name);
}

// For every plug-in that is built, and for each case, this renders the built-in picture and checks
// four things: the exit is 0, the file exists, stdout is a single summary line and the read-back
// file has the expected size and format. The cases show that the file's samples follow both the
// depth and the extension. At 8 bits an .exr still holds 32-bit floats, and a float frame written
// as .png holds 16 bits.
TEST(MorvelRender, EveryPluginRendersTheBuiltInImageAtEveryDepth) {
    // The options are appended to the command line. The width, height and format are what
    // Sim::loadImage must report for the written file.
    struct Case {
        const char* name;
        const char* options;
        const char* extension;
        PF_PixelFormat format;
        int32_t width, height;
        const char* samples;  // the file's, as the summary names them
    } cases[] = {
        {"8-bit png", "--depth 8", ".png", PF_PixelFormat_ARGB32, 240, 160, "8-bit"},
        {"16-bit png", "--depth 16", ".png", PF_PixelFormat_ARGB64, 240, 160, "16-bit"},
        {"float exr", "--depth 32", ".exr", PF_PixelFormat_ARGB128, 240, 160, "32-bit float"},
        {"8-bit at half", "--depth 8 --downsample 2", ".png", PF_PixelFormat_ARGB32, 120, 80, "8-bit"},
        {"float at half, two threads", "--depth 32 --downsample 2 --threads 2", ".exr", PF_PixelFormat_ARGB128, 120, 80,
         "32-bit float"},
        {"no depth: the built-in picture at 8 bits", "", ".png", PF_PixelFormat_ARGB32, 240, 160, "8-bit"},
        {"progress lines asked for", "--depth 16 --progress", ".png", PF_PixelFormat_ARGB64, 240, 160, "16-bit"},
        {"options as --name=value", "--depth=16 --downsample=2", ".png", PF_PixelFormat_ARGB64, 120, 80, "16-bit"},
        {"8 bits to OpenEXR", "--depth 8", ".exr", PF_PixelFormat_ARGB128, 240, 160, "32-bit float"},
        {"float to half OpenEXR", "--depth 32 --exr-type half", ".exr", PF_PixelFormat_ARGB128, 240, 160,
         "16-bit half float"},
        {"float to PNG", "--depth 32", ".png", PF_PixelFormat_ARGB64, 240, 160, "16-bit"},
    };
    // kPlugins lists the glow, the tilt-shift and the diffusion. Any of them whose built file is
    // missing is skipped, so a partial build still runs the rest.
    for (const char* plugin : kPlugins) {
        if (!fs::exists(Sim::builtPluginPath(plugin))) continue;
        for (const Case& c : cases) {
            // One path per plug-in and extension is reused across cases. Removing it at the end of
            // each case keeps the exists check below from passing on an earlier case's file.
            const fs::path out = scratch(std::string(plugin) + c.extension);
            // The output path is single-quoted, as the --set values are in other tests, so that a
            // blank in the temporary path stays inside one word.
            const Outcome outcome =
                runTool(std::string("render ") + plugin + " -o '" + out.string() + "' " + c.options);
            EXPECT_EQ(outcome.status, 0) << plugin << ", " << c.name << ": " << outcome.err;
            ASSERT_TRUE(fs::exists(out)) << plugin << ", " << c.name;
            // This is the built-in picture's 240 x 160, or 120 x 80 with --downsample 2.
            const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
            // An rfind at position 0 is a starts-with test. Text after the sample type's trailing
            // ", " is not checked.
            EXPECT_EQ(outcome.out.rfind("wrote " + out.string() + " (" + size + ", " + c.samples + ", ", 0), 0u)
                << plugin << ", " << c.name << ": " << outcome.out;
            EXPECT_EQ(lines(outcome.out), 1) << plugin << ", " << c.name << ": " << outcome.out;
            // Standard error is a file here: progress lines only when asked for, and then nothing else.
            if (std::string(c.options).find("--progress") == std::string::npos) {
                // Without --progress, a render whose stderr is a file must print nothing there at
                // all.
                EXPECT_EQ(outcome.err, "") << plugin << ", " << c.name;
            } else {
                // Every stderr line must begin with "progress ". None of them may be a warning or
                // a summary.
                std::istringstream reports(outcome.err);
                for (std::string line; std::getline(reports, line);) {
                    EXPECT_EQ(line.rfind("progress ", 0), 0u) << plugin << ", " << c.name << ": " << line;
                }
                // At least one report is required only from the glow. The other effects may report
                // no progress, and then an empty stderr passes.
                if (std::string(plugin) == "MorvelGlow") {
                    EXPECT_GT(lines(outcome.err), 0) << c.name;
                }
            }
            // Reading the file back checks what was actually written, apart from what the summary
            // claims.
            const Sim::Image picture = Sim::loadImage(out.string());
            EXPECT_EQ(picture.width(), c.width) << plugin << ", " << c.name;
            EXPECT_EQ(picture.height(), c.height) << plugin << ", " << c.name;
            EXPECT_EQ(picture.format(), c.format) << plugin << ", " << c.name;
            fs::remove(out);
        }
    }
}

TEST(MorvelRender, WhatCannotBeDoneIsOneLineAndANonZeroExit) {
    // This path must never be created. It is checked after every case, so any case that wrongly
    // renders shows up there.
    const fs::path out = scratch("never.png");
    // This suffix is appended to most cases so that only the fault under test is wrong on the
    // line.
    const std::string o = " -o '" + out.string() + "'";
    // This is a real 8 x 4 PNG input. It serves the cases where the input must be readable: a
    // downsampling larger than a side, and a PNG asked for a layer or part.
    const fs::path small = scratch("small.png");
    Sim::saveImage(small.string(), Sim::Image(8, 4, PF_PixelFormat_ARGB32).def());
    // This is the target of the unknown-extension case. It is checked after every case, like the
    // .png output.
    const fs::path jpeg = scratch("never.jpg");
    // With --progress, a render that had begun would have printed its progress before the refusal.
    const std::string checked = "render MorvelGlow --progress";
    // The most one word of a command line may hold is 128 KiB.
    const std::string longWord(100000, 'n');
    // 2: the command line cannot be taken; 1: the work failed.
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        // The text the single stderr line must contain somewhere, not necessarily at its start.
        const char* mentions;
    } cases[] = {
        {"no output", "render MorvelGlow", 2, "-o OUT"},
        {"no plug-in", "render" + o, 2, "no plug-in"},
        {"two outputs", "render MorvelGlow" + o + " -o other.png", 2, "-o is given twice"},
        {"two inputs", "render MorvelGlow -i '" + small.string() + "' -i other.png" + o, 2, "-i is given twice"},
        {"a depth of 12", "render MorvelGlow --depth 12" + o, 2, "8, 16 or 32"},
        {"a depth of 12 as --depth=12", "render MorvelGlow --depth=12" + o, 2, "8, 16 or 32"},
        {"a value for a flag", checked + "=yes" + o, 2, "--progress takes no value, not 'yes'"},
        {"a downsampling of 0", "render MorvelGlow --downsample 0" + o, 2, "--downsample"},
        {"an unknown option", "render MorvelGlow --fast" + o, 2, "unknown option"},
        {"a setting without a value", "render MorvelGlow --set Blur" + o, 2, "Name=value"},
        {"an unknown parameter", "render MorvelGlow --set 'No Such Thing=1'" + o, 2, "No Such Thing"},
        {"a mistyped parameter", checked + " --set 'Blur Radus=3'" + o, 2,
         "the plug-in has no parameter named \"Blur Radus\"; did you mean \"Blur Radius\"?"},
        {"a menu item in other letter case", checked + " --set 'Blending Mode=screen'" + o, 2,
         "\"Blending Mode\" has no item 'screen'; did you mean 'Screen'?"},
        // The menu text names eight items, but the glow registers five choices.
        {"a menu item the plug-in does not offer", checked + " --set 'Rendering Mode=Glow Only'" + o, 2,
         "\"Rendering Mode\": the plug-in offers only the first 5 items of its menu, not item 8 ('Glow Only')"},
        {"the same item by number", checked + " --set 'Rendering Mode=7'" + o, 2,
         "offers only the first 5 items of its menu, not item 7 ('Source Only')"},
        {"an unknown layer parameter", "render MorvelGlow --layer 'No Such Layer=x.png'" + o, 1, "x.png"},
        {"an input that is not there", "render MorvelGlow -i /no/such/picture.png" + o, 1, "picture.png"},
        {"a plug-in that is not there", "render /no/such/Plugin.so" + o, 1, "no such file"},
        {"params of nothing", "params", 2, "usage"},
        {"an output of another format", checked + " -o '" + jpeg.string() + "'", 2,
         "unknown extension; use .png or .exr"},
        {"an output in a missing folder", checked + " -o /no/such/folder/out.png", 1, "cannot be created"},
        {"an unknown OpenEXR compression", checked + " --exr-compression fast -o '" + scratch("x.exr").string() + "'",
         2, "fast"},
        {"a PNG compression of 10", checked + " --png-compression 10" + o, 2, "--png-compression"},
        {"an OpenEXR type of int", checked + " --exr-type int" + o, 2, "half or float"},
        {"a downsampling beyond a side of the input", checked + " -i '" + small.string() + "' --downsample 5" + o, 2,
         "--downsample 5 is larger than a side of the 8 x 4 input"},
        {"a slider above its valid range", checked + " --set 'Blur Radius=500'" + o, 2,
         "\"Blur Radius\" must be from 0 to 200, not 500"},
        {"a slider below its valid range", checked + " --set 'Blur Radius=-5'" + o, 2, "from 0 to 200, not -5"},
        {"a whole-number slider given a fraction", checked + " --set 'Beam Number=2.5'" + o, 2, "whole number"},
        {"a whole-number slider beyond its range", checked + " --set 'Beam Number=21'" + o, 2, "from 1 to 20"},
        {"a colour component above 1", checked + " --set 'Reference Color=1.5,0,0'" + o, 2, "must each be from 0 to 1"},
        {"a colour component below 0", checked + " --set 'Reference Color=0,-0.1,0'" + o, 2,
         "must each be from 0 to 1"},
        {"an expression the language rejects", checked + " --set 'Custom Channel=r+*g'" + o, 2,
         "\"Custom Channel\": the plug-in does not accept 'r+*g'"},
        {"a toner expression the language rejects", checked + " --set 'Toner Custom Channel=(r'" + o, 2,
         "does not accept"},
        {"an expression longer than its block", checked + " --set 'Custom Channel=" + std::string(256, 'r') + "'" + o,
         2, "at most 255 bytes"},
        {"an empty input", checked + " -i ''" + o, 2, "-i '' names no file"},
        {"an empty output", checked + " -o ''", 2, "-o '' names no file"},
        {"an output named --help", checked + " -o --help", 2, "image file '--help': unknown extension"},
        {"a layer of the built-in picture", checked + " --input-layer beauty" + o, 2,
         "--input-layer chooses in an OpenEXR input (-i); the built-in picture has no layers or parts"},
        {"a part of the built-in picture", checked + " --input-part=0" + o, 2, "--input-part chooses in an OpenEXR"},
        {"an empty layer", checked + " --input-layer ''" + o, 2, "--input-layer '' names no layer or part"},
        {"a layer of a PNG input", checked + " -i '" + small.string() + "' --input-layer beauty" + o, 1,
         "is a PNG file, which has no layers or parts to choose (--input-layer)"},
        {"a part of a PNG input", checked + " -i '" + small.string() + "' --input-part 0" + o, 1,
         "is a PNG file, which has no layers or parts to choose (--input-part)"},
        {"an empty PNG compression", checked + " --png-compression=" + o, 2,
         "--png-compression wants a whole number from 0 to 9, not ''"},
        {"a slider in hexadecimal", checked + " --set 'Blur Radius=0x10'" + o, 2,
         "\"Blur Radius\" takes a decimal number (such as 12, -0.5 or 1e3), not '0x10'"},
        {"a slider with a blank before it", checked + " --set 'Blur Radius= 16'" + o, 2, "not ' 16'"},
        {"a depth with a blank before it", checked + " --depth ' 16'" + o, 2, "--depth must be 8, 16 or 32, not ' 16'"},
        {"a thread count with a blank after it", checked + " --threads '2 '" + o, 2,
         "--threads wants a whole number from 1 to 256, not '2 '"},
        {"a depth given twice", checked + " --depth 8 --depth=16" + o, 2, "--depth is given twice ('8' and '16')"},
        {"an OpenEXR type given twice", checked + " --exr-type half --exr-type=float" + o, 2,
         "--exr-type is given twice ('half' and 'float')"},
        {"an input layer given twice", checked + " --input-layer a --input-layer b" + o, 2,
         "--input-layer is given twice ('a' and 'b')"},
        {"a parameter set twice", checked + " --set 'Blur Radius=10' --set 'Blur Radius=20'" + o, 2,
         "--set \"Blur Radius\" is given twice ('10' and '20')"},
        {"a layer parameter given twice", checked + " --layer 'Glow Layer=a.png' --layer 'Glow Layer=b.png'" + o, 2,
         "--layer \"Glow Layer\" is given twice ('a.png' and 'b.png')"},
        {"the last word of parameters' names", checked + " --set 'radius=3'" + o, 2,
         "did you mean \"Blur Radius\", \"Color 1 Radius\", \"Color 2 Radius\" or \"Color 3 Radius\"?"},
        {"the last word of menu items", checked + " --set 'Blending Mode=Dodge'" + o, 2,
         "did you mean 'Linear Dodge', 'Color Dodge' or 'Classic Color Dodge'?"},
        {"a menu of 31 items, whole", checked + " --set 'Blending Mode=xyz'" + o, 2,
         "Classic Color Burn|(-|Add|Lighten|Screen|Linear Dodge|Color Dodge|Classic Color Dodge|(-|Overlay|Soft "
         "Light|Hard Light|Linear Light|Vivid Light|Pin Light|Hard Mix|(-|Difference|Classic Difference|Exclusion|(-|"
         "Hue|Saturation|Color|Luminosity\")"},
        {"a parameter name of 100,000 bytes", checked + " --set '" + longWord + "=1'" + o, 2,
         "the plug-in has no parameter named \"nnnn"},
        {"a menu item of 100,000 bytes", checked + " --set 'Blending Mode=" + longWord + "'" + o, 2,
         "\"Blending Mode\" has no item 'nnnn"},
    };
    // The cases run one after another, and none of them may leave a file behind for the next case
    // to trip over.
    for (const Case& c : cases) {
        const Outcome outcome = runTool(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.name << ": " << outcome.err;
        // Exactly one line holds even for the 100,000-byte name and menu item, whose echo must not
        // wrap or spill.
        EXPECT_EQ(lines(outcome.err), 1) << c.name << ": " << outcome.err;
        // The 512-byte cap forces those long words to be shortened in the message, while the
        // mentions still find their leading "nnnn".
        EXPECT_LE(outcome.err.size(), 512u) << c.name << ": " << outcome.err.substr(0, 512);
        // The failure output is cut to 400 bytes so that a long message does not flood the test
        // log.
        EXPECT_NE(outcome.err.find(c.mentions), std::string::npos) << c.name << ": " << outcome.err.substr(0, 400);
        EXPECT_FALSE(fs::exists(out)) << c.name;
        EXPECT_FALSE(fs::exists(jpeg)) << c.name;
    }
    // The small input is removed only after every case that reads it has run.
    fs::remove(small);
    // The reason names the file once, not once per layer of the tool it passed through.
    const std::string err = runTool("render MorvelGlow -i /no/such/picture.png" + o).err;
    // find and rfind agree only if "picture.png" occurs at most once. The case above already
    // showed that it occurs, so here it occurs exactly once.
    EXPECT_EQ(err.find("picture.png"), err.rfind("picture.png")) << err;
}

// For each built plug-in, params must exit 0, end with a "num_params N" line and print a "custom
// UI " line. The line count must follow from N.
TEST(MorvelParams, EveryPluginListsItsEntriesAndCount) {
    for (const char* plugin : kPlugins) {
        if (!fs::exists(Sim::builtPluginPath(plugin))) continue;
        const Outcome outcome = runTool(std::string("params ") + plugin);
        EXPECT_EQ(outcome.status, 0) << plugin << ": " << outcome.err;
        // rfind takes the last "num_params " in the output. The 11 added next skips exactly those
        // 11 characters so that stoi reads the digits.
        const size_t count = outcome.out.rfind("num_params ");
        ASSERT_NE(count, std::string::npos) << plugin;
        const int reported = std::stoi(outcome.out.substr(count + 11));
        // One line per registered entry, then the custom UI and the count.
        EXPECT_EQ(lines(outcome.out), reported > 0 ? reported - 1 + 2 : 2) << plugin << ":\n" << outcome.out;
        EXPECT_NE(outcome.out.find("custom UI "), std::string::npos) << plugin;
    }
}

// A host offers the first num_choices items of a menu text; params shows the rest apart.
TEST(MorvelParams, MenuItemsBeyondTheChoicesAreMarked) {
    // The plugin field is a std::string so that it can hold either the probe's path macro or a
    // plug-in name.
    struct Case {
        const char* name;
        std::string plugin;
        const char* mentions;
    } cases[] = {
        {"the probe's Mode", MORVEL_PROBE_PLUGIN, "choices 4  menu \"One|(-|Three|Four\"  not offered \"Five\""},
        {"the glow's Rendering Mode", "MorvelGlow",
         "choices 5  menu \"Preprocessing|Threshold|Toner|(-|Final\"  not offered \"(-|Source Only|Glow Only\""},
        {"a menu offered whole", "MorvelGlow", "choices 2  menu \"Normal|Channel\"\n"},
    };
    for (const Case& c : cases) {
        // The probe is always present, so only the glow's cases can be skipped.
        if (c.plugin == "MorvelGlow" && !fs::exists(Sim::builtPluginPath("MorvelGlow"))) continue;
        // This form passes each argument as its own word, so no quoting is needed.
        const Outcome outcome = ToolRunner::run({"params", c.plugin});
        EXPECT_EQ(outcome.status, 0) << c.name << ": " << outcome.err;
        EXPECT_NE(outcome.out.find(c.mentions), std::string::npos) << c.name << ":\n" << outcome.out;
    }
}

}  // namespace

namespace {

// The probe's readings: the first four pixels of the output's top row.
struct Readings {
    // These are one field per pixel, x = 0 to 3 of row 0. The meaning of each pixel's channels is
    // given by the Case fields of the test that uses them.
    PF_PixelFloat values, tint, spot, other;
};

// Reads the pixels as PF_PixelFloat. This matches only a float picture, which is why the callers
// render at --depth 32 to .exr.
Readings read(const fs::path& path) {
    const Sim::Image picture = Sim::loadImage(path.string());
    return {picture.at<PF_PixelFloat>(0, 0), picture.at<PF_PixelFloat>(1, 0), picture.at<PF_PixelFloat>(2, 0),
            picture.at<PF_PixelFloat>(3, 0)};
}

// The probe renders the built-in picture with each case's settings and writes what it received
// into its first four pixels. The test checks that menu text and numbers, checkboxes, colours,
// points, floats, angles and layers arrive as the host would deliver them, including the scaling
// of points under --downsample.
TEST(MorvelRender, SettingsAndLayersReachTheEffectAsTheHostDeliversThem) {
    // This is an 8 x 4 PNG of one colour, used as the probe's other layer.
    const fs::path layer = scratch("layer.png");
    Sim::Image solid(8, 4, PF_PixelFormat_ARGB32);
    for (int32_t y = 0; y < 4; ++y) {
        // PF_Pixel channels are alpha, red, green, blue, so red is 64. The layer cases expect 64 /
        // 255 in the fourth pixel's red.
        for (int32_t x = 0; x < 8; ++x) solid.at<PF_Pixel>(x, y) = {255, 64, 128, 192};
    }
    Sim::saveImage(layer.string(), solid.def());
    struct Case {
        const char* name;
        std::string options;
        PF_PixelFloat values;  // mode, flip, gain
        PF_PixelFloat tint;    // 8-bit channels
        PF_PixelFloat spot;    // x, y, turn
        float otherRed;        // -1 without a layer
    } cases[] = {
        {"defaults", "", {1, 1, 0, 1}, {255, 0, 0, 0}, {1, 120, 80, 0}, -1},
        {"defaults at half", "--downsample 2", {1, 1, 0, 1}, {255, 0, 0, 0}, {1, 60, 40, 0}, -1},
        {"items by text, values as lists",
         "--set Mode=Three --set Flip=on --set 'Tint=1,0.5,0' --set 'Spot=10,20' --set Gain=2.5 --set Turn=45",
         {1, 3, 1, 2.5f},
         {255, 255, 128, 0},
         {1, 10, 20, 45},
         -1},
        {"an item by number, points at half",
         "--set Mode=4 --set 'Spot=10,20' --downsample 2",
         {1, 4, 0, 1},
         {255, 0, 0, 0},
         {1, 5, 10, 0},
         -1},
        {"a layer",
         "--layer 'Other Layer=" + layer.string() + "'",
         {1, 1, 0, 1},
         {255, 0, 0, 0},
         {1, 120, 80, 0},
         64 / 255.0f},
        {"a layer at half",
         "--downsample 2 --layer 'Other Layer=" + layer.string() + "'",
         {1, 1, 0, 1},
         {255, 0, 0, 0},
         {1, 60, 40, 0},
         64 / 255.0f},
    };
    // Channels may differ by at most 1e-4, which allows for the float round trip through the .exr.
    auto same = [](const PF_PixelFloat& a, const PF_PixelFloat& b) {
        return std::fabs(a.alpha - b.alpha) < 1e-4 && std::fabs(a.red - b.red) < 1e-4 &&
               std::fabs(a.green - b.green) < 1e-4 && std::fabs(a.blue - b.blue) < 1e-4;
    };
    // Prints alpha, red, green and blue, in that order, for a failure message.
    auto text = [](const PF_PixelFloat& p) {
        return "(" + std::to_string(p.alpha) + ", " + std::to_string(p.red) + ", " + std::to_string(p.green) + ", " +
               std::to_string(p.blue) + ")";
    };
    for (const Case& c : cases) {
        const fs::path out = scratch("probe.exr");
        // A 32-bit float frame keeps the probe's raw numbers, such as 120 or 255, which would not
        // survive the 0..1 range of 8 or 16 bits.
        const Outcome outcome = runTool(std::string("render '") + MORVEL_PROBE_PLUGIN + "' --depth 32 -o '" +
                                        out.string() + "' " + c.options);
        // ASSERT stops the test at the first render that fails, since without an output file there
        // is nothing to read.
        ASSERT_EQ(outcome.status, 0) << c.name << ": " << outcome.err;
        const Readings got = read(out);
        EXPECT_TRUE(same(got.values, c.values)) << c.name << ": " << text(got.values);
        EXPECT_TRUE(same(got.tint, c.tint)) << c.name << ": " << text(got.tint);
        EXPECT_TRUE(same(got.spot, c.spot)) << c.name << ": " << text(got.spot);
        EXPECT_NEAR(got.other.red, c.otherRed, 1e-4) << c.name;
        fs::remove(out);
    }
    fs::remove(layer);
}

// Each refused value must give a non-zero exit, a single stderr line with the expected text, and
// no output file. The probe's Mode menu is "One|(-|Three|Four" plus "Five", with 4 choices
// registered.
TEST(MorvelRender, ValuesTheParameterCannotTakeAreRefused) {
    const fs::path out = scratch("refused.exr");
    struct Case {
        const char* name;
        const char* option;
        const char* mentions;
    } cases[] = {
        {"a separator", "--set 'Mode=(-'", "no item"},
        {"an item not in the menu", "--set Mode=Two", "\"Mode\" has no item 'Two' (menu \"One|(-|Three|Four\")"},
        {"an item in other letter case", "--set Mode=three", "has no item 'three'; did you mean 'Three'?"},
        {"an item beyond the choices", "--set Mode=Five", "offers only the first 4 items of its menu, not item 5"},
        {"an item number beyond the choices", "--set Mode=5", "offers only the first 4 items of its menu"},
        {"an item number beyond the menu", "--set Mode=6", "no item"},
        {"a mistyped name", "--set Gian=2", "no parameter named \"Gian\"; did you mean \"Gain\"?"},
        {"a checkbox word", "--set Flip=maybe", "on or off"},
        {"a colour of two numbers", "--set 'Tint=1,2'", "3 comma-separated"},
        {"a point of words", "--set 'Spot=a,b'", "takes a decimal number"},
        {"a layer through --set", "--set 'Other Layer=x'", "--layer"},
        {"a value through --layer", "--layer 'Gain=x.png'", "x.png"},
    };
    for (const Case& c : cases) {
        const Outcome outcome =
            runTool(std::string("render '") + MORVEL_PROBE_PLUGIN + "' -o '" + out.string() + "' " + c.option);
        // Only a non-zero status is required here. The exact 1-or-2 split is checked in the test
        // of one-line refusals.
        EXPECT_NE(outcome.status, 0) << c.name;
        EXPECT_EQ(lines(outcome.err), 1) << c.name << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.mentions), std::string::npos) << c.name << ": " << outcome.err;
        // Nothing may be written, not even an empty or partial file.
        EXPECT_FALSE(fs::exists(out)) << c.name;
    }
}

// The probe passes a picture narrower than four pixels through unchanged, so what comes out is the
// input at the depth the frame was rendered at.
TEST(MorvelRender, WithoutDepthTheRenderKeepsTheInputsDepth) {
    // Opaque, on none of the coarser depths' grids.
    const float kValues[] = {0.123457f, 0.654321f, 0.900001f, 0.0101f, 0.333333f, 0.987654f};
    // Builds a 3 x 2 picture in which pixel i sits at (i % 3, i / 3). It is opaque, with red v,
    // green 1 − v and blue v², and the values are converted through 0..1 for the integer formats.
    // Only one of the three stores applies to a given format.
    auto picture = [&](PF_PixelFormat format) {
        Sim::Image image(3, 2, format);
        for (int32_t i = 0; i < 6; ++i) {
            const PF_PixelFloat p{1.0f, kValues[i], 1.0f - kValues[i], kValues[i] * kValues[i]};
            if (format == PF_PixelFormat_ARGB32) Sim::fromUnit(Sim::toUnit(p), &image.at<PF_Pixel>(i % 3, i / 3));
            if (format == PF_PixelFormat_ARGB64) Sim::fromUnit(Sim::toUnit(p), &image.at<PF_Pixel16>(i % 3, i / 3));
            if (format == PF_PixelFormat_ARGB128) image.at<PF_PixelFloat>(i % 3, i / 3) = p;
        }
        return image;
    };
    // Channels as 0..1, whatever the depth.
    auto unit = [](const Sim::Image& image, int32_t x, int32_t y) {
        // Any format other than 8 or 16 bits is read as float.
        switch (image.format()) {
            case PF_PixelFormat_ARGB32: return Sim::toUnit(image.at<PF_Pixel>(x, y));
            case PF_PixelFormat_ARGB64: return Sim::toUnit(image.at<PF_Pixel16>(x, y));
            default: return Sim::toUnit(image.at<PF_PixelFloat>(x, y));
        }
    };
    // A value after a world of `depth` bits.
    auto at = [](double v, int depth) {
        // Rounds a value onto the grid of the given depth. For example, 0.123457 at 8 bits gives
        // round(31.48) = 31, and 31 / 255 ≈ 0.121569. 16 bits uses a step of 1/32768, and 32 bits
        // keeps the value as it is.
        return depth == 8 ? std::round(v * 255) / 255 : depth == 16 ? std::round(v * 32768) / 32768 : v;
    };
    struct Case {
        const char* name;
        PF_PixelFormat input;
        const char* options;
        const char* extension;
        // The expected grid is that of the input's depth, that of --depth, or that of a 16-bit PNG
        // for a float frame.
        int kept;  // the depth whose values come out
    } cases[] = {
        {"8-bit PNG", PF_PixelFormat_ARGB32, "", ".png", 8},
        {"16-bit PNG", PF_PixelFormat_ARGB64, "", ".png", 16},
        {"OpenEXR", PF_PixelFormat_ARGB128, "", ".exr", 32},
        {"OpenEXR at --depth 8", PF_PixelFormat_ARGB128, "--depth 8", ".exr", 8},
        {"OpenEXR at --depth 16", PF_PixelFormat_ARGB128, "--depth 16", ".exr", 16},
        {"16-bit PNG at --depth 8", PF_PixelFormat_ARGB64, "--depth 8", ".png", 8},
        // A float frame written to PNG goes through the file's 16 bits.
        {"OpenEXR to PNG", PF_PixelFormat_ARGB128, "", ".png", 16},
    };
    for (const Case& c : cases) {
        // A float input is written as .exr and the others as .png, so that the input file keeps
        // its own depth.
        const fs::path in = scratch(std::string("depth_in") + (c.input == PF_PixelFormat_ARGB128 ? ".exr" : ".png"));
        const fs::path out = scratch(std::string("depth_out") + c.extension);
        Sim::saveImage(in.string(), picture(c.input).def());
        // The source is read back from the file, so the expected values are what the tool itself
        // will read, not the values before they were saved.
        const Sim::Image source = Sim::loadImage(in.string());
        const Outcome outcome = runTool(std::string("render '") + MORVEL_PROBE_PLUGIN + "' -i '" + in.string() +
                                        "' -o '" + out.string() + "' " + c.options);
        ASSERT_EQ(outcome.status, 0) << c.name << ": " << outcome.err;
        // Values within 0..1 lose nothing to clipping, so no clipping count may appear on stderr.
        EXPECT_EQ(outcome.err, "") << c.name << ": a picture within 0..1 loses nothing to say";
        const Sim::Image back = Sim::loadImage(out.string());
        // The width of 3 keeps the picture narrower than the probe's four pixels of readings, so
        // the probe passes it through unchanged.
        ASSERT_EQ(back.width(), 3) << c.name;
        for (int32_t i = 0; i < 6; ++i) {
            const auto want = unit(source, i % 3, i / 3);
            const auto got = unit(back, i % 3, i / 3);
            // A tolerance of 1e-7 demands that each value lies on the kept depth's grid, not
            // merely near it.
            EXPECT_NEAR(got.red, at(want.red, c.kept), 1e-7) << c.name << ", pixel " << i;
            EXPECT_NEAR(got.green, at(want.green, c.kept), 1e-7) << c.name << ", pixel " << i;
            EXPECT_NEAR(got.blue, at(want.blue, c.kept), 1e-7) << c.name << ", pixel " << i;
        }
        if (std::string(c.extension) == ".png") {
            // An opaque picture is written without alpha at every depth: colour type 2 in the header.
            std::ifstream file(out, std::ios::binary);
            // A PNG file starts with its 8-byte signature, then the IHDR length, type, width and
            // height of four bytes each, then the bit depth. That puts the colour type at byte 25.
            char header[26] = {};
            file.read(header, sizeof header);
            EXPECT_EQ(int(header[25]), 2) << c.name;
        }
        fs::remove(in);
        fs::remove(out);
    }
}

// A float picture rendered at 8 or 16 bits loses what lies outside 0..1, and the render says in one
// line how many of its values that is; at 32 bits nothing is lost and nothing is said.
TEST(MorvelRender, ClippingAFloatInputIsCountedInOneLine) {
    // NaN and both infinities are among the values that must be counted as lying outside 0..1.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Eight of these lie outside 0..1: lights, a negative value, NaN and the infinities.
    const float reds[] = {0.0f, 0.5f, 1.0f, 100.0f, 1000.0f, 10000.0f, -0.25f, nan, inf, -inf, 1.0001f, 0.999f};
    // One row with one pixel per red value, 12 in all.
    Sim::Image picture(int32_t(std::size(reds)), 1, PF_PixelFormat_ARGB128);
    // Alpha, green and blue stay inside 0..1, so only the red channel contributes to the count.
    for (int32_t x = 0; x < picture.width(); ++x) picture.at<PF_PixelFloat>(x, 0) = {1.0f, reds[x], 0.25f, 0.75f};
    const fs::path in = scratch("clipped_in.exr");
    Sim::saveImage(in.string(), picture.def());
    // The 12 pixels hold 4 channels each, giving 48 values. The eight reds outside 0..1 are 100,
    // 1000, 10000, −0.25, NaN, ±∞ and 1.0001.
    const std::string counted = "8 of 48 values of '" + in.string() + "' lie outside 0..1";
    // At 8 bits, and at 32, where nothing is lost.
    for (const auto& [depth, says] :
         {std::pair<std::string, std::string>{"8", "morvel: at --depth 8, " + counted}, {"32", ""}}) {
        const fs::path out = scratch("clipped_out.exr");
        const Outcome outcome = runTool(std::string("render '") + MORVEL_PROBE_PLUGIN + "' -i '" + in.string() +
                                        "' -o '" + out.string() + "' --depth " + depth);
        ASSERT_EQ(outcome.status, 0) << depth << ": " << outcome.err;
        // At 8 bits there is exactly one line. At 32 bits stderr must be empty.
        EXPECT_EQ(lines(outcome.err), says.empty() ? 0 : 1) << depth << ": " << outcome.err;
        // For the 32-bit case the expected text is empty, so this starts-with test always passes
        // there and the line count above carries the check.
        EXPECT_EQ(outcome.err.rfind(says, 0), 0u) << depth << ": " << outcome.err;
        fs::remove(out);
    }
    fs::remove(in);
}

// An OpenEXR output lies where its input does: its data window is the frame placed at the input's
// origin and its display window is the input's, both at render size (corners rounded down, sides
// shrunk as the layer's). Where the input lies changes nothing the effect makes of it: the pixels
// are those of the same picture rendered at (0, 0).
TEST(MorvelRender, AnExrOutputLiesWhereItsInputDoes) {
    // Both corners are inclusive, so a window's width is right − left + 1.
    struct Box {
        int32_t left, top, right, bottom;  // inclusive, as the file has them
    };
    struct Case {
        const char* name;
        std::string plugin;
        const char* options;
        int32_t originX, originY;
        // Without a display window, the input is written as a PNG at (0, 0).
        std::optional<Box> display;  // none: a PNG input, at (0, 0) and showing its frame
        const char* extension;       // the output's
        Box data, shown;             // what the output's windows must be
    };
    const std::string probe = std::string("'") + MORVEL_PROBE_PLUGIN + "'";
    const Case cases[] = {
        {"in a larger display window", probe, "", 13, 7, Box{0, 0, 39, 29}, ".exr", {13, 7, 36, 18}, {0, 0, 39, 29}},
        {"at half size", probe, "--downsample 2", 13, 7, Box{0, 0, 39, 29}, ".exr", {6, 3, 17, 8}, {0, 0, 19, 14}},
        {"left of and above the origin at half size",
         probe,
         "--downsample 2",
         -13,
         -7,
         Box{-20, -10, 19, 19},
         ".exr",
         {-7, -4, 4, 1},
         {-10, -5, 9, 9}},
        {"the glow",
         "MorvelGlow",
         "--set Exposure=2",
         13,
         7,
         Box{0, 0, 39, 29},
         ".exr",
         {13, 7, 36, 18},
         {0, 0, 39, 29}},
        {"the glow at half size",
         "MorvelGlow",
         "--downsample 2",
         13,
         7,
         Box{0, 0, 39, 29},
         ".exr",
         {6, 3, 17, 8},
         {0, 0, 19, 14}},
        {"the glow at a third of the size, at 16 bits",
         "MorvelGlow",
         "--downsample 3 --depth 16",
         13,
         7,
         Box{1, 2, 40, 31},
         ".exr",
         {4, 2, 11, 5},
         {0, 0, 12, 9}},
        {"a PNG input", probe, "", 0, 0, std::nullopt, ".exr", {0, 0, 23, 11}, {0, 0, 23, 11}},
        {"a PNG input at half size", probe, "--downsample 2", 0, 0, std::nullopt, ".exr", {0, 0, 11, 5}, {0, 0, 11, 5}},
        // PNG has no place to keep: the layer's frame, as ever.
        {"a PNG output", probe, "", 13, 7, Box{0, 0, 39, 29}, ".png", {0, 0, 23, 11}, {0, 0, 23, 11}},
    };
    // Highlights, negative values and partial cover, different in every pixel.
    Sim::Image picture(24, 12, PF_PixelFormat_ARGB128);
    // Each pixel is unique. Alpha drops to 0.5 from x = 20, red is 50 at spots where x % 7 == 3
    // and y % 5 == 2 and 0.05x elsewhere, green is always above 1, and blue is negative near the
    // origin.
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 24; ++x) {
            const bool spot = x % 7 == 3 && y % 5 == 2;
            picture.at<PF_PixelFloat>(x, y) = {x < 20 ? 1.0f : 0.5f, spot ? 50.0f : 0.05f * float(x),
                                               1.5f + 0.25f * float(y), -0.25f + 0.01f * float(x * y)};
        }
    }
    // Compares the two images byte for byte, row by row. Each row's length is its width times the
    // format's pixel size, and nothing beyond that width is compared.
    auto same = [](const Sim::Image& a, const Sim::Image& b) {
        if (a.width() != b.width() || a.height() != b.height() || a.format() != b.format()) return false;
        const size_t length = size_t(a.width()) * Sim::pixelBytes(a.format());
        for (int32_t y = 0; y < a.height(); ++y) {
            if (std::memcmp(&a.at<unsigned char>(0, y), &b.at<unsigned char>(0, y), length) != 0) return false;
        }
        return true;
    };
    for (const Case& c : cases) {
        if (c.plugin == "MorvelGlow" && !fs::exists(Sim::builtPluginPath("MorvelGlow"))) continue;
        // The optional display window says which kind of input the case uses.
        const bool png = !c.display.has_value();
        const fs::path in = scratch(png ? "placed_in.png" : "placed_in.exr");
        const fs::path atOrigin = scratch(png ? "origin_in.png" : "origin_in.exr");
        // The placed input carries the case's origin and, when there is one, its display window.
        Sim::WriteOptions placed;
        placed.layout.originX = c.originX;
        placed.layout.originY = c.originY;
        if (c.display) {
            placed.layout.hasDisplayWindow = true;
            placed.layout.displayLeft = c.display->left;
            placed.layout.displayTop = c.display->top;
            placed.layout.displayRight = c.display->right;
            placed.layout.displayBottom = c.display->bottom;
        }
        Sim::writeImage(in.string(), picture.def(), placed);
        // The reference input holds the same pixels with no layout, so it lies at (0, 0).
        Sim::saveImage(atOrigin.string(), picture.def());
        const fs::path out = scratch(std::string("placed_out") + c.extension);
        const fs::path reference = scratch(std::string("origin_out") + c.extension);
        // Both inputs are rendered with identical options, so the two outputs can differ only by
        // where they lie.
        for (const auto& [from, to] : {std::pair{in, out}, std::pair{atOrigin, reference}}) {
            const Outcome outcome =
                runTool("render " + c.plugin + " -i '" + from.string() + "' -o '" + to.string() + "' " + c.options);
            ASSERT_EQ(outcome.status, 0) << c.name << ": " << outcome.err;
        }
        const Sim::LoadedImage got = Sim::readImage(out.string());
        const Sim::ImageLayout& layout = got.layout;
        // Inclusive corners: a right edge of origin + width − 1.
        const Box data{layout.originX, layout.originY, layout.originX + got.image.width() - 1,
                       layout.originY + got.image.height() - 1};
        // A file without a display window counts as showing its data window.
        const Box shown = layout.hasDisplayWindow
                              ? Box{layout.displayLeft, layout.displayTop, layout.displayRight, layout.displayBottom}
                              : data;
        auto text = [](const Box& b) {
            return "(" + std::to_string(b.left) + "," + std::to_string(b.top) + ")-(" + std::to_string(b.right) + "," +
                   std::to_string(b.bottom) + ")";
        };
        // The boxes are compared as text so that a failure prints both corners of each.
        EXPECT_EQ(text(data), text(c.data)) << c.name << ": the data window";
        EXPECT_EQ(text(shown), text(c.shown)) << c.name << ": the display window";
        // Placement must not change a single byte of the pixels.
        EXPECT_TRUE(same(got.image, Sim::loadImage(reference.string()))) << c.name << ": the pixels";
        for (const fs::path& file : {in, atOrigin, out, reference}) fs::remove(file);
    }
}

// Settings that must mean the same to the effect give the same picture.
TEST(MorvelRender, AnExpressionOfOneChannelRendersAsThatChannel) {
    // Each case renders twice with settings that must be equivalent: a custom expression naming
    // one channel, and the menu item for that channel. The two frames must match.
    if (!fs::exists(Sim::builtPluginPath("MorvelGlow"))) GTEST_SKIP() << "the glow is not built";
    struct Case {
        const char* name;
        std::string expression;
        std::string channel;
    } cases[] = {
        {"custom channel r", "--set Channel=Custom --set 'Custom Channel=r'", "--set Channel=Red"},
        {"toner custom channel g",
         "--set Tones=Duotone --set 'Use Different Channel=on' --set 'Toner Channel=Custom' --set 'Toner Custom "
         "Channel=g'",
         "--set Tones=Duotone --set 'Use Different Channel=on' --set 'Toner Channel=Green'"},
    };
    for (const Case& c : cases) {
        const fs::path a = scratch("expression.exr");
        const fs::path b = scratch("channel.exr");
        // Float output and half size keep the comparison exact enough while the renders stay
        // quick.
        const std::string render = "render MorvelGlow --depth 32 --downsample 2 -o ";
        const Outcome first = runTool(render + "'" + a.string() + "' " + c.expression);
        const Outcome second = runTool(render + "'" + b.string() + "' " + c.channel);
        ASSERT_EQ(first.status, 0) << c.name << ": " << first.err;
        ASSERT_EQ(second.status, 0) << c.name << ": " << second.err;
        const Sim::Image x = Sim::loadImage(a.string());
        const Sim::Image y = Sim::loadImage(b.string());
        ASSERT_EQ(x.width(), y.width()) << c.name;
        // The largest absolute difference over every channel of every pixel must stay below 1e-5.
        double largest = 0;
        for (int32_t row = 0; row < x.height(); ++row) {
            for (int32_t col = 0; col < x.width(); ++col) {
                const PF_PixelFloat p = x.at<PF_PixelFloat>(col, row), q = y.at<PF_PixelFloat>(col, row);
                largest = std::max({largest, double(std::fabs(p.red - q.red)), double(std::fabs(p.green - q.green)),
                                    double(std::fabs(p.blue - q.blue)), double(std::fabs(p.alpha - q.alpha))});
            }
        }
        EXPECT_LT(largest, 1e-5) << c.name;
        fs::remove(a);
        fs::remove(b);
    }
}

}  // namespace

namespace {

// The probe's "Fail With" setting makes its render fail with the given code. The whole of stderr
// must be the named message, with the code in brackets, and no output may be left behind.
TEST(MorvelRender, AFailedRenderNamesTheHostErrorInWords) {
    const fs::path out = scratch("failed.exr");
    struct Case {
        const char* name;
        int code;
        const char* says;
    } cases[] = {
        {"out of memory", 4, "morvel: smart render failed: out of memory (error 4)\n"},
        {"a damaged structure", 512, "morvel: smart render failed: internal structure damaged (error 512)\n"},
        {"cancelled", 517, "morvel: smart render failed: cancelled (error 517)\n"},
        {"a code the host does not define", 99, "morvel: smart render failed: error 99\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = ToolRunner::run({"render", MORVEL_PROBE_PLUGIN, "--depth", "32", "-o", out.string(),
                                                 "--set", "Fail With=" + std::to_string(c.code)});
        EXPECT_EQ(outcome.status, 1) << c.name;
        EXPECT_EQ(outcome.err, c.says) << c.name;
        EXPECT_FALSE(fs::exists(out)) << c.name;
    }
}

// An opaque picture with some light in it, for the glow to spread.
fs::path savedPicture(const std::string& name, int32_t width, int32_t height) {
    // The uint8_t casts wrap the channel values. For example, x = 40 gives 280 for red, which is
    // stored as 24.
    Sim::Image picture(width, height, PF_PixelFormat_ARGB32);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            picture.at<PF_Pixel>(x, y) = {255, uint8_t(x * 7), uint8_t(y * 5), uint8_t((x ^ y) & 0xff)};
        }
    }
    const fs::path path = scratch(name);
    Sim::saveImage(path.string(), picture.def());
    return path;
}

// Off a terminal, --progress follows the effect's reports a percent at a time, however many tiles
// it reports: a radius of 80 on 2000 x 1000 pixels makes small tiles, over 200 of them.
TEST(MorvelRender, ProgressOffATerminalIsALinePerPercent) {
    // Every stderr line must parse as "progress CURRENT/TOTAL PERCENT%" with the percentage taken
    // from the counts. The percentages must strictly increase, there must be at least 200 reports,
    // and the last one shown must have current equal to total.
    if (!fs::exists(Sim::builtPluginPath("MorvelGlow"))) GTEST_SKIP() << "the glow is not built";
    const fs::path in = savedPicture("tiles.png", 2000, 1000);
    const fs::path out = scratch("tiles_out.png");
    const Outcome outcome = ToolRunner::run(
        {"render", "MorvelGlow", "-i", in.string(), "-o", out.string(), "--set", "Blur Radius=80", "--progress"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::istringstream reports(outcome.err);
    // total is kept from the last line parsed, which the checks after the loop rely on.
    int count = 0, lastPercent = -1, lastCurrent = 0, total = 0;
    for (std::string line; std::getline(reports, line); ++count) {
        int current = 0, percent = 0;
        // All three fields must parse, so a stray line of any other shape fails the test.
        ASSERT_EQ(std::sscanf(line.c_str(), "progress %d/%d %d%%", &current, &total, &percent), 3) << line;
        // This is integer division, so 3 of 250 is shown as 1%.
        EXPECT_EQ(percent, 100 * current / total) << line;
        // Percentages that strictly increase from 0 to 100 allow at most 101 lines, however many
        // tiles are reported.
        EXPECT_GT(percent, lastPercent) << line;
        lastPercent = percent;
        lastCurrent = current;
    }
    EXPECT_GE(total, 200) << "too few reports to show the thinning";
    EXPECT_LE(count, 101);
    // The final report must be printed even when its percentage is the only new thing about it.
    EXPECT_EQ(lastCurrent, total) << "the last report is shown";
    fs::remove(in);
    fs::remove(out);
}

// On a terminal, one line rewritten in place names each step, with the time even while an effect
// that reports no progress renders, and is gone before the summary.
TEST(MorvelRender, OnATerminalOneLineFollowsEachStep) {
    // With stderr made to look like a terminal, the tool must draw one line rewritten with
    // carriage returns. That line names the reading, rendering and writing steps, shows elapsed
    // seconds for the first two, is cut to fit the terminal's width, and is blanked at the end.
    if (!fs::exists(Sim::builtPluginPath("MorvelTiltShift"))) GTEST_SKIP() << "the tilt-shift is not built";
    const fs::path in = savedPicture("term_in.png", 64, 48);
    // Longer than the terminal is wide: cut to fit, not wrapped.
    const fs::path out = scratch("term_out_" + std::string(90, 'x') + ".png");
    ToolRunner::Limits limits;
    limits.errOnTerminal = true;
    const Outcome outcome =
        ToolRunner::run({"render", "MorvelTiltShift", "-i", in.string(), "-o", out.string()}, limits);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out.rfind("wrote " + out.string(), 0), 0u) << outcome.out;
    // Only carriage returns may move the cursor. A newline would mean a line was wrapped or kept.
    EXPECT_EQ(outcome.err.find('\n'), std::string::npos) << "one line: " << outcome.err;
    std::vector<std::string> shown;
    std::istringstream drawn(outcome.err);
    // Each piece between carriage returns is one drawing of the line.
    for (std::string text; std::getline(drawn, text, '\r');) {
        // The terminal is 0 columns to the tool, which then takes 80.
        EXPECT_LE(text.size(), 79u) << text;
        // Pieces made only of blanks are the erasures between drawings, not steps.
        if (text.find_first_not_of(' ') != std::string::npos) shown.push_back(text);
    }
    // The seconds as they come on this machine, with one decimal; no progress from this effect.
    const std::regex seconds("[0-9]+\\.[0-9] s *");
    struct Step {
        const char* name;
        std::string starts;
        std::regex rest;
    } steps[] = {
        {"reading", "reading " + in.string() + "  ", seconds},
        {"rendering, with the time", "rendering  ", seconds},
        {"writing", "writing " + out.string().substr(0, 4), std::regex(".*")},
    };
    for (const Step& step : steps) {
        // Each step must appear in at least one drawing, with its text after the prefix matching
        // completely.
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                                [&](const std::string& text) {
                                    return text.rfind(step.starts, 0) == 0 &&
                                           std::regex_match(text.substr(step.starts.size()), step.rest);
                                }))
            << step.name << ": " << outcome.err;
    }
    // A trailing carriage return leaves the cursor at the start of the line for the summary.
    EXPECT_EQ(outcome.err.back(), '\r') << "the line is cleared at the end";
    // The piece between the last two carriage returns must be blanks only. That erasure clears the
    // line before the summary.
    EXPECT_EQ(outcome.err.substr(outcome.err.rfind('\r', outcome.err.size() - 2) + 1).find_first_not_of(" \r"),
              std::string::npos)
        << outcome.err;
    fs::remove(in);
    fs::remove(out);
}

}  // namespace
