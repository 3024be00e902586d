#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/sim/worlds.h"

// Scene-linear frames for float tests: an opaque ground with boxes of light on it.

struct LightBox {
    int32_t left, top, right, bottom;  // inclusive
    PF_PixelFloat colour;
};

constexpr PF_PixelFloat kDarkGround{1, 0.02f, 0.03f, 0.05f};

inline PF_PixelFloat grey(float v) { return PF_PixelFloat{1, v, v, v}; }
// Red at `v`, green and blue dimmer, as a warm light is.
inline PF_PixelFloat warm(float v) { return PF_PixelFloat{1, v, 0.8f * v, 0.5f * v}; }

// A square of (2 radius + 1) pixels a side around (x, y).
inline LightBox lightAt(int32_t x, int32_t y, int32_t radius, PF_PixelFloat colour) {
    return {x - radius, y - radius, x + radius, y + radius, colour};
}

// Grey lights of the values given along row y, `spacing` apart, the first centred at spacing / 2.
inline std::vector<LightBox> lightLadder(const std::vector<float>& values, int32_t spacing, int32_t y, int32_t radius) {
    std::vector<LightBox> boxes;
    for (size_t k = 0; k < values.size(); ++k) {
        boxes.push_back(lightAt(int32_t(k) * spacing + spacing / 2, y, radius, grey(values[k])));
    }
    return boxes;
}

// The frame as `ground` with the boxes over it in their order, cut to the frame.
inline void paintFloat(Sim::Image& frame, PF_PixelFloat ground, const std::vector<LightBox>& boxes) {
    for (int32_t y = 0; y < frame.height(); ++y) {
        for (int32_t x = 0; x < frame.width(); ++x) frame.at<PF_PixelFloat>(x, y) = ground;
    }
    for (const LightBox& box : boxes) {
        for (int32_t y = std::max(box.top, 0); y <= std::min(box.bottom, frame.height() - 1); ++y) {
            for (int32_t x = std::max(box.left, 0); x <= std::min(box.right, frame.width() - 1); ++x) {
                frame.at<PF_PixelFloat>(x, y) = box.colour;
            }
        }
    }
}
