#include "tiltshift/renderer.h"

#include "library/utility/pixel.h"
#include "library/world/adapt_input.h"
#include "tiltshift/blur_pass.h"
#include "tiltshift/parameter_table.h"
#include "tiltshift/settings.h"

namespace TiltShift {

namespace {

bool holdsNonFinite(const PF_LayerDef& world) {
    for (int y = 0; y < world.height; ++y) {
        const PF_PixelFloat* row = Morvel::pixelRow<PF_PixelFloat>(&world, y);
        for (int x = 0; x < world.width; ++x) {
            if (!Morvel::isFinite(row[x])) return true;
        }
    }
    return false;
}

// Chromatic aberration samples between pixels through the host, whose interpolation would carry
// a NaN or an infinity into the samples around it. It samples a copy with such pixels made
// transparent black instead, made only for a frame that holds one.
PF_Err withFinitePixels(PF_InData* in_data, PF_OutData* out_data, AEGP_SuiteHandler& suites,
                        std::shared_ptr<Morvel::World>& world) {
    if (!holdsNonFinite(*world->world)) return PF_Err_NONE;
    std::shared_ptr<Morvel::World> copy;
    if (PF_Err err = Morvel::cloneWorld(in_data, out_data, suites, Morvel::Bpc32, world, copy)) return err;
    PF_LayerDef& pixels = *copy->world;
    for (int y = 0; y < pixels.height; ++y) {
        PF_PixelFloat* row = Morvel::pixelRow<PF_PixelFloat>(&pixels, y);
        for (int x = 0; x < pixels.width; ++x) row[x] = Morvel::finiteOrTransparent(row[x]);
    }
    world = std::move(copy);
    return PF_Err_NONE;
}

}  // namespace

int Renderer::render() {
    std::shared_ptr<Morvel::World> framed = input;
    if (PF_Err err = Morvel::adaptInputToOutput(inData, outData, suites, bpc, framed, output)) return err;
    const Settings settings = makeSettings(values, inData, downsampleX, *output->world);
    if (bpc == Morvel::Bpc32 && settings.chromaticAberration > 1e-6) {
        if (PF_Err err = withFinitePixels(inData, outData, suites, framed)) return err;
    }
    switch (static_cast<FocusType>(values[rowOf(PARAM_TYPE)].value.i)) {
        case TYPE_RADIAL: return RadialBlurPass(inData, suites, bpc, framed, output, settings).run();
        case TYPE_LINEAR: return LinearBlurPass(inData, suites, bpc, framed, output, settings).run();
        default: return PF_Err_NONE;
    }
}

}  // namespace TiltShift
