#pragma once

// The books by which a circuit part, or a whole voice, decides that it may stop
// being stepped. A quiet run lasts while the tested outputs stay within a limit of
// their values at the run's start; after a given number of samples it ends in
// sleep, provided no large capacitor drifted beyond its own limit over the run
// (a slow decay moves the outputs too little in one run to be seen, but charges a
// capacitor). Any loud sample, or a drifted capacitor, starts the count again.

#include <cmath>
#include <cstdint>

namespace vo808::circuit {

// How far a tested output may move from its value at the start of a quiet run
// and the run go on, unless the circuit sets its own: well below what is heard,
// so that a circuit falls asleep only once its sound has ended.
constexpr double quietOutputVolts = 1e-5;
// How far a large capacitor may drift over a whole quiet run: the charge of a
// slow envelope would move its outputs again after the circuit fell asleep.
constexpr double quietCapacitorVolts = 0.005;
// How far a sleepy part's capacitor that settles (it moved the same way between
// each of settlingCheckpoints evenly spaced points of the run) may drift over the
// run: a network still settling would be frozen off its rest and meet the next hit
// so. One that turns about carries a signal (the noise, the metallic source) whose
// movement says nothing of its rest, and keeps the test of large capacitors alone.
constexpr double quietSettlingVolts = 0.0005;
constexpr int settlingCheckpoints = 4;
// How far a wake node must move from its value when a part fell asleep to wake
// it: far above the noise and the metallic bands that a sleeping part still sees,
// so that only a real signal (a trigger, a voice that starts) wakes it.
constexpr double wakeMovementVolts = 0.02;

// Movement in the quiet tests of parts and voices (outputs, capacitors). A value
// that is not a number, or is infinite, counts as movement however it compares: a
// circuit holding such a value keeps running rather than falling asleep on it and
// freezing it in the table.
inline bool movedBeyond(double value, double reference, double limit) noexcept
{
    if (!std::isfinite(value) || !std::isfinite(reference))
        return true;
    return std::fabs(value - reference) > limit;
}

// Where a run starts after a loud sample.
enum class RunStart : std::uint8_t
{
    // At the sample after it: a part's run, whose first sample is quiet by
    // definition (its outputs are the reference).
    AfterLoudSample,
    // At the loud sample itself, which is counted: a voice's run, whose parts
    // have already settled the sample before its jacks are looked at.
    AtLoudSample,
};

// Counts one stepped sample into a run whose length so far is samples (0: a new
// run starts with this sample). takeOutputs() takes the tested outputs as the
// run's reference; outputsLoud() tells whether any moved beyond its limit since;
// takeCapacitors() takes the large capacitors' reference at the run's first quiet
// sample; capacitorsDrifted() tells, at the end of the run, whether any drifted.
// True when the run has lasted limit samples and the circuit may sleep; samples
// then keeps its count until the circuit wakes.
template <class TakeOutputs, class OutputsLoud, class TakeCapacitors, class CapacitorsDrifted>
bool quietRunEnds(std::int32_t& samples, RunStart start, int limit, TakeOutputs&& takeOutputs,
                  OutputsLoud&& outputsLoud, TakeCapacitors&& takeCapacitors, CapacitorsDrifted&& capacitorsDrifted)
{
    const bool atLoud = start == RunStart::AtLoudSample;
    if (samples == 0 && !atLoud)
        takeOutputs();
    if ((samples == 0 && atLoud) || outputsLoud())
    {
        if (atLoud)
            takeOutputs();
        samples = atLoud ? 1 : 0;
        return false;
    }
    if (samples == (atLoud ? 1 : 0))
        takeCapacitors();
    if (++samples < limit)
        return false;
    if (capacitorsDrifted())
    {
        samples = 0;
        return false;
    }
    return true;
}

} // namespace vo808::circuit
