// LinkedCircuit::tick: one sample of a circuit inside the shared node-voltage table,
// and the books of part sleep (QuietRun.h): a part's quiet run starts at the sample
// after a loud one, and its tested outputs must stay within quietThreshold of their
// values at the run's start. A sleeping circuit costs one comparison per wake node
// per sample.

#include "engine/circuit/LinkedCircuit.h"
#include "engine/circuit/QuietRun.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace vo808::circuit {

namespace {

// Movement of a wake node. Only a finite value can wake the circuit: a sleeping part
// keeps its last good outputs rather than taking in a broken signal. A finite value
// against a reference that was not finite when the circuit fell asleep does wake it,
// so that a node which recovers is never locked out.
bool wakeNodeMoved(double value, double reference)
{
    if (!std::isfinite(value))
        return false;
    if (!std::isfinite(reference))
        return true;
    return std::fabs(value - reference) > wakeMovementVolts;
}

} // namespace

void LinkedCircuit::tick(double* table, int quietLimit) noexcept
{
    // Asleep: only the wake nodes are looked at.
    if (!awake)
    {
        if (wakeNodes.empty())
            return;
        const std::size_t watched = std::min(wakeNodes.size(), wakeReference.size());
        bool moved = false;
        for (std::size_t k = 0; k < watched && !moved; ++k)
            moved = wakeNodeMoved(table[wakeNodes[k]], wakeReference[k]);
        if (!moved)
            return;
        wake();
    }

    // Inputs in, one step, outputs out.
    readInputs(table);

    // The step is timed only when profiling. The solver holds its own errors; the
    // catch only keeps any that escape it from leaving the audio thread, the outputs
    // staying as they were.
    bool stepped = true;
    const auto before = profile ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    try
    {
        advance();
    }
    catch (...)
    {
        ++counters.failedSteps;
        stepped = false;
    }
    if (profile)
    {
        const auto after = std::chrono::steady_clock::now();
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count();
        profileSeconds += static_cast<double>(nanoseconds) / 1e9;
    }

    ++tickCount;

    // Every output reaches the table before any sleep decision.
    writeOutputs(table);
    if (!sleepEnabled)
        return;

    // A sample the solver could not compute says nothing about quietness.
    if (!stepped)
    {
        quietSamples = 0;
        return;
    }

    // The reference lists allocate only while they first grow to their sizes; should
    // that fail, the circuit simply stays awake and tries again next sample.
    try
    {
        followQuietRun(table, quietLimit);
    }
    catch (...)
    {
        quietSamples = 0;
    }
}

void LinkedCircuit::followQuietRun(const double* table, int quietLimit)
{
    const char* const label = topology.name.empty() ? "?" : topology.name.c_str();

    const auto takeOutputs = [&] {
        outputReference.resize(outputLinks.size(), 0.0);
        for (std::size_t k = 0; k < outputLinks.size(); ++k)
            outputReference[k] = state.outputs[static_cast<std::size_t>(outputLinks[k].output)];
    };
    // Loud: a tested output moved more than quietThreshold since the run began.
    const auto outputsLoud = [&] {
        outputReference.resize(outputLinks.size(), 0.0);
        bool loud = false;
        for (std::size_t k = 0; k < outputLinks.size() && !loud; ++k)
        {
            const double value = state.outputs[static_cast<std::size_t>(outputLinks[k].output)];
            // Held in the table, even an output left out of the test must not be this.
            if (!std::isfinite(value))
                loud = true;
            else if (!(maskQuietOutputs && k < quietMask.size() && quietMask[k]))
                loud = movedBeyond(value, outputReference[k], quietThreshold);
        }
        if (loud && sleepDebug && quietSamples > quietLimit / 2)
            std::fprintf(stderr, "%s: output loud after %d quiet samples\n", label, static_cast<int>(quietSamples));
        return loud;
    };
    // Only the large capacitors are read (sleepTestedCapacitors), in place of the
    // whole capacitor state: a loud circuit starts a quiet run every other sample.
    // A sleepy part reads those down to settlingTestedCapacitors and follows, at
    // settlingCheckpoints evenly spaced points of the run, which way each moves.
    const bool followsSettling = maskQuietOutputs;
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
            capacitorReference[j] = capacitorVoltageNow(j);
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
            const double voltage = capacitorVoltageNow(j);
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
            const double voltage = capacitorVoltageNow(j);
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
    if (!quietRunEnds(quietSamples, RunStart::AfterLoudSample, quietLimit, takeOutputs, outputsLoud, takeCapacitors,
                      capacitorsDrifted))
    {
        const int spacing = std::max(1, quietLimit / settlingCheckpoints);
        if (followsSettling && quietSamples > 0 && quietSamples < quietLimit && quietSamples % spacing == 0)
            checkpoint();
        return;
    }

    // Fall asleep.
    wakeReference.clear();
    for (const std::int32_t node : wakeNodes)
        wakeReference.push_back(table[node]);
    awake = false;
}

} // namespace vo808::circuit
