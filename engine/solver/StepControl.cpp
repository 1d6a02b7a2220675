// One sample of a circuit, by the cheapest way that works. Circuit::advance alone
// chooses the way:
// - In linear mode: one product of the linearised system, while every port stays in
//   its window (Circuit::advanceLinear).
// - A quiet circuit without ports whose ring row is ready: one cached product
//   (Circuit::advancePortless).
// - Otherwise, and when anything is pending or a linear sample was refused, the
//   full integration (Circuit::integrateSample), which leaves linear mode first:
//   - normally one Newton step of the whole sample (Circuit::timeStep at depth 0);
//   - after a failed full step: four quarter steps, and quarter steps for the next
//     32 samples too (substepCountdown);
//   - after a trigger (inputJump): sixteen sixteenth steps at the new inputs, so that
//     the jump settles within the sample;
//   - edgeSubsteps counts quarter-sample units still to be integrated with the edge
//     set (every capacitor backward Euler), which damps the ringing the trapezoidal
//     rule leaves after a jump.
// A substep that fails is split into four of the next depth, down to T/64, and a
// T/64 substep that still fails is retried with the comparators softened 4, 16 and
// 64 times. A sample that fails even then is counted and, with VO808_FAILDEBUG,
// reported; the circuit carries on from where it stopped. After each successful
// full Newton step of a circuit with ports, linear mode is tried again once its
// retry countdown has run out.
//
// Nothing here throws: a record that cannot be built (a singular circuit) fails the
// sample with the outputs left as they were, and sets stepFault.

#include "engine/circuit/CircuitParts.h"
#include "engine/solver/ColumnProducts.h"
#include "engine/solver/SolverDiagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vo808::circuit {

namespace {

constexpr std::int32_t substepSamplesAfterFailure = 32;
constexpr double softeningFactors[] = {4, 16, 64};
constexpr int deepestDepth = 3;

// The k-th of four points (k = 1..4) from one input vector to another; the fixed
// sources are the same in both and copied.
void interpolateInputs(double* out, const double* from, const double* to, int k, int fixedCount, int count)
{
    std::copy(from, from + fixedCount, out);
    const double parts = k;
    for (int i = fixedCount; i < count; ++i)
        out[i] = (to[i] - from[i]) * parts * 0.25 + from[i];
}

// A circuit without ports whose ring row holds its normal depth-0 history: the
// whole step is the record's update product.
void portlessProduct(Circuit& c)
{
    auto& parts = CircuitParts::of(c);
    const Discretisation& d = parts.discretisations[0];
    const int S = parts.topology.capacitorCount;
    const int F = parts.topology.fixedSourceCount;
    const long stride = parts.state.ringStride;
    double* ring = parts.state.ring.data();
    const columns::Segment segments[2] = {{ring + parts.state.ringCurrent * stride, S, 0},
                                          {parts.state.inputs.data() + F, parts.topology.inputCount - F, S}};
    double* next = ring + parts.state.ringNext * stride;
    columns::blockedProduct(next, d.updateOffset.data(), d.updateColumns.data.data(), d.updateColumns.stride,
                            d.updateColumns.stride, segments);
    columns::copyValues(parts.state.outputs.data(), next + S, parts.topology.outputCount);
    parts.state.turnRing();
    parts.state.capacitorStateStale = true;
    parts.state.predictorReady = true;
}

bool allFinite(const double* values, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k)
        if (!std::isfinite(values[k]))
            return false;
    return true;
}

// Whether the solution the next step starts from is made of numbers.
bool stateIsFinite(const Circuit& c)
{
    auto& parts = CircuitParts::of(c);
    const double* row =
        parts.state.ring.data()
        + static_cast<std::size_t>(parts.state.ringCurrent) * static_cast<std::size_t>(parts.state.ringStride);
    return allFinite(row, static_cast<std::size_t>(parts.state.ringStride))
           && allFinite(parts.state.capacitorVoltages.data(), parts.state.capacitorVoltages.size())
           && allFinite(parts.state.portVoltages.data(), parts.state.portVoltages.size());
}

void reportFailedSample(const Circuit& c)
{
    auto& parts = CircuitParts::of(c);
    if (c.solverOptions().failDebug)
        writeFailedSampleLine(stderr, parts.topology.name.c_str(), parts.counters.stepCount);
}

} // namespace

void Circuit::keepInputsForNextSample() noexcept
{
    columns::copyValues(state.previousInputs.data() + topology.fixedSourceCount,
                        state.inputs.data() + topology.fixedSourceCount,
                        topology.inputCount - topology.fixedSourceCount);
}

void Circuit::advancePortless()
{
    ++counters.stepCount;
    portlessProduct(*this);
    keepInputsForNextSample();
}

void Circuit::integrateSample()
{
    bool counted = false;
    bool outputsSaved = false;
    const auto saveOutputs = [&] {
        std::copy(state.outputs.begin(), state.outputs.end(), scratch.savedOutputs.begin());
        outputsSaved = true;
    };

    try
    {
        if (settings.dirty)
            stamp();
        ++counters.stepCount;
        counted = true;

        const bool jump = state.inputJump;
        state.inputJump = false;

        bool succeeded = true;
        if (jump && !options.noJump)
        {
            if (linear.active)
                leaveLinearMode();
            state.substepCountdown = std::max(0, state.substepCountdown - 1);
            saveOutputs();
            succeeded = settleJump(state.inputs.data());
        }
        else if (state.substepCountdown > 0 || state.edgeSubsteps > 0)
        {
            if (linear.active)
                leaveLinearMode();
            state.substepCountdown = std::max(0, state.substepCountdown - 1);
            ++counters.substepSamples;
            saveOutputs();
            succeeded = quarterSteps(1, state.previousInputs.data(), state.inputs.data());
        }
        else
        {
            // Linear mode serves no sample of the full step.
            if (linear.active)
                leaveLinearMode();
            if (timeStep(0, state.inputs.data()))
            {
                // Linear mode is tried once the retry countdown has run out; if
                // entered, it serves from the next sample on.
                if (!options.noLinear && topology.portCount > 0)
                {
                    const std::int32_t countdown = linear.retryCountdown;
                    linear.retryCountdown = countdown - 1;
                    if (countdown <= 1)
                        enterLinearMode();
                }
            }
            else
            {
                // The failed step left the state at the previous sample: the quarter
                // steps recompute the whole sample.
                state.substepCountdown = substepSamplesAfterFailure;
                ++counters.substepSamples;
                saveOutputs();
                succeeded = quarterSteps(1, state.previousInputs.data(), state.inputs.data());
            }
        }

        if (!succeeded)
        {
            ++counters.failedSteps;
            // A state that is no longer finite cannot recover by itself: every later
            // sample would fail as well. Marked, the owner can silence the circuit.
            if (!stateIsFinite(*this))
                state.stepFault = true;
            reportFailedSample(*this);
        }
    }
    catch (...)
    {
        // A record of this stamp cannot be built. Nothing of the sample is kept in
        // the outputs; the circuit is left in a state a later step can start from.
        state.edgeSet = false;
        state.softening = 1.0;
        if (!counted)
            ++counters.stepCount;
        if (outputsSaved)
            std::copy(scratch.savedOutputs.begin(), scratch.savedOutputs.end(), state.outputs.begin());
        state.stepFault = true;
        ++counters.failedSteps;
        reportFailedSample(*this);
    }

    keepInputsForNextSample();
}

void Circuit::advance()
{
    if (!settings.dirty && !state.inputJump && state.substepCountdown == 0 && state.edgeSubsteps == 0)
    {
        if (linear.active)
        {
            // A refused linear step has left linear mode: the full step takes the
            // sample. The full step counts its own samples.
            if (advanceLinear())
            {
                ++counters.stepCount;
                return;
            }
        }
        else if (topology.portCount == 0 && state.ringValid)
        {
            advancePortless();
            return;
        }
    }
    else if (state.inputJump && options.noJump && linear.active && !settings.dirty && state.substepCountdown == 0
             && state.edgeSubsteps == 0)
    {
        // Without jump settling, a trigger alone is stepped like any other sample.
        state.inputJump = false;
        if (advanceLinear())
        {
            ++counters.stepCount;
            return;
        }
    }
    // Pending work (a re-stamp, an input jump, substeps) takes the full step.
    integrateSample();
}

void Circuit::flagInputEdge(int quarterSamples, int edgeQuarters) noexcept
{
    state.substepCountdown = std::max(state.substepCountdown, quarterSamples);
    state.edgeSubsteps = std::max(state.edgeSubsteps, edgeQuarters);
    state.inputJump = true;
}

bool Circuit::trySubstep(int depth, const double* from, const double* to)
{
    if (timeStep(depth, to))
        return true;

    if (depth < deepestDepth)
    {
        const std::size_t slot = static_cast<std::size_t>(depth);
        double* start = scratch.substepStart[slot].data();
        double* end = scratch.substepEnd[slot].data();
        std::copy(from, from + topology.inputCount, start);
        for (int k = 1; k <= 4; ++k)
        {
            interpolateInputs(end, from, to, k, topology.fixedSourceCount, topology.inputCount);
            if (!trySubstep(depth + 1, start, end))
                return false;
            std::copy(end, end + topology.inputCount, start);
        }
        return true;
    }

    // The deepest substep still fails: widen the comparators' transitions, which is
    // what most often stalls Newton, and try again. Each factor refactors afresh.
    Discretisation& record = discretisations[static_cast<std::size_t>(4 * (state.edgeSet ? 1 : 0) + depth)];
    const auto resetRecord = [&] {
        if (!record.ready)
            discretise(record, state.edgeSet);
        record.activeFactorised = false;
        state.devicesFresh = false;
    };
    bool rescued = false;
    for (const double factor : softeningFactors)
    {
        state.softening = factor;
        resetRecord();
        if (timeStep(depth, to))
        {
            rescued = true;
            break;
        }
    }
    state.softening = 1.0;
    resetRecord();
    if (rescued)
        ++counters.rescuedSteps;
    return rescued;
}

bool Circuit::quarterSteps(int depth, const double* from, const double* to)
{
    std::copy(from, from + topology.inputCount, scratch.quarterStart.begin());
    for (int k = 1; k <= 4; ++k)
    {
        interpolateInputs(scratch.quarterEnd.data(), from, to, k, topology.fixedSourceCount, topology.inputCount);
        state.edgeSet = state.edgeSubsteps > 0;
        if (state.edgeSet)
            --state.edgeSubsteps;
        const bool succeeded = trySubstep(depth, scratch.quarterStart.data(), scratch.quarterEnd.data());
        state.edgeSet = false;
        if (!succeeded)
            return false;
        std::copy(scratch.quarterEnd.begin(), scratch.quarterEnd.end(), scratch.quarterStart.begin());
    }
    return true;
}

bool Circuit::settleJump(const double* to)
{
    for (int group = 0; group < 4; ++group)
    {
        const bool edge = state.edgeSubsteps > 0;
        if (edge)
            --state.edgeSubsteps;
        for (int part = 0; part < 4; ++part)
        {
            state.edgeSet = edge;
            const bool succeeded = trySubstep(2, to, to);
            state.edgeSet = false;
            if (!succeeded)
                return false;
        }
    }
    return true;
}

} // namespace vo808::circuit
