#pragma once

// Newton's method on a circuit's N nonlinear ports. The discretised linear network
// gives the port voltages as p + Z i, the devices give i = i(v); the kernel solves
//   F(v) = p - v + Z i(v) = 0
// with the Newton matrix I - Z G (PortJacobian.h).
//
// Convergence is judged on worst = max_k |F_k| w_k (w = portScale) against the
// circuit's tolerance. Circuits with at most VO808_PLAIN ports factor afresh at every
// iteration after the first; larger ones keep a factorisation (also across time
// steps, since it lives in the step's record) while the worst residual shrinks by
// at least the VO808_CHORD factor per iteration. The first iteration always reuses a
// valid stored factorisation. A step that is tiny after a fresh factorisation ends
// the call at once. Every update is limited per port (PortLimiting.h).
//
// One member per N = 1..11, 13, 16 with fixed-length port loops; N = 0 is the
// generic member for any other count (above 16 ports its residual skips ports whose
// current cannot matter, and it limits through the per-kind port lists).

#include "engine/circuit/CircuitParts.h"
#include "engine/solver/ColumnProducts.h"
#include "engine/solver/PortJacobian.h"
#include "engine/solver/PortLimiting.h"

#include <cmath>

namespace vo808::circuit {

namespace newtonDetail {

// Cold paths, kept out of line so that the kernels stay small.
void checkDeviceJacobian(Circuit& circuit, const double* v);
void traceIteration(const Circuit& circuit, const Discretisation& record, unsigned iteration, double worst,
                    const double* residual, const double* v, const double* i, bool fresh);

// Above this many ports the generic residual skips insignificant port currents.
inline constexpr int fullResidualPorts = 16;
inline constexpr double insignificantCurrentVolts = 1e-10;

} // namespace newtonDetail

template <int N>
bool newtonKernel(Circuit& circuit, Discretisation& record, const double* p, double* v, double* i, int maxIterations)
{
    auto& parts = CircuitParts::of(circuit);
    constexpr bool sized = N > 0;
    const int n = sized ? N : parts.topology.portCount;
    if constexpr (!sized)
    {
        if (n == 0)
            return true;
    }

    if (circuit.solverOptions().checkJacobian) [[unlikely]]
        newtonDetail::checkDeviceJacobian(circuit, v);

    double* G = parts.scratch.jacobian.data();
    if (maxIterations < 1)
    {
        circuit.evalDevices(v, i, G);
        return false;
    }

    const SolverOptions& options = circuit.solverOptions();
    const bool tracing = options.trace == 0 || options.trace == n;
    const bool plain = n <= options.plainPortLimit;
    const double chordLimit = options.chordLimit;
    const double tolerance = parts.state.tolerance;
    const double* w = parts.topology.portScale.data();
    double* scratch = parts.scratch.residual.data();
    double* F = parts.scratch.newtonStep.data();
    const double* zColumns = record.portFromPortColumns.data.data();
    const int zStride = record.portFromPortColumns.stride;
    const bool large = !sized && n > newtonDetail::fullResidualPorts;

    double previousWorst = 0;
    bool fresh = false;
    bool forced = false;
    for (unsigned it = 0;;)
    {
        if (!(it == 0 && parts.state.devicesFresh))
            circuit.evalDevices(v, i, G);
        parts.state.devicesFresh = true;

        // Residual, in the order p - v, then the port currents' columns in index order.
        if constexpr (sized)
        {
            columns::differenceProduct<N + (N & 1)>(F, p, v, N, zColumns, zStride, i);
        }
        else if (!large)
        {
#pragma GCC unroll 16
            for (int k = 0; k < n; ++k)
                scratch[k] = p[k] - v[k];
            if (n & 1)
                scratch[n] = 0.0; // the pad row, formed along with the others
            const columns::Segment segments[1] = {{i, n, 0}};
            columns::blockedProduct(F, scratch, zColumns, zStride, zStride, segments);
        }
        else
        {
            // Only the ports whose current can move a port voltage by more than
            // 1e-10 V take part; the list follows the currents at every iteration.
            int* significant = parts.scratch.significantPorts.data();
            const double* scale = record.couplingScale.data();
            int count = 0;
            for (int j = 0; j < n; ++j)
                if (std::fabs(i[j]) * scale[j] > newtonDetail::insignificantCurrentVolts)
                    significant[count++] = j;
            const double* z = record.portFromPort.data();
            for (int k = 0; k < n; ++k)
            {
                scratch[k] = p[k] - v[k];
                double f = scratch[k];
                const double* row = z + static_cast<long>(k) * n;
                for (int m = 0; m < count; ++m)
                    f += row[significant[m]] * i[significant[m]];
                F[k] = f;
            }
        }

        // The largest residual as a running selection (one maximum instruction per
        // port, no branch). A residual that is not a number, or an infinite one, is
        // the worst of all: Newton must not "converge" past it and write it into the
        // circuit's state. A NaN never wins a comparison, so the selection alone
        // would lose it to any later port; it is carried by the sum of the
        // residuals instead, which is NaN or infinite once any of them is (or when
        // they are so large that worst fails anyway). sum * 0 is then NaN, else 0,
        // and worst + sum * 0 is NaN, which fails the iteration below, or worst.
        double worst = 0;
        double sum = 0;
#pragma GCC unroll 16
        for (int k = 0; k < n; ++k)
        {
            const double t = std::fabs(F[k]) * w[k];
            worst = worst > t ? worst : t;
            sum += t;
        }
        worst += sum * 0.0;

        if (tracing) [[unlikely]]
            newtonDetail::traceIteration(circuit, record, it, worst, F, v, i, fresh);

        if (!(worst < 1e30))
            return false;
        if (worst < tolerance)
        {
            if (worst > parts.counters.maxWorstResidual)
                parts.counters.maxWorstResidual = worst;
            return true;
        }
        ++parts.counters.newtonIterations;

        bool factor = true;
        if (it > 0 && ((worst > chordLimit * previousWorst && !fresh) || plain))
        {
            forced = true;
        }
        else if (record.activeFactorised && !forced)
        {
            factor = false;
            fresh = false;
        }
        if (factor)
        {
            ++parts.counters.jacobianFactorisations;
            if (!factorJacobian<N>(circuit, record))
            {
                record.activeFactorised = false;
                return false;
            }
            fresh = true;
        }

        if constexpr (sized)
            solveJacobian<N>(circuit, record, F);
        else
            solveJacobian<0>(circuit, record, F);

        if (fresh)
        {
            double stepLargest = 0;
            double voltageLargest = 0;
#pragma GCC unroll 16
            for (int k = 0; k < n; ++k)
            {
                // Running maxima as selections (a term that is not a number never
                // replaces them), without a branch per port.
                const double s = std::fabs(F[k]) * w[k];
                stepLargest = s > stepLargest ? s : stepLargest;
                const double a = std::fabs(v[k]) * w[k];
                voltageLargest = a > voltageLargest ? a : voltageLargest;
            }
            if (stepLargest < 0.01 * tolerance * (1 + voltageLargest))
            {
#pragma GCC unroll 16
                for (int k = 0; k < n; ++k)
                    v[k] += F[k];
                circuit.evalDevices(v, i, G);
                return true;
            }
        }

        const double* vt = parts.topology.portVt.data();
        const double* limit = parts.topology.portLimit.data();
        const double* polarity = parts.topology.portPolarity.data();
        if constexpr (sized)
        {
            const std::uint8_t* kinds = parts.topology.portLimitKinds.data();
#pragma GCC unroll 16
            for (int k = 0; k < n; ++k)
                v[k] = limitPortStep(kinds[k], v[k], F[k], vt[k], limit[k], polarity[k]);
        }
        else
        {
            for (const std::int32_t k : parts.topology.portsByLimitKind[Free])
                v[k] = v[k] + F[k];
            for (const std::int32_t k : parts.topology.portsByLimitKind[KeepSign])
                v[k] = limitKeepSign(v[k], F[k]);
            for (const std::int32_t k : parts.topology.portsByLimitKind[Clamp])
                v[k] = limitClamp(v[k], F[k], limit[k]);
            for (const std::int32_t k : parts.topology.portsByLimitKind[Junction])
                v[k] = limitJunction(v[k], F[k], vt[k], limit[k], polarity[k]);
        }

        ++it;
        if (it == static_cast<unsigned>(maxIterations))
        {
            circuit.evalDevices(v, i, G);
            return false;
        }
        previousWorst = worst;
    }
}

} // namespace vo808::circuit
