/*
 * Blurs the thresholded colour buffer with the diffusion kernel by FFT convolution, tile by tile,
 * into the diffusion layer. The kernel is built once by a KernelCreator, transformed once, and its
 * rows are shared read-only by every slot's multiplier. Before tiling, colours may be brought down
 * by a power of two (lowerColours), and the outputter multiplies them back by colourScale. Each
 * in-flight slot owns two complex planes that its setter, multiplier and outputter all point at,
 * and Glow::convolveTiles drives the slots.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "diffusion/kernel_creator.h"
#include "diffusion/outputter.h"
#include "diffusion/parameter_table.h"
#include "diffusion/renderer.h"
#include "glow/stages/kernel_creators.h"
#include "glow/stages/kernel_multiplier.h"
#include "glow/stages/kernel_setter.h"
#include "glow/stages/kernel_size.h"
#include "glow/stages/render_settings.h"
#include "glow/stages/tile_loop.h"
#include "library/fft/buffer.h"
#include "library/fft/fft2d.h"

namespace Diffusion {

namespace {

// A tile's parts: the glow's one-colour setter and multiplier, A = red + i green and
// B = blue + i alpha, with the diffusion's own outputter.
struct TileParts {
    using SetterParameters = Glow::KernelSetterNormalParameters;
    using Setter = Glow::KernelSetterNormal;
    using MultiplierParameters = Glow::KernelMultiplierNormalParameters;
    using Multiplier = Glow::KernelMultiplierNormal;
    using OutputterParameters = Diffusion::OutputterParameters;
    using Outputter = Diffusion::Outputter;
    // Two complex planes per tile, A and B; planTiles is told this count.
    static constexpr std::size_t kPlanes = 2;
};

// The FFT's round-off in a plane follows the largest value in it, and alpha shares its plane with
// blue: where float colours weigh past the curve's cap, all colours are first brought below 1 by
// a power of two, which the outputter takes back. Returns what it takes back.
double lowerColours(Glow::Records<Glow::Color> buffer, double heaviest, double cap) {
    // A NaN or infinite heaviest, or one within the cap, leaves the buffer as it is; unweighted
    // renders note heaviest 0, so they always take this path.
    if (!(heaviest > cap && std::isfinite(heaviest))) return 1.0;
    // Example: heaviest 3000 gives ilogb 11, exponent 12 and factor 1/4096, so every colour falls
    // below 0.74.
    const int exponent = std::ilogb(heaviest) + 1;
    const double factor = std::ldexp(1.0, -exponent);
    Glow::Color* records = buffer.data();
    // Alpha is left alone: the outputter divides colour by alpha and then multiplies by
    // colourScale, so the factor cancels.
    for (size_t k = 0; k < buffer.size(); ++k) {
        records[k].red *= factor;
        records[k].green *= factor;
        records[k].blue *= factor;
    }
    return std::ldexp(1.0, exponent);
}

}  // namespace

PF_Err Renderer::diffuse(Glow::Records<Glow::Color> buffer, PF_LayerDef* diffusion,
                         const ThresholdParameters& weighting, const std::vector<RowSummary>& rows) {
    const int width = diffusion->width;
    const int height = diffusion->height;
    // Nothing to write, and an empty side has nothing to mirror onto (its wrap divides by it).
    if (width <= 0 || height <= 0) return PF_Err_NONE;
    // Products are taken in size_t so that large layers cannot overflow int.
    if (buffer.size() < size_t(width) * size_t(height)) return PF_Err_BAD_CALLBACK_PARAM;

    try {
        // A thread count of 0 or less still runs on one thread.
        const int threads = std::max<int>(threadCount, 1);
        // The blur radius is scaled by downsampleX to the render's pixel scale.
        const KernelRecord record{values[ROW_BLUR_RADIUS].value.d * downsampleX,
                                  values[ROW_BLUR_SOFTNESS].value.d - 10.0};
        std::vector<std::unique_ptr<KernelCreator>> creators;
        creators.push_back(std::make_unique<KernelCreator>(inData, suites, bpc, threads, &record));
        const int radius = Glow::kernelRadius(inData, creators);
        // The FFT size follows from the kernel radius and the layer's sides.
        const int size = Glow::getKernelSize(radius, width, height);

        Morvel::FFT::FFT2D fft(inData, suites, threads, 0);
        if (PF_Err err = fft.init(size)) return err;
        Morvel::FFT::Buffer kernel;
        if (!kernel.init(size)) return PF_Err_OUT_OF_MEMORY;
        // Kernel creation, its transform and the host's abort check run in turn; the first error
        // stops the rest and is returned.
        PF_Err err = Glow::runKernelCreator(inData, suites, *creators.front(), PF_Err_NONE, size, kernel.rows());
        if (!err) err = fft.fft(1, kernel.rows());
        if (!err && inData->inter.abort != nullptr) err = inData->inter.abort(inData->effect_ref);
        if (err) return err;

        Glow::KernelSetterNormalParameters setterParams;
        setterParams.width = width;
        setterParams.height = height;
        setterParams.size = size;
        setterParams.source = buffer;
        setterParams.wrap = Glow::kernelWrapOf(values[ROW_WRAP].value.i);
        OutputterParameters outputterParams;
        outputterParams.diffusion = diffusion;
        outputterParams.size = size;
        outputterParams.half = size / 2;
        // The outputter multiplies the transformed-back alpha by this; with s = 512 that is
        // 1/262144. Colour is divided by alpha instead, so it needs no scale.
        outputterParams.scale = 1.0 / (double(size) * double(size));
        outputterParams.radius = radius;
        outputterParams.width = width;
        outputterParams.height = height;
        outputterParams.weighted = weighting.weighted;
        outputterParams.weightFactor = weighting.weightFactor;
        outputterParams.curve = weighting.curve;
        double heaviest = 0.0;
        unsigned negative = 0;
        // Rows combine as the largest heaviest and the OR of the negative-channel masks.
        for (const RowSummary& row : rows) {
            heaviest = std::max(heaviest, row.heaviest);
            negative |= row.negative;
        }
        outputterParams.colourScale = lowerColours(buffer, heaviest, weighting.curve.cap);
        // The diffusion kernel is nowhere below 0.
        for (int c = 0; c < 3; ++c) outputterParams.floors[c] = Glow::channelFloor(negative, c);

        const Glow::TileGrid grid(width, height, size, radius);
        const Glow::TilePlan plan = Glow::planTiles(grid, threads, static_cast<int>(TileParts::kPlanes));
        std::vector<std::unique_ptr<Glow::TileSlot<TileParts>>> slots;
        // Every slot gets a copy of the shared parameters, then its own plane pointers. The
        // parameters are filled before the stages are emplaced because the stages keep pointers to
        // them, which stay valid since the slot lives behind a unique_ptr.
        for (int k = 0; k < plan.inFlight; ++k) {
            auto slot = std::make_unique<Glow::TileSlot<TileParts>>(size);
            double** const bufferA = slot->images[0];
            double** const bufferB = slot->images[1];
            slot->setterParams = setterParams;
            slot->setterParams.bufferA = bufferA;
            slot->setterParams.bufferB = bufferB;
            // All slots read the same kernel rows; the kernel outlives convolveTiles because it is
            // a local of this function.
            slot->multiplierParams = {size, kernel.rows(), bufferA, bufferB};
            slot->outputterParams = outputterParams;
            slot->outputterParams.bufferA = bufferA;
            slot->outputterParams.bufferB = bufferB;
            slot->setter.emplace(inData, suites, &slot->setterParams);
            slot->multiplier.emplace(inData, suites, &slot->multiplierParams);
            slot->outputter.emplace(inData, suites, bpc, &slot->outputterParams);
            slots.push_back(std::move(slot));
        }
        return Glow::convolveTiles(inData, suites, fft, grid, plan, slots);
    } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
    }
}

}  // namespace Diffusion
