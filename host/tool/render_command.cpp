// morvel render PLUGIN [-i IMAGE] -o OUT [--depth 8|16|32] [--set "Name=value"]...
//                      [--layer "Name=IMAGE"]... [--input-layer NAME] [--input-part N]
//                      [--downsample N] [--threads N] [--progress] [output options]
// Everything the command line says is checked first; then parameter set-up and one frame of the
// whole layer through the frame driver.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/sim/cut_to_fit.h"
#include "host/sim/drawing.h"
#include "host/sim/image_io.h"
#include "host/sim/iterate.h"
#include "host/sim/params.h"
#include "host/sim/plugin.h"
#include "host/sim/windows.h"
#include "host/tool/builtin_image.h"
#include "host/tool/command.h"
#include "host/tool/command_line.h"
#include "host/tool/host_error.h"
#include "host/tool/output_options.h"
#include "host/tool/status_line.h"
#include "host/tool/text_param.h"

namespace Tool {

namespace {

// The built-in picture is float, but renders at 8 bits unless told: the depth it always had.
constexpr int kBuiltinDepth = 8;

// The command line as parsed, before anything is read or loaded.
struct Options {
    std::string plugin;
    std::string input;
    std::string output;
    int depth = 0;  // 0: the input's
    // From 1 to 64; 1 renders at full size.
    int downsample = 1;
    int threads = 0;  // 0: the machine's
    bool progress = false;
    OutputOptions written;
    // The layer and part of the OpenEXR input, taken by the layer parameters' pictures that hold them.
    Sim::ReadOptions read;
    // Name and value pairs in command-line order; addOnce keeps each name once.
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::pair<std::string, std::string>> layers;
};

// Any text that readDecimal refuses becomes a usage error naming the option and the text.
double real(const std::string& text, const std::string& what) {
    const std::optional<double> value = readDecimal(text);
    if (!value) throw UsageError(what + " takes a decimal number (such as 12, -0.5 or 1e3), not " + quoted(text));
    return *value;
}

// Splits on commas and trims spaces around each item; the count must match exactly. Example: "1,
// 0.5,0" with count 3 gives {1, 0.5, 0}; "1,,0" fails, as the empty middle item is no number.
std::vector<double> list(const std::string& text, size_t count, const std::string& what) {
    std::vector<double> values;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        const size_t first = item.find_first_not_of(' ');
        const size_t last = item.find_last_not_of(' ');
        values.push_back(real(first == std::string::npos ? "" : item.substr(first, last - first + 1), what));
    }
    if (values.size() != count) {
        throw UsageError(what + " takes " + std::to_string(count) + " comma-separated numbers, not " + quoted(text));
    }
    return values;
}

// Splits at the first '=', so the value may hold more: "Custom Channel=r=g" gives name "Custom
// Channel" and value "r=g". A missing or leading '=' is refused.
std::pair<std::string, std::string> nameAndValue(const std::string& text, const char* option) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw UsageError(std::string(option) + " takes \"Name=value\", not " + quoted(text));
    }
    return {text.substr(0, equals), text.substr(equals + 1)};
}

// One picture or value per parameter: a second would silently replace the first.
void addOnce(std::vector<std::pair<std::string, std::string>>& list, const char* option,
             std::pair<std::string, std::string> entry) {
    // Names compare exactly, case included.
    for (const auto& [name, value] : list) {
        if (name == entry.first) {
            throw UsageError(std::string(option) + " " + quoted(name, '"') + " is given twice (" + quoted(value) +
                             " and " + quoted(entry.second) + ")");
        }
    }
    list.push_back(std::move(entry));
}

// Options and the plug-in word may come in any order; the checks that need the whole line follow
// the loop.
Options parse(const std::vector<std::string>& arguments) {
    Options options;
    options.read.layerOption = "--input-layer";
    options.read.partOption = "--input-part";
    Words words(arguments);
    while (words.more()) {
        const std::string word = words.next();
        if (word == "-i") {
            options.input = named(word, words.valueOnce(), "file");
        } else if (word == "-o") {
            options.output = named(word, words.valueOnce(), "file");
        } else if (word == "--depth") {
            const std::string& text = words.valueOnce();
            // The exact text is checked first, so stoi only ever sees 8, 16 or 32.
            if (text != "8" && text != "16" && text != "32") {
                throw UsageError("--depth must be 8, 16 or 32, not " + quoted(text));
            }
            options.depth = std::stoi(text);
        } else if (word == "--downsample") {
            options.downsample = wholeNumber(word, words.valueOnce(), 1, 64);
        } else if (word == "--threads") {
            options.threads = wholeNumber(word, words.valueOnce(), 1, 256);
        } else if (word == "--progress") {
            options.progress = true;
        } else if (word == "--set") {
            addOnce(options.settings, "--set", nameAndValue(words.value(), "--set"));
        } else if (word == "--layer") {
            addOnce(options.layers, "--layer", nameAndValue(words.value(), "--layer"));
        } else if (word == "--input-layer") {
            options.read.layer = named(word, words.valueOnce(), "layer or part");
        } else if (word == "--input-part") {
            options.read.part = wholeNumber(word, words.valueOnce(), 0, 1 << 20);
        } else if (isOutputOption(word)) {
            takeOutputOption(word, words.valueOnce(), options.written);
        } else if (!word.empty() && word[0] == '-') {
            throw UsageError("unknown option " + quoted(word));
        } else if (options.plugin.empty()) {
            options.plugin = word;
        } else {
            throw UsageError("more than one plug-in given (" + quoted(word) + ")");
        }
    }
    if (options.plugin.empty()) throw UsageError("no plug-in given");
    if (options.output.empty()) throw UsageError("no output file given (-o OUT)");
    // A part counts as given when it is 0 or more.
    if (options.input.empty() && (!options.read.layer.empty() || options.read.part >= 0)) {
        throw UsageError(std::string(options.read.layer.empty() ? "--input-part" : "--input-layer") +
                         " chooses in an OpenEXR input (-i); the built-in picture has no layers or parts");
    }
    return options;
}

// A mistyped name's likely meaning as the end of a message, or nothing.
std::string didYouMean(const std::string& typed, const std::vector<std::string>& names, char mark) {
    std::vector<std::string> likely = likelyNames(typed, names);
    if (likely.empty()) return "";
    for (std::string& name : likely) name = quoted(name, mark);
    // "A, B or C" when all are named; a longer list ends in how many more there are.
    std::string last;
    // Two to kListShown names read "A, B or C"; one name, or a longer list that cutList shortens,
    // has no "or".
    if (likely.size() > 1 && likely.size() <= Sim::kListShown) {
        last = " or " + likely.back();
        likely.pop_back();
    }
    return "; did you mean " + Sim::cutList(likely) + last + "?";
}

// The registered parameter of that name; the name must be unique, as the user means one.
int findParam(const PF_EffectInstance& effect, const std::string& name) {
    int found = -1;
    std::vector<std::string> names;
    // Index 0 is never matched; group start and end entries are skipped too, as they hold no
    // value.
    for (size_t index = 1; index < effect.registered.size(); ++index) {
        const PF_ParamDef& def = effect.registered[index];
        if (def.param_type == PF_Param_GROUP_START || def.param_type == PF_Param_GROUP_END) continue;
        // Every name goes into the list for suggestions, whether or not it matches.
        names.emplace_back(def.name);
        if (name != def.name) continue;
        // A second entry with the same name is an error even after the first matched, as the name
        // could not say which one is meant.
        if (found >= 0) throw UsageError("more than one parameter is named " + quoted(name, '"'));
        found = int(index);
    }
    if (found < 0) {
        throw UsageError("the plug-in has no parameter named " + quoted(name, '"') + didYouMean(name, names, '"'));
    }
    return found;
}

// The item of a popup that the text names, by its text or its number from 1. A host offers only
// the first num_choices items of the menu text, whatever else the text holds.
int popupItem(const std::string& what, const PF_PopupDef& popup, const std::string& text) {
    const int inMenu = Sim::menuItemCount(popup.namesptr);
    const int offered = Sim::offeredItemCount(popup.namesptr, popup.num_choices);
    int chosen = 0;
    // Text is looked for among all items in the menu text, offered or not, so a hidden item gets
    // the precise message below.
    for (int item = 1; item <= inMenu && chosen == 0; ++item) {
        if (Sim::menuItem(popup.namesptr, item) == text) chosen = item;
    }
    // Then as a number from 1: "2" picks item 2 when no item is named "2".
    if (chosen == 0) {
        const std::optional<int> item = readWhole(text);
        if (item && *item >= 1 && *item <= inMenu) chosen = *item;
    }
    // "(-" marks a separator; choosing one counts as choosing no item.
    const bool separator = chosen > 0 && Sim::menuItem(popup.namesptr, chosen) == "(-";
    if (chosen > offered && !separator) {
        throw UsageError(what + ": the plug-in offers only the first " + std::to_string(offered) +
                         " items of its menu, not item " + std::to_string(chosen) + " (" +
                         quoted(std::string(Sim::menuItem(popup.namesptr, chosen))) + ")");
    }
    // The message covers only offered items; the suggestions leave separators out, while the shown
    // menu keeps them.
    if (chosen == 0 || separator) {
        std::vector<std::string> items;
        std::vector<std::string> menu;
        for (int item = 1; item <= offered; ++item) {
            const std::string name(Sim::menuItem(popup.namesptr, item));
            if (name != "(-") items.push_back(name);
            menu.push_back(Sim::cutName(name));
        }
        const std::string hint = didYouMean(text, items, '\'');
        throw UsageError(what + " has no item " + quoted(text) +
                         (hint.empty() ? " (menu \"" + Sim::cutList(menu, "|", Sim::kMenuShown) + "\")" : hint));
    }
    return chosen;
}

std::string shortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A value within a parameter's valid range, as the host's controls keep it.
double within(double value, double low, double high, const std::string& what, const std::string& text) {
    // Bounds are inclusive: a slider valid from 0 to 100 takes both 0 and 100.
    if (value < low || value > high) {
        throw UsageError(what + " must be from " + shortNumber(low) + " to " + shortNumber(high) + ", not " +
                         Sim::cutName(text));
    }
    return value;
}

PF_Fixed toFixed(double value, const std::string& what) {
    // A 16.16 value holds magnitudes below 32768; NaN also fails the test, as it compares false.
    // Example: 1.5 becomes 98304.
    if (!(std::fabs(value) < 32768.0)) throw UsageError(what + ": " + shortNumber(value) + " is out of range");
    return PF_Fixed(std::lround(value * 65536.0));
}

double fromFixed(PF_Fixed value) { return value / 65536.0; }

// Rounds half away from zero: 0.5 gives 127.5, stored as 128.
uint8_t toByte(double unit) { return uint8_t(std::lround(unit * 255.0)); }

// The value record with `text` put in, as the parameter's type reads it.
PF_ParamDef withValue(const PF_ParamDef& def, PF_ParamDef value, const std::string& text) {
    const std::string what = "\"" + std::string(def.name) + "\"";
    PF_ParamDefUnion& u = value.u;
    // The switch reads the value record's type; the definition supplies only the ranges and the
    // menu.
    switch (value.param_type) {
        case PF_Param_SLIDER: {
            const double whole = real(text, what);
            // "3.0" passes as 3; "2.5" is refused.
            if (whole != std::floor(whole)) throw UsageError(what + " takes a whole number, not " + Sim::cutName(text));
            u.sd.value = int32_t(within(whole, def.u.sd.valid_min, def.u.sd.valid_max, what, text));
            break;
        }
        case PF_Param_FIX_SLIDER:
            // Converted first and then range-checked as the rounded fixed value, so the check sees
            // what the effect will get.
            u.fd.value = toFixed(real(text, what), what);
            within(fromFixed(u.fd.value), fromFixed(def.u.fd.valid_min), fromFixed(def.u.fd.valid_max), what, text);
            break;
        case PF_Param_FLOAT_SLIDER:
            // The range is kept in floats: a bound typed as shown (0.7) is within it.
            u.fs_d.value = real(text, what);
            within(float(u.fs_d.value), def.u.fs_d.valid_min, def.u.fs_d.valid_max, what, text);
            break;
        // Angles take any value within the fixed-point range; no valid range is checked.
        case PF_Param_ANGLE: u.ad.value = toFixed(real(text, what), what); break;
        case PF_Param_CHECKBOX:
            if (text == "on" || text == "true" || text == "1") {
                u.bd.value = 1;
            } else if (text == "off" || text == "false" || text == "0") {
                u.bd.value = 0;
            } else {
                throw UsageError(what + " is a checkbox: on or off, not " + quoted(text));
            }
            break;
        case PF_Param_POPUP: u.pd.value = popupItem(what, def.u.pd, text); break;
        case PF_Param_COLOR: {
            const std::vector<double> c = list(text, 3, what + " (red, green, blue from 0 to 1)");
            for (const double component : c) {
                if (component < 0.0 || component > 1.0) {
                    throw UsageError(what + ": red, green and blue must each be from 0 to 1, not " +
                                     Sim::cutName(text));
                }
            }
            // Opaque alpha first, in PF_Pixel's field order. Example: "1,0.5,0" gives red 255,
            // green 128, blue 0.
            u.cd.value = {255, toByte(c[0]), toByte(c[1]), toByte(c[2])};
            break;
        }
        case PF_Param_POINT: {
            const std::vector<double> p = list(text, 2, what + " (x, y in layer pixels)");
            // Pixels in layer coordinates at full size, stored as fixed point.
            u.td.x_value = toFixed(p[0], what);
            u.td.y_value = toFixed(p[1], what);
            break;
        }
        case PF_Param_POINT_3D: {
            const std::vector<double> p = list(text, 3, what + " (x, y, z)");
            u.point3d_d.x_value = p[0];
            u.point3d_d.y_value = p[1];
            u.point3d_d.z_value = p[2];
            break;
        }
        // --layer, not --set, gives a layer parameter its picture.
        case PF_Param_LAYER: throw UsageError(what + " is a layer: set it with --layer");
        default: throw UsageError(what + " cannot be set from the command line");
    }
    return value;
}

// How the effect draws the parameter's control in the effect-controls window: the alpha of the
// text it draws, or a negative value when it draws none.
double drawnTextAlpha(Sim::PluginInstance& instance, int index) {
    const PF_EffectInstance& effect = instance.effect();
    // Without a custom UI that asked for effect-window events there is no drawing to judge.
    if (!effect.customUIRegistered || (effect.customUI.events & PF_CustomEFlag_EFFECT) == 0) return -1.0;
    Sim::EffectControlsWindow controls(*effect.host);
    // A draw event for the control over the rectangle from 0,0 to 299,20; the window records each
    // drawing call the effect makes.
    PF_EventExtra event = controls.drawEvent(index, PF_Rect{0, 0, 299, 20});
    if (Sim::sendEvent(instance, event) != PF_Err_NONE) return -1.0;
    const std::vector<Sim::DrawCall> strings = controls.calls("DrawString");
    // The fourth number of the first DrawString call is taken as the alpha; no string, or fewer
    // numbers, counts as no text.
    return strings.empty() || strings.front().numbers.size() < 4 ? -1.0 : strings.front().numbers[3];
}

// A text parameter set to `text`. Whether the text means anything is the effect's to say; the
// colour expressions show it in their control, drawing text they cannot parse dimmed. The empty
// text, which they never judge, gives the undimmed alpha to compare with.
void setText(Sim::PluginInstance& instance, int index, const TextBlock& shape, const std::string& text) {
    // The empty text goes in first to get the baseline alpha.
    storeText(instance, index, shape, "");
    const double plain = drawnTextAlpha(instance, index);
    storeText(instance, index, shape, text);
    const double drawn = drawnTextAlpha(instance, index);
    // The text is refused only when both draws gave an alpha and the second is dimmer; otherwise
    // it stays set.
    if (plain >= 0.0 && drawn >= 0.0 && drawn < plain) {
        throw UsageError("\"" + std::string(instance.effect().registered[size_t(index)].name) + "\": the plug-in " +
                         "does not accept " + quoted(text));
    }
}

void applySetting(Sim::PluginInstance& instance, const std::string& name, const std::string& text) {
    PF_EffectInstance& effect = instance.effect();
    const int index = findParam(effect, name);
    const PF_ParamDef& def = effect.registered[size_t(index)];
    // Arbitrary data can be set only when its default is a text block.
    if (def.param_type == PF_Param_ARBITRARY_DATA) {
        const std::optional<TextBlock> shape = defaultTextBlock(instance, index);
        if (!shape) throw UsageError(quoted(name, '"') + " cannot be set from the command line");
        try {
            setText(instance, index, *shape, text);
        } catch (const UsageError&) {
            throw;
        } catch (const std::exception& error) {
            throw UsageError(error.what());
        }
        return;
    }
    // The current value is read, changed as its type says, and written back.
    Sim::setParamValue(effect, index, withValue(def, Sim::paramValue(effect, index), text));
}

Sim::LoadedImage readPicture(StatusLine& status, const std::string& path, const Sim::ReadOptions& read) {
    // The step shows before the read, so a slow file is visible on a terminal.
    status.step("reading " + path);
    return Sim::readImage(path, read);
}

int depthOf(PF_PixelFormat format) {
    switch (format) {
        case PF_PixelFormat_ARGB64: return 16;
        case PF_PixelFormat_ARGB128: return 32;
        // Any other format counts as 8 bits.
        default: return 8;
    }
}

// The output on a layer-sized canvas, transparent where the effect delivered nothing.
Sim::Image canvas(const Sim::FrameResult& frame, const PF_LRect& bounds, PF_PixelFormat format) {
    // The canvas has the size of bounds; output pixels are placed by their origin relative to its
    // corner.
    Sim::Image image(bounds.right - bounds.left, bounds.bottom - bounds.top, format);
    // A frame the effect did not render leaves the canvas blank.
    if (!frame.rendered) return image;
    const PF_LayerDef& out = frame.output.def();
    const size_t pixel = Sim::pixelBytes(format);
    for (int32_t y = 0; y < out.height; ++y) {
        // Rows outside the canvas are skipped. Example: an output origin_y of -5 with bounds.top 0
        // leaves out the first five rows.
        const int32_t cy = y + out.origin_y - bounds.top;
        if (cy < 0 || cy >= image.height()) continue;
        for (int32_t x = 0; x < out.width; ++x) {
            const int32_t cx = x + out.origin_x - bounds.left;
            if (cx < 0 || cx >= image.width()) continue;
            // One pixel at a time, pixelBytes long, with each side's own row stride.
            std::memcpy(&image.at<unsigned char>(0, cy) + size_t(cx) * pixel,
                        static_cast<const unsigned char*>(out.data) + size_t(y) * out.rowbytes + size_t(x) * pixel,
                        pixel);
        }
    }
    return image;
}

// A corner of the input at 1/N size: rounded down, as the first N input pixels become one.
int32_t scaledCorner(int32_t at, int n) { return int32_t(std::floor(double(at) / n)); }

// Where the frame's pixels `rect` (render size, from the layer's corner) lie in the input's
// coordinates, and the input's display window at render size: the layer for a picture without one.
Sim::ImageLayout placement(const Sim::ImageLayout& input, const PF_LRect& rect, const PF_LRect& bounds, int n) {
    Sim::ImageLayout placed;
    placed.attributes = input.attributes;
    // The input's origin at render size; the frame's rect is relative to it.
    const int32_t left = scaledCorner(input.originX, n), top = scaledCorner(input.originY, n);
    placed.originX = left + rect.left;
    placed.originY = top + rect.top;
    // The output always carries a display window, taken from the input or from the layer.
    placed.hasDisplayWindow = true;
    if (input.hasDisplayWindow) {
        placed.displayLeft = scaledCorner(input.displayLeft, n);
        placed.displayTop = scaledCorner(input.displayTop, n);
        // Sides shrink as the layer's do, to at least a pixel.
        const int64_t width = std::max<int64_t>(1, (int64_t(input.displayRight) - input.displayLeft + 1) / n);
        const int64_t height = std::max<int64_t>(1, (int64_t(input.displayBottom) - input.displayTop + 1) / n);
        placed.displayRight = int32_t(placed.displayLeft + width - 1);
        placed.displayBottom = int32_t(placed.displayTop + height - 1);
    } else {
        // Without a display window, the layer's bounds at render size, moved by the scaled origin.
        placed.displayLeft = left + bounds.left;
        placed.displayTop = top + bounds.top;
        placed.displayRight = left + bounds.right - 1;
        placed.displayBottom = top + bounds.bottom - 1;
    }
    return placed;
}

// The values of a float picture that a render at 8 or 16 bits clips to 0..1: those outside it,
// and NaN.
uint64_t valuesOutsideUnit(const Sim::Image& image) {
    uint64_t count = 0;
    for (int32_t y = 0; y < image.height(); ++y) {
        const PF_PixelFloat* row = &image.at<PF_PixelFloat>(0, y);
        for (int32_t x = 0; x < image.width(); ++x) {
            for (const float value : {row[x].alpha, row[x].red, row[x].green, row[x].blue}) {
                // NaN fails both comparisons and so is counted.
                count += !(value >= 0.0f && value <= 1.0f);
            }
        }
    }
    return count;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int render(const std::vector<std::string>& arguments);

// Built during dynamic initialisation; kOutputOptionsHelp is constant-initialised, so its text is
// already there.
const std::string kRenderDetails =
    "Options:\n"
    "  -i IMAGE               the picture: a PNG (8 or 16 bits) or OpenEXR file; without it, a built-in\n"
    "                         picture of lights, 240 x 160\n"
    "  -o OUT                 the output, .png or .exr; checked before the render\n"
    "                         (an OpenEXR output lies where the input does: its data window at the\n"
    "                         input's origin, its display window the input's, both scaled by\n"
    "                         --downsample)\n"
    "  --depth 8|16|32        bits per channel of the render; by default the input's: 8 for an 8-bit\n"
    "                         PNG, 16 for a 16-bit PNG, 32 (float) for OpenEXR, 8 for the built-in\n"
    "                         picture\n"
    "  --set \"Name=value\"     a parameter's value; morvel params PLUGIN lists the names, defaults and\n"
    "                         valid ranges\n"
    "  --layer \"Name=IMAGE\"   a layer parameter's picture\n"
    "  --input-layer NAME     OpenEXR input: the part of that name, or the layer (NAME.R, NAME.G, ...);\n"
    "                         a --layer picture that holds it too is read the same way\n"
    "  --input-part N         OpenEXR input: the part with index N (from 0); likewise\n"
    "  --downsample N         render at 1/N of the picture's size in each direction, as a host's preview\n"
    "                         does: N from 1 to 64 and at most the picture's shorter side; default 1\n"
    "  --threads N            the threads the host renders on and tells the effect of; default one per\n"
    "                         processor\n"
    "  --progress             progress lines on standard error even when it is not a terminal\n" +
    std::string(kOutputOptionsHelp) +
    "\nValues of --set, by the parameter's kind:\n"
    "  slider                 a number within the valid range (whole for a plain slider)\n"
    "  angle                  degrees\n"
    "  popup                  an item's text or its number from 1\n"
    "  checkbox               on or off\n"
    "  color                  r,g,b, each from 0 to 1\n"
    "  point                  x,y in layer pixels at full size, from the top-left corner\n"
    "  3D point               x,y,z\n"
    "  colour expression      the expression's text, e.g. \"Custom Channel=r*g\"\n"
    "\nProgress: on a terminal, one line on standard error updated in place: the step (reading IN,\n"
    "rendering, writing OUT), the effect's progress (done/total, percent) and the seconds elapsed.\n"
    "Elsewhere nothing, unless --progress asks for a line for each percent of the effect's progress.\n"
    "Last, on standard output: wrote OUT (W x H, the file's samples, seconds).\n";

// Defined after kRenderDetails, so that text is built first.
const Command kRender{"render", "PLUGIN [-i IMAGE] -o OUT [OPTIONS]",
                      "render one frame of an image (a built-in one without -i) to PNG or EXR", render, kRenderDetails};

int renderWith(const Options& options) {
    const Clock::time_point start = Clock::now();
    Sim::Host host;
    // Both the pool's size and the thread count the effect is told.
    if (options.threads > 0) {
        host.iteration().setProcessors(options.threads);
        host.iteration().setReportedThreads(options.threads);
    }
    Sim::WriteOptions write = options.written.write;
    // Taken after the thread count is set, which makes a new pool.
    write.pool = &host.iteration().pool();
    // Both checks come before any reading or plug-in loading, so a wrong output fails without
    // work.
    checkOutputFormat(options.output, options.written);
    Sim::checkImageOutput(options.output, write);
    // The status line draws in place on a terminal; --progress asks for lines elsewhere.
    StatusLine status(start, ::isatty(STDERR_FILENO) != 0, options.progress);
    host.iteration().setProgressListener(
        [&status](Sim::Iteration::Progress report) { status.progress(report.current, report.total); });
    Sim::LoadedImage source =
        options.input.empty() ? Sim::LoadedImage{builtinImage(), {}} : readPicture(status, options.input, options.read);
    // Example: no -i and no --depth gives 8; a 16-bit PNG gives 16 by its format; --depth always
    // wins.
    const int depth = options.depth != 0      ? options.depth
                      : options.input.empty() ? kBuiltinDepth
                                              : depthOf(source.image.format());
    std::vector<std::string> notes;
    // unreadNote may be empty; empty notes are skipped when printing.
    if (!options.input.empty()) notes.push_back(unreadNote(options.input, source, options.output));
    // Only a float input rendered at 8 or 16 bits is checked; the count covers all four channels,
    // so a 100 x 100 picture has 40000 values.
    if (depth != 32 && source.image.format() == PF_PixelFormat_ARGB128 && !options.input.empty()) {
        if (const uint64_t clipped = valuesOutsideUnit(source.image)) {
            const uint64_t values = uint64_t(source.image.width()) * uint64_t(source.image.height()) * 4;
            notes.push_back("at --depth " + std::to_string(depth) + ", " + std::to_string(clipped) + " of " +
                            std::to_string(values) + " values of " + quotedPath(options.input) +
                            " lie outside 0..1 and are clipped to it");
        }
    }
    const int32_t shorter = std::min(source.image.width(), source.image.height());
    // Example: a 240 x 160 picture takes --downsample up to 160; 200 is a usage error.
    if (options.downsample > shorter) {
        throw UsageError("--downsample " + std::to_string(options.downsample) + " is larger than a side of the " +
                         std::to_string(source.image.width()) + " x " + std::to_string(source.image.height()) +
                         " input; at most " + std::to_string(shorter));
    }
    // The input's half flag, unless --exr-type says otherwise.
    const bool half = options.written.exrType.empty() ? source.layout.half : options.written.exrType == "half";
    std::vector<Sim::Image> layerImages;
    // A layer's picture takes the input's choice where it holds that layer or part.
    Sim::ReadOptions layerRead = options.read;
    layerRead.choiceWhereHeld = true;
    // Layer pictures are read before the plug-in is loaded, so a bad file fails before any plug-in
    // code runs.
    for (const auto& [name, path] : options.layers) layerImages.push_back(readPicture(status, path, layerRead).image);
    const Sim::Plugin plugin(resolvePlugin(options.plugin));

    PF_Err err = PF_Err_NONE;
    std::string problem;
    std::string summary;
    std::vector<std::string> violations;
    {
        Sim::PluginInstance instance(host, plugin);
        // Thrown, not returned, so that the status line is gone before the reason is printed.
        if ((err = instance.globalSetup())) throw std::runtime_error("global set-up failed: " + errorText(err));
        if ((err = instance.paramSetup())) throw std::runtime_error("parameter set-up failed: " + errorText(err));
        PF_EffectInstance& effect = instance.effect();
        // The input picture becomes a host world and the effect's input layer.
        PF_LayerDef* input = host.worlds().adopt(std::move(source.image));
        effect.inputLayer = input;
        instance.placeOnLayer();
        for (size_t i = 0; i < options.layers.size(); ++i) {
            // Layer parameters can be found only after parameter set-up has registered them; each
            // name must name a layer parameter.
            const int index = findParam(effect, options.layers[i].first);
            if (effect.registered[size_t(index)].param_type != PF_Param_LAYER) {
                throw UsageError(quoted(options.layers[i].first, '"') + " is not a layer parameter");
            }
            instance.setLayerParam(index, std::move(layerImages[i]));
        }
        // Settings apply in command-line order, each checked against its parameter's type and
        // range.
        for (const auto& [name, text] : options.settings) applySetting(instance, name, text);

        Sim::FrameRequest request;
        request.depth = depth;
        // Downsampling as the ratio 1/N on both axes.
        request.downsampleX = request.downsampleY = {1, uint32_t(options.downsample)};
        status.step("rendering");
        const Sim::FrameResult frame = instance.renderFrame(request);
        if (frame.err() != PF_Err_NONE) {
            // preRenderErr tells which of the two calls failed.
            problem = std::string(frame.preRenderErr != PF_Err_NONE ? "smart pre-render" : "smart render") +
                      " failed: " + errorText(frame.err());
        } else {
            // The layer's size at render size: a 240 x 160 layer at N 2 gives 120 x 80.
            const PF_LRect bounds{0, 0, Sim::downsampled(input->width, request.downsampleX),
                                  Sim::downsampled(input->height, request.downsampleY)};
            // OpenEXR keeps what the effect delivered where it lies; a PNG is the layer's frame.
            const PF_LRect rect = frame.rendered && Sim::isExrPath(options.output) ? frame.outputRect : bounds;
            // The picture at the render's depth, whatever the input's depth.
            const Sim::Image picture = canvas(frame, rect, Sim::formatOfDepth(depth));
            // The OpenEXR placement: the rect in the input's coordinates and the display window,
            // both at render size.
            write.layout = placement(source.layout, rect, bounds, options.downsample);
            write.layout.half = half;
            status.step("writing " + options.output);
            Sim::writeImage(options.output, picture.def(), write);
            // The seconds cover everything from the start of renderWith to the end of the write.
            summary = wroteLine(options.output, picture.def(), write, secondsSince(start));
        }
        // Cleared before any message is printed, so messages and the status line do not share a
        // line.
        status.clear();
        violations = instance.violations();
    }
    // Render error first, then the first violation, then unreleased resources; the notes and the
    // "wrote" line print only when all pass.
    if (!problem.empty()) return fail(problem);
    if (!violations.empty()) return fail(violations.front());
    if (!host.ledger().balanced()) return fail("the plug-in left host resources unreleased: " + host.ledger().report());
    for (const std::string& line : notes) {
        if (!line.empty()) note(line);
    }
    std::printf("%s\n", summary.c_str());
    return 0;
}

// Parse errors throw UsageError, which main turns into kUsageStatus.
int render(const std::vector<std::string>& arguments) { return renderWith(parse(arguments)); }

const Registration kRegisterRender(kRender);

}  // namespace

}  // namespace Tool
