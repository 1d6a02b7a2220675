// One paint of the REAR and SERVICE views at pixel scales 1 and 2, as the view's
// 33 ms timer repaints them: with their pictures cached (what every repaint costs),
// and with the cached pictures dropped before each paint (the one-time render a new
// scale, serial number or still zoom costs, with that paint).

#include "view/editor/HardwareView.h"
#include "view/service/BoardModel.h"
#include "view/service/Trimmers.h"
#include "view/editor/HardwareViewInsides.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

enum class Picture
{
    Rear,
    Service,
    ServiceZoomed
};

struct Scene
{
    explicit Scene(Picture shown) : picture(shown)
    {
        view.stopTimer();
        vo808::boardModel(); // built once per process, not per paint
        if (picture == Picture::Rear)
        {
            // Three cables, one to an output the host keeps off, and a hovered jack.
            for (int voice : {0, 1, 6})
                processor.plugCable(voice, true);
            processor.getBus(false, 1)->enable(true);
            processor.getBus(false, 2)->enable(true);
            view.showRear(true);
            vo808::HardwareViewInsides::showPointer(view, {vo808::HitKind::Jack, 6});
        }
        else
        {
            view.showService(true);
            view.applySetUp(3);
            vo808::HardwareViewInsides::showPointer(view, {vo808::HitKind::BoardTrimmer, 4});
            if (picture == Picture::ServiceZoomed)
            {
                view.zoomAt(2.0f, {150.0f, 290.0f});
                // Long still: the sharp picture is drawn.
                juce::Thread::sleep(200);
            }
        }
    }

    void paint(juce::Image& image, float scale)
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        view.paint(g);
    }

    // Drops the picture this scene renders: the rear panel, the boards at zoom 1, or
    // the sharp zoomed boards.
    void dropPicture()
    {
        using Cached = vo808::HardwareViewInsides::Picture;
        vo808::HardwareViewInsides::dropPicture(view, picture == Picture::Rear      ? Cached::Rear
                                                      : picture == Picture::Service ? Cached::Boards
                                                                                    : Cached::ZoomedBoards);
    }

    Picture picture;
    VO808Processor processor{nullptr, karvo::Artwork{}};
    vo808::HardwareView view{processor};
};

void paintView(benchmark::State& state, Picture picture, bool cached)
{
    // Scoped to the run: a static one would shut JUCE down after JUCE's own list of
    // objects to delete at shutdown is gone.
    const juce::ScopedJuceInitialiser_GUI juce;
    const float scale = static_cast<float>(state.range(0));
    auto scene = std::make_unique<Scene>(picture);
    juce::Image image(juce::Image::RGB, juce::roundToInt(1220 * scale), juce::roundToInt(772 * scale), true);
    scene->paint(image, scale); // the pictures cached at this scale
    for (auto _ : state)
    {
        if (!cached)
            scene->dropPicture();
        scene->paint(image, scale);
        benchmark::DoNotOptimize(image.getPixelAt(400, 300));
    }
}

void rearPaint(benchmark::State& state)
{
    paintView(state, Picture::Rear, true);
}
void rearRender(benchmark::State& state)
{
    paintView(state, Picture::Rear, false);
}
void servicePaint(benchmark::State& state)
{
    paintView(state, Picture::Service, true);
}
void serviceRender(benchmark::State& state)
{
    paintView(state, Picture::Service, false);
}
void serviceZoomedPaint(benchmark::State& state)
{
    paintView(state, Picture::ServiceZoomed, true);
}
void serviceZoomedRender(benchmark::State& state)
{
    paintView(state, Picture::ServiceZoomed, false);
}

} // namespace

BENCHMARK(rearPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(servicePaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(serviceZoomedPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(rearRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(serviceRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(serviceZoomedRender)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
