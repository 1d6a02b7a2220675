#pragma once

// The way in to a voice's sleep books for tests that need a voice asleep, or part
// way through a quiet run, without rendering it there, or read its books (its
// jacks, quiet threshold and run, and its whole circuit); the engine goes
// through Voice's operations.

#include "engine/voices/Voice.h"

namespace vo808 {

class VoiceSleepBooks
{
public:
    static bool& awake(Voice& voice) noexcept { return voice.awake; }
    static std::int32_t& quietCount(Voice& voice) noexcept { return voice.quietCount; }
    static const circuit::LinkedCircuit* wholeCircuit(const Voice& voice) noexcept { return voice.wholeCircuit(); }
    static double quietThreshold(const Voice& voice) noexcept { return voice.quietThreshold(); }
    static const std::vector<int>& outputSlots(const Voice& voice) noexcept { return voice.outputSlots(); }
    static std::int32_t quietRunLength(const Voice& voice) noexcept { return voice.quietRunLength(); }
    // Fresh parts for a voice that a test binds by hand.
    static void makeParts(Voice& voice, std::size_t count) { voice.makeParts(count); }
};

} // namespace vo808
