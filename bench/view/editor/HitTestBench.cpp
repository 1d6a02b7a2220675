// The view's hit test per call, as every pointer move calls it: over a grid of the
// front panel (every panel element tried with its type compared as text) and of the
// SERVICE view (scope column, board trimmers and the controls on the boards).

#include "view/editor/HardwareView.h"
#include "view/service/BoardModel.h"
#include "view/editor/HardwareViewInsides.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Points 7 px apart over the panel area and the status bar.
std::vector<juce::Point<float>> grid()
{
    std::vector<juce::Point<float>> points;
    for (float y = 1.5f; y < 772.0f; y += 7.0f)
        for (float x = 2.5f; x < 1220.0f; x += 7.0f)
            points.push_back({x, y});
    return points;
}

void hitTestGrid(benchmark::State& state, bool service)
{
    // Scoped to the run: a static one would shut JUCE down after JUCE's own list of
    // objects to delete at shutdown is gone.
    const juce::ScopedJuceInitialiser_GUI juce;
    VO808Processor processor(nullptr, karvo::Artwork{});
    vo808::HardwareView view(processor);
    view.stopTimer();
    view.showService(service);
    vo808::HardwareViewInsides::showBoardsAt(view, service ? 2.0f : 1.0f,
                                             vo808::limitPan({-300.0f, -200.0f}, service ? 2.0f : 1.0f));
    const auto points = grid();
    vo808::HardwareViewInsides::hitTest(view, points.front()); // the shared models are built on first use
    vo808::boardModel();

    for (auto _ : state)
        for (const auto& p : points)
            benchmark::DoNotOptimize(vo808::HardwareViewInsides::hitTest(view, p));
    // Seconds per call (shown with an SI prefix: "250n" is 250 ns).
    state.counters["per_call"] =
        benchmark::Counter(static_cast<double>(points.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void hitTestFront(benchmark::State& state)
{
    hitTestGrid(state, false);
}
void hitTestService(benchmark::State& state)
{
    hitTestGrid(state, true);
}

} // namespace

BENCHMARK(hitTestFront)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(hitTestService)->Unit(benchmark::kMillisecond)->MinTime(1.0);
