/*
 * Renders the glow effect for one frame from an input world into an output world, with execute
 * driving every step. It takes the glow source from the input or from the layer parameter
 * kGlowLayerId, and may preprocess it into a fresh cleared world. It then either writes a
 * preprocessing, threshold or toner preview straight to the output, or thresholds the source into
 * per-pixel records and hands them to GlowNormal or GlowChannel, which fill a cleared glow world.
 * composite then combines that glow with the source into the output, following the rendering mode
 * and composite settings. Each step returns the first host error it meets.
 */
#include "glow/glow.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "glow/glow_channel.h"
#include "glow/glow_normal.h"
#include "glow/stages/glow_color.h"
#include "glow/stages/preprocessor.h"
#include "glow/threshold_channel.h"
#include "glow/threshold_normal.h"
#include "glow/threshold_preview.h"
#include "library/filter/iterate.h"
#include "library/utility/uninitialized.h"

namespace Glow {

namespace {

// Parameter indices given to useLayerParameter: composite uses the first to replace its source,
// execute uses the second to replace the glow source.
constexpr int kSourceLayerId = 105;
constexpr int kGlowLayerId = 106;

const Morvel::Color<float> TRANSPARENT_BLACK(0.0f, 0.0f, 0.0f, 0.0f);

// These modes show an intermediate image instead of the glow, so execute renders them even when
// the glow opacity is zero.
bool isPreview(RenderingModeItem mode) {
    return mode == RenderingModeItem::Preprocessing || mode == RenderingModeItem::Threshold ||
           mode == RenderingModeItem::Toner;
}

// Below this an opacity counts as full: the world is copied rather than blended.
constexpr double kFullOpacity = 0.999999;

// Both dereference the world's layer without a check, so they need a world that holds one.
int widthOf(const std::shared_ptr<Morvel::World>& world) { return world->world->width; }
int heightOf(const std::shared_ptr<Morvel::World>& world) { return world->world->height; }

// The inclusive range depends on the enumerators' order. Only these tones make
// setThresholdCommonParameters pass a toner map; every other tone gets a null map.
bool tonesReadTheMap(TonesItem tones) { return tones >= TONES_TONER_MAP && tones <= TONES_TONER_MAP_SHADOW; }

// The threshold stage fills one record per pixel of the glow source, and says in which channels
// some record lies below 0; the records are then spread into the glow world.
template <typename Record, typename Threshold>
PF_Err thresholdRecords(PF_InData* in_data, AEGP_SuiteHandler& suites, Morvel::Bpc bpc, PF_LayerDef* source,
                        int threads, const ThresholdCommonParameters& common,
                        Morvel::UninitializedVector<Record>& records, unsigned& negative) {
    // One sign mask per source row, all zero at the start. After the iteration they are ORed
    // together, so a bit is set when any row set it.
    std::vector<unsigned> negativeRows;
    try {
        // Left unwritten: the stage writes every record.
        records.resize(size_t(source->width) * size_t(source->height));
        negativeRows.assign(size_t(source->height), 0u);
    } catch (const std::bad_alloc&) {
        // A bad_alloc from either allocation becomes the host's out-of-memory code before any
        // stage runs.
        return PF_Err_OUT_OF_MEMORY;
    }
    ThresholdParameters<Record> parameters{common, &records, negativeRows.data()};
    Threshold stage(in_data, suites, bpc, source, nullptr, &parameters);
    // The iteration's error is returned only after the masks are combined, so negative is written
    // even when the stage failed.
    const PF_Err err = Morvel::iterateGeneric(in_data, suites, stage, threads);
    negative = 0;
    for (unsigned row : negativeRows) negative |= row;
    return err;
}

// The convolution does not start once the user has cancelled.
PF_Err abortRequested(PF_InData* in_data) {
    // With no abort callback from the host, the render is never reported as cancelled.
    return in_data->inter.abort != nullptr ? in_data->inter.abort(in_data->effect_ref) : PF_Err_NONE;
}

}  // namespace

// Only stores its arguments. The world pointers are moved in, and params stays owned by the
// caller.
Glow::Glow(PF_InData* in_data, PF_OutData* out_data, AEGP_SuiteHandler& suites, Morvel::Bpc bpc,
           std::shared_ptr<Morvel::World> input, std::shared_ptr<Morvel::World> output, GlowParameters* params)
    : in_data(in_data),
      out_data(out_data),
      suites(suites),
      bpc(bpc),
      input(std::move(input)),
      output(std::move(output)),
      params(params) {}

PF_Err Glow::execute() {
    // Preset to 1 for a host that leaves it alone; a host answering 0 or less still gets one
    // band, since 0 would make the iteration ask the host again and size nothing.
    int32_t hostThreads = 1;
    // A failing thread query ends the render before anything is allocated.
    PF_Err err = suites.IterateSuite1()->AEGP_GetNumThreads(&hostThreads);
    if (err != PF_Err_NONE) return err;
    // For example, a host answer of 0 gives 1 thread, and an answer of 8 gives 8.
    const int threads = std::max<int32_t>(hostThreads, 1);

    // Cleared: the previews leave the colour of transparent pixels unwritten, and uncleared
    // float memory would reach the composite.
    std::shared_ptr<Morvel::World> glow;
    // The glow world takes the input's size and bit depth.
    if ((err = Morvel::createWorld(in_data, out_data, suites, bpc, widthOf(input), heightOf(input), true, glow))) {
        return err;
    }

    const RenderingModeItem mode = params->renderingMode;
    // A glow that will not show is not computed: the cleared world is the transparent black glow.
    if (!isPreview(mode) && params->glowOpacity <= 1e-6) return composite(glow);

    std::shared_ptr<Morvel::World> source = input;
    // When the parameter names a layer, that layer becomes the glow source. useLayerParameter
    // copies it to the output's size when the sizes differ; otherwise the input stays.
    if ((err = useLayerParameter(kGlowLayerId, source))) return err;

    const GlowParameters::Preprocessing& settings = params->preprocessing;
    // Preprocessing runs only when some setting changes pixels. Otherwise the source world is
    // shared as it is, not copied.
    if (doHls(settings.hls) || doColorLevels(settings.black, settings.white, settings.gamma) ||
        doAlphaLevels(settings.alphaBlack, settings.alphaWhite) || settings.useMask) {
        // Works on a copy, so the stored parameters keep the centre in layer space for later
        // renders.
        GlowParameters::Preprocessing record = settings;
        // The centre is in layer pixels; the worlds start at the output's origin.
        record.center.x -= output->world->origin_x;
        record.center.y -= output->world->origin_y;
        if ((err = preprocess(record, source))) return err;
    }

    // The processed source goes straight to the output, bypassing composite and both opacities.
    if (mode == RenderingModeItem::Preprocessing) return Morvel::copy(in_data, source, output);
    if (mode == RenderingModeItem::Threshold || mode == RenderingModeItem::Toner) {
        return renderPreview(source, output, mode, threads);
    }

    // Every non-preview mode extracts the glow, SourceOnly included.
    if ((err = extractGlow(source, glow, threads))) return err;
    return composite(glow);
}

// Copies the threshold and toner settings that the preview and threshold stages share. The toner
// map is passed only when the chosen tones read it; otherwise the stages get a null map.
void Glow::setThresholdCommonParameters(ThresholdCommonParameters& common) {
    const GlowParameters& p = *params;
    common.boostLowLuminance = p.boostLowLuminance;
    common.threshold = p.threshold;
    common.useThreshold2 = p.useThreshold2;
    common.threshold2 = p.threshold2;
    common.thresholdSoftness = p.thresholdSoftness;
    common.thresholdInvert = p.thresholdInvert;
    common.channel = p.channel;
    common.multiplyAlpha = p.multiplyAlpha;
    common.referenceColor = p.referenceColor;
    common.customChannel = p.customChannel;
    common.toner = p.toner;
    common.tones = p.tones;
    common.highlight = p.highlight;
    common.midtone = p.midtone;
    common.shadow = p.shadow;
    common.tonerMap = tonesReadTheMap(p.tones) && p.tonerMap != nullptr ? p.tonerMap->world : nullptr;
    common.tonerBlack = p.tonerBlack;
    common.tonerWhite = p.tonerWhite;
    common.tonerGamma = p.tonerGamma;
    common.blendWithOriginal = p.blendWithOriginal;
    common.useDifferentChannel = p.useDifferentChannel;
    common.tonerChannel = p.tonerChannel;
    common.tonerMultiplyAlpha = p.tonerMultiplyAlpha;
    common.tonerReferenceColor = p.tonerReferenceColor;
    common.tonerCustomChannel = p.tonerCustomChannel;
}

// Swaps world for the layer at parameter index, read at the current time. A layer of the output's
// size is used directly; any other size is copied into a new, uncleared world of the output's
// size. On any error, or when the layer has no pixels, world is left as it was.
PF_Err Glow::useLayerParameter(int index, std::shared_ptr<Morvel::World>& world) {
    const A_Time time{in_data->current_time, in_data->time_scale};
    std::shared_ptr<Morvel::World> layer;
    PF_Err err = Morvel::getParameterWorld(in_data, suites, index, time, layer);
    // A layer without pixels is no error: the world at hand stays.
    if (err != PF_Err_NONE || layer == nullptr || layer->world == nullptr) return err;
    if (widthOf(layer) == widthOf(output) && heightOf(layer) == heightOf(output)) {
        world = std::move(layer);
        return PF_Err_NONE;
    }
    std::shared_ptr<Morvel::World> scaled;
    if ((err = Morvel::createWorld(in_data, out_data, suites, bpc, widthOf(output), heightOf(output), false, scaled))) {
        return err;
    }
    if ((err = Morvel::copy(in_data, layer, scaled))) return err;
    world = std::move(scaled);
    return PF_Err_NONE;
}

// Runs the Preprocessor over the whole source into a new cleared world of the same size. Only on
// success does source point at the result; on failure the new world is dropped. This step uses one
// iteration per processor rather than the host thread count.
PF_Err Glow::preprocess(GlowParameters::Preprocessing& record, std::shared_ptr<Morvel::World>& source) {
    // Cleared: pixels of zero alpha are never written.
    std::shared_ptr<Morvel::World> processed;
    PF_Err err =
        Morvel::createWorld(in_data, out_data, suites, bpc, widthOf(source), heightOf(source), true, processed);
    if (err != PF_Err_NONE) return err;
    {
        // The scope ends the stage, which holds the old source world's pointer, before source is
        // replaced and that world may be freed.
        Preprocessor stage(in_data, suites, bpc, source->world, processed->world, &record);
        if ((err = Morvel::iterateGeneric(in_data, suites, stage, PF_Iterations_ONCE_PER_PROCESSOR))) return err;
    }
    source = std::move(processed);
    return PF_Err_NONE;
}

// Writes the threshold or toner image of source into destination. It serves both the on-screen
// previews and a glow with no kernel to spread it.
PF_Err Glow::renderPreview(std::shared_ptr<Morvel::World>& source, std::shared_ptr<Morvel::World>& destination,
                           RenderingModeItem previewMode, int threads) {
    ThresholdPreviewParameters parameters;
    setThresholdCommonParameters(parameters.common);
    parameters.previewMode = previewMode;
    ThresholdPreview stage(in_data, suites, bpc, source->world, destination->world, &parameters);
    return Morvel::iterateGeneric(in_data, suites, stage, threads);
}

PF_Err Glow::extractGlow(std::shared_ptr<Morvel::World>& source, std::shared_ptr<Morvel::World>& glow, int threads) {
    if (!params->diffusion && !params->beam && !params->kernel) {
        // Without a kernel the toned threshold image is the glow itself.
        return renderPreview(source, glow, RenderingModeItem::Toner, threads);
    }
    ThresholdCommonParameters common;
    setThresholdCommonParameters(common);
    PF_Err err = PF_Err_NONE;
    // Stays kUnknownSigns only until thresholdRecords overwrites it.
    unsigned negative = kUnknownSigns;
    // The Normal blur builds one Color record per pixel for GlowNormal. Every other blur type
    // builds ChannelColor records for GlowChannel.
    if (params->blurType == BlurTypeItem::Normal) {
        Morvel::UninitializedVector<Color> records;
        err = thresholdRecords<Color, ThresholdNormal>(in_data, suites, bpc, source->world, threads, common, records,
                                                       negative);
        // Checked between the threshold and the convolution, so a cancel skips the convolution
        // entirely.
        if (err == PF_Err_NONE) err = abortRequested(in_data);
        if (err == PF_Err_NONE)
            err = GlowNormal(in_data, suites, bpc, glow->world, threads, params, &records, negative).execute();
    } else {
        Morvel::UninitializedVector<ChannelColor> records;
        err = thresholdRecords<ChannelColor, ThresholdChannel>(in_data, suites, bpc, source->world, threads, common,
                                                               records, negative);
        if (err == PF_Err_NONE) err = abortRequested(in_data);
        if (err == PF_Err_NONE)
            err = GlowChannel(in_data, suites, bpc, glow->world, threads, params, &records, negative).execute();
    }
    return err;
}

PF_Err Glow::composite(std::shared_ptr<Morvel::World>& glow) {
    // GlowOnly writes the glow over transparent black at the glow opacity and never reads the
    // source layer.
    if (params->renderingMode == RenderingModeItem::GlowOnly) return fillAndBlend(glow, params->glowOpacity);

    // The source is the input unless parameter kSourceLayerId names a layer. Its levels then run
    // through the same Preprocessor as the glow source.
    std::shared_ptr<Morvel::World> source = input;
    PF_Err err = useLayerParameter(kSourceLayerId, source);
    if (err != PF_Err_NONE) return err;
    const GlowParameters& p = *params;
    if (doColorLevels(p.sourceBlack, p.sourceWhite, p.sourceGamma) ||
        doAlphaLevels(p.sourceAlphaBlack, p.sourceAlphaWhite)) {
        GlowParameters::Preprocessing levels;
        // Only the levels come from the source settings; hls gets the fixed value (1, 0, 1, 1),
        // and the other fields keep their defaults.
        levels.hls = Morvel::Color<float>(1.0f, 0.0f, 1.0f, 1.0f);
        levels.black = p.sourceBlack;
        levels.white = p.sourceWhite;
        levels.gamma = p.sourceGamma;
        levels.alphaBlack = p.sourceAlphaBlack;
        levels.alphaWhite = p.sourceAlphaWhite;
        if ((err = preprocess(levels, source))) return err;
    }

    // SourceOnly shows the levelled source at its opacity and ignores the glow.
    if (p.renderingMode == RenderingModeItem::SourceOnly) return fillAndBlend(source, p.sourceOpacity);
    // The lower world goes down first, then the upper one is blended on with the chosen mode. For
    // example, a source opacity of 1.0 copies the source into the output, while 0.5 clears the
    // output and blends the source at 0.5.
    if (p.compositeSettings == CompositeSettingsItem::OnSource) {
        err = p.sourceOpacity <= kFullOpacity ? fillAndBlend(source, p.sourceOpacity)
                                              : Morvel::copy(in_data, source, output);
        if (err != PF_Err_NONE) return err;
        return blendWhole(glow, p.blendingMode, p.glowOpacity);
    }
    // Same order reversed: the glow goes down first, and the source is blended on top with the
    // chosen mode.
    if (p.compositeSettings == CompositeSettingsItem::BehindSource) {
        err = p.glowOpacity <= kFullOpacity ? fillAndBlend(glow, p.glowOpacity) : Morvel::copy(in_data, glow, output);
        if (err != PF_Err_NONE) return err;
        return blendWhole(source, p.blendingMode, p.sourceOpacity);
    }
    // Any other composite setting leaves the output unwritten and reports no error.
    return PF_Err_NONE;
}

// Clears the whole output, so pixels the blend leaves unwritten read as transparent black.
PF_Err Glow::fillAndBlend(std::shared_ptr<Morvel::World>& world, double opacity) {
    PF_Err err = Morvel::fill(in_data, output, TRANSPARENT_BLACK);
    if (err != PF_Err_NONE) return err;
    return blendWhole(world, Morvel::BlendingMode::Normal, opacity);
}

PF_Err Glow::blendWhole(std::shared_ptr<Morvel::World>& world, Morvel::BlendingMode mode, double opacity) {
    // Blends all of world at offset (0, 0) into the output; the final false is passed through to
    // Morvel::blend.
    const Morvel::Rect<int> whole{0, 0, widthOf(world), heightOf(world)};
    return Morvel::blend(in_data, world, output, bpc, whole, Morvel::Vector2<int>{0, 0}, mode, opacity, false);
}

}  // namespace Glow
