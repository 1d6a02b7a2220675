// LinkedCircuit::tick: one sample of a circuit inside the shared node-voltage table,
// and part sleep: the part's quiet run (PartQuietRun) says when it may fall asleep.
// A sleeping circuit costs one comparison per wake node per sample.

#include "engine/circuit/LinkedCircuit.h"
#include "engine/circuit/QuietRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>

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
        if (watchedNodes.empty())
            return;
        const std::size_t watched = std::min(watchedNodes.size(), wakeReference.size());
        bool moved = false;
        for (std::size_t k = 0; k < watched && !moved; ++k)
            moved = wakeNodeMoved(table[watchedNodes[k]], wakeReference[k]);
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
        quiet.restart();
        return;
    }

    // The reference lists allocate only while they first grow to their sizes; should
    // that fail, the circuit simply stays awake and tries again next sample.
    try
    {
        if (quiet.follow(*this, quietLimit))
            fallAsleep(table);
    }
    catch (...)
    {
        quiet.restart();
    }
}

void LinkedCircuit::fallAsleep(const double* table)
{
    wakeReference.clear();
    for (const std::int32_t node : watchedNodes)
        wakeReference.push_back(table[node]);
    awake = false;
}

} // namespace vo808::circuit
