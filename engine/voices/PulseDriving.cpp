// The trigger pulse as the engine drives it: the machine's calls that raise or
// lower it and set the instrument bits, and, on the sample-by-sample path, each
// internal sample's timers, struck voices and lines. The block path marks a whole
// stretch's events at once (StretchSchedule::beginStretch).

#include "engine/voices/VoiceEngine.h"

#include "engine/voices/BoardLines.h"

namespace vo808 {

void VoiceEngine::setPulse(bool high, std::uint16_t instrumentBitsWord) noexcept
{
    pulse.set(high, instrumentBitsWord, 0.001 * unitValues.pulseMs);
}

bool VoiceEngine::pulseCallMatters(bool high, std::uint16_t instrumentBitsWord) const noexcept
{
    return high || instrumentBitsWord != pulse.bits();
}

std::uint16_t VoiceEngine::pulseBits() const noexcept
{
    return pulse.bits();
}

TriggerPulse::SampleEvents VoiceEngine::drivePulseSample(double step, bool first) noexcept
{
    // The timers; a struck voice first catches up with the lines of the samples
    // before, as on the block path, before this sample's lines are written. Here
    // every event wakes the mixer too.
    const TriggerPulse::SampleEvents events = pulse.advance(step, first);
    const std::uint16_t struck = pulse.struckBits(events.edge);
    board->catchUpStruck(struck, recorder, lines);

    board->driveSharedLines(pulse, events);
    recorder.recordShared(board->nodes().values());
    if (events.event)
        board->wakeMixer();
    for (int bit = 0; bit < VoiceRouting::capacity; ++bit)
        if ((struck & (1u << bit)) != 0)
            board->strikeVoice(recordOfBit(bit, panelState.ma), pulse);
    return events;
}

} // namespace vo808
