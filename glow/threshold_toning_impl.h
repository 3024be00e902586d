/*
 * Runs the threshold stages over one band of pixels. toneBand turns the Tones menu item into a
 * compile-time Tone policy, so each item gets its own toneRows loop. toneRows computes each
 * pixel's channel value and weight through ThresholdToning, asks the Stage whether to take the
 * pixel, and passes it either an untoned alpha or a toned colour. MapSampler fetches the toner
 * map's colour through the host's sampling suite and keeps the band's first error, which becomes
 * the band's result. ThresholdRecordStage sends each depth's filter call to recordBand, which
 * checks the record vector and writes into it through a RecordWriter.
 */
#pragma once

// The band loop of the threshold stages, included by threshold_toning.h.

#include "library/sampling/sub_pixel.h"
#include "library/utility/pixel.h"

namespace Glow {

namespace detail {

// k scales a channel value to 0..1 (the toner rate's argument and the toner map's components);
// full is the depth's full scale.
template <typename Pixel>
struct ToningDepth;

// 8-bit channels run from 0 to full. The sampler is the 8-bit sampling suite's subpixel_sample,
// looked up through the handler on every call.
template <>
struct ToningDepth<PF_Pixel> {
    static constexpr double k = 0.00392156862745098;
    static constexpr double full = 255.0;
    static auto sampler(AEGP_SuiteHandler& suites) { return suites.Sampling8Suite1()->subpixel_sample; }
};

// 16-bit white is 32768, so k takes a full channel to exactly 1.
template <>
struct ToningDepth<PF_Pixel16> {
    static constexpr double k = 1.0 / 32768.0;
    static constexpr double full = 32768.0;
    static auto sampler(AEGP_SuiteHandler& suites) { return suites.Sampling16Suite1()->subpixel_sample16; }
};

// Float channels are already in 0..1 units, so no scaling is applied and over-range values stay
// over range.
template <>
struct ToningDepth<PF_PixelFloat> {
    static constexpr double k = 1.0;
    static constexpr double full = 1.0;
    static auto sampler(AEGP_SuiteHandler& suites) { return suites.SamplingFloatSuite1()->subpixel_sample_float; }
};

// a·r + b·(1 − r), every component.
inline Morvel::Color<double> mix(const Morvel::Color<double>& a, const Morvel::Color<double>& b, double r) {
    // r = 1 gives a and r = 0 gives b. For example, r = 0.25 gives 0.25·a + 0.75·b, and alpha is
    // mixed along with the colour.
    const double s = 1.0 - r;
    return Morvel::Color<double>(a.alpha * r + b.alpha * s, a.red * r + b.red * s, a.green * r + b.green * s,
                                 a.blue * r + b.blue * s);
}

// Holds references, so whatever toneRows binds here must outlive the band loop.
struct ToneColours {
    const Morvel::Color<double>& highlight;
    const Morvel::Color<double>& midtone;
    const Morvel::Color<double>& shadow;
};

// The "Tones" items as types, so that the band loop is built once per item and decides nothing
// per pixel. rate: needs the toner rate; map: needs the toner map's colour.
struct Untoned {
    // Untoned has no `of`: the loop calls the stage's untoned() and never builds a colour.
    static constexpr bool toned = false, rate = false, map = false;
};

struct Monotone {
    static constexpr bool toned = true, rate = false, map = false;
    static Morvel::Color<double> of(const ToneColours& c, double, const Morvel::Color<double>&) { return c.highlight; }
};

struct Duotone {
    static constexpr bool toned = true, rate = true, map = false;
    static Morvel::Color<double> of(const ToneColours& c, double r, const Morvel::Color<double>&) {
        // A rate of 1 gives the highlight colour and a rate of 0 gives the shadow colour.
        return mix(c.highlight, c.shadow, r);
    }
};

struct Tritone {
    static constexpr bool toned = true, rate = true, map = false;
    static Morvel::Color<double> of(const ToneColours& c, double r, const Morvel::Color<double>&) {
        // The rate is split at 0.5. For example, r = 0.75 mixes highlight and midtone at 0.5, and
        // r = 0.25 mixes midtone and shadow at 0.5. Both halves give the midtone at r = 0.5.
        if (r >= 0.5) return mix(c.highlight, c.midtone, (r - 0.5) * 2.0);
        return mix(c.midtone, c.shadow, 2.0 * r);
    }
};

struct TonerMap {
    static constexpr bool toned = true, rate = false, map = true;
    static Morvel::Color<double> of(const ToneColours&, double, const Morvel::Color<double>& m) { return m; }
};

struct TonerMapHighlight {
    static constexpr bool toned = true, rate = true, map = true;
    static Morvel::Color<double> of(const ToneColours& c, double r, const Morvel::Color<double>& m) {
        // The map colour is used at a high rate and the shadow colour at a low rate.
        return mix(m, c.shadow, r);
    }
};

struct TonerMapShadow {
    static constexpr bool toned = true, rate = true, map = true;
    static Morvel::Color<double> of(const ToneColours& c, double r, const Morvel::Color<double>& m) {
        // The highlight colour is used at a high rate and the map colour at a low rate.
        return mix(c.highlight, m, r);
    }
};

// The toner map's colour at one point: scaled to 0..1 and premultiplied by its own alpha. After
// the band's first failure nothing more is sampled and the colour is 0.
template <typename Pixel>
class MapSampler {
public:
    using Sample = PF_Err (*)(PF_ProgPtr, PF_Fixed, PF_Fixed, const PF_SampPB*, Pixel*);

    // Sampling is on only when both a map and a sampling function exist. Otherwise at() returns
    // transparent black without calling the host.
    MapSampler(PF_InData* in_data, Sample sample, PF_LayerDef* map) : effect_(in_data->effect_ref), sample_(sample) {
        params_.src = map;
        sampling_ = map != nullptr && sample != nullptr;
    }

    Morvel::Color<double> at(PF_Fixed x, PF_Fixed y) {
        if (!sampling_) return {};
        Pixel s{};
        // A failing sample stores its error and turns sampling off, so the band keeps only the
        // first error and every later pixel gets a zero map colour.
        if (PF_Err err = sample_(effect_, x, y, &params_, &s)) {
            error_ = err;
            sampling_ = false;
            return {};
        }
        constexpr double k = ToningDepth<Pixel>::k;
        const Pixel& m = Morvel::finiteOrTransparent(s);
        const double a = m.alpha * k;
        // Each colour component is scaled and then multiplied by the scaled alpha. For a float
        // map, alpha 0.5 and red 0.8 give red 0.4.
        return Morvel::Color<double>(a, m.red * k * a, m.green * k * a, m.blue * k * a);
    }

    PF_Err error() const { return error_; }

private:
    PF_ProgPtr effect_;
    Sample sample_;
    PF_SampPB params_{};  // the map as source, zero in every other field
    bool sampling_;
    PF_Err error_ = PF_Err_NONE;
};

}  // namespace detail

template <typename Pixel, typename Stage>
PF_Err ThresholdToning::toneBand(PF_InData* in_data, AEGP_SuiteHandler& suites, const PF_LayerDef* input,
                                 const Morvel::Rect<int>& area, const ThresholdCommonParameters& common,
                                 Stage& stage) const {
    // Each case builds its own toneRows; any other value of tones falls to Untoned.
    switch (tones) {
        case TONES_MONOTONE: return toneRows<Pixel, detail::Monotone>(in_data, suites, input, area, common, stage);
        case TONES_DUOTONE: return toneRows<Pixel, detail::Duotone>(in_data, suites, input, area, common, stage);
        case TONES_TRITONE: return toneRows<Pixel, detail::Tritone>(in_data, suites, input, area, common, stage);
        case TONES_TONER_MAP: return toneRows<Pixel, detail::TonerMap>(in_data, suites, input, area, common, stage);
        case TONES_TONER_MAP_HIGHLIGHT:
            return toneRows<Pixel, detail::TonerMapHighlight>(in_data, suites, input, area, common, stage);
        case TONES_TONER_MAP_SHADOW:
            return toneRows<Pixel, detail::TonerMapShadow>(in_data, suites, input, area, common, stage);
        default: return toneRows<Pixel, detail::Untoned>(in_data, suites, input, area, common, stage);
    }
}

template <typename Pixel, typename Tone, typename Stage>
PF_Err ThresholdToning::toneRows(PF_InData* in_data, AEGP_SuiteHandler& suites, const PF_LayerDef* input,
                                 const Morvel::Rect<int>& area, const ThresholdCommonParameters& common,
                                 Stage& stage) const {
    using Depth = detail::ToningDepth<Pixel>;
    // Asked for in every band, map or not: a missing suite is thrown here.
    detail::MapSampler<Pixel> map(in_data, Depth::sampler(suites), common.tonerMap);
    // The Toning object is built per band from the common settings and the depth's full scale, so
    // it works in raw channel units.
    const Toning toning(common.boostLowLuminance, common.toner, common.blendWithOriginal, Depth::full);
    const detail::ToneColours colours{highlight, midtone, shadow};
    // The toner channel replaces the channel value only when both flags are set, and only for
    // tones that use a rate.
    const bool differentChannel = useTonerRate && useDifferentChannel;

    for (int y = area.top; y < area.bottom; ++y) {
        const Pixel* row = Morvel::pixelRow<Pixel>(input, y);
        PF_Fixed mapY = 0;
        // The map row is computed once per row, and only for tones that read the map;
        // tonerMapScale takes layer coordinates to map coordinates.
        if constexpr (Tone::map) mapY = Morvel::Sampler::SubPixel::toFixed(y * tonerMapScale.y);
        for (int x = area.left; x < area.right; ++x) {
            const Pixel& p = Morvel::finiteOrTransparent(row[x]);
            auto v = channelOf(p);
            const double w = weightOf(v);
            // The stage decides whether the pixel is taken; RecordWriter clears the record of any
            // pixel whose weight is not positive.
            if (!stage.take(x, y, p, w)) continue;
            // a stays in the depth's units. For example, at 8 bits, weight 0.5 and alpha 255 give
            // 127.5.
            const double a = w * p.alpha;
            if constexpr (!Tone::toned) {
                stage.untoned(x, y, p, a);
            } else {
                Morvel::Color<double> mapColour;
                if constexpr (Tone::map)
                    mapColour = map.at(Morvel::Sampler::SubPixel::toFixed(x * tonerMapScale.x), mapY);
                double r = 0.0;
                if constexpr (Tone::rate) {
                    if (differentChannel) v = tonerChannelOf(p);
                    // The rate function takes the channel value scaled to 0..1.
                    r = tonerRateFunc(v * Depth::k);
                }
                const Rgb colour{double(p.red), double(p.green), double(p.blue)};
                // The toning combines the pixel's raw colour, the tone colour and the weighted
                // alpha; the stage receives the result together with that alpha.
                stage.toned(x, y, p, toning(colour, Tone::of(colours, r, mapColour), a), a);
            }
        }
    }
    // A failed map sample does not stop the band: the remaining pixels are toned with a zero map
    // colour, and the error is returned at the end.
    return map.error();
}

}  // namespace Glow

namespace Glow {

namespace detail {

// A plain colour record has one alpha; a per-channel record gets the same alpha in all three
// channels.
inline void setAlpha(Color& e, double a) { e.alpha = a; }
inline void setAlpha(ChannelColor& e, double a) { e.redAlpha = e.greenAlpha = e.blueAlpha = a; }

// The records of the convolution. Every pixel's record is written, a pixel without weight as
// no glow: the records come unwritten.
template <typename Record>
struct RecordWriter {
    Record* records;
    std::size_t width;
    unsigned* negativeRows;  // negativeChannels of the toned records, per row; or null

    // Records are stored row-major with the source's width, so x and y are layer coordinates, not
    // positions within the band.
    Record& at(int x, int y) const { return records[std::size_t(y) * width + std::size_t(x)]; }

    template <typename Pixel>
    bool take(int x, int y, const Pixel&, double w) const {
        // A NaN weight also fails this test, so its record is cleared.
        if (w > 0.0) return true;
        at(x, y) = Record{};
        return false;
    }
    template <typename Pixel>
    void untoned(int x, int y, const Pixel&, double a) const {
        Record& e = at(x, y);
        // The record is cleared before the alpha is set, so no colour is left over from earlier
        // use.
        e = Record{};
        setAlpha(e, a);
    }
    template <typename Pixel>
    void toned(int x, int y, const Pixel&, const Rgb& c, double a) const {
        Record& e = at(x, y);
        setAlpha(e, a);
        e.red = c.red;
        e.green = c.green;
        e.blue = c.blue;
        // Rare: kept off the path of every pixel.
        if ((c.red < 0.0 || c.green < 0.0 || c.blue < 0.0) && negativeRows != nullptr) {
            // Bits are only ever added to the row's entry; each row belongs to one band, so that
            // band alone writes it.
            negativeRows[y] |= negativeChannels(c.red, c.green, c.blue);
        }
    }
};

}  // namespace detail

// Both bases see the same input and in_data; ThresholdToning takes its settings from the common
// parameters at construction.
template <typename Record>
ThresholdRecordStage<Record>::ThresholdRecordStage(PF_InData* in_data, AEGP_SuiteHandler& suites, Morvel::Bpc bpc,
                                                   PF_LayerDef* input, PF_LayerDef* output,
                                                   ThresholdParameters<Record>* params)
    : Morvel::Filter::Filter<ThresholdParameters<Record>>(in_data, suites, bpc, input, output, params),
      ThresholdToning(in_data, bpc, input, params->common) {}

template <typename Record>
template <typename Pixel>
PF_Err ThresholdRecordStage<Record>::recordBand(const Morvel::Rect<int>& rect) {
    const PF_LayerDef* source = this->input;
    const Records<Record> records = this->params->output;
    // One record per pixel of the input, or the band would write past the vector.
    if (source == nullptr || !records || records.size() < std::size_t(source->width) * std::size_t(source->height)) {
        // On this error the band touches no record.
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // A writer is made for each band from the current parameters.
    const detail::RecordWriter<Record> writer{records.data(), std::size_t(source->width), this->params->negativeRows};
    return toneBand<Pixel>(this->in_data, *this->suites, source, rect, this->params->common, writer);
}

template <typename Record>
PF_Err ThresholdRecordStage<Record>::filter8(const Morvel::Rect<int>& rect, bool) {
    // The first-band flag is not used by any depth.
    return recordBand<PF_Pixel>(rect);
}

template <typename Record>
PF_Err ThresholdRecordStage<Record>::filter16(const Morvel::Rect<int>& rect, bool) {
    return recordBand<PF_Pixel16>(rect);
}

template <typename Record>
PF_Err ThresholdRecordStage<Record>::filter32(const Morvel::Rect<int>& rect, bool) {
    return recordBand<PF_PixelFloat>(rect);
}

}  // namespace Glow
