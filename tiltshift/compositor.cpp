/*
 * Turns the per-pixel sums left by the samplers into output pixels. Each entry's colour is divided
 * by its alpha sum, unweighted when weighting is on, and clamped to the depth. It is then overlaid
 * with the vignetting colour, at an opacity of the amount times Vignetting, through the chosen
 * blend mode. Compositor::band walks a rectangle with one OutputStep built for the band and reads
 * the amount and colour buffers row-major at the output's width. Only the first band polls for
 * abort, once after each row.
 */
#include "tiltshift/compositor.h"

#include <cfloat>
#include <cmath>

#include "library/utility/ansi.h"
#include "tiltshift/weighting.h"

namespace TiltShift {

namespace {

double standardLog(double x) { return std::log(x); }

// Clamped in floating point before the cast: amounts and weighted sums may be far beyond any
// channel, and NaN must not reach an integer conversion.
double clampToRange(double value, double high) { return value > 0.0 ? (value < high ? value : high) : 0.0; }

}  // namespace

// With no in_data or no abort callback nothing is polled, and the render goes on.
PF_Err checkAbort(const PF_InData* in_data) {
    if (in_data == nullptr || in_data->inter.abort == nullptr) return PF_Err_NONE;
    return in_data->inter.abort(in_data->effect_ref);
}

template <typename Pixel>
OutputStep<Pixel>::OutputStep(const PF_InData* in_data, const OutputSettings& settings)
    : weighted_(settings.weighted),
      inverseFactor_(weightInverseFactor(in_data, Morvel::PixelTraits<Pixel>::bpc, settings.weightBase)),
      log_(Morvel::ansiCallback(in_data, &PF_ANSICallbacks::log, standardLog)),
      vignetting_(settings.vignetting),
      vignette_(static_cast<Pixel>(settings.vignettingColor)),
      blend_(selectBlendFunction<Pixel>(settings.blendMode)) {}

// Integral depths round by adding 0.5 before the clamp: 127.6 becomes 128; values at or below 0
// and NaN become 0; values past full stop at full. Floats stop at FLT_MAX.
template <typename Pixel>
typename OutputStep<Pixel>::Channel OutputStep<Pixel>::channel(double value) {
    if constexpr (Morvel::PixelTraits<Pixel>::integral) {
        return Channel(clampToRange(value + 0.5, Morvel::PixelTraits<Pixel>::full));
    } else {
        return Channel(clampToRange(value, FLT_MAX));
    }
}

template <typename Pixel>
typename OutputStep<Pixel>::Channel OutputStep<Pixel>::alpha(double value) {
    if constexpr (Morvel::PixelTraits<Pixel>::integral) {
        return channel(value);
    } else {
        // Float alpha is capped at 1, while float colours may exceed it.
        return Channel(clampToRange(value, 1.0));
    }
}

template <typename Pixel>
Pixel OutputStep<Pixel>::operator()(const double* entry, double t) const {
    const double a = entry[0];
    double colour[3] = {entry[1], entry[2], entry[3]};
    for (double& c : colour) {
        // A zero alpha sum leaves the colour sums undivided.
        if (a > 0.0) c /= a;
        // Sums of 1 or less give 0; larger ones go back to a channel value through their exponent
        // times the inverse factor.
        if (weighted_) c = c > 1.0 ? kFloatWeights.exponentOf(c, log_) * inverseFactor_ : 0.0;
    }
    constexpr auto full = Morvel::PixelTraits<Pixel>::full;
    const Pixel below{full, channel(colour[0]), channel(colour[1]), channel(colour[2])};
    Pixel top = vignette_;
    if constexpr (Morvel::PixelTraits<Pixel>::integral) {
        // On integral depths the overlay's opacity is scaled to full: t 0.2 and Vignetting 0.5 at
        // 8 bits give 25.5, rounded to 26.
        top.alpha = channel(t * double(full) * vignetting_);
    } else {
        top.alpha = alpha(t * vignetting_);
    }
    Pixel out = blend_(below, top);
    // The blend's alpha is replaced by the rounded alpha sum.
    out.alpha = alpha(a);
    return out;
}

template class OutputStep<PF_Pixel>;
template class OutputStep<PF_Pixel16>;
template class OutputStep<PF_PixelFloat>;

template <typename Pixel>
PF_Err Compositor::band(const Morvel::Rect<int>& area, bool first) {
    // Built once per band, so the log callback, inverse factor, vignette colour and blend function
    // are looked up here rather than per pixel.
    const OutputStep<Pixel> step(in_data, params->output);
    const double* amounts = params->amounts->data();
    const double* colours = params->colours->data();
    const size_t width = size_t(output->width);
    for (int y = area.top; y < area.bottom; ++y) {
        Pixel* row = Morvel::pixelRow<Pixel>(output, y);
        for (int x = area.left; x < area.right; ++x) {
            const size_t k = size_t(y) * width + size_t(x);
            row[x] = step(colours + 4 * k, amounts[k]);
        }
        if (first) {
            // An abort returns at once, leaving the band's later rows unwritten.
            if (PF_Err err = checkAbort(in_data)) return err;
        }
    }
    return PF_Err_NONE;
}

template PF_Err Compositor::band<PF_Pixel>(const Morvel::Rect<int>&, bool);
template PF_Err Compositor::band<PF_Pixel16>(const Morvel::Rect<int>&, bool);
template PF_Err Compositor::band<PF_PixelFloat>(const Morvel::Rect<int>&, bool);

}  // namespace TiltShift
