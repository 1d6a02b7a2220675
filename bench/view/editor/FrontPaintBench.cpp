// One paint of the front view once its printed picture is cached, as the view's 33 ms
// timer repaints it: the picture blitted, every live control and lamp drawn over it,
// the status bar and a bubble. The picture's one-time render is bench_view_panel's
// renderFrontPicture.

#include "view/editor/HardwareView.h"
#include "view/editor/HardwareViewInsides.h"

#include <benchmark/benchmark.h>

namespace {

int elementWithId(const juce::String& id)
{
    const auto& elements = vo808::panelElements();
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].id == id)
            return static_cast<int>(i);
    return -1;
}

void paintFront(benchmark::State& state)
{
    // Scoped to the run: a static one would shut JUCE down after JUCE's own list of
    // objects to delete at shutdown is gone.
    const juce::ScopedJuceInitialiser_GUI juce;
    VO808Processor processor(nullptr, karvo::Artwork{});
    vo808::HardwareView view(processor);
    view.stopTimer();
    // Some lamps lit and the pointer on a knob, so that glows and the bubble are drawn.
    auto lit = vo808::HardwareViewInsides::snapshot(view);
    for (int i = 0; i < 16; i += 4)
        lit.stepLamps[i] = 1.0f;
    lit.variationA = 1.0f;
    lit.firstPart = 1.0f;
    vo808::HardwareViewInsides::showSnapshot(view, lit);
    vo808::HardwareViewInsides::showPointer(view, {vo808::HitKind::Knob, elementWithId("knob_bd_level")});

    const float scale = static_cast<float>(state.range(0));
    juce::Image image(juce::Image::RGB, static_cast<int>(1220 * scale), static_cast<int>(772 * scale), true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    view.paintEntireComponent(g, true); // renders and caches the printed picture

    for (auto _ : state)
        view.paintEntireComponent(g, true);
    if (vo808::HardwareViewInsides::picture(view, vo808::HardwareViewInsides::Picture::Front).renders != 1)
        state.SkipWithError("the printed picture was rendered again");
}

} // namespace

BENCHMARK(paintFront)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
