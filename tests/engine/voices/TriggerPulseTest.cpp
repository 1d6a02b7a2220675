// The trigger pulse on its own: the samples it runs and its edges, and the
// instruments that join a running pulse, marked alike by the block path's whole
// stretch and by the sample-by-sample path's single samples.

#include "engine/voices/TriggerPulse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using vo808::TriggerPulse;

namespace {

constexpr double step = 1.0 / 96000.0;

struct Marked
{
    std::vector<TriggerPulse::SampleEvents> events;
    std::vector<std::uint16_t> struck;
};

// The next stretch of length samples of pulse, marked at once as the block path
// does; the same stretch of twin sample by sample must mark the same events.
Marked markBoth(TriggerPulse& pulse, TriggerPulse& twin, int length)
{
    Marked marked;
    pulse.markStretch(length, step);
    twin.beginStretch();
    for (int i = 0; i < length; ++i)
    {
        const TriggerPulse::SampleEvents single = twin.advance(step, i == 0);
        const TriggerPulse::SampleEvents& whole = pulse.eventsAt(i);
        EXPECT_EQ(single.edge, whole.edge) << "sample " << i;
        EXPECT_EQ(single.lines, whole.lines) << "sample " << i;
        EXPECT_EQ(single.event, whole.event) << "sample " << i;
        EXPECT_EQ(twin.struckBits(single.edge), pulse.struckBitsAt(i)) << "sample " << i;
        marked.events.push_back(whole);
        marked.struck.push_back(pulse.struckBitsAt(i));
    }
    return marked;
}

void setBoth(TriggerPulse& pulse, TriggerPulse& twin, bool high, std::uint16_t bits)
{
    pulse.set(high, bits, 10.5 * step);
    twin.set(high, bits, 10.5 * step);
}

} // namespace

TEST(TriggerPulse, RunsFromItsCallAndStrikesAtBothEdges)
{
    TriggerPulse pulse;
    TriggerPulse twin;
    pulse.resizeStretch(32);
    setBoth(pulse, twin, true, 0x801);
    const Marked marked = markBoth(pulse, twin, 32);
    for (int i = 0; i < 32; ++i)
    {
        const TriggerPulse::SampleEvents& events = marked.events[static_cast<std::size_t>(i)];
        const bool edge = i == 0 || i == 11;
        EXPECT_EQ(events.edge, edge ? vo808::pulseEdge : 0) << "sample " << i;
        EXPECT_EQ(events.lines, i <= 10 ? vo808::pulseRunning : 0) << "sample " << i;
        EXPECT_EQ(events.event, edge) << "sample " << i;
        // The accent is a line, not an instrument: only the bass drum is struck.
        EXPECT_EQ(marked.struck[static_cast<std::size_t>(i)], edge ? 0x001 : 0) << "sample " << i;
    }
    EXPECT_TRUE(pulse.strikes(0x001));
    EXPECT_FALSE(pulse.strikes(0x002));
    EXPECT_FALSE(pulse.timersRun());

    // A stretch without an edge strikes nothing, though the bits stay set.
    markBoth(pulse, twin, 8);
    EXPECT_FALSE(pulse.strikes(0x001));
    EXPECT_EQ(pulse.bits(), 0x801);
}

TEST(TriggerPulse, JoiningInstrumentsWakeAtTheNextStretchesFirstSampleOnly)
{
    struct Case
    {
        const char* name;
        std::uint16_t joining;   // the word of a raising call four samples into the pulse
        std::uint16_t remaining; // the word of a lowering call after it
        std::uint16_t woken;
    };
    const Case cases[] = {
        {"a snare drum joins", 0x003, 0x003, 0x002},
        {"two voices join", 0x083, 0x083, 0x082},
        {"the joining bit is gone before the stretch", 0x003, 0x001, 0x000},
        {"only the accent joins", 0x801, 0x801, 0x000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TriggerPulse pulse;
        TriggerPulse twin;
        pulse.resizeStretch(16);
        setBoth(pulse, twin, true, 0x001);
        markBoth(pulse, twin, 4);
        setBoth(pulse, twin, true, c.joining);
        setBoth(pulse, twin, false, c.remaining);

        const Marked marked = markBoth(pulse, twin, 16);
        EXPECT_EQ(marked.events[0].edge, c.woken != 0 ? vo808::addedBitsWake : 0);
        EXPECT_EQ(marked.events[0].event, c.woken != 0);
        EXPECT_EQ(marked.struck[0], c.woken);
        // The pulse keeps its length: it still ends after 11 samples.
        EXPECT_EQ(marked.events[7].edge, vo808::pulseEdge);
        EXPECT_EQ(marked.struck[7], c.remaining & 0x7FF);
        EXPECT_EQ(pulse.strikes(0x002), (c.woken & 0x002) != 0 || (c.remaining & 0x002) != 0);

        // Once woken, the bits wake nothing in the stretch after.
        const Marked after = markBoth(pulse, twin, 8);
        EXPECT_EQ(after.events[0].edge, 0);
        EXPECT_FALSE(pulse.strikes(c.remaining));
    }
}
