#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/sim/frame.h"
#include "host/sim/iterate.h"
#include "host/sim/plugin.h"
#include "support/plugin_fixture.h"

namespace {

// The diffusion loaded from its file.
class DiffusionFrameTest : public PluginHostTest {
protected:
    void SetUp() override {
        PluginHostTest::SetUp();
        load("MorvelDiffusion");
        start(Setup::Global);
    }
};

TEST_F(DiffusionFrameTest, RegistrationStopsAtAFailingEntryAndStillCountsThirtyThree) {
    host().faults().failCall("add_param", 10, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(instance().paramSetup(), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(instance().lastOut().num_params, 33);
    EXPECT_EQ(host().log().count("add_param"), 9u) << "the tenth call failed, none followed";
    EXPECT_TRUE(instance().commandScopeBalanced()) << instance().ledgerReport();
}

// Until the blur is in, the diffusion layer is the layer with its alpha thresholded; over a
// uniform opaque layer in Normal mode it changes nothing.
TEST_F(DiffusionFrameTest, ThreadedRendersOfAUniformLayerStayUniformAtEveryDepthAndDownsample) {
    host().iteration().setProcessors(4);
    ASSERT_EQ(instance().paramSetup(), PF_Err_NONE);
    instance().placeOnLayer(AEGP_ObjectType_AV, 30, 20);
    Sim::Image& layer = *host().worlds().hostImage(instance().effect().inputLayer);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) layer.at<PF_Pixel>(x, y) = PF_Pixel{255, 230, 200, 120};
    }
    for (int depth : {8, 16, 32}) {
        for (int den : {1, 2}) {
            SCOPED_TRACE(std::to_string(depth) + " bits at 1/" + std::to_string(den));
            Sim::FrameRequest request;
            request.depth = depth;
            request.downsampleX = request.downsampleY = PF_RationalScale{1, uint32_t(den)};
            const Sim::FrameResult frame = instance().renderFrame(request);
            ASSERT_EQ(frame.err(), PF_Err_NONE);
            ASSERT_EQ(frame.output.width(), 30 / den);
            ASSERT_EQ(frame.output.height(), 20 / den);
            const double step = depth == 8 ? 1.0 / 255 : depth == 16 ? 1.0 / 32768 : 1e-6;
            for (int y = 0; y < frame.output.height(); ++y) {
                for (int x = 0; x < frame.output.width(); ++x) {
                    const Sim::Unit got = Sim::withPixelType(frame.output.format(), [&](auto tag) {
                        return Sim::toUnit(frame.output.at<typename decltype(tag)::type>(x, y));
                    });
                    ASSERT_NEAR(got.alpha, 1.0, step) << x << "," << y;
                    ASSERT_NEAR(got.red, 230 / 255.0, 1.0 / 255) << x << "," << y;
                    ASSERT_NEAR(got.green, 200 / 255.0, 1.0 / 255) << x << "," << y;
                    ASSERT_NEAR(got.blue, 120 / 255.0, 1.0 / 255) << x << "," << y;
                }
            }
            EXPECT_EQ(frame.deletes, 1);
            EXPECT_TRUE(instance().commandScopeBalanced()) << instance().ledgerReport();
        }
    }
}

// The diffusion composited onto an HDR hot spot in each blending mode keeps it: never negative,
// and never below the layer in the modes that only lighten.
TEST_F(DiffusionFrameTest, EveryBlendingModeKeepsAHotSpotAt32Bits) {
    ASSERT_EQ(instance().paramSetup(), PF_Err_NONE);
    placeOnHotSpot(20, 14);
    expectEveryBlendingModeKeepsTheHotSpot(9);  // "Blending Mode"
}

// Lights of 100 to 10000 on the hot-spot layer, and one of 1e30 on a ground of 0.5, weighted and
// not: the transforms' round-off, in proportion to the brightest light, must not take the
// diffusion below 0 where nothing is.
TEST_F(DiffusionFrameTest, EveryBlendingModeKeepsBrightLightsAt32Bits) {
    const struct {
        const char* name;
        float light;
    } lights[] = {{"100", 100}, {"1000", 1000}, {"10000", 10000}, {"1e30 on 0.5", 1e30f}};
    for (double weight : {0.0, 2.0}) {
        for (const auto& l : lights) {
            SCOPED_TRACE(std::string(l.name) + (weight > 0 ? ", weighted" : ", unweighted"));
            start();
            if (l.light > 1e4f) {
                placeOnLight(64, 64, 0.5f, l.light);
            } else {
                placeOnHotSpot(20, 14, {1, l.light, 0.8f * l.light, 0.5f * l.light});
            }
            setFloat(3, weight);                        // "Weight"
            expectEveryBlendingModeKeepsTheHotSpot(9);  // "Blending Mode"
        }
    }
}

// Unweighted, a light far below 0 in green, let through by its red, spreads green below 0 around
// it, outweighing the bar.
TEST_F(DiffusionFrameTest, ALightBelowZeroInOneChannelKeepsItsDiffusionBelowZero) {
    start();
    placeOnHotSpot(20, 14, {1, 8, -1000, 8});
    setFloat(3, 0);  // "Weight"
    setPopup(6, 2);  // "Channel" "Red"
    setPopup(9, 9);  // "Blending Mode" "Add"
    Sim::FrameRequest request;
    request.depth = 32;
    const Sim::FrameResult frame = instance().renderFrame(request);
    ASSERT_EQ(frame.err(), PF_Err_NONE);
    EXPECT_GT(belowZeroAround(frame, &PF_PixelFloat::green, 10, 7), 8) << "the light's halo";
    EXPECT_EQ(belowZeroAround(frame, &PF_PixelFloat::red, 10, 7), 0);
    EXPECT_EQ(belowZeroAround(frame, &PF_PixelFloat::blue, 10, 7), 0);
    EXPECT_TRUE(instance().commandScopeBalanced()) << instance().ledgerReport();
}

TEST_F(DiffusionFrameTest, AMissingIterationSuiteIsTheRendersErrorAndLeavesNothing) {
    ASSERT_EQ(instance().paramSetup(), PF_Err_NONE);
    instance().placeOnLayer(AEGP_ObjectType_AV, 12, 12);
    host().faults().makeSuiteMissing(kPFIterate8Suite, kPFIterate8SuiteVersion1);
    for (int depth : {8, 16, 32}) {
        Sim::FrameRequest request;
        request.depth = depth;
        const Sim::FrameResult frame = instance().renderFrame(request);
        EXPECT_EQ(frame.renderErr, PF_Err_BAD_CALLBACK_PARAM) << depth;
        EXPECT_EQ(frame.deletes, 1) << depth;
        EXPECT_TRUE(instance().commandScopeBalanced()) << instance().ledgerReport();
    }
}

}  // namespace
