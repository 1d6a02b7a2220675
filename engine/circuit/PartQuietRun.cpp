// PartQuietRun::follow: a part's quiet run starts at the sample after a loud one,
// and its tested outputs must stay within the threshold of their values at the
// run's start (QuietRun.h).

#include "engine/circuit/PartQuietRun.h"

#include "engine/circuit/LinkedCircuit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace vo808::circuit {

void PartQuietRun::bind(std::vector<bool> mask, std::size_t outputs, std::size_t capacitors)
{
    quietMask = std::move(mask);
    outputReference.clear();
    capacitorReference.clear();
    capacitorCheckpoint.clear();
    capacitorTrend.clear();
    outputReference.reserve(outputs);
    capacitorReference.reserve(capacitors);
    capacitorCheckpoint.reserve(capacitors);
    capacitorTrend.reserve(capacitors);
    outputVolts = quietOutputVolts;
    samples = 0;
}

bool PartQuietRun::follow(const LinkedCircuit& circuit, int quietLimit)
{
    const std::vector<OutputLink>& outputs = circuit.outputLinks();
    const CircuitTopology& topology = circuit.circuitTopology();
    const std::vector<double>& values = circuit.solverState().outputs;
    const char* const label = topology.name.empty() ? "?" : topology.name.c_str();

    const auto takeOutputs = [&] {
        outputReference.resize(outputs.size(), 0.0);
        for (std::size_t k = 0; k < outputs.size(); ++k)
            outputReference[k] = values[static_cast<std::size_t>(outputs[k].output)];
    };
    // Loud: a tested output moved more than the threshold since the run began.
    const auto outputsLoud = [&] {
        outputReference.resize(outputs.size(), 0.0);
        bool loud = false;
        for (std::size_t k = 0; k < outputs.size() && !loud; ++k)
        {
            const double value = values[static_cast<std::size_t>(outputs[k].output)];
            // Held in the table, even an output left out of the test must not be this.
            if (!std::isfinite(value))
                loud = true;
            else if (!(followsSettling && k < quietMask.size() && quietMask[k]))
                loud = movedBeyond(value, outputReference[k], outputVolts);
        }
        if (loud && sleepDebug && samples > quietLimit / 2)
            std::fprintf(stderr, "%s: output loud after %d quiet samples\n", label, static_cast<int>(samples));
        return loud;
    };
    // Only the large capacitors are read (sleepTestedCapacitors), in place of the
    // whole capacitor state: a loud circuit starts a quiet run every other sample.
    // A sleepy part reads those down to settlingTestedCapacitors and follows, at
    // settlingCheckpoints evenly spaced points of the run, which way each moves.
    const std::vector<std::int32_t>& tested =
        followsSettling ? topology.settlingTestedCapacitors : topology.sleepTestedCapacitors;
    const auto capacitorCount = static_cast<std::size_t>(topology.capacitorCount);
    const auto takeCapacitors = [&] {
        capacitorReference.resize(capacitorCount, 0.0);
        if (followsSettling)
        {
            capacitorCheckpoint.resize(capacitorCount, 0.0);
            capacitorTrend.resize(capacitorCount, 0);
        }
        for (const std::int32_t k : tested)
        {
            const auto j = static_cast<std::size_t>(k);
            capacitorReference[j] = circuit.capacitorVoltageNow(j);
            if (followsSettling)
            {
                capacitorCheckpoint[j] = capacitorReference[j];
                capacitorTrend[j] = 0;
            }
        }
    };
    // The trend of each: 0 still, +1 or -1 the same way at every checkpoint so far,
    // bothWays once it turned about. A step within a run's share of the allowed
    // drift counts as standing still: the noise a settling network carries jitters
    // its checkpoints by about that much and must not make it pass for a signal.
    constexpr std::int8_t bothWays = 2;
    constexpr double stillVolts = quietSettlingVolts / settlingCheckpoints;
    const auto checkpoint = [&] {
        for (const std::int32_t k : tested)
        {
            const auto j = static_cast<std::size_t>(k);
            if (j >= capacitorCheckpoint.size())
                continue;
            const double voltage = circuit.capacitorVoltageNow(j);
            const double step = voltage - capacitorCheckpoint[j];
            capacitorCheckpoint[j] = voltage;
            const std::int8_t way = step > stillVolts ? 1 : (step < -stillVolts ? -1 : 0);
            std::int8_t& trend = capacitorTrend[j];
            if (trend == 0)
                trend = way;
            else if (way != 0 && way != trend)
                trend = bothWays;
        }
    };
    const auto capacitorsDrifted = [&] {
        if (followsSettling)
            checkpoint();
        for (const std::int32_t k : tested)
        {
            const auto j = static_cast<std::size_t>(k);
            if (j >= capacitorReference.size())
                continue;
            const double voltage = circuit.capacitorVoltageNow(j);
            const bool large = topology.capacitances[j] >= sleepTestFarads;
            const bool settling = followsSettling && j < capacitorTrend.size() && capacitorTrend[j] != bothWays;
            if (!(large && movedBeyond(voltage, capacitorReference[j], quietCapacitorVolts))
                && !(settling && movedBeyond(voltage, capacitorReference[j], quietSettlingVolts)))
                continue;
            if (sleepDebug)
            {
                // "%.3g" as in the C locale, whatever LC_NUMERIC the host has set.
                char difference[32];
                const auto written = std::to_chars(difference, difference + sizeof difference - 1,
                                                   voltage - capacitorReference[j], std::chars_format::general, 3);
                *written.ptr = '\0';
                std::fprintf(stderr, "%s: capacitor %d moved %s V\n", label, static_cast<int>(j), difference);
            }
            return true;
        }
        return false;
    };
    if (quietRunEnds(samples, RunStart::AfterLoudSample, quietLimit, takeOutputs, outputsLoud, takeCapacitors,
                     capacitorsDrifted))
        return true;
    const int spacing = std::max(1, quietLimit / settlingCheckpoints);
    if (followsSettling && samples > 0 && samples < quietLimit && samples % spacing == 0)
        checkpoint();
    return false;
}

} // namespace vo808::circuit
