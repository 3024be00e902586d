/*
 * Implements GlowConvolution::execute. It checks its inputs, then builds the mode's kernel
 * creators and derives the kernel radius and the transform size from them. It allocates the mode's
 * kKernels zeroed kernel buffers, runs every creator and then the Divisor into them, sets each
 * channel's floor from the kernels' signs, and forward-transforms each kernel. After an abort
 * check it plans the tiles and gives each tile slot its own parameter records and stages before
 * convolveTiles runs them.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <tuple>
#include <vector>

#include "glow/glow_convolution.h"
#include "glow/stages/kernel_creators.h"
#include "glow/stages/kernel_size.h"
#include "glow/stages/tile_loop.h"
#include "library/fft/buffer.h"
#include "library/fft/fft2d.h"
#include "library/filter/iterate.h"

namespace Glow {

namespace Convolution {

// Row pointers of the N buffers, in the order they are passed to runKernelCreator and
// Mode::attach.
template <std::size_t N>
using Rows = std::array<double**, N>;

// N complex buffers of one size, zero-filled.
template <std::size_t N>
struct Buffers {
    std::array<Morvel::FFT::Buffer, N> buffers;

    // Stops at the first buffer that fails. Buffers already set up stay allocated until the struct
    // is destroyed.
    bool init(int size) {
        for (Morvel::FFT::Buffer& buffer : buffers) {
            if (!buffer.init(size)) return false;
        }
        return true;
    }
    Rows<N> rows() {
        Rows<N> rows{};
        for (std::size_t i = 0; i < N; ++i) rows[i] = buffers[i].rows();
        return rows;
    }
};

// Whether there is work: an error for missing inputs or a source shorter than the glow world,
// else PF_Err_NONE with `empty` set when the world has no pixels to write.
inline PF_Err checkInputs(const PF_LayerDef* glowWorld, const GlowParameters* params, const void* source,
                          std::size_t sourceCount, bool& empty) {
    empty = false;
    // Any missing input is an error, and empty stays false.
    if (glowWorld == nullptr || params == nullptr || source == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    empty = glowWorld->width <= 0 || glowWorld->height <= 0;
    if (empty) return PF_Err_NONE;
    const std::size_t pixels = static_cast<std::size_t>(glowWorld->width) * static_cast<std::size_t>(glowWorld->height);
    // For example, a 100 x 50 world needs 5000 records, so 4999 records is an error.
    return sourceCount < pixels ? PF_Err_BAD_CALLBACK_PARAM : PF_Err_NONE;
}

// Whether no sample of a kernel lies below 0: its real parts, before the transform.
inline bool nonNegative(double* const* kernel, int size) {
    // Rows hold interleaved complex samples, so index 2 * y is the real part of sample y.
    for (int x = 0; x < size; ++x) {
        for (int y = 0; y < size; ++y) {
            if (kernel[x][2 * y] < 0.0) return false;
        }
    }
    return true;
}

}  // namespace Convolution

template <typename Source>
PF_Err GlowConvolution<Source>::execute() {
    using Mode = ConvolutionMode<Source>;
    bool empty = false;
    if (PF_Err err = Convolution::checkInputs(glowWorld, params, source ? &source : nullptr, source.size(), empty)) {
        return err;
    }
    // An empty world has nothing to wrap onto (Mirror would divide by its size) and nothing to write.
    if (empty) return PF_Err_NONE;
    const int width = glowWorld->width;
    const int height = glowWorld->height;
    try {
        // Keeps at least one thread even when the caller passes 0 or less.
        const int threads = std::max(threadCount, 1);
        auto creators = Mode::creators(in_data, suites, bpc, threads, params);
        const int radius = kernelRadius(in_data, creators);
        const int size = getKernelSize(radius, width, height);

        Morvel::FFT::FFT2D fft(in_data, suites, threads, 0);
        if (PF_Err err = fft.init(size)) return err;
        Convolution::Buffers<Mode::kKernels> kernels;
        if (!kernels.init(size)) return PF_Err_OUT_OF_MEMORY;
        const Convolution::Rows<Mode::kKernels> kernelRows = kernels.rows();

        // Every creator adds into the same kernels, so each sees what those before it added.
        auto run = [&](auto& creator, PF_Err pending) {
            return std::apply(
                [&](auto... rows) { return runKernelCreator(in_data, suites, creator, pending, size, rows...); },
                kernelRows);
        };
        PF_Err err = PF_Err_NONE;
        // The error so far goes into each creator's run, and that run's result replaces it.
        for (auto& creator : creators) err = run(*creator, err);
        typename Mode::OutputterParameters outputterParams;
        {
            // The Divisor runs after every creator, so it sees the finished kernels. takeTotals
            // copies its totals into the outputter record before the scope ends the Divisor.
            typename Mode::Divisor divisor(in_data, suites, bpc, threads, params);
            err = run(divisor, err);
            Mode::takeTotals(divisor, outputterParams);
        }
        // A kernel layer may hold light below 0; the diffusion and the beams do not. One kernel
        // spreads every channel, or one each.
        if (!err) {
            std::array<bool, Mode::kKernels> nonNegative{};
            for (std::size_t k = 0; k < Mode::kKernels; ++k) {
                // With the kernel parameter off, a kernel counts as non-negative without being
                // scanned.
                nonNegative[k] = !params->kernel || Convolution::nonNegative(kernelRows[k], size);
            }
            for (int c = 0; c < 3; ++c) {
                // Channel c takes kernel c % kKernels: with one kernel all three channels use
                // kernel 0, and with three kernels each channel uses its own.
                outputterParams.floors[c] = channelFloor(negative, c, nonNegative[std::size_t(c) % Mode::kKernels]);
            }
        }
        for (double** rows : kernelRows) {
            // Each kernel is transformed in place. After the first failure, the remaining kernels
            // are skipped.
            if (!err) err = fft.fft(1, rows);
        }
        if (!err && in_data->inter.abort != nullptr) err = in_data->inter.abort(in_data->effect_ref);
        if (err) return err;

        typename Mode::SetterParameters setterParams;
        setterParams.width = width;
        setterParams.height = height;
        setterParams.size = size;
        setterParams.source = source;
        setterParams.wrap = params->wrap;
        typename Mode::MultiplierParameters multiplierParams;
        multiplierParams.size = size;
        outputterParams.size = size;
        outputterParams.radius = radius;
        outputterParams.exposure = params->exposure;
        outputterParams.unmult = params->glowUnmult;
        outputterParams.black = params->glowBlack;
        outputterParams.white = params->glowWhite;
        outputterParams.gamma = params->glowGamma;
        outputterParams.alphaBlack = params->glowAlphaBlack;
        outputterParams.alphaWhite = params->glowAlphaWhite;

        const TileGrid grid(width, height, size, radius);
        // The plan sets how many tiles are in flight at once, from the thread count and the mode's
        // number of planes.
        const TilePlan plan = planTiles(grid, threads, static_cast<int>(Mode::kPlanes));
        std::vector<std::unique_ptr<TileSlot<Mode>>> slots;
        for (int k = 0; k < plan.inFlight; ++k) {
            // Each slot owns its own image buffers and parameter copies, so tiles in flight share
            // only the transformed kernels. The unique_ptr keeps each slot's address fixed while
            // the vector grows, so the stages' pointers into the slot stay valid.
            auto slot = std::make_unique<TileSlot<Mode>>(size);
            slot->setterParams = setterParams;
            slot->multiplierParams = multiplierParams;
            slot->outputterParams = outputterParams;
            // Wiring comes before the stages are built, because the outputters read the size and
            // the kernel totals from their record in their constructors.
            Mode::attach(kernelRows, slot->images, slot->setterParams, slot->multiplierParams, slot->outputterParams);
            slot->setter.emplace(in_data, suites, &slot->setterParams);
            slot->multiplier.emplace(in_data, suites, &slot->multiplierParams);
            slot->outputter.emplace(in_data, suites, bpc, glowWorld, &slot->outputterParams);
            slots.push_back(std::move(slot));
        }
        return convolveTiles(in_data, suites, fft, grid, plan, slots);
    } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
    }
}

}  // namespace Glow
