#pragma once

// The way in to the board's stages for tests that set up a state rendering would
// take long to reach (a bus buffer holding a value, the pulse's timers at a given
// point) and for tools that time the stages their own way; the engine goes
// through CircuitSet's operations.

#include "engine/voices/CircuitSet.h"

namespace vo808 {

class CircuitSetParts
{
public:
    static MixerStage& mixer(CircuitSet& board) noexcept { return board.mixerStage; }
    static StretchPipeline& pipeline(CircuitSet& board) noexcept { return board.stagePipeline; }
    static TriggerPulse& pulse(CircuitSet& board) noexcept { return board.triggerPulse; }
    static Voice& voice(CircuitSet& board, int record) noexcept
    {
        return board.voices[static_cast<std::size_t>(record)];
    }
    static circuit::LinkedCircuit& shared(CircuitSet& board, CircuitSet::SharedCircuit which) noexcept
    {
        return CircuitSet::sharedOf(board, which);
    }
    static const MetalOscillator& oscillator(const CircuitSet& board, int k) noexcept { return board.oscillator(k); }
    static double noiseAmplitude(const CircuitSet& board) noexcept { return board.noiseAmplitude(); }
};

} // namespace vo808
