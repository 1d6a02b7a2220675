// One sample of a circuit, by the cheapest way that works. Circuit::advance alone
// chooses the way:
// - In linear mode: one product of the linearised system, while every port stays in
//   its window (Circuit::stepLinearFast).
// - A quiet circuit without ports whose ring row is ready: one cached product
//   (Circuit::stepPortless).
// - Otherwise, and when anything is pending or a linear step was refused, the full
//   step (Circuit::step), which leaves linear mode first:
//   - normally one Newton step of the whole sample (Circuit::stepOnce at depth 0);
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

#include "engine/circuit/Circuit.h"
#include "engine/solver/ColumnProducts.h"
#include "engine/solver/SolverDiagnostics.h"
#include "engine/solver/SolverOptions.h"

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
    const Discretisation& d = c.discretisations[0];
    const int S = c.capacitorCount;
    const int F = c.fixedSourceCount;
    const long stride = c.ringStride;
    double* ring = c.ring.data();
    const columns::Segment segments[2] = {{ring + c.ringCurrent * stride, S, 0},
                                          {c.inputs.data() + F, c.inputCount - F, S}};
    double* next = ring + c.ringNext * stride;
    columns::blockedProduct(next, d.updateOffset.data(), d.updateColumns.data.data(), d.updateColumns.stride,
                            d.updateColumns.stride, segments);
    columns::copyValues(c.outputs.data(), next + S, c.outputCount);
    const std::int32_t previous = c.ringPrevious;
    c.ringPrevious = c.ringCurrent;
    c.ringCurrent = c.ringNext;
    c.ringNext = previous;
    c.capacitorStateStale = true;
    c.predictorReady = true;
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
    const double* row =
        c.ring.data() + static_cast<std::size_t>(c.ringCurrent) * static_cast<std::size_t>(c.ringStride);
    return allFinite(row, static_cast<std::size_t>(c.ringStride))
           && allFinite(c.capacitorVoltages.data(), c.capacitorVoltages.size())
           && allFinite(c.portVoltages.data(), c.portVoltages.size());
}

void reportFailedSample(const Circuit& c)
{
    if (solverOptions.failDebug)
        writeFailedSampleLine(stderr, c.name.c_str(), c.stepCount);
}

} // namespace

void Circuit::stepPortless()
{
    ++stepCount;
    portlessProduct(*this);
    columns::copyValues(previousInputs.data() + fixedSourceCount, inputs.data() + fixedSourceCount,
                        inputCount - fixedSourceCount);
}

void Circuit::step()
{
    bool counted = false;
    bool outputsSaved = false;
    const auto saveOutputs = [&] {
        std::copy(outputs.begin(), outputs.end(), savedOutputs.begin());
        outputsSaved = true;
    };

    try
    {
        if (dirty)
            stamp();
        ++stepCount;
        counted = true;

        const bool jump = inputJump;
        inputJump = false;

        bool succeeded = true;
        if (jump && !solverOptions.noJump)
        {
            if (linear.active)
                leaveLinearMode();
            substepCountdown = std::max(0, substepCountdown - 1);
            saveOutputs();
            succeeded = settleJump(inputs.data());
        }
        else if (substepCountdown > 0 || edgeSubsteps > 0)
        {
            if (linear.active)
                leaveLinearMode();
            substepCountdown = std::max(0, substepCountdown - 1);
            ++substepSamples;
            saveOutputs();
            succeeded = quarterSteps(1, previousInputs.data(), inputs.data());
        }
        else
        {
            // Linear mode serves no sample of the full step.
            if (linear.active)
                leaveLinearMode();
            if (stepOnce(0, inputs.data()))
            {
                // Linear mode is tried once the retry countdown has run out; if
                // entered, it serves from the next sample on.
                if (!solverOptions.noLinear && portCount > 0)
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
                substepCountdown = substepSamplesAfterFailure;
                ++substepSamples;
                saveOutputs();
                succeeded = quarterSteps(1, previousInputs.data(), inputs.data());
            }
        }

        if (!succeeded)
        {
            ++failedSteps;
            // A state that is no longer finite cannot recover by itself: every later
            // sample would fail as well. Marked, the owner can silence the circuit.
            if (!stateIsFinite(*this))
                stepFault = true;
            reportFailedSample(*this);
        }
    }
    catch (...)
    {
        // A record of this stamp cannot be built. Nothing of the sample is kept in
        // the outputs; the circuit is left in a state a later step can start from.
        edgeSet = false;
        softening = 1.0;
        if (!counted)
            ++stepCount;
        if (outputsSaved)
            std::copy(savedOutputs.begin(), savedOutputs.end(), outputs.begin());
        stepFault = true;
        ++failedSteps;
        reportFailedSample(*this);
    }

    columns::copyValues(previousInputs.data() + fixedSourceCount, inputs.data() + fixedSourceCount,
                        inputCount - fixedSourceCount);
}

void Circuit::advance()
{
    if (!dirty && !inputJump && substepCountdown == 0 && edgeSubsteps == 0)
    {
        if (linear.active)
        {
            // A refused linear step has left linear mode: the full step takes the
            // sample. The full step counts its own samples.
            if (stepLinearFast())
            {
                ++stepCount;
                return;
            }
        }
        else if (portCount == 0 && ringValid)
        {
            stepPortless();
            return;
        }
    }
    else if (inputJump && solverOptions.noJump && linear.active && !dirty && substepCountdown == 0 && edgeSubsteps == 0)
    {
        // Without jump settling, a trigger alone is stepped like any other sample.
        inputJump = false;
        if (stepLinearFast())
        {
            ++stepCount;
            return;
        }
    }
    // Pending work (a re-stamp, an input jump, substeps) takes the full step.
    step();
}

void Circuit::flagInputEdge(int quarterSamples, int edgeQuarters) noexcept
{
    substepCountdown = std::max(substepCountdown, quarterSamples);
    edgeSubsteps = std::max(edgeSubsteps, edgeQuarters);
    inputJump = true;
}

bool Circuit::trySubstep(int depth, const double* from, const double* to)
{
    if (stepOnce(depth, to))
        return true;

    if (depth < deepestDepth)
    {
        const std::size_t slot = static_cast<std::size_t>(depth);
        double* start = substepStart[slot].data();
        double* end = substepEnd[slot].data();
        std::copy(from, from + inputCount, start);
        for (int k = 1; k <= 4; ++k)
        {
            interpolateInputs(end, from, to, k, fixedSourceCount, inputCount);
            if (!trySubstep(depth + 1, start, end))
                return false;
            std::copy(end, end + inputCount, start);
        }
        return true;
    }

    // The deepest substep still fails: widen the comparators' transitions, which is
    // what most often stalls Newton, and try again. Each factor refactors afresh.
    Discretisation& record = discretisations[static_cast<std::size_t>(4 * (edgeSet ? 1 : 0) + depth)];
    const auto resetRecord = [&] {
        if (!record.ready)
            discretise(record, edgeSet);
        record.activeFactorised = false;
        devicesFresh = false;
    };
    bool rescued = false;
    for (const double factor : softeningFactors)
    {
        softening = factor;
        resetRecord();
        if (stepOnce(depth, to))
        {
            rescued = true;
            break;
        }
    }
    softening = 1.0;
    resetRecord();
    if (rescued)
        ++rescuedSteps;
    return rescued;
}

bool Circuit::quarterSteps(int depth, const double* from, const double* to)
{
    std::copy(from, from + inputCount, quarterStart.begin());
    for (int k = 1; k <= 4; ++k)
    {
        interpolateInputs(quarterEnd.data(), from, to, k, fixedSourceCount, inputCount);
        edgeSet = edgeSubsteps > 0;
        if (edgeSet)
            --edgeSubsteps;
        const bool succeeded = trySubstep(depth, quarterStart.data(), quarterEnd.data());
        edgeSet = false;
        if (!succeeded)
            return false;
        std::copy(quarterEnd.begin(), quarterEnd.end(), quarterStart.begin());
    }
    return true;
}

bool Circuit::settleJump(const double* to)
{
    for (int group = 0; group < 4; ++group)
    {
        const bool edge = edgeSubsteps > 0;
        if (edge)
            --edgeSubsteps;
        for (int part = 0; part < 4; ++part)
        {
            edgeSet = edge;
            const bool succeeded = trySubstep(2, to, to);
            edgeSet = false;
            if (!succeeded)
                return false;
        }
    }
    return true;
}

} // namespace vo808::circuit
