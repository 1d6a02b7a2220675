// Circuit::stepOnce: one time step of depth 0 to 3 with the record of the present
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

#include "engine/circuit/Circuit.h"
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
bool stepKernel(Circuit& c, int depth, const double* sources)
{
    constexpr bool sized = N > 0;
    const int n = sized ? N : c.topology.portCount;
    const bool edge = c.state.edgeSet;
    Discretisation& d = c.discretisations[static_cast<std::size_t>(4 * (edge ? 1 : 0) + depth)];
    if (!d.ready)
        c.discretise(d, edge);

    const int S = c.topology.capacitorCount;
    const int F = c.topology.fixedSourceCount;
    const int V = c.topology.inputCount - F;
    const bool mainStep = depth == 0 && !edge;
    const long stride = c.state.ringStride;
    double* ring = c.state.ring.data();

    // 1. History terms.
    const double* h;
    const bool fromRing = mainStep && c.state.ringValid;
    if (fromRing)
    {
        h = ring + c.state.ringCurrent * stride;
    }
    else
    {
        c.refreshHistory();
        if (!mainStep)
            c.state.ringValid = false;
        double* formed = c.scratch.stepOperand.data();
        const double* g = d.companion.data();
        const std::uint8_t* backward = d.backwardEuler.data();
        const double* voltage = c.state.capacitorVoltages.data();
        const double* current = c.state.capacitorCurrents.data();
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
        columns::fixedProduct<N + (N & 1)>(c.scratch.portPrediction.data(), d.predictionOffset.data(),
                                           d.predictionColumns.data.data(), d.predictionColumns.stride, {h, S, 0},
                                           {u, V, S});
    }
    else if (n > 0)
    {
        const columns::Segment segments[2] = {{h, S, 0}, {u, V, S}};
        columns::blockedProduct(c.scratch.portPrediction.data(), d.predictionOffset.data(),
                                d.predictionColumns.data.data(), d.predictionColumns.stride, d.predictionColumns.stride,
                                segments);
    }

    // 3. Saves for a failure.
    double* v = c.state.portVoltages.data();
    double* i = c.state.portCurrents.data();
#pragma GCC unroll 16
    for (int k = 0; k < n; ++k)
    {
        c.scratch.savedPortVoltages[static_cast<std::size_t>(k)] = v[k];
        c.scratch.savedPortCurrents[static_cast<std::size_t>(k)] = i[k];
    }

    // 4. Prediction from the last two main steps.
    if (mainStep && c.state.predictorReady && c.state.usePredictor != c.state.predictorTrial)
    {
        const double* prior = c.state.previousPortVoltages.data();
        const double* vt = c.topology.portVt.data();
        const double* limit = c.topology.portLimit.data();
        const double* polarity = c.topology.portPolarity.data();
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
        c.state.devicesFresh = false;
    }

    // 5. Newton.
    const std::uint32_t iterationsBefore = c.counters.newtonIterations;
    if (n > 0)
    {
        const bool converged = newtonKernel<N>(c, d, c.scratch.portPrediction.data(), v, i, newtonStepIterations);
        if (!converged)
        {
            c.state.predictorReady = false;
#pragma GCC unroll 16
            for (int k = 0; k < n; ++k)
            {
                v[k] = c.scratch.savedPortVoltages[static_cast<std::size_t>(k)];
                i[k] = c.scratch.savedPortCurrents[static_cast<std::size_t>(k)];
            }
            d.activeFactorised = false;
            c.state.devicesFresh = false;
            return false;
        }
    }

    // 6. New history terms and outputs into the next ring row.
    double* t = ring + c.state.ringNext * stride;
    {
        const columns::Segment segments[3] = {{h, S, 0}, {u, V, S}, {i, n, S + V}};
        columns::blockedProduct(t, d.updateOffset.data(), d.updateColumns.data.data(), d.updateColumns.stride,
                                d.updateColumns.stride, segments);
    }
    columns::copyValues(c.state.outputs.data(), t + S, c.topology.outputCount);

    // 7. Ring and capacitor state.
    if (mainStep)
    {
        if (fromRing)
        {
            const std::int32_t previous = c.state.ringPrevious;
            c.state.ringPrevious = c.state.ringCurrent;
            c.state.ringCurrent = c.state.ringNext;
            c.state.ringNext = previous;
        }
        else
        {
            columns::copyValues(ring + c.state.ringPrevious * stride, h, S);
            std::swap(c.state.ringCurrent, c.state.ringNext);
        }
        c.state.ringValid = true;
        c.state.capacitorStateStale = true;
    }
    else
    {
        columns::copyValues(ring + c.state.ringPrevious * stride, h, S);
        const double* scale = d.voltageScale.data();
        const std::uint8_t* backward = d.backwardEuler.data();
        double* voltage = c.state.capacitorVoltages.data();
        double* current = c.state.capacitorCurrents.data();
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
        c.state.predictorReady = false;
        return true;
    }

    // 8. The adaptive predictor's bookkeeping, over main steps only.
    ++c.state.predictorSteps;
    c.state.predictorIterations += static_cast<std::int32_t>(c.counters.newtonIterations - iterationsBefore);
    if (c.state.predictorSteps >= (c.state.predictorTrial ? trialPeriod : settledPeriod))
    {
        const double mean =
            static_cast<double>(c.state.predictorIterations) / static_cast<double>(c.state.predictorSteps);
        if (c.state.predictorTrial)
        {
            if (trialMargin * c.state.predictorBaseline > mean)
                c.state.usePredictor = !c.state.usePredictor;
            c.state.predictorTrial = false;
        }
        else
        {
            c.state.predictorBaseline = mean;
            c.state.predictorTrial = true;
        }
        c.state.predictorSteps = 0;
        c.state.predictorIterations = 0;
    }

    columns::copyValues(c.state.previousPortVoltages.data(), c.scratch.savedPortVoltages.data(), n);
    c.state.predictorReady = true;
    return true;
}

} // namespace

bool Circuit::stepOnce(int depth, const double* sources)
{
    return withSize<PortSizes>(topology.portCount,
                               [&](auto size) { return stepKernel<decltype(size)::value>(*this, depth, sources); });
}

} // namespace vo808::circuit
