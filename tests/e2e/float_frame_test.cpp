// Float frames through each effect loaded from its file: lights far above the rest, a light below
// 0, and one NaN or infinity in one pixel.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/sim/frame.h"
#include "support/case_name.h"
#include "support/plugin_fixture.h"
#include "tiltshift/parameter_table.h"

namespace {

using Settings = std::vector<std::pair<int, double>>;  // host index, value

class FloatFrameTest : public PluginHostTest {
protected:
    // Each value as its parameter's type holds it.
    void apply(const Settings& settings) {
        for (const auto& setting : settings) {
            const int index = setting.first;
            const double value = setting.second;
            const PF_ParamType type = instance_->effect().registered[size_t(index)].param_type;
            set(index, [&](PF_ParamDefUnion& u) {
                if (type == PF_Param_POPUP) u.pd.value = int32_t(value);
                if (type == PF_Param_CHECKBOX) u.bd.value = int32_t(value);
                if (type == PF_Param_FLOAT_SLIDER) u.fs_d.value = value;
            });
        }
    }
    Sim::FrameResult render32() {
        Sim::FrameRequest request;
        request.depth = 32;
        Sim::FrameResult frame = instance_->renderFrame(request);
        EXPECT_EQ(frame.err(), PF_Err_NONE);
        EXPECT_TRUE(instance_->commandScopeBalanced()) << instance_->ledgerReport();
        return frame;
    }
};

// The glow with one kernel and with three ("Blur Type"), the diffusion unweighted and weighted
// ("Weight"); each with a light whose records dwarf a ground of 0.5 (the glow's "Pre Gamma" 0.01
// lifts 2 to 1e30).
const struct Way {
    const char* name;
    const char* effect;
    int channel, blending;  // the "Channel" and "Blending Mode" popups
    Settings set;
    float far;
    Settings farSet;
} kWays[] = {
    {"glow, one kernel", "MorvelGlow", 61, 86, {{4, 1}}, 2, {{37, 0.01}}},
    {"glow, three kernels", "MorvelGlow", 61, 86, {{4, 2}}, 2, {{37, 0.01}}},
    {"diffusion, unweighted", "MorvelDiffusion", 6, 9, {{3, 0}}, 1e30f, {}},
    {"diffusion, weighted", "MorvelDiffusion", 6, 9, {{3, 2}}, 1e30f, {}},
};

// Lights of 100 to 10000 on the hot spot, and the one far above its ground: the transforms'
// round-off, in proportion to the brightest record, must take no blending mode below 0 where
// nothing is.
TEST_F(FloatFrameTest, BrightLightsTakeNoBlendingModeBelowZero) {
    for (const Way& way : kWays) {
        load(way.effect);
        for (const float light : {100.0f, 1000.0f, 10000.0f, way.far}) {
            SCOPED_TRACE(std::string(way.name) + ", light " + std::to_string(light));
            start();
            apply(way.set);
            if (light == way.far) {
                apply(way.farSet);
                paintFloat(placeOnFloat(64, 64), grey(0.5f), {lightAt(32, 32, 0, grey(light))});
            } else {
                placeOnHotSpot(24, 16, warm(light));
            }
            expectEveryBlendingModeKeepsTheHotSpot(way.blending);
        }
    }
}

// A light far below 0 in green, let through by its red, spreads green below 0 around it, outweighing
// the bar: added to the ground, green goes below 0 there, and red and blue do not. Weighted, the
// diffusion spreads weights, never below 0, instead of colour.
TEST_F(FloatFrameTest, ALightBelowZeroInOneChannelKeepsItsHaloBelowZero) {
    for (const Way& way : {kWays[0], kWays[1], kWays[2]}) {
        SCOPED_TRACE(way.name);
        load(way.effect);
        start();
        apply(way.set);
        apply({{way.channel, 2}, {way.blending, 9}});  // Red, Add
        placeOnHotSpot(24, 16, {1, 8, -1000, 8});
        const Sim::FrameResult frame = render32();
        int red = 0, green = 0, blue = 0;  // pixels below 0 but for the light's 3 x 3
        for (int32_t y = 0; y < frame.output.height(); ++y) {
            for (int32_t x = 0; x < frame.output.width(); ++x) {
                const PF_PixelFloat& p = frame.output.at<PF_PixelFloat>(x, y);
                if (std::abs(x + frame.outputRect.left - 12) > 1 || std::abs(y + frame.outputRect.top - 8) > 1) {
                    red += p.red < 0, green += p.green < 0, blue += p.blue < 0;
                }
            }
        }
        EXPECT_GT(green, 8) << "the light's halo";
        EXPECT_EQ(red + blue, 0);
    }
}

// One NaN or infinity in one channel of one pixel: every other pixel must come out as it does from
// the same frame with that pixel transparent black, bit for bit, and so finite.
struct BadPixelRow {
    std::string name;
    const char* effect;
    float PF_PixelFloat::*channel;
    float value;
    Settings set;  // besides the defaults
    // A layer parameter that gets the frame with the bad pixel, while the input holds a light
    // there, which reads the layer at that pixel.
    int layer = 0;
};
void PrintTo(const BadPixelRow& row, std::ostream* out) { *out << row.name; }

class NonFiniteFrameTest : public FloatFrameTest, public ::testing::WithParamInterface<BadPixelRow> {};

TEST_P(NonFiniteFrameTest, OnlyTheBadPixelDiffersFromTheFrameWithItTransparent) {
    // Large enough that the tilt-shift's default focus area leaves the corners blurred; the bad
    // pixel lies beside a light of 50, inside the tilt-shift's blur.
    constexpr int32_t kWidth = 320, kHeight = 200, kBadX = 9, kBadY = 8;
    const BadPixelRow& row = GetParam();
    auto paint = [](Sim::Image& frame, PF_PixelFloat spot) {
        paintFloat(frame, kDarkGround,
                   {lightAt(12, 12, 1, warm(50)), lightAt(80, 60, 1, warm(8)), lightAt(240, 60, 1, warm(50)),
                    lightAt(160, 150, 1, warm(8)), lightAt(300, 185, 1, warm(50)), lightAt(kBadX, kBadY, 0, spot)});
    };
    auto render = [&](PF_PixelFloat spot) {
        start();
        apply(row.set);
        paint(placeOnFloat(kWidth, kHeight), row.layer ? warm(50) : spot);
        if (row.layer) {
            Sim::Image picture(kWidth, kHeight, PF_PixelFormat_ARGB128);
            paint(picture, spot);
            instance_->setLayerParam(row.layer, std::move(picture));
        }
        return render32();
    };
    load(row.effect);
    PF_PixelFloat bad = kDarkGround;
    bad.*row.channel = row.value;
    const Sim::FrameResult reference = render(PF_PixelFloat{});
    const Sim::FrameResult frame = render(bad);
    ASSERT_TRUE(frame.outputRect.left == reference.outputRect.left &&
                frame.outputRect.top == reference.outputRect.top &&
                frame.output.byteSize() == reference.output.byteSize());
    int nonFinite = 0, differing = 0;
    for (int32_t y = 0; y < frame.output.height(); ++y) {
        for (int32_t x = 0; x < frame.output.width(); ++x) {
            if (x + frame.outputRect.left == kBadX && y + frame.outputRect.top == kBadY) continue;
            const PF_PixelFloat& got = frame.output.at<PF_PixelFloat>(x, y);
            const PF_PixelFloat& want = reference.output.at<PF_PixelFloat>(x, y);
            for (float v : {got.alpha, got.red, got.green, got.blue}) nonFinite += !std::isfinite(v);
            differing += std::memcmp(&got, &want, sizeof got) != 0;
        }
    }
    EXPECT_EQ(nonFinite, 0) << "channels not finite besides the bad pixel";
    EXPECT_EQ(differing, 0) << "pixels unlike the frame with the bad pixel transparent black";
}

std::vector<BadPixelRow> badPixelRows() {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<const char*, float PF_PixelFloat::*> channels[] = {{"red", &PF_PixelFloat::red},
                                                                       {"green", &PF_PixelFloat::green},
                                                                       {"blue", &PF_PixelFloat::blue},
                                                                       {"alpha", &PF_PixelFloat::alpha}};
    const std::pair<const char*, float> values[] = {{"plus infinity", inf}, {"minus infinity", -inf}, {"NaN", nan}};
    std::vector<BadPixelRow> rows;
    for (const char* effect : {"MorvelGlow", "MorvelTiltShift", "MorvelDiffusion"}) {
        for (const auto& [channelName, channel] : channels) {
            for (const auto& [valueName, value] : values) {
                rows.push_back({std::string(effect) + " " + channelName + " " + valueName, effect, channel, value, {}});
            }
        }
    }
    // Settings under which a NaN weighs in too ("Threshold Invert"), that change the pixel before
    // the threshold ("Pre Black"), that read it from a layer parameter ("Tones" Toner Map from
    // "Toner Map"; "Use Mask" of "Mask Type" Layer from "Mask Layer"), or that sample between pixels.
    rows.insert(
        rows.end(),
        {{"MorvelGlow threshold inverted, red NaN", "MorvelGlow", &PF_PixelFloat::red, nan, {{60, 1}}},
         {"MorvelGlow pre black, green plus infinity", "MorvelGlow", &PF_PixelFloat::green, inf, {{35, 10}}},
         {"MorvelGlow toner map, blue plus infinity", "MorvelGlow", &PF_PixelFloat::blue, inf, {{68, 4}}, 72},
         {"MorvelGlow mask layer, red plus infinity", "MorvelGlow", &PF_PixelFloat::red, inf, {{40, 1}, {42, 3}}, 43},
         {"MorvelTiltShift chromatic aberration, blue plus infinity",
          "MorvelTiltShift",
          &PF_PixelFloat::blue,
          inf,
          {{TiltShift::PARAM_CHROMATIC_ABERRATION, 4}}}});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, NonFiniteFrameTest, ::testing::ValuesIn(badPixelRows()), RowName());

}  // namespace
