#pragma once

// What the board's render code shares: the voltages of the lines the sequencer and
// the supply drive, the buses and records at each rate, and the small step that
// wakes a circuit. For the voice engine's and the board's own sources only.

#include "engine/voices/CircuitSet.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vo808 {

constexpr double monoHighVolts = 15.0;
constexpr double railVolts = -15.0;
constexpr double lineHighVolts = 5.0;
// The buses at each rate; group decimator d serves groupRateBuses[d].
constexpr std::span<const int> internalRateBuses(voiceRouting.internalRateBuses.data(),
                                                 voiceRouting.internalRateBusCount);
constexpr std::span<const int> groupRateBuses(voiceRouting.groupRateBuses.data(), voiceRouting.groupRateBusCount);
constexpr int groupDecimatorCount = voiceRouting.groupRateBusCount;
// The unswitched records with a circuit at each rate, for the sample-by-sample path.
constexpr std::span<const int> internalRateRecords(voiceRouting.internalRateRecords.data(),
                                                   voiceRouting.internalRateRecordCount);
constexpr std::span<const int> groupRateRecords(voiceRouting.groupRateRecords.data(),
                                                voiceRouting.groupRateRecordCount);

inline bool internalRateBus(int bus)
{
    return !voiceRouting.groupRateBus[static_cast<std::size_t>(bus)];
}

// The voice record that instrument bit k triggers.
inline int recordOfBit(int bit, bool maracas)
{
    const int switched = voiceRouting.switchedRecordOfBit[static_cast<std::size_t>(bit)];
    return maracas && switched >= 0 ? switched : voiceRouting.recordOfBit[static_cast<std::size_t>(bit)];
}

} // namespace vo808
