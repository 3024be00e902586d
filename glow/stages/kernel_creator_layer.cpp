/*
 * Builds glow kernels from a layer. LayerSampling places a size × size grid of sample points
 * centred on the layer, area-samples the layer at each point and hands each finite pixel to the
 * creator. The creator stores luminance × alpha (one kernel) or each colour × alpha (three
 * kernels) in KernelTables and sums them per band. beforeBake turns the grand total into one gain,
 * and bake adds the scaled tables into the real parts of the kernel buffers. initialize must come
 * before calculate, because place sizes the sample points and takes the sampling function, and
 * init sizes the tables that calculateMain writes.
 */
#include "glow/stages/kernel_creator_layer.h"

#include <algorithm>
#include <cstddef>

#include "library/sampling/sub_pixel.h"
#include "library/utility/pixel.h"

namespace Glow {

namespace {

// Channel values as fractions of full scale; float layers are read unclamped.
template <typename Pixel>
constexpr double kInverseFull = 1.0 / double(Morvel::PixelTraits<Pixel>::full);

// Rec. 601 luma weights on fractions of full scale, times alpha as a fraction: a pixel at full
// scale in every channel gives 1.0, and the same pixel at half alpha gives 0.5. Float channels
// above full scale give more than 1.
template <typename Pixel>
double luminanceTimesAlpha(const Pixel& p) {
    constexpr double k = kInverseFull<Pixel>;
    return (0.299 * k * p.red + 0.587 * k * p.green + 0.114 * k * p.blue) * (k * p.alpha);
}

// One colour channel premultiplied by alpha, both taken as fractions of full scale.
template <typename Pixel>
double colourTimesAlpha(double colour, const Pixel& p) {
    constexpr double k = kInverseFull<Pixel>;
    return colour * k * (p.alpha * k);
}

// A kernel sample averages the layer over about one kernel pixel's footprint, at most ten layer
// pixels from the sample point.
PF_Fixed sampleRadius(double scale) {
    // The footprint radius is half the spacing of the sample points, in layer pixels. A spacing of
    // 6 gives 3, and a spacing of 30 would give 15, so it is held at 10 (10 << 16 in PF_Fixed).
    const double s = scale * 0.5;
    return s >= 10.0 ? PF_Fixed{10 << 16} : Morvel::Sampler::SubPixel::toFixed(s);
}

PF_LayerDef* layerOf(const GlowParameters& params) {
    return params.kernelLayer != nullptr ? params.kernelLayer->world : nullptr;
}

// The creator's calculateMain at the render's depth.
template <typename Creator>
PF_Err calculateAtDepth(Creator& creator, Morvel::Bpc bpc, int band, int firstRow, int endRow) {
    return Morvel::withPixelType(bpc, [&](auto tag) {
        return creator.template calculateMain<typename decltype(tag)::type>(band, firstRow, endRow);
    });
}

// Adds, so whatever the kernel already holds is kept. Only even indices are written, the real part
// of each interleaved complex pair, scaled by gain; table row x goes into kernel row x.
void addTable(double* const* kernel, const KernelTable& table, int size, int firstRow, int endRow, double gain) {
    for (int x = firstRow; x < endRow; ++x) {
        double* row = kernel[x];
        const double* samples = table.rows[static_cast<std::size_t>(x)];
        for (int y = 0; y < size; ++y) row[2 * y] += samples[y] * gain;
    }
}

double layerGain(const GlowParameters& params, double total) {
    // A total that is zero, negative or NaN gives gain 0, so bake adds nothing. Normalizing makes
    // the added table sum to kernelIntensity: a total of 200 with intensity 2 gives a gain of
    // 0.01.
    if (!(total > 0.0)) return 0.0;
    return (params.kernelNormalizing ? 1.0 / total : 1.0) * params.kernelIntensity;
}

}  // namespace

void KernelTable::init(int size) {
    // A negative size counts as 0. rows point into values, so they are rebuilt after every assign,
    // which may move the storage.
    const std::size_t side = static_cast<std::size_t>(std::max(size, 0));
    values.assign(side * side, 0.0);
    rows.resize(side);
    for (std::size_t x = 0; x < side; ++x) rows[x] = values.data() + side * x;
}

PF_Err AreaSampling::take(AEGP_SuiteHandler& suites, Morvel::Bpc bpc) {
    try {
        switch (bpc) {
            // Only the member for the render's depth is set. A PF_Err thrown while the suite is
            // fetched becomes the result.
            case Morvel::Bpc8: sample8 = suites.Sampling8Suite1()->area_sample; break;
            case Morvel::Bpc16: sample16 = suites.Sampling16Suite1()->area_sample16; break;
            case Morvel::Bpc32: sampleFloat = suites.SamplingFloatSuite1()->area_sample_float; break;
        }
    } catch (PF_Err err) {
        return err;
    }
    return PF_Err_NONE;
}

// The floor of 1e-6 keeps scale finite when the blur radius or the scaling is 0.
LayerSampling::LayerSampling(const GlowParameters& params)
    : L(std::max(params.blurRadius * params.kernelScaling, 1e-6)), layer(layerOf(params)) {}

PF_Err LayerSampling::place(AEGP_SuiteHandler& suites, Morvel::Bpc bpc, int kernelSize) {
    size = kernelSize;
    half = size * 0.5;
    const double lw = layer != nullptr ? layer->width : 0;
    const double lh = layer != nullptr ? layer->height : 0;
    centreX = lw * 0.5;
    centreY = lh * 0.5;
    // Gives layer pixels per kernel sample. A 1000 × 500 layer with L = 50 gives 10, so u[i] = (i
    // − half) × 10, and the samples are centred on the layer's middle. Without a layer, no
    // sampling function is taken.
    scale = std::max(lw, lh) * 0.5 / L;
    u.resize(static_cast<std::size_t>(std::max(size, 0)));
    for (int i = 0; i < size; ++i) u[static_cast<std::size_t>(i)] = (i - half) * scale;
    return layer != nullptr ? areaSample.take(suites, bpc) : PF_Err_NONE;
}

template <typename Pixel, typename Take>
PF_Err LayerSampling::sample(PF_ProgPtr effect, int firstRow, int endRow, Take take) const {
    if (layer == nullptr) return PF_Err_NONE;
    PF_SampPB sampling{};
    sampling.src = layer;
    sampling.x_radius = sampling.y_radius = sampleRadius(scale);
    // Row index x picks the horizontal offset and y the vertical, both from the same u table, so
    // the grid is square in layer pixels. The first sampling error ends the band.
    for (int x = firstRow; x < endRow; ++x) {
        const PF_Fixed fx = Morvel::Sampler::SubPixel::toFixed(u[static_cast<std::size_t>(x)] + centreX);
        for (int y = 0; y < size; ++y) {
            const PF_Fixed fy = Morvel::Sampler::SubPixel::toFixed(u[static_cast<std::size_t>(y)] + centreY);
            Pixel pixel{};
            if (PF_Err err = areaSample(effect, fx, fy, &sampling, &pixel)) return err;
            // A float layer may hold NaN or infinities: such a sample adds nothing to any kernel.
            take(static_cast<std::size_t>(x), y, Morvel::finiteOrTransparent(pixel));
        }
    }
    return PF_Err_NONE;
}

// ---- single kernel

KernelCreatorNormalKernel::KernelCreatorNormalKernel(PF_InData* in_data, AEGP_SuiteHandler& suites, Morvel::Bpc bpc,
                                                     int threadCount, GlowParameters* params)
    : KernelCreatorNormal(in_data, suites, bpc, threadCount, params), layer(*params), partial(this->threadCount, 0.0) {}

BlurRadius KernelCreatorNormalKernel::getBlurRadius() { return {layer.length(), true}; }

PF_Err KernelCreatorNormalKernel::initialize() {
    table.init(size);
    return layer.place(suites, bpc, size);
}

PF_Err KernelCreatorNormalKernel::calculate(int band, int firstRow, int endRow) {
    return calculateAtDepth(*this, bpc, band, firstRow, endRow);
}

template <typename Pixel>
PF_Err KernelCreatorNormalKernel::calculateMain(int band, int firstRow, int endRow) {
    // Each band sums into its own slot of partial, so bands on different threads share no
    // accumulator. beforeBake adds the slots up.
    double sum = 0.0;
    const PF_Err err =
        layer.sample<Pixel>(in_data->effect_ref, firstRow, endRow, [&](std::size_t x, int y, const Pixel& pixel) {
            const double value = luminanceTimesAlpha(pixel);
            table.rows[x][y] = value;
            sum += value;
        });
    partial[static_cast<std::size_t>(band)] += sum;
    return err;
}

// The gain needs the totals of every band, so it is worked out here and not in calculateMain.
void KernelCreatorNormalKernel::beforeBake() { gain = layerGain(*params, sumOfPartials(partial)); }

PF_Err KernelCreatorNormalKernel::bake(int firstRow, int endRow) {
    addTable(rows, table, size, firstRow, endRow, gain);
    return PF_Err_NONE;
}

// ---- three kernels

KernelCreatorChannelKernel::KernelCreatorChannelKernel(PF_InData* in_data, AEGP_SuiteHandler& suites, Morvel::Bpc bpc,
                                                       int threadCount, GlowParameters* params)
    : KernelCreatorChannel(in_data, suites, bpc, threadCount, params),
      layer(*params),
      partialRed(this->threadCount, 0.0),
      partialGreen(this->threadCount, 0.0),
      partialBlue(this->threadCount, 0.0) {}

BlurRadius KernelCreatorChannelKernel::getBlurRadius() { return {layer.length(), true}; }

PF_Err KernelCreatorChannelKernel::initialize() {
    redTable.init(size);
    greenTable.init(size);
    blueTable.init(size);
    return layer.place(suites, bpc, size);
}

PF_Err KernelCreatorChannelKernel::calculate(int band, int firstRow, int endRow) {
    return calculateAtDepth(*this, bpc, band, firstRow, endRow);
}

template <typename Pixel>
PF_Err KernelCreatorChannelKernel::calculateMain(int band, int firstRow, int endRow) {
    double sumRed = 0.0;
    double sumGreen = 0.0;
    double sumBlue = 0.0;
    const PF_Err err =
        layer.sample<Pixel>(in_data->effect_ref, firstRow, endRow, [&](std::size_t x, int y, const Pixel& pixel) {
            const double red = colourTimesAlpha(pixel.red, pixel);
            const double green = colourTimesAlpha(pixel.green, pixel);
            const double blue = colourTimesAlpha(pixel.blue, pixel);
            redTable.rows[x][y] = red;
            greenTable.rows[x][y] = green;
            blueTable.rows[x][y] = blue;
            sumRed += red;
            sumGreen += green;
            sumBlue += blue;
        });
    // Uses the same per-band slot scheme as the single kernel, with one vector per colour.
    const std::size_t slot = static_cast<std::size_t>(band);
    partialRed[slot] += sumRed;
    partialGreen[slot] += sumGreen;
    partialBlue[slot] += sumBlue;
    return err;
}

void KernelCreatorChannelKernel::beforeBake() {
    // One gain taken from the largest channel total keeps the three kernels in proportion. With
    // totals 100, 50 and 25 and normalizing on, the gain is intensity / 100, so the green kernel
    // sums to half of the red. If no total is above 0, the gain is 0.
    const double m =
        std::max({0.0, sumOfPartials(partialRed), sumOfPartials(partialGreen), sumOfPartials(partialBlue)});
    gain = layerGain(*params, m);
}

PF_Err KernelCreatorChannelKernel::bake(int firstRow, int endRow) {
    addTable(red, redTable, size, firstRow, endRow, gain);
    addTable(green, greenTable, size, firstRow, endRow, gain);
    addTable(blue, blueTable, size, firstRow, endRow, gain);
    return PF_Err_NONE;
}

}  // namespace Glow
