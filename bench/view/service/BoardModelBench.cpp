// How long the board model takes to build from the embedded board document: done
// once per process, on the SERVICE view's first paint, so it decides how long that
// first view takes to appear.

#include "view/panel/PanelModel.h"
#include "view/panel/ViewResources.h"
#include "view/service/BoardModel.h"

#include <benchmark/benchmark.h>

namespace {

void boardModelBuild(benchmark::State& state)
{
    const juce::String document =
        juce::String::fromUTF8(vo808::resources::boards_json, vo808::resources::boards_jsonSize);
    const std::vector<vo808::BoardPart>& catalogue = vo808::partsCatalogue();
    std::vector<juce::Point<float>> stepLeds;
    for (const vo808::PanelElement& element : vo808::panelElements())
        if (element.type == "led" && element.id.startsWith("led_step_"))
            stepLeds.push_back(element.centre);
    std::size_t parts = 0;
    for (auto _ : state)
    {
        const vo808::BoardModel model = vo808::buildBoardModel(document, catalogue, stepLeds);
        parts = model.parts.size();
        benchmark::DoNotOptimize(parts);
    }
    state.counters["parts"] = static_cast<double>(parts);
}
BENCHMARK(boardModelBuild)->Unit(benchmark::kMillisecond);

} // namespace
