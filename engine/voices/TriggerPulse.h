#pragma once

// The sequencer's common trigger pulse and the instrument bits it carries, and the
// power-up timer of the -15 V rail: the board's lines that depend on time alone.
// A call raises or lowers the pulse and sets the bits between render calls; each
// internal sample advances the timers and says what happens in it (an edge of the
// pulse, the rail coming on, instruments that joined a running pulse waking). The
// block path marks the events of a whole stretch before any circuit runs, so that
// the rows know at once whether the stretch strikes them; the buffer of those
// events is sized by the build, so marking allocates nothing.

#include "engine/circuit/LinkedCircuit.h"
#include "engine/voices/VoiceTable.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vo808 {

class Voice;

// The edge flags of an internal sample: an edge of the pulse, the voices of the
// bits that joined a running pulse wake.
constexpr std::uint8_t pulseEdge = 1;
constexpr std::uint8_t addedBitsWake = 2;
// The line flags of an internal sample, for the shared stage: the pulse runs, the
// rail comes on, the power-up timer runs.
constexpr std::uint8_t pulseRunning = 1;
constexpr std::uint8_t railComesOn = 2;
constexpr std::uint8_t powerRunning = 4;

class TriggerPulse
{
public:
    // What happens in one internal sample: edge holds pulseEdge and addedBitsWake,
    // lines pulseRunning, railComesOn and powerRunning; event is true when the
    // mixer must wake.
    struct SampleEvents
    {
        std::uint8_t edge = 0;
        std::uint8_t lines = 0;
        bool event = false;
    };

    // Raises (high) or lowers the pulse and sets the instrument bits. A raising
    // call while the pulse is low starts pulseSeconds of pulse; bits that join a
    // pulse still running wake their voices at the first sample of the next
    // stretch, so that a note that arrives inside another's pulse still starts its
    // voice instead of waiting, asleep, for the pulse's end.
    void set(bool high, std::uint16_t instrumentBits, double pulseSeconds) noexcept;
    // The instrument bits as the last call set them (bus order, 0x800 the accent).
    std::uint16_t bits() const noexcept { return word; }
    // Seconds of the pulse left, and until the rail comes on.
    double pulseLeft() const noexcept { return pulseTimer; }
    double powerLeft() const noexcept { return powerTimer; }
    // The pulse or the power-up timer runs: the board is not quiet.
    bool timersRun() const noexcept { return pulseTimer > 0 || powerTimer > 0; }

    // Every line at rest: no pulse, no bits, the rail on.
    void rest() noexcept;
    // Power-up: the rail off for railDelay seconds and no pulse running; the bits
    // and the armed state stay as the last call set them.
    void powerOn(double railDelay) noexcept;

    // Backward-Euler quarter steps per internal sample at an edge of the pulse
    // (VO808_EDGEBE, read when the module loads).
    void setEdgeQuarters(int quarters) noexcept { edgeQuarters = quarters; }
    // Wakes a trigger circuit and makes it step over an edge of the pulse.
    void raiseEdge(circuit::LinkedCircuit& circuit) const noexcept;
    // Strikes a voice: wakes it and makes every part step over the edge, scale
    // times per internal sample.
    void strike(Voice& voice, int scale) const noexcept;

    // The start of a stretch on either path: the bits that joined a running pulse
    // since the last stretch wake their voices at its first sample.
    void beginStretch() noexcept
    {
        wokenBits = static_cast<std::uint16_t>(addedBits & word);
        addedBits = 0;
        edgeInStretch = false;
    }

    // Advances the timers by one internal sample of step seconds; first: the
    // stretch's first sample.
    SampleEvents advance(double step, bool first) noexcept
    {
        const bool running = pulseTimer > 0;
        if (running)
            pulseTimer -= step;
        bool railEvent = false;
        const bool powering = powerTimer > 0;
        if (powering)
        {
            powerTimer -= step;
            railEvent = powerTimer <= 0;
        }
        const bool edge = running != wasRunning;
        wasRunning = running;
        const bool wake = first && wokenBits != 0;
        SampleEvents events;
        events.edge = static_cast<std::uint8_t>((edge ? pulseEdge : 0) | (wake ? addedBitsWake : 0));
        events.lines = static_cast<std::uint8_t>((running ? pulseRunning : 0) | (railEvent ? railComesOn : 0)
                                                 | (powering ? powerRunning : 0));
        events.event = events.edge != 0 || railEvent;
        return events;
    }

    // The instrument bits struck at an internal sample of the stretch with edge
    // flags edge: the pulse's at an edge of it, the woken ones at their wake.
    std::uint16_t struckBits(std::uint8_t edge) const noexcept
    {
        return static_cast<std::uint16_t>(((edge & pulseEdge) != 0 ? word & voiceRouting.instrumentBits : 0)
                                          | ((edge & addedBitsWake) != 0 ? wokenBits : 0));
    }

    // The block path. Sizes the events' buffer for internalSamples (it never
    // shrinks) and returns the internal samples it holds.
    std::size_t resizeStretch(std::size_t internalSamples);
    // Begins a stretch of length internal samples of step seconds and marks the
    // events of each of its samples, the timers advanced to its end.
    void markStretch(int length, double step) noexcept;
    // The events marked for internal sample sample of the stretch.
    const SampleEvents& eventsAt(int sample) const noexcept { return stretchEvents[static_cast<std::size_t>(sample)]; }
    // The instrument bits struck at internal sample sample of the stretch.
    std::uint16_t struckBitsAt(int sample) const noexcept { return struckBits(eventsAt(sample).edge); }
    // Whether the stretch strikes a voice of instrument bits mask: an edge of the
    // pulse while a bit of mask is set, or a bit of mask woken.
    bool strikes(std::uint16_t mask) const noexcept
    {
        return ((word & mask) != 0 && edgeInStretch) || (wokenBits & mask) != 0;
    }

private:
    bool armed = false;      // the pulse as the last call left it
    double pulseTimer = 0;   // seconds of the pulse left
    double powerTimer = 0;   // seconds until the -15 V rail comes on
    std::uint16_t word = 0;  // the instrument bits
    bool wasRunning = false; // the pulse ran in the sample before
    // Bits that a call added while the pulse was running, and those of them woken
    // in the present stretch.
    std::uint16_t addedBits = 0;
    std::uint16_t wokenBits = 0;
    int edgeQuarters = 8;
    bool edgeInStretch = false; // the marked stretch has an edge of the pulse
    std::vector<SampleEvents> stretchEvents;
};

} // namespace vo808
