// Circuit::newton picks the Newton member for the circuit's port count; the cold
// diagnostics of the kernels (the iteration trace and the Jacobian check) live here.

#include "engine/solver/NewtonKernel.h"
#include "engine/solver/SolverDiagnostics.h"

#include <cstdio>
#include <vector>

namespace vo808::circuit {

namespace newtonDetail {

void checkDeviceJacobian(const Circuit& circuit, const double* v)
{
    constexpr double delta = 1e-7;
    const int n = circuit.portCount;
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
        x[static_cast<std::size_t>(c)] += -delta;
        for (int r = 0; r < n; ++r)
        {
            const double numeric =
                (currents[static_cast<std::size_t>(r)] - baseCurrents[static_cast<std::size_t>(r)]) / delta;
            const double analytic = baseJacobian[static_cast<std::size_t>(r) * count + static_cast<std::size_t>(c)];
            if (std::fabs(numeric - analytic) > (std::fabs(analytic) + std::fabs(numeric)) * 1e-4 + 1e-9)
                writeJacobianMismatchLine(stderr, r, c, analytic, numeric, x[static_cast<std::size_t>(c)]);
        }
    }
}

void traceIteration(const Circuit& circuit, const Discretisation& record, unsigned iteration, double worst,
                    const double* residual, const double* v, const double* i, bool fresh)
{
    // The port with the largest unweighted residual, the lowest index among equals.
    int port = 0;
    double largest = std::fabs(residual[0]);
    for (int k = 1; k < circuit.portCount; ++k)
    {
        const double magnitude = std::fabs(residual[k]);
        if (magnitude > largest)
        {
            largest = magnitude;
            port = k;
        }
    }
    writeNewtonTraceLine(stderr, static_cast<int>(iteration), worst, port, v[port], i[port], fresh ? 1 : 0,
                         record.activeCount);
}

} // namespace newtonDetail

bool Circuit::newton(Discretisation& record, const double* p, double* v, double* i, int maxIterations)
{
    switch (portCount)
    {
        case 1: return newtonKernel<1>(*this, record, p, v, i, maxIterations);
        case 2: return newtonKernel<2>(*this, record, p, v, i, maxIterations);
        case 3: return newtonKernel<3>(*this, record, p, v, i, maxIterations);
        case 4: return newtonKernel<4>(*this, record, p, v, i, maxIterations);
        case 5: return newtonKernel<5>(*this, record, p, v, i, maxIterations);
        case 6: return newtonKernel<6>(*this, record, p, v, i, maxIterations);
        case 7: return newtonKernel<7>(*this, record, p, v, i, maxIterations);
        case 8: return newtonKernel<8>(*this, record, p, v, i, maxIterations);
        case 9: return newtonKernel<9>(*this, record, p, v, i, maxIterations);
        case 10: return newtonKernel<10>(*this, record, p, v, i, maxIterations);
        case 11: return newtonKernel<11>(*this, record, p, v, i, maxIterations);
        case 13: return newtonKernel<13>(*this, record, p, v, i, maxIterations);
        case 16: return newtonKernel<16>(*this, record, p, v, i, maxIterations);
        default: return newtonKernel<0>(*this, record, p, v, i, maxIterations);
    }
}

bool factorPortJacobian(Circuit& circuit, Discretisation& record)
{
    switch (circuit.portCount)
    {
        case 1: return factorJacobian<1>(circuit, record);
        case 2: return factorJacobian<2>(circuit, record);
        case 3: return factorJacobian<3>(circuit, record);
        case 4: return factorJacobian<4>(circuit, record);
        case 5: return factorJacobian<5>(circuit, record);
        case 6: return factorJacobian<6>(circuit, record);
        case 7: return factorJacobian<7>(circuit, record);
        case 8: return factorJacobian<8>(circuit, record);
        case 9: return factorJacobian<9>(circuit, record);
        case 10: return factorJacobian<10>(circuit, record);
        case 11: return factorJacobian<11>(circuit, record);
        case 13: return factorJacobian<13>(circuit, record);
        case 16: return factorJacobian<16>(circuit, record);
        default: return factorJacobian<0>(circuit, record);
    }
}

void solvePortJacobian(Circuit& circuit, const Discretisation& record, double* rhs)
{
    switch (circuit.portCount)
    {
        case 1: return solveJacobian<1>(circuit, record, rhs);
        case 2: return solveJacobian<2>(circuit, record, rhs);
        case 3: return solveJacobian<3>(circuit, record, rhs);
        case 4: return solveJacobian<4>(circuit, record, rhs);
        case 5: return solveJacobian<5>(circuit, record, rhs);
        case 6: return solveJacobian<6>(circuit, record, rhs);
        case 7: return solveJacobian<7>(circuit, record, rhs);
        case 8: return solveJacobian<8>(circuit, record, rhs);
        case 9: return solveJacobian<9>(circuit, record, rhs);
        case 10: return solveJacobian<10>(circuit, record, rhs);
        case 11: return solveJacobian<11>(circuit, record, rhs);
        case 13: return solveJacobian<13>(circuit, record, rhs);
        case 16: return solveJacobian<16>(circuit, record, rhs);
        default: return solveJacobian<0>(circuit, record, rhs);
    }
}

} // namespace vo808::circuit
