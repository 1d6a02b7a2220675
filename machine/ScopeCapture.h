#pragma once

// The scope capture: two probe names that the views set, and three rings (the two
// probe channels and the instrument bits) that the audio thread fills at the
// voice engine's internal rate while the views read them. The ring entries are
// atomics written and read relaxed, and the write counter is stored with release
// after each segment and loaded with acquire, so a reader never races the writer;
// an entry further behind the counter than the ring length minus one segment may
// already be overwritten by the time it is read.

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vo808 {

struct ScopeCapture
{
    static constexpr std::uint32_t ringLength = 131072; // a power of two
    static constexpr std::uint32_t ringMask = ringLength - 1;
    static constexpr int bitsRing = 2;

    juce::SpinLock lock;              // guards names
    juce::String names[2];            // probe of channel 0 and 1; empty: off
    std::atomic<bool> changed{false}; // a name changed since the circuits were last re-tapped
    int kinds[2] = {};                // audio thread: 0 circuit probe, 2 "tp2", 3 "tp3"
    bool anyProbe = false;            // audio thread: either name is non-empty
    std::vector<float> testPoints[2]; // audio thread: host-rate tp2/tp3 values, sample k at k mod the length;
                                      // sized off the audio thread (construction, prepareToPlay)
    double ownClockPhase = 0.0;       // audio thread: INT-clock phase for tp2 without a ROM

    // Allocates the three rings (zeros) unless they exist. On the thread that sets
    // the first probe name, before the audio thread can see the name.
    void allocateRings();
    bool hasRings() const noexcept { return ringsReady.load(std::memory_order_acquire); }

    // Ring access by position; only the low 17 bits of the position count. Reads
    // of rings that do not exist give 0.
    float read(int ring, std::uint32_t position) const noexcept
    {
        if (!hasRings())
            return 0.0f;
        return rings[ring][position & ringMask].load(std::memory_order_relaxed);
    }
    void write(int ring, std::uint32_t position, float value) noexcept
    {
        rings[ring][position & ringMask].store(value, std::memory_order_relaxed);
    }

    // Internal samples written so far, wrapping; the newest is writeCount - 1.
    std::atomic<std::uint32_t> writeCount{0};

    // Copies the probe names under the lock.
    void copyNames(juce::String& first, juce::String& second) const;

private:
    std::unique_ptr<std::atomic<float>[]> rings[3];
    std::atomic<bool> ringsReady{false};
};

} // namespace vo808
