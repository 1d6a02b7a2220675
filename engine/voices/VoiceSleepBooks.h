#pragma once

// The way in to a voice's sleep books and parts for tests that need a voice
// asleep, or part way through a quiet run, without rendering it there, or a part
// set up by hand, or read its books (its jacks, quiet threshold and run, and its
// whole circuit). Only tests include it; the engine goes through Voice's
// operations.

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
    // Fresh parts for a voice that a test binds by hand, and part p to change: its
    // links set by hand, put to sleep, its solution broken or saved.
    static void makeParts(Voice& voice, std::size_t count) { voice.makeParts(count); }
    static circuit::LinkedCircuit& part(Voice& voice, std::size_t p) noexcept { return voice.circuits[p]; }
};

} // namespace vo808
