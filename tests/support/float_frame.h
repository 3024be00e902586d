#pragma once

#include <cstdint>
#include <vector>

#include "host/sim/worlds.h"

// Scene-linear test frames: an opaque ground with boxes of light on it.

struct LightBox {
    int32_t left, top, right, bottom;  // inclusive
    PF_PixelFloat colour;
};

constexpr PF_PixelFloat kDarkGround{1, 0.02f, 0.03f, 0.05f};
inline PF_PixelFloat grey(float v) { return {1, v, v, v}; }
inline PF_PixelFloat warm(float v) { return {1, v, 0.8f * v, 0.5f * v}; }

// A square of 2 radius + 1 pixels a side around (x, y).
inline LightBox lightAt(int32_t x, int32_t y, int32_t radius, PF_PixelFloat colour) {
    return {x - radius, y - radius, x + radius, y + radius, colour};
}

// Grey lights along row y, `spacing` apart, the first centred at spacing / 2.
inline std::vector<LightBox> lightLadder(const std::vector<float>& values, int32_t spacing, int32_t y, int32_t radius) {
    std::vector<LightBox> boxes;
    for (size_t k = 0; k < values.size(); ++k) {
        boxes.push_back(lightAt(int32_t(k) * spacing + spacing / 2, y, radius, grey(values[k])));
    }
    return boxes;
}

// The frame as `ground` with the boxes over it, the later ones on top.
inline void paintFloat(Sim::Image& frame, PF_PixelFloat ground, const std::vector<LightBox>& boxes) {
    for (int32_t y = 0; y < frame.height(); ++y) {
        for (int32_t x = 0; x < frame.width(); ++x) {
            PF_PixelFloat& p = frame.at<PF_PixelFloat>(x, y);
            p = ground;
            for (const LightBox& b : boxes) {
                if (x >= b.left && x <= b.right && y >= b.top && y <= b.bottom) p = b.colour;
            }
        }
    }
}
