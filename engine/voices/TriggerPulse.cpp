/*
 * Keeps the pulse and rail timers between render calls and, for the block path, turns them into a
 * per-sample event list before any row runs.
 */
#include "engine/voices/TriggerPulse.h"

#include "engine/voices/StepEdge.h"
#include "engine/voices/Voice.h"

namespace vo808 {

void TriggerPulse::set(bool high, std::uint16_t instrumentBits, double pulseSeconds) noexcept
{
    // Must run before word is replaced: with word 0x003 and new bits 0x006, only 0x004 can join.
    // The |= keeps bits from several calls before one stretch.
    if (pulseTimer > 0)
        addedBits |= static_cast<std::uint16_t>(instrumentBits & ~word & voiceRouting.instrumentBits);
    // Lowering leaves the timer alone, so a started pulse runs its full length.
    if (high && !armed)
        pulseTimer = pulseSeconds;
    armed = high;
    word = instrumentBits;
}

void TriggerPulse::rest() noexcept
{
    word = 0;
    armed = false;
    pulseTimer = 0;
    powerTimer = 0;
    wasRunning = false;
    addedBits = 0;
}

void TriggerPulse::powerOn(double railDelay) noexcept
{
    powerTimer = railDelay;
    pulseTimer = 0;
    // A pulse cut here gives no falling edge.
    wasRunning = false;
    addedBits = 0;
}

void TriggerPulse::raiseEdge(circuit::LinkedCircuit& circuit) const noexcept
{
    circuit.wake();
    raiseStepEdge(circuit, 1, edgeQuarters);
}

void TriggerPulse::strike(Voice& voice, int scale) const noexcept
{
    voice.trigger(scale, edgeQuarters);
}

std::size_t TriggerPulse::resizeStretch(std::size_t internalSamples)
{
    if (stretchEvents.size() < internalSamples)
        stretchEvents.assign(internalSamples, SampleEvents{});
    return stretchEvents.size();
}

void TriggerPulse::markStretch(int length, double step) noexcept
{
    // Goes first, since advance reads the wokenBits it sets.
    beginStretch();
    for (int i = 0; i < length; ++i)
    {
        const SampleEvents events = advance(step, i == 0);
        edgeInStretch = edgeInStretch || (events.edge & pulseEdge) != 0;
        stretchEvents[static_cast<std::size_t>(i)] = events;
    }
}

} // namespace vo808
