// Circuit::solvePorts picks the Newton member for the circuit's port count; the cold
// diagnostics of the kernels (the iteration trace and the Jacobian check) live here.

#include "engine/circuit/SizeDispatch.h"
#include "engine/solver/NewtonKernel.h"
#include "engine/solver/SolverDiagnostics.h"

#include <cstdio>
#include <vector>

namespace vo808::circuit {

namespace newtonDetail {

// Compares the device Jacobian at v with one-sided difference quotients of the currents, one port
// voltage (one column) at a time. It works on a copy of v and its own buffers, and only reports.
void checkDeviceJacobian(Circuit& circuit, const double* v)
{
    auto& parts = CircuitParts::of(circuit);
    constexpr double delta = 1e-7;
    const int n = parts.topology.portCount;
    if (n <= 0)
        return;
    const std::size_t count = static_cast<std::size_t>(n);
    std::vector<double> x(v, v + n);
    std::vector<double> baseCurrents(count, 0.0);
    std::vector<double> baseJacobian(count * count, 0.0);
    std::vector<double> currents(count, 0.0);
    std::vector<double> jacobian(count * count, 0.0);
    circuit.evalDevices(x.data(), baseCurrents.data(), baseJacobian.data());
    for (int c = 0; c < n; ++c)
    {
        x[static_cast<std::size_t>(c)] += delta;
        circuit.evalDevices(x.data(), currents.data(), jacobian.data());
        // Taken back before the comparison, so the next column moves one port alone and a mismatch
        // line shows the base voltage, to rounding.
        x[static_cast<std::size_t>(c)] += -delta;
        for (int r = 0; r < n; ++r)
        {
            const double numeric =
                (currents[static_cast<std::size_t>(r)] - baseCurrents[static_cast<std::size_t>(r)]) / delta;
            const double analytic = baseJacobian[static_cast<std::size_t>(r) * count + static_cast<std::size_t>(c)];
            // Relative to both magnitudes, with a floor for entries near zero: 0.01 against
            // 0.01001 differs by 1e-5, above the limit of about 2e-6, and is reported.
            if (std::fabs(numeric - analytic) > (std::fabs(analytic) + std::fabs(numeric)) * 1e-4 + 1e-9)
                writeJacobianMismatchLine(stderr, r, c, analytic, numeric, x[static_cast<std::size_t>(c)]);
        }
    }
}

// Needs at least one port, since residual[0] is read unconditionally. The kernel calls it before
// the solve turns the residual into the step.
void traceIteration(const Circuit& circuit, const Discretisation& record, unsigned iteration, double worst,
                    const double* residual, const double* v, const double* i, bool fresh)
{
    auto& parts = CircuitParts::of(circuit);
    // The port with the largest unweighted residual, the lowest index among equals.
    int port = 0;
    double largest = std::fabs(residual[0]);
    for (int k = 1; k < parts.topology.portCount; ++k)
    {
        const double magnitude = std::fabs(residual[k]);
        if (magnitude > largest)
        {
            largest = magnitude;
            port = k;
        }
    }
    // worst is weighted by portScale, so another port may have set it. fresh and activeCount still
    // describe the factorisation before this iteration's own.
    writeNewtonTraceLine(stderr, static_cast<int>(iteration), worst, port, v[port], i[port], fresh ? 1 : 0,
                         record.activeCount);
}

} // namespace newtonDetail

// v enters as the starting guess. If devicesFresh is set, the first evaluation is skipped, so i
// and the scratch Jacobian must already belong to v.
bool Circuit::solvePorts(Discretisation& record, const double* p, double* v, double* i, int maxIterations)
{
    return withSize<PortSizes>(topology.portCount, [&](auto size) {
        return newtonKernel<decltype(size)::value>(*this, record, p, v, i, maxIterations);
    });
}

// Reads the Jacobian in the circuit's scratch, so the devices must have been evaluated first.
bool factorPortJacobian(Circuit& circuit, Discretisation& record)
{
    auto& parts = CircuitParts::of(circuit);
    return withSize<PortSizes>(parts.topology.portCount,
                               [&](auto size) { return factorJacobian<decltype(size)::value>(circuit, record); });
}

// Overwrites rhs in place, or leaves it unchanged when no port is active. Sized and generic
// members store pivots differently; choosing by portCount here too keeps solve and factorisation
// matched.
void solvePortJacobian(Circuit& circuit, const Discretisation& record, double* rhs)
{
    auto& parts = CircuitParts::of(circuit);
    withSize<PortSizes>(parts.topology.portCount,
                        [&](auto size) { solveJacobian<decltype(size)::value>(circuit, record, rhs); });
}

} // namespace vo808::circuit
