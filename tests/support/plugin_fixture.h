#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/sim/frame.h"
#include "host/sim/params.h"
#include "host/sim/plugin.h"
#include "support/float_frame.h"
#include "support/host_fixture.h"

// A host test around one instance of an effect: loaded from its built file (as the host would)
// or over an entry point linked into the test. Whatever the instance saw the effect do against
// the host's rules fails the test; the instance, and with it the global set-down, goes before the
// ledger is checked.
class PluginHostTest : public HostTest {
protected:
    enum class Setup { None, Global, Params };

    void TearDown() override {
        finish();
        HostTest::TearDown();
        plugin_.reset();
    }

    // The effect's built file by its name ("MorvelGlow"); instances made after this run it. An
    // instance of the file before goes first, while its code is still there.
    void load(const std::string& name) {
        finish();
        plugin_ = std::make_unique<Sim::Plugin>(Sim::builtPluginPath(name));
    }

    // A fresh instance of the loaded file, or of an entry linked into the test, in place of any
    // earlier one (which is finished), taken through the set-up commands asked for.
    void start(Setup setup = Setup::Params) {
        finish();
        instance_ = std::make_unique<Sim::PluginInstance>(host(), *plugin_);
        runSetup(setup);
    }
    void start(PF_EntryPointFunc entry, const std::string& name, Setup setup = Setup::Params) {
        finish();
        instance_ = std::make_unique<Sim::PluginInstance>(host(), entry, name);
        runSetup(setup);
    }

    Sim::PluginInstance& instance() { return *instance_; }

    // Changes one value the host holds for the instance, by host index.
    void set(int index, const std::function<void(PF_ParamDefUnion&)>& change) {
        PF_ParamDef value = Sim::paramValue(instance_->effect(), index);
        change(value.u);
        Sim::setParamValue(instance_->effect(), index, value);
    }
    void setFloat(int index, double v) {
        set(index, [v](PF_ParamDefUnion& u) { u.fs_d.value = v; });
    }
    void setPopup(int index, int32_t item) {
        set(index, [item](PF_ParamDefUnion& u) { u.pd.value = item; });
    }
    void setCheckbox(int index, bool on) {
        set(index, [on](PF_ParamDefUnion& u) { u.bd.value = on ? 1 : 0; });
    }

    // The "Blending Mode" menu the glow and the diffusion share, separators left out. The
    // lightening items never give less than what they are blended onto.
    struct BlendingItem {
        const char* name;
        int32_t item;
        bool lightens;
    };
    static constexpr BlendingItem kBlendingItems[] = {
        {"Normal", 1, false},
        {"Darken", 3, false},
        {"Multiply", 4, false},
        {"Linear Burn", 5, false},
        {"Color Burn", 6, false},
        {"Classic Color Burn", 7, false},
        {"Add", 9, true},
        {"Lighten", 10, true},
        {"Screen", 11, true},
        {"Linear Dodge", 12, true},
        {"Color Dodge", 13, true},
        {"Classic Color Dodge", 14, true},
        {"Overlay", 16, false},
        {"Soft Light", 17, false},
        {"Hard Light", 18, false},
        {"Linear Light", 19, false},
        {"Vivid Light", 20, false},
        {"Pin Light", 21, false},
        {"Hard Mix", 22, false},
        {"Difference", 24, false},
        {"Classic Difference", 25, false},
        {"Exclusion", 26, false},
        {"Hue", 28, false},
        {"Saturation", 29, false},
        {"Color", 30, false},
        {"Luminosity", 31, false},
    };

    // Places the instance on an opaque float layer of that size, to be painted.
    Sim::Image& placeOnFloat(int32_t width, int32_t height) {
        instance_->placeOnLayer(AEGP_ObjectType_AV, width, height, PF_PixelFormat_ARGB128);
        return *host().worlds().hostImage(instance_->effect().inputLayer);
    }

    // Places the instance on an opaque float layer: a dark ground, a hot spot of (8, 6.4, 4) (or
    // `spot`) in the middle and a bar of 50.
    void placeOnHotSpot(int32_t width, int32_t height, PF_PixelFloat spot = {1, 8, 6.4f, 4}) {
        paintFloat(placeOnFloat(width, height), kDarkGround,
                   {{width - 3, 2, width - 3, height - 3, grey(50)}, lightAt(width / 2, height / 2, 1, spot)});
    }

    // Renders the layer at 32 bits in every item of the "Blending Mode" popup at `index`: no
    // channel may come out negative or not finite, and a lightening item never below the layer.
    // Premultiplied colour is compared, since the output may reach past the opaque layer.
    void expectEveryBlendingModeKeepsTheHotSpot(int index) {
        const Sim::Image& layer = *host().worlds().hostImage(instance_->effect().inputLayer);
        for (const BlendingItem& mode : kBlendingItems) {
            SCOPED_TRACE(mode.name);
            setPopup(index, mode.item);
            Sim::FrameRequest request;
            request.depth = 32;
            const Sim::FrameResult frame = instance_->renderFrame(request);
            ASSERT_EQ(frame.err(), PF_Err_NONE);
            EXPECT_TRUE(instance_->commandScopeBalanced()) << instance_->ledgerReport();
            int wrong = 0, darker = 0;
            for (int32_t y = 0; y < frame.output.height(); ++y) {
                for (int32_t x = 0; x < frame.output.width(); ++x) {
                    const PF_PixelFloat& out = frame.output.at<PF_PixelFloat>(x, y);
                    for (float v : {out.alpha, out.red, out.green, out.blue}) wrong += !(std::isfinite(v) && v >= 0);
                    const int32_t lx = x + frame.outputRect.left, ly = y + frame.outputRect.top;
                    if (!mode.lightens || lx < 0 || ly < 0 || lx >= layer.width() || ly >= layer.height()) continue;
                    const PF_PixelFloat& in = layer.at<PF_PixelFloat>(lx, ly);
                    const double keep = 1 - 1e-6;
                    darker += out.alpha * out.red < in.alpha * in.red * keep ||
                              out.alpha * out.green < in.alpha * in.green * keep ||
                              out.alpha * out.blue < in.alpha * in.blue * keep;
                }
            }
            EXPECT_EQ(wrong, 0) << "channels negative or not finite";
            EXPECT_EQ(darker, 0) << "pixels darker than the layer";
        }
        for (const std::string& violation : instance_->violations()) ADD_FAILURE() << violation;
    }

    std::unique_ptr<Sim::Plugin> plugin_;
    std::unique_ptr<Sim::PluginInstance> instance_;

private:
    // Lets the instance go (global set-down); what it saw go against the host's rules fails the test.
    void finish() {
        if (!instance_) return;
        const std::vector<std::string> violations = instance_->violations();
        instance_.reset();
        for (const std::string& violation : violations) ADD_FAILURE() << violation;
    }
    void runSetup(Setup setup) {
        if (setup == Setup::None) return;
        ASSERT_EQ(instance_->globalSetup(), PF_Err_NONE);
        if (setup == Setup::Params) {
            ASSERT_EQ(instance_->paramSetup(), PF_Err_NONE);
        }
    }
};
