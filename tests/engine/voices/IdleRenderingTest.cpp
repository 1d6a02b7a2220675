// Rendering while the whole board sleeps: only the noise circuit runs, and the
// metallic source is brought up to date when the board wakes. The render must not
// depend on how it is cut into calls nor on whether the shortcut was taken, and
// the voices that wake after a long silence must sound as if every sample had been
// rendered in full, within the engine's render tolerance (-70 dB of each bus's
// peak, sample by sample).

#include "tests/support/EngineRig.h"

#include "engine/voices/CircuitSetParts.h"
#include "engine/voices/VoiceSleepBooks.h"
#include "engine/voices/WorkerPool.h"
#include "engine/voices/VoiceEngineInsides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using testkit::addHit;
using testkit::builtEngine;
using testkit::largestDifference;
using testkit::PulseEvent;
using testkit::renderEvents;
using vo808::CircuitSet;

namespace {

using testkit::rate;
constexpr int silence = static_cast<int>(3 * rate); // every voice and the mixer asleep long before
constexpr int hitsLength = static_cast<int>(0.25 * rate);

// After the silence, the voices that read the metallic source and the noise.
std::vector<PulseEvent> hits()
{
    std::vector<PulseEvent> events;
    addHit(events, 0, 0x100 | 0x800, rate);            // CY, accented
    addHit(events, 2000, 0x400, rate);                 // CH
    addHit(events, 4000, 0x200 | 0x080 | 0x002, rate); // OH, CB, SD
    addHit(events, 6000, 0x040, rate);                 // CP
    return events;
}

// The silence, then the hits (returned), in calls of at most block samples.
testkit::Rendered silenceThenHits(vo808::VoiceEngine& engine, int block)
{
    renderEvents(engine, {}, silence, block);
    // The silence became a quiet spell.
    EXPECT_TRUE(vo808::VoiceEngineInsides::quietSpell(engine).quiet());
    return renderEvents(engine, hits(), hitsLength, block);
}

double peakOf(const std::vector<float>& values)
{
    double peak = 0;
    for (const float value : values)
        peak = std::max(peak, std::fabs(static_cast<double>(value)));
    return peak;
}

} // namespace

TEST(IdleRendering, TheBoardFallsQuietAndTheRenderDoesNotDependOnTheCutOrTheShortcut)
{
    const auto engine = builtEngine(rate);
    const auto reference = silenceThenHits(*engine, 4096);
    EXPECT_FALSE(vo808::VoiceEngineInsides::quietSpell(*engine).quiet()); // the hits ended it

    struct Cut
    {
        int block;
        int workers;
        bool probe; // a scope probe captures every sample, so nothing is skipped
    };
    const Cut cuts[] = {{128, 0, false}, {17, 0, false}, {1, 0, false}, {512, 3, false}, {128, 0, true}};
    for (const Cut& cut : cuts)
    {
        SCOPED_TRACE(testing::Message() << "block " << cut.block << ", workers " << cut.workers << ", probe "
                                        << cut.probe);
        const auto other = builtEngine(rate);
        vo808::WorkerPool pool(cut.workers, nullptr, nullptr);
        if (cut.workers > 0)
            other->setWorkerPool(&pool);
        if (cut.probe)
        {
            ASSERT_TRUE(other->setScopeProbe(0, "metal.hi"));
        }
        const auto rendered = silenceThenHits(*other, cut.block);
        EXPECT_TRUE(rendered.main == reference.main);
        EXPECT_TRUE(rendered.buses == reference.buses);
    }
}

TEST(IdleRendering, VoicesWakingAfterASilenceSoundAsIfEverySampleHadBeenRendered)
{
    const auto shortcut = builtEngine(rate);
    const auto full = builtEngine(rate);
    vo808::VoiceEngineInsides::setIdleRendering(*full, false);
    const auto a = silenceThenHits(*shortcut, 128);
    const auto b = silenceThenHits(*full, 128);
    const double tolerance = std::pow(10.0, -70.0 / 20.0);
    EXPECT_LE(largestDifference(a.main, b.main), tolerance * peakOf(b.main));
    for (int bus = 0; bus < 11; ++bus)
    {
        const auto at = static_cast<std::size_t>(bus);
        EXPECT_LE(largestDifference(a.buses[at], b.buses[at]), tolerance * std::max(peakOf(b.buses[at]), 1e-5))
            << "bus " << bus;
    }
    // The metallic voices did sound.
    EXPECT_GT(peakOf(b.buses[8]), 0.05);
}

// The hand clap's noise band-pass keeps the noise's last milliseconds: struck after
// an idle spell, in which the noise lines were not recorded, it must catch up with
// the very noise (and upsampled noise) a full render gives it, so its bus matches
// the full render far below the render tolerance. Sample by sample and in blocks.
TEST(IdleRendering, AClapStruckAfterASilenceCatchesUpWithTheNoiseItMissed)
{
    std::vector<PulseEvent> clap;
    addHit(clap, 100, 0x040, rate);
    for (const int block : {1, 128})
    {
        SCOPED_TRACE(testing::Message() << "block " << block);
        const auto shortcut = builtEngine(rate);
        const auto full = builtEngine(rate);
        vo808::VoiceEngineInsides::setIdleRendering(*full, false);
        const auto bus = static_cast<std::size_t>(vo808::Bus::cp);
        std::vector<std::vector<float>> renders;
        for (vo808::VoiceEngine* engine : {shortcut.get(), full.get()})
        {
            renderEvents(*engine, {}, static_cast<int>(0.5 * rate), block);
            renders.push_back(renderEvents(*engine, clap, static_cast<int>(0.02 * rate), block).buses[bus]);
        }
        const double peak = peakOf(renders[1]);
        EXPECT_GT(peak, 0.05); // the clap sounded
        EXPECT_LE(largestDifference(renders[0], renders[1]), 1e-6 * peak);
    }
}

// With the maracas switch on, the clap's bit strikes the maracas, which play in the
// hand clap's row and share its jack and trigger gate. The hand clap, which does
// not play, is not stepped through a catch-up: asleep, it stays as it was, sample
// by sample and in blocks, and the maracas sound alike on both paths.
TEST(IdleRendering, OnlyTheVoiceThatPlaysCatchesUpWhenItsBitStrikes)
{
    std::vector<PulseEvent> strike;
    addHit(strike, 100, 0x040, rate);
    std::vector<std::vector<float>> renders;
    for (const int block : {1, 128})
    {
        SCOPED_TRACE(testing::Message() << "block " << block);
        const auto engine = builtEngine(rate);
        vo808::PanelSettings settings = engine->panel();
        renderEvents(*engine, strike, static_cast<int>(2.0 * rate), block); // the clap sounds, then sleeps
        settings.ma = true;
        engine->applyPanel(settings);
        renderEvents(*engine, {}, static_cast<int>(0.5 * rate), block);
        vo808::Voice& clap =
            vo808::CircuitSetParts::voice(vo808::VoiceEngineInsides::circuits(*engine), vo808::Record::cp);
        ASSERT_FALSE(clap.isAwake());
        std::vector<vo808::circuit::CircuitState> before;
        for (std::size_t p = 0; p < clap.parts().size(); ++p)
            before.push_back(vo808::VoiceSleepBooks::part(clap, p).saveState());
        renders.push_back(renderEvents(*engine, strike, static_cast<int>(0.02 * rate), block)
                              .buses[static_cast<std::size_t>(vo808::Bus::cp)]);
        for (std::size_t p = 0; p < clap.parts().size(); ++p)
        {
            const vo808::circuit::CircuitState after = vo808::VoiceSleepBooks::part(clap, p).saveState();
            EXPECT_TRUE(after.capacitorVoltages == before[p].capacitorVoltages) << "clap part " << p;
        }
    }
    const double peak = peakOf(renders[1]);
    EXPECT_GT(peak, 0.01); // the maracas sounded
    EXPECT_LE(largestDifference(renders[0], renders[1]), 1e-6 * peak);
}
