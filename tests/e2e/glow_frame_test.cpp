/*
 * Renders the glow, loaded from its file into a simulated host, through whole frames and checks
 * both the pixels and what the host recorded. The fixture loads the effect for each test, and
 * placed() starts an instance on a 24 x 16 layer of the given object type and paints a known
 * gradient into it. Each test then calls renderFrame and reads the result's error, rects,
 * checkouts and flags. Finally expectClean, or the same checks written out where the render fails,
 * holds the host's ledger and the instance's violations to account.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "host/sim/frame.h"
#include "host/sim/params.h"
#include "host/sim/plugin.h"
#include "support/plugin_fixture.h"

namespace {

// The glow loaded from its file and placed on a layer of 24 x 16 with a pattern of its own.
class GlowFrameTest : public PluginHostTest {
protected:
    // Runs the base set-up before loading and starts no instance, so each test calls placed() or
    // start() itself.
    void SetUp() override {
        PluginHostTest::SetUp();
        load("MorvelGlow");
    }

    // Starts a fresh instance on a layer of the given type, which the grow-bounds cases vary.
    Sim::PluginInstance& placed(AEGP_ObjectType type = AEGP_ObjectType_AV) {
        start();
        instance_->placeOnLayer(type, kWidth, kHeight);
        Sim::Image& layer = *host().worlds().hostImage(instance_->effect().inputLayer);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Alpha 255, red x * 10, green y * 15, blue 128. At the far corner (23, 15) red is
                // 230 and green 225, both within 8 bits, and the depth test reads them back as x *
                // 10 / 255 and y * 15 / 255.
                layer.at<PF_Pixel>(x, y) = PF_Pixel{255, uint8_t(x * 10), uint8_t(y * 15), uint8_t(128)};
            }
        }
        return *instance_;
    }

    // Expects one delete, no pre-render data outstanding in the host's ledger and balanced command
    // scopes, and turns each recorded violation into its own failure.
    void expectClean(const Sim::FrameResult& frame) {
        EXPECT_EQ(frame.deletes, 1);
        EXPECT_EQ(host().ledger().outstanding("pre-render data"), 0u);
        EXPECT_TRUE(instance_->commandScopeBalanced()) << instance_->ledgerReport();
        for (const std::string& violation : instance_->violations()) ADD_FAILURE() << violation;
    }

    static constexpr int kWidth = 24;
    static constexpr int kHeight = 16;
};

// Without glow ("Glow Opacity" 0) the render hands the layer through: the output holds the
// layer's pixels wherever it lies.
TEST_F(GlowFrameTest, FramesAtEveryDepthRenderAndLeaveNothingBehind) {
    placed();
    setFloat(96, 0);  // "Glow Opacity"
    for (int depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        Sim::FrameRequest request;
        request.depth = depth;
        const Sim::FrameResult frame = instance_->renderFrame(request);
        ASSERT_EQ(frame.err(), PF_Err_NONE);
        ASSERT_TRUE(frame.rendered);
        EXPECT_EQ(frame.flags & PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS, PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS);
        ASSERT_EQ(frame.output.width(), kWidth);
        ASSERT_EQ(frame.output.height(), kHeight);
        int wrong = 0;
        // withPixelType picks the pixel type from the output's format, so one loop reads 8-, 16-
        // and 32-bit output, brought to unit range by toUnit.
        Sim::withPixelType(frame.output.format(), [&](auto tag) {
            using Pixel = typename decltype(tag)::type;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const Sim::Unit got = Sim::toUnit(frame.output.at<Pixel>(x, y));
                    // Red and green get 1e-3 of room across depths, while alpha must be 1 within
                    // 1e-6; blue is not checked.
                    wrong += std::abs(got.red - x * 10 / 255.0) > 1e-3 || std::abs(got.green - y * 15 / 255.0) > 1e-3 ||
                             std::abs(got.alpha - 1.0) > 1e-6;
                }
            }
        });
        EXPECT_EQ(wrong, 0);
        expectClean(frame);
    }
}

// The glow composited onto an HDR hot spot in each blending mode keeps it: never negative, and
// never below the layer in the modes that only lighten.
TEST_F(GlowFrameTest, EveryBlendingModeKeepsAHotSpotAt32Bits) {
    start();
    placeOnHotSpot(kWidth, kHeight);
    expectEveryBlendingModeKeepsTheHotSpot(86);  // "Blending Mode"
}

TEST_F(GlowFrameTest, PreRenderChecksOutTheWholeLayerForAnySmallRequest) {
    placed();
    // Rects are left, top, right, bottom. At half size the 24 x 16 layer covers 12 x 8, so a
    // request of 2 to 4 must still check out at least 0, 0, 12, 8.
    struct Case {
        const char* name;
        PF_RationalScale ds;
        PF_LRect request;
        PF_LRect covered;
    } cases[] = {
        {"full size", {1, 1}, {10, 10, 20, 20}, {0, 0, kWidth, kHeight}},
        {"half size", {1, 2}, {2, 2, 4, 4}, {0, 0, kWidth / 2, kHeight / 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim::FrameRequest request;
        request.rect = c.request;
        request.downsampleX = request.downsampleY = c.ds;
        const Sim::FrameResult frame = instance_->renderFrame(request);
        ASSERT_EQ(frame.err(), PF_Err_NONE);
        ASSERT_EQ(frame.checkouts.size(), 1u);
        const PF_LRect& asked = frame.checkouts[0].request.rect;
        EXPECT_LE(asked.left, c.covered.left);
        EXPECT_LE(asked.top, c.covered.top);
        EXPECT_GE(asked.right, c.covered.right);
        EXPECT_GE(asked.bottom, c.covered.bottom);
        EXPECT_TRUE(frame.checkouts[0].request.preserve_rgb_of_zero_alpha);
        expectClean(frame);
    }
}

TEST_F(GlowFrameTest, GrowBoundsWidensTextAndShapeContentToTheLayer) {
    // Text and shape content of any size grows to 0, 0, 24, 16; footage gets no content bounds,
    // and text content of zero width (left and right both 12) yields an empty rect.
    struct Case {
        const char* name;
        AEGP_ObjectType type;
        PF_LRect content;
        PF_LRect result;
    } cases[] = {
        {"text from x = 12", AEGP_ObjectType_TEXT, {12, 4, 20, 10}, {0, 0, kWidth, kHeight}},
        {"shape", AEGP_ObjectType_SHAPE, {3, 5, 9, 8}, {0, 0, kWidth, kHeight}},
        {"footage keeps its result", AEGP_ObjectType_AV, {12, 4, 20, 10}, {0, 0, kWidth, kHeight}},
        {"empty text content is not grown", AEGP_ObjectType_TEXT, {12, 4, 12, 10}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the previous instance lets placed() start one on this case's layer type.
        instance_.reset();
        placed(c.type);
        if (c.type != AEGP_ObjectType_AV) instance_->setContentBounds(c.content);
        Sim::FrameRequest request;
        request.rect = PF_LRect{0, 0, kWidth, kHeight};
        const Sim::FrameResult frame = instance_->renderFrame(request);
        ASSERT_EQ(frame.err(), PF_Err_NONE);
        EXPECT_EQ(frame.resultRect.left, c.result.left);
        EXPECT_EQ(frame.resultRect.top, c.result.top);
        EXPECT_EQ(frame.resultRect.right, c.result.right);
        EXPECT_EQ(frame.resultRect.bottom, c.result.bottom);
        expectClean(frame);
    }
}

TEST_F(GlowFrameTest, FailuresGiveTheirCodesAndLeaveNothingBehind) {
    // Each case fails one host call, or with nth 0 makes a suite missing. The planned code comes
    // back as planned except for the first new handle, whose failure returns out of memory, and a
    // missing layer suite returns a bad callback parameter.
    struct Case {
        const char* name;
        const char* failing;  // a host function, or a suite when nth is 0
        int nth;
        PF_Err planned;
        PF_Err expected;
    } cases[] = {
        {"layer check-out", "checkout_layer", 1, PF_Err_INVALID_INDEX, PF_Err_INVALID_INDEX},
        {"pre-render handle", "host_new_handle", 1, PF_Err_INTERNAL_STRUCT_DAMAGED, PF_Err_OUT_OF_MEMORY},
        {"values handle", "host_new_handle", 2, PF_Err_INTERNAL_STRUCT_DAMAGED, PF_Err_INTERNAL_STRUCT_DAMAGED},
        {"layer suite", "AEGP Layer Suite", 0, 0, PF_Err_BAD_CALLBACK_PARAM},
        {"input pixels", "checkout_layer_pixels", 1, PF_Err_OUT_OF_MEMORY, PF_Err_OUT_OF_MEMORY},
        {"output world", "checkout_output", 1, PF_Err_OUT_OF_MEMORY, PF_Err_OUT_OF_MEMORY},
        {"effect layer at render", "AEGP_GetEffectLayer", 2, PF_Err_OUT_OF_MEMORY, PF_Err_OUT_OF_MEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        instance_.reset();
        placed();
        // Clearing before and after keeps each fault to its one render, so the ledger checks run
        // with no fault set.
        host().faults().clear();
        if (c.nth == 0) {
            host().faults().makeSuiteMissing(c.failing, 13);
        } else {
            host().faults().failCall(c.failing, c.nth, c.planned);
        }
        const Sim::FrameResult frame = instance_->renderFrame();
        EXPECT_EQ(frame.err(), c.expected);
        host().faults().clear();
        EXPECT_EQ(host().ledger().outstanding("pre-render data"), 0u);
        EXPECT_TRUE(instance_->commandScopeBalanced()) << instance_->ledgerReport();
        for (const std::string& violation : instance_->violations()) ADD_FAILURE() << violation;
    }
}

}  // namespace
