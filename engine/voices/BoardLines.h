#pragma once

// What the board's render code shares: the voltages of the lines the sequencer and
// the supply drive, the flags each internal sample of a stretch carries, the buses
// and records at each rate, and the small steps that wake a circuit or read a
// probe. For the voice engine's and the board's own sources only.

#include "engine/voices/CircuitSet.h"
#include "engine/voices/StepEdge.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vo808 {

constexpr double monoHighVolts = 15.0;
constexpr double railVolts = -15.0;
constexpr double lineHighVolts = 5.0;
constexpr std::uint16_t instrumentBits = voiceRouting.instrumentBits;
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
// edgeFlags per internal sample: a pulse edge, the voices of addedBits wake.
constexpr std::uint8_t pulseEdge = 1;
constexpr std::uint8_t addedBitsWake = 2;
// lineFlags per internal sample, for the shared stage: the pulse runs, the rail
// comes on, the power-up timer runs.
constexpr std::uint8_t pulseRunning = 1;
constexpr std::uint8_t railComesOn = 2;
constexpr std::uint8_t powerRunning = 4;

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

inline void raiseEdge(circuit::LinkedCircuit& circuit, int edgeSteps) noexcept
{
    circuit.awake = true;
    circuit.quietSamples = 0;
    raiseStepEdge(circuit, 1, edgeSteps);
}

inline void wakeCircuit(circuit::LinkedCircuit& circuit) noexcept
{
    circuit.awake = true;
    circuit.quietSamples = 0;
}

inline double probeValue(const ScopeProbe& probe, const double* table)
{
    if (probe.circuit != nullptr)
    {
        const std::vector<double>& outputs = probe.circuit->state.outputs;
        return probe.index >= 0 && static_cast<std::size_t>(probe.index) < outputs.size()
                   ? outputs[static_cast<std::size_t>(probe.index)]
                   : 0.0;
    }
    return probe.slot >= 0 ? table[probe.slot] : 0.0;
}

} // namespace vo808
