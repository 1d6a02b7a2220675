#pragma once

// The way in to the board's circuits for tests that set up a state rendering would
// take long to reach (a voice or a shared circuit halted, a part's state set) and
// read what the board keeps to itself (the oscillators, the noise's amplitude); the
// engine goes through CircuitSet's operations.

#include "engine/voices/CircuitSet.h"

namespace vo808 {

class CircuitSetParts
{
public:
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
