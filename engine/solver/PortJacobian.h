#pragma once

// The Newton matrix of a circuit's ports, A = I - Z G (Z the record's port impedance
// portFromPort, G the device Jacobian), and its solve.
//
// factorJacobian drops every port whose column of Z G is negligible, keeps the
// others (the active ports) and factors their matrix; the factors, the active set
// and the coupling rows (row j = column j of -Z G) stay in the Discretisation record,
// so that Newton can reuse them in later iterations and later steps (a chord
// iteration). solveJacobian turns a residual F into the step d with A d = F: the
// active ports are solved on their own, and a dropped port gets its residual less
// the coupling of the active ports' steps into it (its column of A taken as a unit
// column).
//
// One member per port count N = 1..11, 13, 16 runs its port loops at a fixed length
// and goes straight to the sized LU code when no port is dropped; N = 0 is the
// generic member for every other count (its factorisation always works in active
// order, and its solve always gathers and scatters).
//
// Record members used: portFromPortTransposed (row l = column l of Z), couplingScale
// (per column of Z its largest magnitude), jacobianWork (coupling rows), activePorts,
// activeSlot, activeCount, activeJacobian (the factors), activePivots and
// activeFactorised.

#include "engine/circuit/Circuit.h"
#include "engine/circuit/DenseLu.h"

#include <cmath>

namespace vo808::circuit {

namespace portJacobian {

// A port whose column estimate or coupling row is at most this is dropped.
inline constexpr double negligible = 1e-4;

template <int N>
inline bool factorFull(double* s, int* pivots)
{
    if constexpr (N == 1)
    {
        pivots[0] = 0;
        return s[0] != 0.0;
    }
    else if constexpr (N == 2)
        return luFactor(s, 2, pivots);
    else if constexpr (N == 3)
        return luFactor3(s, pivots);
    else if constexpr (N == 4)
        return luFactor4(s, pivots);
    else if constexpr (N == 5)
        return luFactor5(s, pivots);
    else if constexpr (N == 6)
        return luFactor6(s, pivots);
    else if constexpr (N == 7)
        return luFactor7(s, pivots);
    else if constexpr (N == 8)
        return luFactor8(s, pivots);
    else if constexpr (N == 9)
        return luFactor9(s, pivots);
    else if constexpr (N == 10)
        return luFactor10(s, pivots);
    else if constexpr (N == 11)
        return luFactor11(s, pivots);
    else if constexpr (N == 13)
        return luFactor13(s, pivots);
    else
    {
        static_assert(N == 16, "no sized member for this port count");
        return luFactor16(s, pivots);
    }
}

template <int N>
inline void solveFull(const double* s, const int* pivots, double* b)
{
    if constexpr (N == 1)
        b[0] = b[0] / s[0];
    else if constexpr (N == 2 || N == 3)
        luSolve(s, N, pivots, b);
    else if constexpr (N == 4)
        luSolve4(s, pivots, b);
    else if constexpr (N == 5)
        luSolve5(s, pivots, b);
    else if constexpr (N == 6)
        luSolve6(s, pivots, b);
    else if constexpr (N == 7)
        luSolve7(s, pivots, b);
    else if constexpr (N == 8)
        luSolve8(s, pivots, b);
    else if constexpr (N == 9)
        luSolve9(s, pivots, b);
    else if constexpr (N == 10)
        luSolve10(s, pivots, b);
    else if constexpr (N == 11)
        luSolve11(s, pivots, b);
    else if constexpr (N == 13)
        luSolve13(s, pivots, b);
    else
    {
        static_assert(N == 16, "no sized member for this port count");
        luSolve16(s, pivots, b);
    }
}

} // namespace portJacobian

// Factors the Newton matrix at the circuit's present device Jacobian into the
// record. False on a zero pivot: the record's active set and factors are then
// overwritten and activeFactorised is left as it was, for the caller to clear.
template <int N>
bool factorJacobian(Circuit& circuit, Discretisation& record)
{
    constexpr bool sized = N > 0;
    const int n = sized ? N : circuit.portCount;
    const double* G = circuit.jacobian.data();
    const double* w = record.couplingScale.data();
    const double* zColumns = record.portFromPortTransposed.data();
    double* coupling = record.jacobianWork.data();
    int* activePorts = record.activePorts.data();
    int* activeSlot = record.activeSlot.data();

    int k = 0;
    for (const Device& device : circuit.devices)
    {
        const int b = device.portCount;
        if (b <= 0)
            continue;
        const int first = device.firstPort;
        const bool slew = device.model->kind == SlewLimiter;
        for (int j = first; j < first + b; ++j)
        {
            // b times this bounds every entry of column j of Z G.
            double estimate = 0;
            for (int l = first; l < first + b; ++l)
            {
                const double t = std::fabs(G[l * n + j]) * w[l];
                if (t > estimate)
                    estimate = t;
            }
            if (estimate <= portJacobian::negligible && !slew)
            {
                activeSlot[j] = -1;
                continue;
            }

            double* row = coupling + static_cast<long>(j) * n;
            bool any = false;
            for (int l = first; l < first + b; ++l)
            {
                const double g = G[l * n + j];
                if (g == 0.0)
                    continue;
                const double* z = zColumns + static_cast<long>(l) * n;
                if (!any)
                {
#pragma GCC unroll 16
                    for (int x = 0; x < n; ++x)
                        row[x] = -z[x] * g;
                    any = true;
                }
                else
                {
#pragma GCC unroll 16
                    for (int x = 0; x < n; ++x)
                        row[x] = row[x] - z[x] * g;
                }
            }
            if (!any)
            {
#pragma GCC unroll 16
                for (int x = 0; x < n; ++x)
                    row[x] = 0.0;
            }

            double largest = 0;
#pragma GCC unroll 16
            for (int x = 0; x < n; ++x)
            {
                const double magnitude = std::fabs(row[x]);
                if (magnitude > largest)
                    largest = magnitude;
            }
            if (largest > portJacobian::negligible || (slew && any))
                activePorts[k++] = j;
            else
                activeSlot[j] = -1;
        }
    }
    record.activeCount = k;
    for (int m = 0; m < k; ++m)
        activeSlot[activePorts[m]] = m;

    double* s = record.activeJacobian.data();
    int* pivots = record.activePivots.data();
    bool factored;
    if (sized && k == n)
    {
        // No port dropped: the matrix in natural port order, to the sized LU code.
#pragma GCC unroll 16
        for (int r = 0; r < n; ++r)
#pragma GCC unroll 16
            for (int c = 0; c < n; ++c)
                s[r * n + c] = (r == c ? 1.0 : 0.0) + coupling[c * n + r];
        if constexpr (sized)
            factored = portJacobian::factorFull<N>(s, pivots);
        else
            factored = false; // not reached
    }
    else
    {
        for (int m = 0; m < k; ++m)
        {
            const int pm = activePorts[m];
            for (int q = 0; q < k; ++q)
            {
                const int pq = activePorts[q];
                s[m * k + q] = (pm == pq ? 1.0 : 0.0) + coupling[static_cast<long>(pq) * n + pm];
            }
        }
        factored = luFactor(s, k, pivots);
    }
    if (factored)
        record.activeFactorised = true;
    return factored;
}

// rhs (the circuit's N port residuals) becomes the Newton step, with the
// factorisation the record holds.
template <int N>
void solveJacobian(Circuit& circuit, const Discretisation& record, double* rhs)
{
    constexpr bool sized = N > 0;
    const int n = sized ? N : circuit.portCount;
    const int k = record.activeCount;
    if (k == 0)
        return;
    const double* s = record.activeJacobian.data();
    const int* pivots = record.activePivots.data();
    if constexpr (sized)
    {
        if (k == n)
        {
            portJacobian::solveFull<N>(s, pivots, rhs);
            return;
        }
    }

    const int* activePorts = record.activePorts.data();
    const int* activeSlot = record.activeSlot.data();
    const double* coupling = record.jacobianWork.data();
    double* y = circuit.newtonDelta.data();
    for (int m = 0; m < k; ++m)
        y[m] = rhs[activePorts[m]];
    luSolve(s, k, pivots, y);
    for (int r = 0; r < n; ++r)
    {
        if (activeSlot[r] >= 0)
            continue;
        double value = rhs[r];
        for (int m = 0; m < k; ++m)
            value = value - coupling[static_cast<long>(activePorts[m]) * n + r] * y[m];
        rhs[r] = value;
    }
    for (int m = 0; m < k; ++m)
        rhs[activePorts[m]] = y[m];
}

// The member for the circuit's port count, for callers outside the Newton kernels
// (the DC operating point goes through Circuit::newton instead).
bool factorPortJacobian(Circuit& circuit, Discretisation& record);
void solvePortJacobian(Circuit& circuit, const Discretisation& record, double* rhs);

} // namespace vo808::circuit
