/*
 * Renders whole frames of the tilt-shift effect through a simulated host. Each test places a layer
 * of a chosen pixel format, sets parameters by their PARAM_ ids, renders at a depth and reads the
 * output image. With no blur, offset or vignetting the layer must come back at every depth and
 * weight. Other tests check that output stays uniform with four processors, that float spikes and
 * lights stay inside the blur's reach, and that extreme amounts and values stay finite. The rest
 * check that a failed sample, a missing suite or a cancel becomes the render's error, and that
 * output beyond the content bounds is transparent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/sim/frame.h"
#include "host/sim/iterate.h"
#include "host/sim/params.h"
#include "host/sim/plugin.h"
#include "host/sim/worlds.h"
#include "library/plugin/exports.h"
#include "library/utility/pixel.h"
#include "support/plugin_fixture.h"
#include "tiltshift/parameter_table.h"

using namespace TiltShift;

namespace {

// One 16-bit step, used as the float tolerance for values up to 1.
constexpr double kFloatStep = 1.0 / 32768.0;

class RenderTest : public PluginHostTest {
public:
    // The host's image behind the effect's input layer; tests repaint it between renders without
    // placing the layer again.
    Sim::Image& layerImage() { return *host().worlds().hostImage(instance().effect().inputLayer); }

protected:
    void SetUp() override {
        PluginHostTest::SetUp();
        // Every test runs against an instance started from the plugin's entry point.
        start(EntryPointFunc, "MorvelTiltShift");
    }

    void setCenter(double x, double y) {
        set(PARAM_CENTER, [x, y](PF_ParamDefUnion& u) {
            // PF_Fixed is 16.16 fixed point, so pixels are scaled by 65536; the cast drops any
            // part below 1/65536.
            u.td.x_value = PF_Fixed(x * 65536);
            u.td.y_value = PF_Fixed(y * 65536);
        });
    }

    // The layer's pixels, of the given format; fill(x, y) gives each.
    template <typename Pixel>
    void layer(int width, int height, const std::function<Pixel(int, int)>& fill) {
        // The layer's format comes from the pixel type, so one template fills 8-bit, 16-bit or
        // float layers.
        instance().placeOnLayer(AEGP_ObjectType_AV, width, height, Morvel::PixelTraits<Pixel>::format);
        Sim::Image& image = *host().worlds().hostImage(instance().effect().inputLayer);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) image.at<Pixel>(x, y) = fill(x, y);
        }
    }
    Sim::FrameResult render(int depth) {
        Sim::FrameRequest request;
        request.depth = depth;
        Sim::FrameResult frame = instance().renderFrame(request);
        // Each render must leave the command scope balanced; the ledger report explains any
        // mismatch.
        EXPECT_TRUE(instance().commandScopeBalanced()) << instance().ledgerReport();
        return frame;
    }

    // Blur Amount, Blur Offset and Vignetting at 0 are the settings the identity tests expect to
    // return the layer; only the weight varies.
    void identitySettings(double weight) {
        setFloat(PARAM_BLUR_AMOUNT, 0.0);
        setFloat(PARAM_BLUR_OFFSET, 0.0);
        setFloat(PARAM_VIGNETTING, 0.0);
        setFloat(PARAM_WEIGHT, weight);
    }
};

// Every (value, alpha) pair of the depth comes back, weighted or not.
template <typename Pixel>
void expectIdentity(RenderTest& test, const Sim::FrameResult& frame, const char* name) {
    ASSERT_EQ(frame.err(), PF_Err_NONE) << name;
    ASSERT_TRUE(frame.rendered) << name;
    const Sim::Image& in = test.layerImage();
    for (int y = 0; y < frame.output.height(); ++y) {
        for (int x = 0; x < frame.output.width(); ++x) {
            const Pixel& got = frame.output.at<Pixel>(x, y);
            const Pixel& want = in.at<Pixel>(x, y);
            // Transparent input must come out as all zeros, whatever its colour channels held.
            if (want.alpha == 0) {
                ASSERT_TRUE(got.alpha == 0 && got.red == 0 && got.green == 0 && got.blue == 0)
                    << name << " transparent at " << x << "," << y;
                continue;
            }
            // Float values come back to a 16-bit step, or to float rounding above 1.
            auto tolerance = [](double v) {
                // Integral depths must match exactly. Floats must be within 1/32768, or within
                // 2.5e-7 of the value (about two float epsilons) for large lights; for example,
                // 1e6 allows 0.25.
                return Morvel::PixelTraits<Pixel>::integral ? 0.0 : std::max(kFloatStep, std::fabs(v) * 2.5e-7);
            };
            ASSERT_EQ(got.alpha, want.alpha) << name << " at " << x << "," << y;
            ASSERT_NEAR(got.red, want.red, tolerance(want.red)) << name << " at " << x << "," << y;
            ASSERT_NEAR(got.green, want.green, tolerance(want.green)) << name << " at " << x << "," << y;
            ASSERT_NEAR(got.blue, want.blue, tolerance(want.blue)) << name << " at " << x << "," << y;
        }
    }
}

TEST_F(RenderTest, IdentitySettingsGiveEveryValueAndAlphaBackAtEightBits) {
    // x is the value, y the alpha: all 65536 pairs.
    layer<PF_Pixel>(256, 256, [](int x, int y) {
        // Red runs 0 to 255 with x, green the reverse and blue at half, so each value meets each
        // alpha from 0 to 255.
        return PF_Pixel{uint8_t(y), uint8_t(x), uint8_t(255 - x), uint8_t(x / 2)};
    });
    for (double weight : {0.0, 0.01, 3.0, 5.0}) {
        identitySettings(weight);
        expectIdentity<PF_Pixel>(*this, render(8), ("weight " + std::to_string(weight)).c_str());
    }
}

TEST_F(RenderTest, IdentitySettingsGiveTheLayerBackAtSixteenBitsAndFloat) {
    // Values over the whole 16-bit range in steps of 13 against alphas in steps of 257.
    layer<PF_Pixel16>(2521, 129, [](int x, int y) {
        // x × 13 reaches 32760 at x = 2520, and y × 257 passes 32768 at y = 128, so the clamp
        // makes the last row fully opaque.
        const auto v = uint16_t(std::min(x * 13, 32768));
        return PF_Pixel16{uint16_t(std::min(y * 257, 32768)), v, uint16_t(32768 - v), uint16_t(v / 3)};
    });
    for (double weight : {0.01, 3.0, 5.0}) {
        identitySettings(weight);
        expectIdentity<PF_Pixel16>(*this, render(16), ("16-bit weight " + std::to_string(weight)).c_str());
    }
}

TEST_F(RenderTest, IdentitySettingsGiveTheLayerBackInFloat) {
    // Blue runs on into lights of every size, up to the largest float.
    const float lights[] = {8, 50, 100, 1000, 10000, 1e6f, 1e30f, FLT_MAX};
    layer<PF_PixelFloat>(300, 11, [&](int x, int y) {
        // Alpha runs 0 to 1 over the 11 rows, so row 0 is transparent; blue climbs to 3.783 at x =
        // 291, and the last eight columns carry the lights.
        return PF_PixelFloat{y / 10.0f, x / 200.0f, 1.0f - x / 300.0f, x < 292 ? x * 0.013f : lights[x - 292]};
    });
    for (double weight : {0.0, 0.01, 1.0, 3.0, 5.0}) {
        identitySettings(weight);
        expectIdentity<PF_PixelFloat>(*this, render(32), ("float weight " + std::to_string(weight)).c_str());
    }
}

TEST_F(RenderTest, ThreadedRendersOfAUniformOpaqueLayerStayUniformAtDefaults) {
    // The host reports four processors; every pixel must still match the layer's colour.
    host().iteration().setProcessors(4);
    layer<PF_Pixel>(90, 60, [](int, int) { return PF_Pixel{255, 200, 120, 31}; });
    for (int depth : {8, 16, 32}) {
        const Sim::FrameResult frame = render(depth);
        ASSERT_EQ(frame.err(), PF_Err_NONE) << depth;
        const Sim::Image& out = frame.output;
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                if (depth == 8) {
                    const PF_Pixel& p = out.at<PF_Pixel>(x, y);
                    ASSERT_TRUE(p.alpha == 255 && p.red == 200 && p.green == 120 && p.blue == 31) << x << "," << y;
                } else if (depth == 16) {
                    const PF_Pixel16& p = out.at<PF_Pixel16>(x, y);
                    const PF_Pixel16 want =
                        static_cast<PF_Pixel16>(Morvel::Color<float>(1, 200 / 255.f, 120 / 255.f, 31 / 255.f));
                    ASSERT_TRUE(p.alpha == 32768 && p.red == want.red && p.green == want.green && p.blue == want.blue)
                        << x << "," << y;
                } else {
                    const PF_PixelFloat& p = out.at<PF_PixelFloat>(x, y);
                    ASSERT_EQ(p.alpha, 1.0f);
                    ASSERT_NEAR(p.red, 200 / 255.0, kFloatStep) << x << "," << y;
                    ASSERT_NEAR(p.blue, 31 / 255.0, kFloatStep) << x << "," << y;
                }
            }
        }
    }
}

// A weighted spike of 10.0 must not swallow the rest of its row: pixels whose windows do not
// reach it keep their value.
TEST_F(RenderTest, AFloatSpikeStaysInItsWindows) {
    const int spikeAt = 100;
    layer<PF_PixelFloat>(1800, 1, [&](int x, int) {
        return PF_PixelFloat{1.0f, x == spikeAt ? 10.0f : 0.5f, 0.5f, 0.5f};
    });
    setFloat(PARAM_BLUR_AMOUNT, 0.0);
    setFloat(PARAM_BLUR_OFFSET, 15.0);  // radius 5 in each of three rounds
    setFloat(PARAM_WEIGHT, 3.0);
    const Sim::FrameResult frame = render(32);
    ASSERT_EQ(frame.err(), PF_Err_NONE);
    for (int x = 0; x < 1800; ++x) {
        const PF_PixelFloat& p = frame.output.at<PF_PixelFloat>(x, 0);
        ASSERT_FALSE(std::isnan(p.red)) << x;
        // Three rounds of radius 5 reach 15 pixels, so beyond that distance the spike must not
        // show.
        if (std::abs(x - spikeAt) > 15) {
            ASSERT_NEAR(p.red, 0.5, 1e-6) << x;
        }
    }
    // The spike must still lift its own pixel above the ground.
    EXPECT_GT(frame.output.at<PF_PixelFloat>(spikeAt, 0).red, 0.5f);
}

// Blurred, a brighter light never comes out dimmer or equal and nothing leaves the float range;
// beyond the blur's reach the ground is as it is without the lights.
TEST_F(RenderTest, BlurredFloatLightsGrowWithTheirValueAndStayInTheirWindows) {
    const std::vector<float> lights{2, 8, 50, 100, 1000, 10000, 1e30f, FLT_MAX};
    constexpr int kSpacing = 40, kReach = 15;  // three boxes of radius 5
    const int count = int(lights.size());
    // Filled grey only to place the layer; each round below repaints it.
    layer<PF_PixelFloat>(kSpacing * count, 1, [](int, int) { return grey(0.3f); });
    setFloat(PARAM_BLUR_AMOUNT, 0.0);
    setFloat(PARAM_BLUR_OFFSET, 3.0 * 5);
    for (double weight : {1.0, 3.0, 5.0}) {
        setFloat(PARAM_WEIGHT, weight);
        // The ground render comes first with no lights, then the same image is rendered again with
        // the ladder painted in.
        paintFloat(layerImage(), grey(0.3f), {});
        const Sim::FrameResult ground = render(32);
        paintFloat(layerImage(), grey(0.3f), lightLadder(lights, kSpacing, 0, 0));
        const Sim::FrameResult lit = render(32);
        ASSERT_TRUE(ground.err() == PF_Err_NONE && lit.err() == PF_Err_NONE);
        // Starts at the ground value, so even the first light of 2 must come out above it.
        float previous = 0.3f;
        for (int x = 0; x < kSpacing * count; ++x) {
            const float got = lit.output.at<PF_PixelFloat>(x, 0).red;
            // offset is 0 at x % 40 == 20, the pixel these checks take as a light's centre; beyond
            // 15 a pixel is out of every light's reach and must match the ground render exactly.
            const int offset = std::abs(x % kSpacing - kSpacing / 2);
            const std::string where = "weight " + std::to_string(weight) + " at " + std::to_string(x);
            ASSERT_TRUE(std::isfinite(got)) << where;
            if (offset == 0) {
                EXPECT_GT(got, previous) << where;
                previous = got;
            } else if (offset > kReach) {
                EXPECT_EQ(got, ground.output.at<PF_PixelFloat>(x, 0).red) << where;
            }
        }
    }
}

// Lights of 1e30 under the largest float alpha, over the widest windows repeated edges make: the
// sums stay finite, so every average is the lights' own value (the rest weighs nothing beside).
TEST_F(RenderTest, HugeLightsUnderTheLargestAlphaAverageToTheirValue) {
    // Odd checker squares are the lights, even ones ordinary opaque pixels.
    layer<PF_PixelFloat>(40, 30, [](int x, int y) {
        return (x + y) % 2 != 0 ? PF_PixelFloat{FLT_MAX, 1e30f, 1e30f, 1e30f} : PF_PixelFloat{1, 0.5f, 0, 2};
    });
    setFloat(PARAM_WEIGHT, 5.0);
    // A tiny ratio, power 5, a centre far outside the layer and a large Blur Amount together drive
    // the amounts to extreme values.
    setFloat(PARAM_RATIO, 0.0001);
    setFloat(PARAM_POWER, 5.0);
    setCenter(30000, 30000);
    setFloat(PARAM_BLUR_AMOUNT, 5000);
    const Sim::FrameResult frame = render(32);
    ASSERT_EQ(frame.err(), PF_Err_NONE);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const PF_PixelFloat& p = frame.output.at<PF_PixelFloat>(x, y);
            // A tolerance of 1e24 is a relative 1e-6 of the lights' value.
            ASSERT_NEAR(p.red, 1e30, 1e24) << x << "," << y;
            ASSERT_NEAR(p.blue, 1e30, 1e24) << x << "," << y;
        }
    }
}

// Power mode has no cap: a far centre and a tiny ratio give amounts of 10^12 and more.
TEST_F(RenderTest, UnboundedAmountsRenderCleanly) {
    layer<PF_Pixel>(64, 40, [](int x, int y) { return PF_Pixel{255, uint8_t(x * 4), uint8_t(y * 6), 99}; });
    setFloat(PARAM_RATIO, 0.0001);
    setFloat(PARAM_POWER, 5.0);
    setCenter(30000, 30000);
    setFloat(PARAM_BLUR_AMOUNT, 5000);
    // Aberration and vignetting are on as well, so their steps also meet the huge amounts.
    setFloat(PARAM_CHROMATIC_ABERRATION, 100);
    setFloat(PARAM_VIGNETTING, 50);
    for (int type : {TYPE_RADIAL, TYPE_LINEAR}) {
        setPopup(PARAM_TYPE, type);
        for (int depth : {8, 16, 32}) {
            const Sim::FrameResult frame = render(depth);
            EXPECT_EQ(frame.err(), PF_Err_NONE) << type << " " << depth;
            // Only the float output can hold a NaN, so only it is checked for one.
            if (depth == 32) {
                const PF_PixelFloat& p = frame.output.at<PF_PixelFloat>(10, 10);
                EXPECT_FALSE(std::isnan(p.red) || std::isnan(p.alpha)) << type;
            }
        }
    }
}

TEST_F(RenderTest, FailuresInTheBandsAreTheRendersResult) {
    layer<PF_Pixel>(40, 30, [](int x, int y) { return PF_Pixel{255, uint8_t(x), uint8_t(y), 0}; });
    setFloat(PARAM_CHROMATIC_ABERRATION, 3.0);
    setFloat(PARAM_INNER_WIDTH, 0.0);
    struct Case {
        const char* name;
        int depth;
        std::function<void()> plan;
        PF_Err want;
    };
    const Case cases[] = {
        {"fifth sample fails", 8, [&] { host().faults().failCall("subpixel_sample", 5, PF_Err_OUT_OF_MEMORY); },
         PF_Err_OUT_OF_MEMORY},
        {"float sample fails", 32,
         [&] { host().faults().failCall("subpixel_sample_float", 40, PF_Err_INTERNAL_STRUCT_DAMAGED); },
         PF_Err_INTERNAL_STRUCT_DAMAGED},
        {"16-bit sampling suite missing", 16, [&] { host().faults().makeSuiteMissing("PF Sampling16 Suite", 1); },
         PF_Err_BAD_CALLBACK_PARAM},
        {"cancel at the third abort poll", 8, [&] { host().iteration().abortAfterPolls(2); }, PF_Interrupt_CANCEL},
    };
    for (const Case& c : cases) {
        c.plan();
        const Sim::FrameResult frame = render(c.depth);
        // Faults and the abort count are reset after each render, so each case sees only its own
        // plan; abortAfterPolls(-1) undoes the cancel plan.
        host().faults().clear();
        host().iteration().abortAfterPolls(-1);
        // The band's failure must surface as the render's own result.
        EXPECT_EQ(frame.renderErr, c.want) << c.name;
    }
}

// A text layer grown to its frame: the content is placed at its offset, the rest is transparent.
TEST_F(RenderTest, AnOutputLargerThanTheInputIsTransparentOutsideIt) {
    // The pixels are written and read as 8-bit.
    instance().placeOnLayer(AEGP_ObjectType_TEXT, 64, 48);
    Sim::Image& image = layerImage();
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) image.at<PF_Pixel>(x, y) = PF_Pixel{255, uint8_t(x * 3), uint8_t(y * 5), 7};
    }
    // Bounds as left, top, right, bottom, matching the inside test below: 28 × 25 pixels starting
    // at (12, 5).
    instance().setContentBounds({12, 5, 40, 30});
    identitySettings(3.0);
    const Sim::FrameResult frame = render(8);
    ASSERT_EQ(frame.err(), PF_Err_NONE);
    // The output keeps the layer's full 64-pixel width, wider than the content.
    ASSERT_EQ(frame.output.width(), 64);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const PF_Pixel& got = frame.output.at<PF_Pixel>(x, y);
            const bool inside = x >= 12 && x < 40 && y >= 5 && y < 30;
            if (inside) {
                ASSERT_TRUE(got.alpha == 255 && got.red == x * 3 && got.green == y * 5) << x << "," << y;
            } else {
                ASSERT_EQ(got.alpha, 0) << x << "," << y;
            }
        }
    }
}

}  // namespace
