// Rendering the printed front panel once, as the view does on its first paint at a
// pixel scale (and again when the scale changes).

#include "view/panel/PanelArtwork.h"

#include <benchmark/benchmark.h>

namespace {

void renderFrontPicture(benchmark::State& state)
{
    // Scoped to the run: a static one would shut JUCE down after JUCE's own list of
    // objects to delete at shutdown is gone.
    const juce::ScopedJuceInitialiser_GUI juce;
    const float scale = static_cast<float>(state.range(0));
    vo808::panelElements(); // parsed once per process, not per picture
    for (auto _ : state)
    {
        auto picture = vo808::renderFrontPicture({}, scale);
        benchmark::DoNotOptimize(picture);
    }
}

} // namespace

BENCHMARK(renderFrontPicture)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
