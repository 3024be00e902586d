/*
 * Tests the host's transfer_rect callback end to end. transferOne composites a single source pixel
 * onto a single destination pixel to check each mode's formula, alpha, opacity and rgb-only
 * handling at every depth in kDepths. transferAll composites whole worlds for the grid tests:
 * scene values on float worlds, FNV-1a hashes checked against a stored table, threaded banding,
 * placement, clipping and overlap. Every world comes from hostWorld on the fixture's host, and
 * every call goes through in_data_'s callback suite with its effect reference. The last test lists
 * the argument combinations that must be refused with PF_Err_BAD_CALLBACK_PARAM.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host/sim/iterate.h"
#include "host/world_helpers.h"
#include "library/utility/pixel.h"
#include "support/host_fixture.h"

using namespace WorldHelpers;
using Sim::Unit;

namespace {

// Fixture helpers that build a PF_CompositeMode from a unit opacity and call transfer_rect, so
// each test states only the mode, pixels and alpha handling.
class TransferTest : public HostTest {
protected:
    // One source pixel onto one destination pixel; returns the destination afterwards.
    Unit transferOne(PF_PixelFormat format, int32_t xfer, const Unit& source, const Unit& destination,
                     double opacity = 1.0, bool rgbOnly = false, int32_t flags = PF_MF_Alpha_STRAIGHT) {
        // Each call makes fresh 1x1 worlds, so no pixel is carried over from an earlier case in a
        // loop.
        PF_LayerDef* src = hostWorld(host(), 1, 1, format);
        PF_LayerDef* dst = hostWorld(host(), 1, 1, format);
        set(src, 0, 0, source);
        set(dst, 0, 0, destination);
        // The opacity is given twice, once converted to the 8-bit field and once to the 16-bit
        // field, so a world of any depth sees the same unit opacity. The seed field is 0, which
        // only matters for dissolve.
        PF_CompositeMode mode{xfer, 0, Morvel::PixelTraits<PF_Pixel>::fromUnit(opacity), PF_Boolean(rgbOnly),
                              Morvel::PixelTraits<PF_Pixel16>::fromUnit(opacity)};
        const PF_Rect rect{0, 0, 1, 1};
        // EXPECT rather than ASSERT, because this helper returns a value and gtest's fatal
        // assertions only work in void functions. A failed call is still reported, and the
        // destination is read back anyway.
        EXPECT_EQ(in_data_.utils->transfer_rect(in_data_.effect_ref, PF_Quality_HI, flags, PF_Field_FRAME, &rect, src,
                                                &mode, nullptr, 0, 0, dst),
                  PF_Err_NONE);
        // The destination is read back as unit values, so callers compare on one scale whatever
        // the depth.
        return get(dst, 0, 0);
    }

    // The whole of one world onto another of its size.
    void transferAll(int32_t xfer, const PF_LayerDef* src, PF_LayerDef* dst, double opacity, bool premultiplied) {
        // Seed 5 is fixed, so dissolve writes the same pixels on every run. That matters for the
        // bit-exact hash test, which hashes these results.
        const PF_CompositeMode mode{xfer, 5, Morvel::PixelTraits<PF_Pixel>::fromUnit(opacity), false,
                                    Morvel::PixelTraits<PF_Pixel16>::fromUnit(opacity)};
        // The rectangle covers the whole source and lands at (0, 0), so the destination must be at
        // least the source's size.
        const PF_Rect rect{0, 0, src->width, src->height};
        // The same premultiplied flag tells the host how both worlds are stored, so callers must
        // fill src and dst with that same convention.
        ASSERT_EQ(in_data_.utils->transfer_rect(in_data_.effect_ref, PF_Quality_HI,
                                                premultiplied ? PF_MF_Alpha_PREMUL : PF_MF_Alpha_STRAIGHT,
                                                PF_Field_FRAME, &rect, src, &mode, nullptr, 0, 0, dst),
                  PF_Err_NONE);
    }
};

// One row of the grey table. The source and backdrop are opaque greys, so every channel sees the
// same single-channel formula.
struct GreyCase {
    const char* name;
    // A PF_Xfer_* transfer mode constant.
    int32_t xfer;
    double backdrop, source, expected;  // hand-computed, unit scale
};

// Opaque grey pixels: the result is the mode's formula on one channel.
const GreyCase kGreyCases[] = {
    {"in front", PF_Xfer_IN_FRONT, 0.25, 0.5, 0.5},
    {"add", PF_Xfer_ADD, 0.25, 0.5, 0.75},
    {"multiply", PF_Xfer_MULTIPLY, 0.25, 0.5, 0.125},
    {"multiply 2", PF_Xfer_MULTIPLY, 0.75, 0.25, 0.1875},
    {"screen", PF_Xfer_SCREEN, 0.25, 0.5, 0.625},
    {"overlay dark backdrop", PF_Xfer_OVERLAY, 0.25, 0.5, 0.25},
    {"overlay light backdrop", PF_Xfer_OVERLAY, 0.75, 0.25, 0.625},
    {"soft light dark source", PF_Xfer_SOFT_LIGHT, 0.75, 0.25, 0.65625},
    {"soft light, backdrop at 1/4", PF_Xfer_SOFT_LIGHT, 0.25, 0.75, 0.375},
    {"soft light, light backdrop", PF_Xfer_SOFT_LIGHT, 0.75, 0.75, 0.8080127},
    {"hard light dark source", PF_Xfer_HARD_LIGHT, 0.75, 0.25, 0.375},
    {"hard light light source", PF_Xfer_HARD_LIGHT, 0.25, 0.75, 0.625},
    {"darken", PF_Xfer_DARKEN, 0.25, 0.5, 0.25},
    {"lighten", PF_Xfer_LIGHTEN, 0.25, 0.5, 0.5},
    {"classic difference", PF_Xfer_DIFFERENCE, 0.75, 0.25, 0.5},
    {"difference", PF_Xfer_DIFFERENCE2, 0.25, 0.75, 0.5},
    {"exclusion", PF_Xfer_EXCLUSION, 0.25, 0.5, 0.5},
    {"exclusion 2", PF_Xfer_EXCLUSION, 0.75, 0.25, 0.625},
    {"classic colour dodge", PF_Xfer_COLOR_DODGE, 0.5, 0.25, 2.0 / 3},
    {"colour dodge", PF_Xfer_COLOR_DODGE2, 0.25, 0.5, 0.5},
    {"colour dodge saturates", PF_Xfer_COLOR_DODGE2, 0.75, 0.5, 1.0},
    {"classic colour burn", PF_Xfer_COLOR_BURN, 0.75, 0.5, 0.5},
    {"colour burn", PF_Xfer_COLOR_BURN2, 0.5, 0.75, 1.0 / 3},
    {"colour burn saturates", PF_Xfer_COLOR_BURN2, 0.25, 0.5, 0.0},
    {"linear dodge", PF_Xfer_LINEAR_DODGE, 0.25, 0.5, 0.75},
    {"linear dodge saturates", PF_Xfer_LINEAR_DODGE, 0.75, 0.5, 1.0},
    {"linear burn", PF_Xfer_LINEAR_BURN, 0.75, 0.5, 0.25},
    {"linear burn saturates", PF_Xfer_LINEAR_BURN, 0.25, 0.5, 0.0},
    {"linear light", PF_Xfer_LINEAR_LIGHT, 0.25, 0.75, 0.75},
    {"linear light dark", PF_Xfer_LINEAR_LIGHT, 0.75, 0.25, 0.25},
    {"vivid light burns", PF_Xfer_VIVID_LIGHT, 0.75, 0.25, 0.5},
    {"vivid light dodges", PF_Xfer_VIVID_LIGHT, 0.25, 0.75, 0.5},
    {"pin light dark source", PF_Xfer_PIN_LIGHT, 0.75, 0.25, 0.5},
    {"pin light light source", PF_Xfer_PIN_LIGHT, 0.25, 0.75, 0.5},
    {"pin light keeps backdrop", PF_Xfer_PIN_LIGHT, 0.75, 0.5, 0.75},
    {"hard mix low", PF_Xfer_HARD_MIX, 0.25, 0.5, 0.0},
    {"hard mix high", PF_Xfer_HARD_MIX, 0.75, 0.5, 1.0},
};

// Input quantisation at 8 bits moves dodge and burn results by up to two steps.
double tolerance(const Depth& depth) { return depth.lsb == 0 ? 1e-6 : 2.5 * depth.lsb; }

TEST_F(TransferTest, SeparableModesOnOpaqueGreyAtEveryDepth) {
    for (const Depth& depth : kDepths) {
        for (const GreyCase& c : kGreyCases) {
            // transferOne takes the source before the destination, while each case lists the
            // backdrop first.
            const Unit got = transferOne(depth.format, c.xfer, {1, c.source, c.source, c.source},
                                         {1, c.backdrop, c.backdrop, c.backdrop});
            // tolerance(depth) is about 2.5/255 at 8 bits, enough for the quantised inputs of
            // dodge and burn, and 1e-6 where the depth's lsb is zero.
            EXPECT_TRUE(near(got, {1, c.expected, c.expected, c.expected}, tolerance(depth)))
                << c.name << " at " << depth.name;
        }
    }
}

// One row of the colour table, for modes that mix channels through luminance and saturation
// instead of working on each channel alone.
struct ColourCase {
    const char* name;
    int32_t xfer;
    Unit backdrop, source, expected;
    // When set, this replaces expected on ARGB128 worlds only. Integer worlds clamp inputs into
    // 0..1 before blending, so they keep the plain expectation.
    std::optional<Unit> atFloat = {};  // where float worlds keep colour above 1
};

// Luminance weights 0.3, 0.59, 0.11; clipping pulls out-of-range colours back toward their
// luminance. Worked by hand.
const ColourCase kColourCases[] = {
    {"luminosity", PF_Xfer_LUMINOSITY, {1, 1, 0, 0}, {1, 0.5, 0.5, 0.5}, {1, 1, 0.2857143, 0.2857143}},
    {"colour", PF_Xfer_COLOR, {1, 0.5, 0.5, 0.5}, {1, 1, 0, 0}, {1, 1, 0.2857143, 0.2857143}},
    {"hue", PF_Xfer_HUE, {1, 0.5, 0.25, 0.25}, {1, 0, 0, 1}, {1, 0.2975, 0.2975, 0.5475}},
    {"saturation", PF_Xfer_SATURATION, {1, 0.5, 0.25, 0.25}, {1, 1, 0, 0}, {1, 1, 0.0357143, 0.0357143}},
    // A grey has every channel lowest and highest: clipped, it is black below 0, and above the top
    // it is the top: white where integer worlds clamp these inputs into range, the brightest input
    // on float worlds.
    {"luminosity of a grey above 1",
     PF_Xfer_LUMINOSITY,
     {1, 0.5, 0.5, 0.5},
     {1, 3, 3, 3},
     {1, 1, 1, 1},
     Unit{1, 3, 3, 3}},
    {"luminosity of a grey below 0", PF_Xfer_LUMINOSITY, {1, 0.5, 0.5, 0.5}, {1, -3, -3, -3}, {1, 0, 0, 0}},
    {"colour onto a grey above 1", PF_Xfer_COLOR, {1, 3, 3, 3}, {1, 0.5, 0.5, 0.5}, {1, 1, 1, 1}, Unit{1, 3, 3, 3}},
    {"hue onto a grey above 1", PF_Xfer_HUE, {1, 1.5, 1.5, 1.5}, {1, 1, 0, 0}, {1, 1, 1, 1}, Unit{1, 1.5, 1.5, 1.5}},
    {"saturation onto a grey below 0", PF_Xfer_SATURATION, {1, -3, -3, -3}, {1, 1, 0, 0}, {1, 0, 0, 0}},
    // Luminosity above 1 onto a red: the red keeps its hue while it stays below the brightest
    // input; a grey source is the white of its own level.
    {"luminosity 1.6 onto dim red",
     PF_Xfer_LUMINOSITY,
     {1, 0.5, 0, 0},
     {1, 3, 1, 1},
     {1, 1, 1, 1},
     Unit{1, 1.95, 1.45, 1.45}},
    // Saturation far above 1 onto a dim colour: exact, the colour is pulled to its luminance 0.325
    // until its low channels reach 0, leaving red at 0.325 x 10/3. The shifted colour's own
    // luminance, recomputed from channels near 1e20, would be rounding noise.
    {"huge saturation onto a dim colour",
     PF_Xfer_SATURATION,
     {1, 0.5, 0.25, 0.25},
     {1, 1e20, 0, 0},
     {1, 1, 0.0357143, 0.0357143},
     Unit{1, 0.325 * 10 / 3, 0, 0}},
    {"luminosity of a grey 8 onto red", PF_Xfer_LUMINOSITY, {1, 1, 0, 0}, {1, 8, 8, 8}, {1, 1, 1, 1}, Unit{1, 8, 8, 8}},
};

// Worked example, luminosity of grey 0.5 onto red (1, 0, 0): red's luminance is 0.3, so shifting
// by 0.2 gives (1.2, 0.2, 0.2). Clipping about luminance 0.5 scales by (1 - 0.5)/(1.2 - 0.5), so
// green becomes 0.5 - 0.3 x 0.5/0.7 = 0.2857 and red becomes exactly 1.
TEST_F(TransferTest, NonSeparableModesAtEveryDepth) {
    for (const Depth& depth : kDepths) {
        for (const ColourCase& c : kColourCases) {
            const Unit got = transferOne(depth.format, c.xfer, c.source, c.backdrop);
            // atFloat is chosen only for the float format and only when the case defines it; every
            // other depth uses c.expected.
            const Unit& expected = depth.format == PF_PixelFormat_ARGB128 && c.atFloat ? *c.atFloat : c.expected;
            EXPECT_TRUE(near(got, expected, tolerance(depth))) << c.name << " at " << depth.name;
        }
    }
}

// Float worlds only: a blend that leaves the float range keeps the nearest finite value.
TEST_F(TransferTest, FloatBlendsOfHugeColourStayFinite) {
    // The largest finite float, about 3.4e38. A float world cannot hold anything above it.
    constexpr double kLargest = std::numeric_limits<float>::max();
    struct Case {
        const char* name;
        int32_t xfer;
        double backdrop, source;
        double exact;  // the result in double
    } cases[] = {
        {"screen keeps the brighter", PF_Xfer_SCREEN, 4, 3e38, 3e38},
        {"multiply", PF_Xfer_MULTIPLY, 8, 3e38, 8 * 3e38},
        {"add", PF_Xfer_ADD, 3e38, 3e38, 6e38},
        {"in range", PF_Xfer_MULTIPLY, 2, 1e38, 2e38},
    };
    // Worked examples: multiply of 8 by 3e38 is 2.4e39 and add of 3e38 twice is 6e38. Both exceed
    // the float range, so the expectation clamps them to kLargest. Screen and the in-range
    // multiply stay below the limit and are compared to their exact values.
    for (const Case& c : cases) {
        const Unit got = transferOne(PF_PixelFormat_ARGB128, c.xfer, {1, c.source, c.source, c.source},
                                     {1, c.backdrop, c.backdrop, c.backdrop});
        // Clamping on both sides turns each double result into the nearest float-representable
        // finite value the host must write.
        const double expected = std::clamp(c.exact, -kLargest, kLargest);
        // The tolerance is relative to kLargest, because at this magnitude float spacing is far
        // above any absolute epsilon. Only red and blue are checked, and the inputs are grey.
        EXPECT_NEAR(got.red, expected, 1e-6 * kLargest) << c.name;
        EXPECT_NEAR(got.blue, expected, 1e-6 * kLargest) << c.name;
    }
}

// What a mode promises on scene values (float worlds, non-negative colour).
enum class Neutral { None, Black, White, Grey, Backdrop };

// One mode's promises on non-negative float colour, checked by FloatModesKeepSceneValues.
struct ModeRow {
    const char* name;
    int32_t xfer;
    // When true, the premultiplied result must never be below the backdrop's premultiplied colour.
    bool lightens;    // never below the backdrop
    // Neutral::None skips the neutral check. Black, White and Grey give a uniform source of 0, 1
    // or 0.5. Backdrop means a source equal to the backdrop itself.
    Neutral neutral;  // the source that gives the backdrop back
};

// Each mode in this table runs over every coverage in FloatModesKeepSceneValues.
const ModeRow kModes[] = {
    {"in front", PF_Xfer_IN_FRONT, false, Neutral::None},
    {"dissolve", PF_Xfer_DISSOLVE, false, Neutral::None},
    {"add", PF_Xfer_ADD, true, Neutral::Black},
    {"multiply", PF_Xfer_MULTIPLY, false, Neutral::White},
    {"screen", PF_Xfer_SCREEN, true, Neutral::Black},
    {"overlay", PF_Xfer_OVERLAY, false, Neutral::Grey},
    {"soft light", PF_Xfer_SOFT_LIGHT, false, Neutral::Grey},
    {"hard light", PF_Xfer_HARD_LIGHT, false, Neutral::Grey},
    {"darken", PF_Xfer_DARKEN, false, Neutral::None},
    {"lighten", PF_Xfer_LIGHTEN, true, Neutral::Black},
    {"classic difference", PF_Xfer_DIFFERENCE, false, Neutral::Black},
    {"hue", PF_Xfer_HUE, false, Neutral::Backdrop},
    {"saturation", PF_Xfer_SATURATION, false, Neutral::Backdrop},
    {"colour", PF_Xfer_COLOR, false, Neutral::Backdrop},
    {"luminosity", PF_Xfer_LUMINOSITY, false, Neutral::Backdrop},
    {"multiply alpha", PF_Xfer_MULTIPLY_ALPHA, false, Neutral::None},
    {"multiply alpha luma", PF_Xfer_MULTIPLY_ALPHA_LUMA, false, Neutral::None},
    {"multiply not alpha", PF_Xfer_MULTIPLY_NOT_ALPHA, false, Neutral::None},
    {"multiply not alpha luma", PF_Xfer_MULTIPLY_NOT_ALPHA_LUMA, false, Neutral::None},
    {"alpha add", PF_Xfer_ALPHA_ADD, false, Neutral::None},
    {"classic colour dodge", PF_Xfer_COLOR_DODGE, true, Neutral::Black},
    {"classic colour burn", PF_Xfer_COLOR_BURN, false, Neutral::White},
    {"exclusion", PF_Xfer_EXCLUSION, false, Neutral::Black},
    {"difference", PF_Xfer_DIFFERENCE2, false, Neutral::Black},
    {"colour dodge", PF_Xfer_COLOR_DODGE2, true, Neutral::Black},
    {"colour burn", PF_Xfer_COLOR_BURN2, false, Neutral::White},
    {"linear dodge", PF_Xfer_LINEAR_DODGE, true, Neutral::Black},
    {"linear burn", PF_Xfer_LINEAR_BURN, false, Neutral::White},
    {"linear light", PF_Xfer_LINEAR_LIGHT, false, Neutral::Grey},
    {"vivid light", PF_Xfer_VIVID_LIGHT, false, Neutral::Grey},
    {"pin light", PF_Xfer_PIN_LIGHT, false, Neutral::None},
    {"hard mix", PF_Xfer_HARD_MIX, false, Neutral::None},
};

// Backdrop alpha, source alpha, opacity.
struct Coverage {
    // Unit-scale alphas for the backdrop and source, and the layer opacity.
    double backdrop, source, opacity;
};
// Six mixes: all opaque, a half-transparent source, a quarter opacity, a half backdrop, everything
// partial, and a fully transparent backdrop. The last one exercises the source showing through
// where there is no backdrop.
const Coverage kCoverages[] = {{1, 1, 1}, {1, 0.5, 1}, {1, 1, 0.25}, {0.5, 1, 1}, {0.25, 0.75, 0.5}, {0, 1, 1}};

// Pixel (i, j) pairs backdrop value i with source value j in red; green and blue pair other
// values, so that the non-separable modes see colours, not only greys.
template <size_t N>
Unit gridColour(const double (&values)[N], size_t i, size_t shiftGreen, size_t shiftBlue, double alpha) {
    // The shifts wrap modulo N, so any index i gives an in-range triple. For example, with
    // kWithinUnit and shifts 2 and 5, i = 0 gives red 0, green 0.25 and blue 1.
    return {alpha, values[i], values[(i + shiftGreen) % N], values[(i + shiftBlue) % N]};
}

// Fills an N x N world so that pixel (x, y) holds the backdrop colour for index x, or the source
// colour for index y. Overlaying a backdrop grid and a source grid therefore tries every pair of
// values once.
template <size_t N>
void fillGrid(PF_LayerDef* world, const double (&values)[N], bool backdrop, double alpha, bool premultiplied) {
    for (size_t j = 0; j < N; ++j) {
        for (size_t i = 0; i < N; ++i) {
            // The backdrop and source use different channel shifts (2, 5 against 3, 6), so the
            // same index gives different colours in the two worlds and the pairs are not all
            // greys.
            Unit c = backdrop ? gridColour(values, i, 2, 5, alpha) : gridColour(values, j, 3, 6, alpha);
            // Premultiplied worlds store colour times alpha, matching the PF_MF_Alpha_PREMUL flag
            // that transferAll passes for them.
            if (premultiplied) c = {c.alpha, c.red * c.alpha, c.green * c.alpha, c.blue * c.alpha};
            set(world, int32_t(i), int32_t(j), c);
        }
    }
}

// 64-bit FNV-1a over the pixel bytes. The default h is the standard offset basis, and passing in
// an earlier result chains several worlds into one hash.
uint64_t fnv1a(const PF_LayerDef* world, uint64_t h = 0xcbf29ce484222325ull) {
    // Only width x pixel size bytes of each row are hashed, so padding between rowbytes and the
    // row's pixels never changes the hash.
    const size_t rowLength = size_t(world->width) * Sim::pixelBytes(world->pixel_format);
    for (int32_t y = 0; y < world->height; ++y) {
        const auto* row = static_cast<const unsigned char*>(world->data) + ptrdiff_t(y) * world->rowbytes;
        // Each byte is XORed in first and then multiplied by the FNV prime, which is the FNV-1a
        // order. Swapping the two steps would give different hashes and break every stored value.
        for (size_t k = 0; k < rowLength; ++k) h = (h ^ row[k]) * 0x100000001b3ull;
    }
    return h;
}

// FNV-1a of what the starting build wrote over colour within 0..1 (kWithinUnit) at 8 bits, 16 bits
// and float: those results must not move by a bit.
struct StartingBuild {
    // A PF_Xfer_* transfer mode constant.
    int32_t xfer;
    // One stored hash per entry of kDepths, indexed in kDepths order.
    uint64_t withinUnit[3];
};

// The table expects identical hashes for DIFFERENCE and DIFFERENCE2, COLOR_DODGE and COLOR_DODGE2,
// and COLOR_BURN and COLOR_BURN2. So within 0..1 the classic and newer variants of each pair must
// write the same bytes.
const StartingBuild kStartingBuild[] = {
    {PF_Xfer_IN_FRONT, {0xe69a8c93fd81d2f7ull, 0x3a165963dc233651ull, 0xa5af55ab87ba0397ull}},
    {PF_Xfer_DISSOLVE, {0xd466e9d1237c42fbull, 0x95352690c2211d49ull, 0x2ebbffedabbdfafcull}},
    {PF_Xfer_ADD, {0xc5f8e758cf376482ull, 0x7caf64d728fe9f9eull, 0xbc3153624b4732e4ull}},
    {PF_Xfer_MULTIPLY, {0xfa80823fbb45a7b8ull, 0x7e11daf749551f4full, 0x4ca422577a881eb1ull}},
    {PF_Xfer_SCREEN, {0x19e861799c5073b4ull, 0x8912425eef4e3505ull, 0xc356e686080f4e6aull}},
    {PF_Xfer_OVERLAY, {0x31492c558113fa4cull, 0x33faf2fc1d1ff9ccull, 0xe2f85f787709ff7cull}},
    {PF_Xfer_SOFT_LIGHT, {0x52f04fb969ddb7c1ull, 0x527a7838075c5805ull, 0x7f4e1b469e72e877ull}},
    {PF_Xfer_HARD_LIGHT, {0x2319e5e0ddea0328ull, 0xd8f5a12a29a30366ull, 0x7403845bbcbfd2d1ull}},
    {PF_Xfer_DARKEN, {0x854fd8881f74c4bbull, 0x28fa8b6e3e5a089cull, 0x7d5779a47fe9cc62ull}},
    {PF_Xfer_LIGHTEN, {0x592f4ed7d3c0be0bull, 0x313ce4bb492a0a74ull, 0xf336f477a39ac197ull}},
    {PF_Xfer_DIFFERENCE, {0x245836406444b37eull, 0xa904edcc62380921ull, 0x7024a71179b8cbbull}},
    {PF_Xfer_HUE, {0x62373560865cc64dull, 0x341e3e1b021f3a66ull, 0xf6e343c5cfdba4c8ull}},
    {PF_Xfer_SATURATION, {0xfa2376fa7fe0d2dfull, 0x2861d2677e2b0b44ull, 0x32b9a71400539ff5ull}},
    {PF_Xfer_COLOR, {0xd44165708f758464ull, 0x3a0869feeaf4c323ull, 0x2fd5762447edc9adull}},
    {PF_Xfer_LUMINOSITY, {0xc92b08d6c93b2594ull, 0xcdf10ac6b3596addull, 0x337c0014a632205ull}},
    {PF_Xfer_MULTIPLY_ALPHA, {0xfe1ce7c248ddb695ull, 0x77fda8b962f8bb75ull, 0x52595e6a845a2421ull}},
    {PF_Xfer_MULTIPLY_ALPHA_LUMA, {0x1e3bd42a2230bc8aull, 0xd6ee8f34cade4b04ull, 0xd766ca733dbd8d3aull}},
    {PF_Xfer_MULTIPLY_NOT_ALPHA, {0x20a7b94d8d3e34e5ull, 0x42970d539150a835ull, 0xffccadf9d2cf86e5ull}},
    {PF_Xfer_MULTIPLY_NOT_ALPHA_LUMA, {0x9f4bf9e33cd3d53cull, 0xb2baead5f5a4e37full, 0xd83531c1f4a89874ull}},
    {PF_Xfer_ALPHA_ADD, {0xbc0ada7d5d41fcadull, 0x53a7cf906ea74d7bull, 0xc8e3d82d2400bae4ull}},
    {PF_Xfer_COLOR_DODGE, {0x3022d3f42eade370ull, 0xbe3ecb6df0d35082ull, 0xc2e210fb542ee81full}},
    {PF_Xfer_COLOR_BURN, {0x8ce5e021838094e5ull, 0x2454c4eeb4b5e3e6ull, 0x108cb992576149bfull}},
    {PF_Xfer_EXCLUSION, {0xbfb8420ee17100f1ull, 0x8baa54289173971aull, 0x314b6116a00c7d0aull}},
    {PF_Xfer_DIFFERENCE2, {0x245836406444b37eull, 0xa904edcc62380921ull, 0x7024a71179b8cbbull}},
    {PF_Xfer_COLOR_DODGE2, {0x3022d3f42eade370ull, 0xbe3ecb6df0d35082ull, 0xc2e210fb542ee81full}},
    {PF_Xfer_COLOR_BURN2, {0x8ce5e021838094e5ull, 0x2454c4eeb4b5e3e6ull, 0x108cb992576149bfull}},
    {PF_Xfer_LINEAR_DODGE, {0xbc8a33eb77be9543ull, 0xbaeb26e502ef4a46ull, 0x175c47c5c70493bdull}},
    {PF_Xfer_LINEAR_BURN, {0x5258e4052cd10a24ull, 0x426d766441f73cc7ull, 0x9e1d27c2da3dd7f5ull}},
    {PF_Xfer_LINEAR_LIGHT, {0xafb20ffb1bbfdca3ull, 0xfac4c70dbf715444ull, 0x97f2c2a2b896439dull}},
    {PF_Xfer_VIVID_LIGHT, {0x4c5869dfda1f923full, 0x925439e34ff1decull, 0xcf125831fbb2f007ull}},
    {PF_Xfer_PIN_LIGHT, {0x251015079937d294ull, 0xa65d3000f011f81eull, 0xe15862fbf80ac96eull}},
    {PF_Xfer_HARD_MIX, {0xac209a047e9b2883ull, 0xa5416f6a93e17099ull, 0x8bb8d57a27bda3e5ull}},
};

// Colour values within 0..1, both ends included.
const double kWithinUnit[] = {0, 0.2, 0.25, 0.5, 0.7, 1};

// For each mode and depth, 6 coverages x 2 alpha conventions = 12 composites of 6x6 grids are
// chained into one hash. Any change to any byte of any of them changes the result.
TEST_F(TransferTest, ResultsWithinZeroToOneAreTheStartingBuildsBitForBit) {
    for (const StartingBuild& m : kStartingBuild) {
        for (size_t d = 0; d < std::size(kDepths); ++d) {
            const Depth& depth = kDepths[d];
            // The chain starts from the FNV offset basis, the same value fnv1a defaults to, so the
            // stored hashes depend only on the worlds hashed.
            uint64_t h = 0xcbf29ce484222325ull;
            for (const Coverage& c : kCoverages) {
                for (bool premultiplied : {false, true}) {
                    constexpr int32_t n = int32_t(std::size(kWithinUnit));
                    // Fresh worlds for every composite keep each hash independent of what earlier
                    // iterations wrote.
                    PF_LayerDef* src = hostWorld(host(), n, n, depth.format);
                    PF_LayerDef* dst = hostWorld(host(), n, n, depth.format);
                    fillGrid(src, kWithinUnit, false, c.source, premultiplied);
                    fillGrid(dst, kWithinUnit, true, c.backdrop, premultiplied);
                    transferAll(m.xfer, src, dst, c.opacity, premultiplied);
                    h = fnv1a(dst, h);
                }
            }
            // On a mismatch the message prints the new hash in hex, so the value that was produced
            // can be read straight from the failure.
            EXPECT_EQ(h, m.withinUnit[d])
                << "transfer mode " << m.xfer << " at " << depth.name << ": 0x" << std::hex << h;
        }
    }
}

// Scene values: highlights far above 1, and one value below 0, which only has to stay finite.
const double kSceneValues[] = {0, 0.25, 0.5, 1, 1.5, 8, 50, 1e30, -0.5};

// Any NaN channel compares false here, so a NaN also counts as negative.
bool nonNegative(const Unit& u) { return u.red >= 0 && u.green >= 0 && u.blue >= 0; }

// Counts the pixels that break one property and keeps the first for the message.
struct Breaches {
    int count = 0;
    std::string first;
    void check(bool kept, const Unit& backdrop, const Unit& source, const Unit& got) {
        if (kept) return;
        // count++ == 0 holds only on the first breach, so first always describes the earliest
        // failing pixel in scan order.
        if (count++ == 0) first = "backdrop " + text(backdrop) + ", source " + text(source) + ": got " + text(got);
    }
};

// Float worlds keep scene values meaningful in every mode. With a partial backdrop alpha the
// source's own colour shows through where the backdrop is transparent, so a lightening mode's
// straight colour may fall below the backdrop's; what it never lowers is the premultiplied colour
// (alpha x colour). A neutral source returns the backdrop wherever the backdrop is opaque.
TEST_F(TransferTest, FloatModesKeepSceneValues) {
    // nine scene values give 9x9 grids, pairing every backdrop value with every source value.
    constexpr int32_t n = int32_t(std::size(kSceneValues));
    for (const ModeRow& m : kModes) {
        for (const Coverage& c : kCoverages) {
            const std::string where = std::string(m.name) + " at alphas " + std::to_string(c.backdrop) + ", " +
                                      std::to_string(c.source) + ", opacity " + std::to_string(c.opacity);
            PF_LayerDef* src = hostWorld(host(), n, n, PF_PixelFormat_ARGB128);
            PF_LayerDef* dst = hostWorld(host(), n, n, PF_PixelFormat_ARGB128);
            fillGrid(src, kSceneValues, false, c.source, false);
            fillGrid(dst, kSceneValues, true, c.backdrop, false);
            // The destination is overwritten in place, so the backdrop is copied in row-major
            // order (index j x n + i) before the transfer, for the comparisons below.
            std::vector<Unit> before;
            for (int32_t j = 0; j < n; ++j) {
                for (int32_t i = 0; i < n; ++i) before.push_back(get(dst, i, j));
            }
            transferAll(m.xfer, src, dst, c.opacity, false);
            Breaches infinite, negative, darker;
            for (int32_t j = 0; j < n; ++j) {
                for (int32_t i = 0; i < n; ++i) {
                    // b is the backdrop before the transfer, s is the source (unchanged) and o is
                    // the result at the same pixel.
                    const Unit b = before[size_t(j * n + i)], s = get(src, i, j), o = get(dst, i, j);
                    infinite.check(std::isfinite(o.alpha) && std::isfinite(o.red) && std::isfinite(o.green) &&
                                       std::isfinite(o.blue),
                                   b, s, o);
                    // Pixels whose inputs include -0.5 are only required to stay finite; the sign
                    // and lightening rules below apply to non-negative inputs only.
                    if (!nonNegative(b) || !nonNegative(s)) continue;
                    negative.check(nonNegative(o), b, s, o);
                    if (!m.lightens) continue;
                    // keep = 1 - 1e-6 gives a relative slack, so float rounding just below the
                    // backdrop is not counted as darkening.
                    const double ab = b.alpha, keep = 1 - 1e-6;
                    // Premultiplied colour is compared, alpha times colour, because with a partial
                    // backdrop the straight colour may legitimately drop where the source shows
                    // through.
                    darker.check(o.alpha * o.red >= ab * b.red * keep && o.alpha * o.green >= ab * b.green * keep &&
                                     o.alpha * o.blue >= ab * b.blue * keep,
                                 b, s, o);
                }
            }
            EXPECT_EQ(infinite.count, 0) << where << ", not finite: " << infinite.first;
            EXPECT_EQ(negative.count, 0) << where << ", negative: " << negative.first;
            EXPECT_EQ(darker.count, 0) << where << ", darker: " << darker.first;

            // The neutral check runs only for modes with a neutral and an opaque backdrop. With a
            // partial backdrop, the source's own colour shows through and would move the result.
            if (m.neutral == Neutral::None || c.backdrop < 1) continue;
            PF_LayerDef* neutral = hostWorld(host(), n, n, PF_PixelFormat_ARGB128);
            // Black gives 0, White gives 1, and Grey gives 0.5. Backdrop ignores this value.
            const double grey = m.neutral == Neutral::Black ? 0.0 : m.neutral == Neutral::White ? 1.0 : 0.5;
            if (m.neutral == Neutral::Backdrop) {
                // For a Backdrop neutral, the source is the backdrop grid itself at the source's
                // alpha. Pixel (i, j) then blends each backdrop colour with itself.
                fillGrid(neutral, kSceneValues, true, c.source, false);
            } else {
                setAll(neutral, {c.source, grey, grey, grey});
            }
            PF_LayerDef* back = hostWorld(host(), n, n, PF_PixelFormat_ARGB128);
            // back is filled exactly as dst was before the first transfer, so before[] still gives
            // its starting pixels.
            fillGrid(back, kSceneValues, true, c.backdrop, false);
            transferAll(m.xfer, neutral, back, c.opacity, false);
            Breaches moved;
            for (int32_t j = 0; j < n; ++j) {
                for (int32_t i = 0; i < n; ++i) {
                    const Unit b = before[size_t(j * n + i)], o = get(back, i, j);
                    if (!nonNegative(b)) continue;
                    // Rounding, on the scale of the colour's brightest channel.
                    const double scale = std::max({1.0, b.red, b.green, b.blue});
                    // The neutral world's pixel is reported as the source, so the message shows
                    // exactly what was blended.
                    moved.check(near(o, b, 1e-6 * scale), b, get(neutral, i, j), o);
                }
            }
            EXPECT_EQ(moved.count, 0) << where << ", neutral source moved the backdrop: " << moved.first;
        }
    }
}

// Every pair of colours from a grid within 0..1 (pixel (i, j): backdrop colour i, source colour j):
// the modes that move a colour to another's luminance leave no channel a rounding below 0.
TEST_F(TransferTest, NonSeparableFloatModesGiveNoRoundOffBelowZeroWithinZeroToOne) {
    // 6 levels per channel give 216 colours, and the worlds are 216x216, so every ordered pair of
    // colours meets once.
    const double levels[] = {0, 0.1, 0.2, 0.5, 0.7, 1};
    std::vector<Unit> colours;
    for (double r : levels) {
        for (double g : levels) {
            for (double b : levels) colours.push_back({1, r, g, b});
        }
    }
    const int32_t n = int32_t(colours.size());
    for (int32_t xfer : {PF_Xfer_HUE, PF_Xfer_SATURATION, PF_Xfer_COLOR, PF_Xfer_LUMINOSITY}) {
        PF_LayerDef* src = hostWorld(host(), n, n, PF_PixelFormat_ARGB128);
        PF_LayerDef* dst = hostWorld(host(), n, n, PF_PixelFormat_ARGB128);
        // Row j of the source holds colour j and column i of the destination holds colour i, so
        // pixel (i, j) blends source colour j onto backdrop colour i.
        for (int32_t j = 0; j < n; ++j) {
            for (int32_t i = 0; i < n; ++i) {
                set(src, i, j, colours[size_t(j)]);
                set(dst, i, j, colours[size_t(i)]);
            }
        }
        // Full opacity and opaque colours leave only the mode's luminance arithmetic to produce a
        // negative channel.
        transferAll(xfer, src, dst, 1.0, false);
        Breaches negative;
        for (int32_t j = 0; j < n; ++j) {
            for (int32_t i = 0; i < n; ++i) {
                const Unit o = get(dst, i, j);
                // Any NaN also fails here, because nonNegative rejects it.
                negative.check(nonNegative(o), colours[size_t(i)], colours[size_t(j)], o);
            }
        }
        EXPECT_EQ(negative.count, 0) << "transfer mode " << xfer << ": " << negative.first;
    }
}

// One single-pixel case for alpha, opacity, rgb-only and the matte and special modes.
struct AlphaCase {
    const char* name;
    int32_t xfer;
    Unit backdrop, source;
    double opacity;
    bool rgbOnly;
    Unit expected;
};

// Worked example, "both half": out alpha = 0.5 + 0.5 x (1 - 0.5) = 0.75 and colour = (0.5 x 1 +
// 0.25 x 0)/0.75 = 2/3. The luma mattes multiply the backdrop alpha by the source alpha times its
// luma, 0.75 x 0.5 = 0.375, or by one minus that, 0.625.
const AlphaCase kAlphaCases[] = {
    {"half-transparent source", PF_Xfer_IN_FRONT, {1, 0, 0, 0}, {0.5, 1, 1, 1}, 1, false, {1, 0.5, 0.5, 0.5}},
    {"half opacity", PF_Xfer_IN_FRONT, {1, 0, 0, 0}, {1, 1, 1, 1}, 0.5, false, {1, 0.5, 0.5, 0.5}},
    {"zero opacity", PF_Xfer_MULTIPLY, {1, 0.5, 0.5, 0.5}, {1, 0, 0, 0}, 0, false, {1, 0.5, 0.5, 0.5}},
    {"onto transparent", PF_Xfer_MULTIPLY, {0, 0, 0, 0}, {0.5, 1, 0.5, 0.25}, 1, false, {0.5, 1, 0.5, 0.25}},
    {"both half", PF_Xfer_IN_FRONT, {0.5, 0, 0, 0}, {0.5, 1, 1, 1}, 1, false, {0.75, 2.0 / 3, 2.0 / 3, 2.0 / 3}},
    {"rgb only keeps alpha", PF_Xfer_IN_FRONT, {0.25, 0, 0, 0}, {1, 1, 1, 1}, 1, true, {0.25, 1, 1, 1}},
    {"alpha add", PF_Xfer_ALPHA_ADD, {0.25, 0, 0, 0}, {0.5, 1, 1, 1}, 1, false, {0.75, 2.0 / 3, 2.0 / 3, 2.0 / 3}},
    {"multiply alpha",
     PF_Xfer_MULTIPLY_ALPHA,
     {1, 0.25, 0.25, 0.25},
     {0.75, 0.5, 0.5, 0.5},
     1,
     false,
     {0.75, 0.25, 0.25, 0.25}},
    {"multiply alpha luma",
     PF_Xfer_MULTIPLY_ALPHA_LUMA,
     {1, 0.25, 0.25, 0.25},
     {0.75, 0.5, 0.5, 0.5},
     1,
     false,
     {0.375, 0.25, 0.25, 0.25}},
    {"multiply not alpha",
     PF_Xfer_MULTIPLY_NOT_ALPHA,
     {1, 0.25, 0.25, 0.25},
     {0.75, 0.5, 0.5, 0.5},
     1,
     false,
     {0.25, 0.25, 0.25, 0.25}},
    {"multiply not alpha luma",
     PF_Xfer_MULTIPLY_NOT_ALPHA_LUMA,
     {1, 0.25, 0.25, 0.25},
     {0.75, 0.5, 0.5, 0.5},
     1,
     false,
     {0.625, 0.25, 0.25, 0.25}},
    {"dissolve at full opacity", PF_Xfer_DISSOLVE, {1, 0, 0, 0}, {1, 1, 1, 1}, 1, false, {1, 1, 1, 1}},
    {"dissolve of nothing", PF_Xfer_DISSOLVE, {1, 0.5, 0.5, 0.5}, {0, 1, 1, 1}, 1, false, {1, 0.5, 0.5, 0.5}},
    {"no transfer", PF_Xfer_NONE, {1, 0.5, 0.5, 0.5}, {1, 1, 1, 1}, 1, false, {1, 0.5, 0.5, 0.5}},
};

// The cases are straight-alpha, the transferOne default, so expected holds straight colour.
TEST_F(TransferTest, AlphaOpacityAndRgbOnlyAtEveryDepth) {
    for (const Depth& depth : kDepths) {
        for (const AlphaCase& c : kAlphaCases) {
            // The opacity converts to both the 8-bit and 16-bit fields, so every depth sees the
            // same requested opacity.
            const Unit got = transferOne(depth.format, c.xfer, c.source, c.backdrop, c.opacity, c.rgbOnly);
            EXPECT_TRUE(near(got, c.expected, tolerance(depth))) << c.name << " at " << depth.name;
        }
    }
}

// Large enough to be shared out over the host's threads: the bands together write what one band
// writes, whatever the mode, depth, placement and field.
TEST_F(TransferTest, ThreadedBandsWriteWhatOneBandWrites) {
    // Each case sets one combination of mode, alpha flag, field, rectangle and placement,
    // including negative offsets and clipping, to exercise band splitting.
    struct Case {
        const char* name;
        int32_t xfer;
        int32_t flags;
        int32_t field;
        PF_Rect rect;
        int32_t x, y;
    } cases[] = {
        {"screen", PF_Xfer_SCREEN, PF_MF_Alpha_STRAIGHT, PF_Field_FRAME, {0, 0, 640, 360}, 0, 0},
        {"luminosity, premultiplied", PF_Xfer_LUMINOSITY, PF_MF_Alpha_PREMUL, PF_Field_FRAME, {0, 0, 640, 360}, 0, 0},
        {"dissolve, moved and clipped",
         PF_Xfer_DISSOLVE,
         PF_MF_Alpha_STRAIGHT,
         PF_Field_FRAME,
         {-5, 3, 600, 350},
         17,
         -9},
        {"alpha add, upper field", PF_Xfer_ALPHA_ADD, PF_MF_Alpha_STRAIGHT, PF_Field_UPPER, {0, 0, 640, 360}, 0, 1},
        {"luma matte, lower field",
         PF_Xfer_MULTIPLY_ALPHA_LUMA,
         PF_MF_Alpha_STRAIGHT,
         PF_Field_LOWER,
         {0, 0, 640, 360},
         -3,
         0},
    };
    for (const Depth& depth : kDepths) {
        for (const Case& c : cases) {
            PF_LayerDef* src = hostWorld(host(), 640, 360, depth.format);
            setVaried(src);
            // The results are indexed by the bool threaded: [0] is the single-band run and [1] is
            // the threaded run.
            PF_LayerDef* result[2];
            for (bool threaded : {false, true}) {
                // Deterministic iteration is turned on only for the single-band run. The second
                // run may use up to 8 processors.
                host().iteration().setDeterministic(!threaded);
                host().iteration().setProcessors(8);
                // Each run gets a fresh destination filled with the same colour, so any difference
                // in bytes comes only from the banding.
                PF_LayerDef* dst = hostWorld(host(), 640, 360, depth.format);
                setAll(dst, {0.75, 0.25, 0.5, 0.125});
                // Seed 11 and opacities of 200 (8-bit) and 25000 (16-bit) are the same for both
                // runs. Dissolve must therefore pick the same pixels whichever band computes them.
                const PF_CompositeMode mode{c.xfer, 11, 200, false, 25000};
                ASSERT_EQ(in_data_.utils->transfer_rect(in_data_.effect_ref, PF_Quality_HI, c.flags, c.field, &c.rect,
                                                        src, &mode, nullptr, c.x, c.y, dst),
                          PF_Err_NONE)
                    << c.name;
                result[threaded] = dst;
            }
            // Compared byte for byte, so even a rounding difference between bands fails.
            EXPECT_TRUE(sameBytes(result[0], result[1])) << c.name << " at " << depth.name;
        }
    }
}

// With PF_MF_Alpha_PREMUL, the pixel {0.5, 0.5, 0.5, 0.5} means straight white at half alpha. Over
// transparent black the result keeps alpha 0.5 and is stored as 0.5 premultiplied.
TEST_F(TransferTest, PremultipliedPixelsAreComposedAsStraightColour) {
    // Straight white at half alpha over opaque black gives mid grey, stored premultiplied.
    const Unit got = transferOne(PF_PixelFormat_ARGB128, PF_Xfer_IN_FRONT, {0.5, 0.5, 0.5, 0.5}, {1, 0, 0, 0}, 1, false,
                                 PF_MF_Alpha_PREMUL);
    EXPECT_TRUE(near(got, {1, 0.5, 0.5, 0.5}, 1e-6));
    const Unit half = transferOne(PF_PixelFormat_ARGB128, PF_Xfer_IN_FRONT, {0.5, 0.5, 0.5, 0.5}, {0, 0, 0, 0}, 1,
                                  false, PF_MF_Alpha_PREMUL);
    EXPECT_TRUE(near(half, {0.5, 0.5, 0.5, 0.5}, 1e-6));
}

// The mode has 255 in the 8-bit opacity field (full) and 0 in the 16-bit field (nothing). A white
// source over black therefore shows which field each depth reads.
TEST_F(TransferTest, EightBitUsesTheEightBitOpacityAndDeepWorldsTheSixteenBitOne) {
    for (const Depth& depth : kDepths) {
        PF_LayerDef* src = hostWorld(host(), 1, 1, depth.format);
        PF_LayerDef* dst = hostWorld(host(), 1, 1, depth.format);
        set(src, 0, 0, {1, 1, 1, 1});
        set(dst, 0, 0, {1, 0, 0, 0});
        // The two fields disagree on purpose.
        const PF_CompositeMode mode{PF_Xfer_IN_FRONT, 0, 255, false, 0};
        const PF_Rect rect{0, 0, 1, 1};
        // The field argument is 0, the same value PF_Field_FRAME has.
        ASSERT_EQ(in_data_.utils->transfer_rect(in_data_.effect_ref, PF_Quality_HI, PF_MF_Alpha_STRAIGHT, 0, &rect, src,
                                                &mode, nullptr, 0, 0, dst),
                  PF_Err_NONE);
        // ARGB32 must read the 8-bit field and paint white. ARGB64 and ARGB128 must read the
        // 16-bit field and leave the black backdrop.
        const double expected = depth.format == PF_PixelFormat_ARGB32 ? 1.0 : 0.0;
        EXPECT_TRUE(near(get(dst, 0, 0), {1, expected, expected, expected}, 1e-6)) << depth.name;
    }
}

TEST_F(TransferTest, DissolveIsRepeatableAndFollowsOpacity) {
    // Dissolves opaque white over opaque black on a 64x64 8-bit world and returns, row by row,
    // which pixels took the source.
    auto dissolve = [&](int32_t seed) {
        PF_LayerDef* src = hostWorld(host(), 64, 64, PF_PixelFormat_ARGB32);
        PF_LayerDef* dst = hostWorld(host(), 64, 64, PF_PixelFormat_ARGB32);
        setAll(src, {1, 1, 1, 1});
        setAll(dst, {1, 0, 0, 0});
        // 128 of 255 and 16384 of 32768 both ask for about half opacity. This world is 8-bit, so
        // the 128 applies.
        const PF_CompositeMode mode{PF_Xfer_DISSOLVE, seed, 128, false, 16384};
        const PF_Rect rect{0, 0, 64, 64};
        EXPECT_EQ(in_data_.utils->transfer_rect(in_data_.effect_ref, PF_Quality_HI, PF_MF_Alpha_STRAIGHT, 0, &rect, src,
                                                &mode, nullptr, 0, 0, dst),
                  PF_Err_NONE);
        std::vector<bool> taken;
        for (int32_t y = 0; y < 64; ++y) {
            for (int32_t x = 0; x < 64; ++x) taken.push_back(get(dst, x, y).red > 0.5);
        }
        return taken;
    };
    const std::vector<bool> first = dissolve(7);
    // The same seed must reproduce the same pattern, and a different seed must change it.
    EXPECT_EQ(first, dissolve(7));
    EXPECT_NE(first, dissolve(8));
    // With 4096 pixels at about half opacity, the count of white pixels must lie between 40% and
    // 60%.
    const auto count = std::count(first.begin(), first.end(), true);
    EXPECT_GT(count, 4096 * 0.4);
    EXPECT_LT(count, 4096 * 0.6);
}

// PF_Rect lists left, top, right and bottom, so {1, 1, 3, 5} spans columns 1..2 and rows 1..4 of
// the source.
TEST_F(TransferTest, SourceRectangleLandsAtTheDestinationPositionAndIsClipped) {
    PF_LayerDef* src = hostWorld(host(), 4, 4, PF_PixelFormat_ARGB64);
    PF_LayerDef* dst = hostWorld(host(), 4, 4, PF_PixelFormat_ARGB64);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) set(src, x, y, {1, (x + 4 * y) / 16.0, 0, 0});
    }
    // The destination starts as opaque blue, so any pixel that should not be written is easy to
    // tell apart.
    setAll(dst, {1, 0, 0, 1});
    // Rectangle (1,1)-(3,5) reaches below the source; placed at (-1, 2) it reaches left of the
    // destination. Only source pixels (2,1) and (2,2) land, at (0,2) and (0,3).
    const PF_Rect rect{1, 1, 3, 5};
    // 255 and 32768 are full opacity in both fields, so each pixel that lands replaces the
    // destination.
    const PF_CompositeMode mode{PF_Xfer_IN_FRONT, 0, 255, false, 32768};
    ASSERT_EQ(in_data_.utils->transfer_rect(in_data_.effect_ref, PF_Quality_HI, PF_MF_Alpha_STRAIGHT, 0, &rect, src,
                                            &mode, nullptr, -1, 2, dst),
              PF_Err_NONE);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            Unit want{1, 0, 0, 1};
            // Source (2,1) has red (2 + 4)/16 = 6/16 and source (2,2) has (2 + 8)/16 = 10/16.
            // Source column 1 would land at x = -1, and source rows 3 and 4 fall outside the
            // destination or the source.
            if (x == 0 && y == 2) want = {1, 6 / 16.0, 0, 0};
            if (x == 0 && y == 3) want = {1, 10 / 16.0, 0, 0};
            EXPECT_TRUE(near(get(dst, x, y), want, 1e-9)) << "pixel " << x << "," << y;
        }
    }
}

// A rectangle from the far corner of the 32-bit range placed at that corner lands one to one.
TEST_F(TransferTest, RectanglesSpanningTheWholeRangeLandOneToOne) {
    // A 3x2 world, with red from 0/8 to 5/8 set by pixel position, so each landing position is
    // identifiable.
    PF_LayerDef* src = hostWorld(host(), 3, 2, PF_PixelFormat_ARGB128);
    PF_LayerDef* dst = hostWorld(host(), 3, 2, PF_PixelFormat_ARGB128);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 3; ++x) set(src, x, y, {1, (x + 3 * y) / 8.0, 0, 0});
    }
    // The rectangle's width and height, and the placement offset, do not fit in 32 bits. The host
    // must clip without overflowing so that source (x, y) lands at destination (x, y).
    const PF_Rect huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    const PF_CompositeMode mode{PF_Xfer_IN_FRONT, 0, 255, false, 32768};
    ASSERT_EQ(in_data_.utils->transfer_rect(in_data_.effect_ref, PF_Quality_HI, PF_MF_Alpha_STRAIGHT, 0, &huge, src,
                                            &mode, nullptr, INT32_MIN, INT32_MIN, dst),
              PF_Err_NONE);
    for (int32_t y = 0; y < 2; ++y) {
        // The tolerance is 0: an exact copy, at full opacity in front.
        for (int32_t x = 0; x < 3; ++x) EXPECT_TRUE(near(get(dst, x, y), get(src, x, y), 0)) << x << "," << y;
    }
}

TEST_F(TransferTest, OverlappingSourceAndDestinationReadTheOriginalPixels) {
    // One 4x1 float world with red 0, 1, 2 and 3 serves as both source and destination.
    PF_LayerDef* world = hostWorld(host(), 4, 1, PF_PixelFormat_ARGB128);
    for (int32_t x = 0; x < 4; ++x) set(world, x, 0, {1, float(x), 0, 0});
    const PF_Rect rect{0, 0, 3, 1};
    const PF_CompositeMode mode{PF_Xfer_IN_FRONT, 0, 255, false, 32768};
    // Columns 0..2 are shifted right by one. Reading the pixels as they were gives 0, 0, 1, 2.
    // Reading pixels already overwritten, left to right, would smear 0 across the row.
    ASSERT_EQ(in_data_.utils->transfer_rect(in_data_.effect_ref, PF_Quality_HI, PF_MF_Alpha_STRAIGHT, 0, &rect, world,
                                            &mode, nullptr, 1, 0, world),
              PF_Err_NONE);
    const double expected[4] = {0, 0, 1, 2};
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(get(world, x, 0).red, expected[x]) << x;
}

TEST_F(TransferTest, RefusesWhatACarefulHostWouldNot) {
    // Announces to the fixture that host error messages starting with "error: " are expected
    // during this test.
    expectFault("error: ");
    PF_LayerDef* eight = hostWorld(host(), 2, 2, PF_PixelFormat_ARGB32);
    PF_LayerDef* deep = hostWorld(host(), 2, 2, PF_PixelFormat_ARGB64);
    // A copy of a valid record whose data points at memory the host never allocated.
    PF_LayerDef stranger = *eight;
    std::vector<PF_Pixel> ownPixels(4);
    stranger.data = ownPixels.data();
    // A copy of a valid record that claims 1000 rows, although its pixels hold only 2.
    PF_LayerDef tooTall = *eight;
    tooTall.height = 1000;
    const PF_Rect rect{0, 0, 2, 2};
    const PF_CompositeMode good{PF_Xfer_IN_FRONT, 0, 255, false, 32768};
    // PF_Xfer_ADDITIVE_PREMUL is treated here as a mode the host does not offer.
    const PF_CompositeMode unknownMode{PF_Xfer_ADDITIVE_PREMUL, 0, 255, false, 32768};
    // 40000 is above 32768, the 16-bit value that means full opacity.
    const PF_CompositeMode tooOpaque{PF_Xfer_IN_FRONT, 0, 255, false, 40000};
    PF_MaskWorld mask{};
    struct Case {
        const char* name;
        const PF_LayerDef* src;
        PF_LayerDef* dst;
        const PF_CompositeMode* mode;
        const PF_MaskWorld* mask;
        int32_t flags;
    };
    // Each case breaks exactly one argument and keeps the rest valid. flags 1 is
    // PF_MF_Alpha_STRAIGHT and 7 is not a known flag value.
    const Case cases[] = {
        {"null source", nullptr, eight, &good, nullptr, 1},
        {"null destination", eight, nullptr, &good, nullptr, 1},
        {"null mode", eight, eight, nullptr, nullptr, 1},
        {"depths differ", eight, deep, &good, nullptr, 1},
        {"unknown pixels", &stranger, eight, &good, nullptr, 1},
        {"record beyond its pixels", &tooTall, eight, &good, nullptr, 1},
        {"mode not offered", eight, eight, &unknownMode, nullptr, 1},
        {"16-bit opacity above full", eight, eight, &tooOpaque, nullptr, 1},
        {"mask", eight, eight, &good, &mask, 1},
        {"unknown flags", eight, eight, &good, nullptr, 7},
    };
    for (const Case& c : cases) {
        // Every case must fail with PF_Err_BAD_CALLBACK_PARAM specifically, not with some other
        // error.
        EXPECT_EQ(in_data_.utils->transfer_rect(in_data_.effect_ref, PF_Quality_HI, c.flags, 0, &rect, c.src, c.mode,
                                                c.mask, 0, 0, c.dst),
                  PF_Err_BAD_CALLBACK_PARAM)
            << c.name;
    }
}

}  // namespace
