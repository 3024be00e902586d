// One NaN or infinity in one channel of one pixel of a float frame, through each effect loaded
// from its file: every other pixel must come out as it does from the same frame with that pixel
// transparent black, bit for bit, and so finite.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "host/sim/frame.h"
#include "host/sim/plugin.h"
#include "support/case_name.h"
#include "support/plugin_fixture.h"
#include "tiltshift/parameter_table.h"

namespace {

// Large enough that the tilt-shift's default focus area leaves the corners blurred.
constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 200;
// Beside a light of 50, inside the tilt-shift's blur.
constexpr int32_t kBadX = 9;
constexpr int32_t kBadY = 8;

enum class Channel { Red, Green, Blue, Alpha };

class NonFiniteFrameTest;
using Change = std::function<void(NonFiniteFrameTest&)>;

struct BadPixelRow {
    std::string name;
    const char* effect;
    Channel channel;
    float value;
    Change change;  // settings besides the defaults
};

void PrintTo(const BadPixelRow& row, std::ostream* out) { *out << row.name; }

// What lies at (kBadX, kBadY).
enum class Spot { Bad, Transparent, Light };

// Lights of 8 and 50 (3 x 3 each) on a dark opaque ground, with the spot given.
void paint(Sim::Image& frame, const BadPixelRow& row, Spot spot) {
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) frame.at<PF_PixelFloat>(x, y) = PF_PixelFloat{1, 0.02f, 0.03f, 0.05f};
    }
    const struct {
        int32_t x, y;
        float value;
    } lights[] = {{12, 12, 50}, {80, 60, 8}, {240, 60, 50}, {160, 150, 8}, {300, 185, 50}};
    for (const auto& light : lights) {
        for (int32_t y = light.y - 1; y <= light.y + 1; ++y) {
            for (int32_t x = light.x - 1; x <= light.x + 1; ++x) {
                frame.at<PF_PixelFloat>(x, y) = PF_PixelFloat{1, light.value, 0.8f * light.value, 0.5f * light.value};
            }
        }
    }
    PF_PixelFloat& p = frame.at<PF_PixelFloat>(kBadX, kBadY);
    switch (spot) {
        case Spot::Transparent: p = PF_PixelFloat{}; break;
        case Spot::Light: p = PF_PixelFloat{1, 50, 40, 25}; break;
        case Spot::Bad: {
            float* channels[] = {&p.red, &p.green, &p.blue, &p.alpha};
            *channels[static_cast<int>(row.channel)] = row.value;
            break;
        }
    }
}

class NonFiniteFrameTest : public PluginHostTest, public ::testing::WithParamInterface<BadPixelRow> {
public:
    // The frame as the input layer and as each layer parameter the row asks for.
    void place(bool bad) {
        const Spot spot = bad ? Spot::Bad : Spot::Transparent;
        instance_->placeOnLayer(AEGP_ObjectType_AV, kWidth, kHeight, PF_PixelFormat_ARGB128);
        paint(*host().worlds().hostImage(instance_->effect().inputLayer), GetParam(), layerOnly ? Spot::Light : spot);
        if (layerOnly) {
            Sim::Image picture(kWidth, kHeight, PF_PixelFormat_ARGB128);
            paint(picture, GetParam(), spot);
            instance_->setLayerParam(layerOnly, std::move(picture));
        }
    }

    Sim::FrameResult render(bool bad) {
        start();
        if (GetParam().change) GetParam().change(*this);
        place(bad);
        Sim::FrameRequest request;
        request.depth = 32;
        Sim::FrameResult frame = instance_->renderFrame(request);
        EXPECT_EQ(frame.err(), PF_Err_NONE);
        EXPECT_TRUE(instance_->commandScopeBalanced()) << instance_->ledgerReport();
        return frame;
    }

    using PluginHostTest::setCheckbox;
    using PluginHostTest::setFloat;
    using PluginHostTest::setPopup;
    // The host index of a layer parameter that gets the frame with the bad pixel, while the
    // input holds a light there, which reads the layer at that pixel.
    int layerOnly = 0;
};

TEST_P(NonFiniteFrameTest, OnlyTheBadPixelDiffersFromTheFrameWithItTransparent) {
    load(GetParam().effect);
    const Sim::FrameResult reference = render(false);
    const Sim::FrameResult frame = render(true);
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

std::vector<BadPixelRow> rows() {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<BadPixelRow> table;
    const struct {
        const char* name;
        Channel channel;
    } channels[] = {
        {"red", Channel::Red}, {"green", Channel::Green}, {"blue", Channel::Blue}, {"alpha", Channel::Alpha}};
    const struct {
        const char* name;
        float value;
    } values[] = {{"plus infinity", inf}, {"minus infinity", -inf}, {"NaN", nan}};
    for (const char* effect : {"MorvelGlow", "MorvelTiltShift", "MorvelDiffusion"}) {
        for (const auto& c : channels) {
            for (const auto& v : values) {
                table.push_back({std::string(effect) + " " + c.name + " " + v.name, effect, c.channel, v.value, {}});
            }
        }
    }
    // Settings under which a NaN weighs in too, that change the pixel before the threshold, that
    // sample between pixels, or that read the bad pixel from a layer parameter.
    const BadPixelRow settings[] = {
        {"MorvelGlow threshold inverted, red NaN", "MorvelGlow", Channel::Red, nan,
         [](NonFiniteFrameTest& t) { t.setCheckbox(60, true); }},  // "Threshold Invert"
        {"MorvelGlow pre black, green plus infinity", "MorvelGlow", Channel::Green, inf,
         [](NonFiniteFrameTest& t) { t.setFloat(35, 10); }},  // "Pre Black"
        {"MorvelGlow toner map, blue plus infinity", "MorvelGlow", Channel::Blue, inf,
         [](NonFiniteFrameTest& t) {
             t.setPopup(68, 4);  // "Tones": Toner Map
             t.layerOnly = 72;   // "Toner Map"
         }},
        {"MorvelGlow mask layer, red plus infinity", "MorvelGlow", Channel::Red, inf,
         [](NonFiniteFrameTest& t) {
             t.setCheckbox(40, true);  // "Use Mask"
             t.setPopup(42, 3);        // "Mask Type": Layer
             t.layerOnly = 43;         // "Mask Layer"
         }},
        {"MorvelTiltShift chromatic aberration, blue plus infinity", "MorvelTiltShift", Channel::Blue, inf,
         [](NonFiniteFrameTest& t) { t.setFloat(TiltShift::PARAM_CHROMATIC_ABERRATION, 4); }},
    };
    table.insert(table.end(), std::begin(settings), std::end(settings));
    return table;
}

INSTANTIATE_TEST_SUITE_P(Rows, NonFiniteFrameTest, ::testing::ValuesIn(rows()), RowName());

}  // namespace
