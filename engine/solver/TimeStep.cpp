// Circuit::timeStep: one time step of depth 0 to 3 with the record of the present
// edge set. The record's two affine maps do the linear work:
//   p        = predictionOffset + predictionColumns [h; u]       (ports at zero current)
//   v        = p + Z i(v)                                        (Newton on the ports)
//   [h'; y]  = updateOffset + updateColumns [h; u; i]            (new histories, outputs)
// with h the capacitors' history terms for the record, u the declared inputs at the
// end of the step and i the port currents.
//
// A main step (depth 0, normal set) takes h straight from the ring's current row
// when the row is ready, writes the next row and turns the ring by index; the
// capacitor voltages and currents are then left stale and recomputed only when
// someone needs them. Every other step (a side step) works from the capacitor
// voltages and currents and writes them back at once. A failed Newton solve leaves
// the solution as it was before the step.
//
// The adaptive predictor: a main step may start Newton from the extrapolation of
// the last two main-step port voltages. Whether that pays is measured: after a
// settled period of 16384 main steps the other choice is tried for 1024, and wins
// only when it needs fewer than 0.95 times the Newton iterations per step.

#include "engine/circuit/CircuitParts.h"
#include "engine/circuit/SizeDispatch.h"
#include "engine/solver/ColumnProducts.h"
#include "engine/solver/NewtonKernel.h"

#include <algorithm>

namespace vo808::circuit {

namespace {

constexpr int newtonStepIterations = 40;
constexpr std::int32_t settledPeriod = 16384;
constexpr std::int32_t trialPeriod = 1024;
constexpr double trialMargin = 0.95;

template <int N>
bool timeStepKernel(Circuit& c, int depth, const double* sources)
{
    auto& parts = CircuitParts::of(c);
    constexpr bool sized = N > 0;
    const int n = sized ? N : parts.topology.portCount;
    const bool edge = parts.state.edgeSet;
    Discretisation& d = parts.discretisations[static_cast<std::size_t>(4 * (edge ? 1 : 0) + depth)];
    if (!d.ready)
        c.discretise(d, edge);

    const int S = parts.topology.capacitorCount;
    const int F = parts.topology.fixedSourceCount;
    const int V = parts.topology.inputCount - F;
    const bool mainStep = depth == 0 && !edge;
    const long stride = parts.state.ringStride;
    double* ring = parts.state.ring.data();

    // 1. History terms.
    const double* h;
    const bool fromRing = mainStep && parts.state.ringValid;
    if (fromRing)
    {
        h = ring + parts.state.ringCurrent * stride;
    }
    else
    {
        c.refreshHistory();
        if (!mainStep)
            parts.state.ringValid = false;
        double* formed = parts.scratch.stepOperand.data();
        const double* g = d.companion.data();
        const std::uint8_t* backward = d.backwardEuler.data();
        const double* voltage = parts.state.capacitorVoltages.data();
        const double* current = parts.state.capacitorCurrents.data();
        for (int k = 0; k < S; ++k)
        {
            double x = voltage[k] * g[k];
            if (!backward[k])
                x = x + current[k];
            formed[k] = x;
        }
        h = formed;
    }

    // 2. Port voltages of the linear network alone.
    const double* u = sources + F;
    if constexpr (sized)
    {
        columns::fixedProduct<N + (N & 1)>(parts.scratch.portPrediction.data(), d.predictionOffset.data(),
                                           d.predictionColumns.data.data(), d.predictionColumns.stride, {h, S, 0},
                                           {u, V, S});
    }
    else if (n > 0)
    {
        const columns::Segment segments[2] = {{h, S, 0}, {u, V, S}};
        columns::blockedProduct(parts.scratch.portPrediction.data(), d.predictionOffset.data(),
                                d.predictionColumns.data.data(), d.predictionColumns.stride, d.predictionColumns.stride,
                                segments);
    }

    // 3. Saves for a failure.
    double* v = parts.state.portVoltages.data();
    double* i = parts.state.portCurrents.data();
#pragma GCC unroll 16
    for (int k = 0; k < n; ++k)
    {
        parts.scratch.savedPortVoltages[static_cast<std::size_t>(k)] = v[k];
        parts.scratch.savedPortCurrents[static_cast<std::size_t>(k)] = i[k];
    }

    // 4. Prediction from the last two main steps.
    if (mainStep && parts.state.predictorReady && parts.state.usePredictor != parts.state.predictorTrial)
    {
        const double* prior = parts.state.previousPortVoltages.data();
        const double* vt = parts.topology.portVt.data();
        const double* limit = parts.topology.portLimit.data();
        const double* polarity = parts.topology.portPolarity.data();
#pragma GCC unroll 16
        for (int k = 0; k < n; ++k)
        {
            const double now = v[k];
            const double change = now - prior[k];
            if (vt[k] > 0)
                v[k] = limitJunction(now, change, vt[k], limit[k], polarity[k]);
            else if (!(vt[k] < 0))
                v[k] = change + now;
            // The clamp kinds start from the last solution.
        }
        parts.state.devicesFresh = false;
    }

    // 5. Newton.
    const std::uint32_t iterationsBefore = parts.counters.newtonIterations;
    if (n > 0)
    {
        const bool converged = newtonKernel<N>(c, d, parts.scratch.portPrediction.data(), v, i, newtonStepIterations);
        if (!converged)
        {
            parts.state.predictorReady = false;
#pragma GCC unroll 16
            for (int k = 0; k < n; ++k)
            {
                v[k] = parts.scratch.savedPortVoltages[static_cast<std::size_t>(k)];
                i[k] = parts.scratch.savedPortCurrents[static_cast<std::size_t>(k)];
            }
            d.activeFactorised = false;
            parts.state.devicesFresh = false;
            return false;
        }
    }

    // 6. New history terms and outputs into the next ring row.
    double* t = ring + parts.state.ringNext * stride;
    {
        const columns::Segment segments[3] = {{h, S, 0}, {u, V, S}, {i, n, S + V}};
        columns::blockedProduct(t, d.updateOffset.data(), d.updateColumns.data.data(), d.updateColumns.stride,
                                d.updateColumns.stride, segments);
    }
    columns::copyValues(parts.state.outputs.data(), t + S, parts.topology.outputCount);

    // 7. Ring and capacitor state.
    if (mainStep)
    {
        if (fromRing)
        {
            parts.state.turnRing();
        }
        else
        {
            columns::copyValues(ring + parts.state.ringPrevious * stride, h, S);
            std::swap(parts.state.ringCurrent, parts.state.ringNext);
        }
        parts.state.ringValid = true;
        parts.state.capacitorStateStale = true;
    }
    else
    {
        columns::copyValues(ring + parts.state.ringPrevious * stride, h, S);
        const double* scale = d.voltageScale.data();
        const std::uint8_t* backward = d.backwardEuler.data();
        double* voltage = parts.state.capacitorVoltages.data();
        double* current = parts.state.capacitorCurrents.data();
        for (int k = 0; k < S; ++k)
        {
            const double x = t[k];
            const double y = h[k];
            if (backward[k])
            {
                voltage[k] = scale[k] * x;
                current[k] = x - y;
            }
            else
            {
                voltage[k] = scale[k] * (x + y);
                current[k] = (x - y) * 0.5;
            }
        }
        parts.state.predictorReady = false;
        return true;
    }

    // 8. The adaptive predictor's bookkeeping, over main steps only.
    ++parts.state.predictorSteps;
    parts.state.predictorIterations += static_cast<std::int32_t>(parts.counters.newtonIterations - iterationsBefore);
    if (parts.state.predictorSteps >= (parts.state.predictorTrial ? trialPeriod : settledPeriod))
    {
        const double mean =
            static_cast<double>(parts.state.predictorIterations) / static_cast<double>(parts.state.predictorSteps);
        if (parts.state.predictorTrial)
        {
            if (trialMargin * parts.state.predictorBaseline > mean)
                parts.state.usePredictor = !parts.state.usePredictor;
            parts.state.predictorTrial = false;
        }
        else
        {
            parts.state.predictorBaseline = mean;
            parts.state.predictorTrial = true;
        }
        parts.state.predictorSteps = 0;
        parts.state.predictorIterations = 0;
    }

    columns::copyValues(parts.state.previousPortVoltages.data(), parts.scratch.savedPortVoltages.data(), n);
    parts.state.predictorReady = true;
    return true;
}

} // namespace

bool Circuit::timeStep(int depth, const double* sources)
{
    return withSize<PortSizes>(topology.portCount,
                               [&](auto size) { return timeStepKernel<decltype(size)::value>(*this, depth, sources); });
}

} // namespace vo808::circuit
