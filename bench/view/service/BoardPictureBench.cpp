// Drawing every board once at the SERVICE view's zoom 1 into the board area's image,
// as the view does when its cached picture must be drawn again (a new zoom, pan,
// display scale or serial number).

#include "view/panel/ViewStyle.h"
#include "view/service/BoardDrawing.h"

#include <benchmark/benchmark.h>

namespace {

void boardPictureAtZoomOne(benchmark::State& state)
{
    // Scoped to the run: a static one would shut JUCE down after JUCE's own list of
    // objects to delete at shutdown is gone.
    const juce::ScopedJuceInitialiser_GUI juce;
    vo808::boardModel(); // built once per process, not per picture
    const auto toPixels = juce::AffineTransform::translation(-vo808::boardFrame.getX(), -vo808::boardFrame.getY())
                              .scaled(vo808::boardScale)
                              .translated(vo808::boardOffset);
    juce::Image image(juce::Image::ARGB, static_cast<int>(vo808::boardAreaWidth),
                      static_cast<int>(vo808::boardAreaHeight), true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        vo808::drawBoardPicture(g, toPixels, 103852);
        benchmark::DoNotOptimize(image.getPixelAt(400, 300));
    }
}
BENCHMARK(boardPictureAtZoomOne)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
