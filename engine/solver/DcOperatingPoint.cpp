// Circuit::solveDc: the circuit's DC operating point, installed as the state time
// stepping starts from.
//
// The DC problem is the stamped nodal matrix (no capacitors: they are open) with
// 1e-12 S more from every node to ground, every source at its present value, and
// the nonlinear ports solved by Newton on the DC port impedance. When the direct
// solve fails, the sources are ramped up in 200 steps; when that fails too, the
// comparators are softened 10000 times and the softening halved level by level
// down to 1, each level that does not solve directly being ramped in 50 steps.

#include "engine/circuit/CircuitParts.h"
#include "engine/circuit/DenseLu.h"
#include "engine/circuit/Discretisation.h"
#include "engine/solver/SolverDiagnostics.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vo808::circuit {

namespace {

constexpr double dcGroundLeak = 1e-12;
constexpr int dcNewtonIterations = 200;
constexpr int sourceSteps = 200;
constexpr int levelSourceSteps = 50;
constexpr double firstSoftening = 10000;
// Weights that make the first drop test of the port Jacobian remove a port only
// when no device conductance into it exceeds 1e-16 S.
constexpr double dcCouplingScale = 1e12;

// The columns of a row-major n x m incidence solved with the factors of A, by one
// substitution per column.
std::vector<double> solveColumns(const std::vector<double>& factors, const std::vector<int>& pivots, int n,
                                 const std::vector<double>& incidence, int m)
{
    const std::size_t rows = static_cast<std::size_t>(n);
    const std::size_t cols = static_cast<std::size_t>(m);
    std::vector<double> solved(rows * cols, 0.0);
    std::vector<double> column(rows, 0.0);
    for (std::size_t k = 0; k < cols; ++k)
    {
        for (std::size_t r = 0; r < rows; ++r)
            column[r] = incidence[r * cols + k];
        luSolve(factors.data(), n, pivots.data(), column.data());
        for (std::size_t r = 0; r < rows; ++r)
            solved[r * cols + k] = column[r];
    }
    return solved;
}

// The circuit at DC reduced to its ports: the node voltages per unit source and
// per unit port current, the DC port impedance Z and the port voltages per unit
// source.
struct DcNetwork
{
    std::vector<double> fromSource;
    std::vector<double> fromPort;
    std::vector<double> z;
    std::vector<double> perSource;
};

// False when the DC matrix is singular.
bool reduceToPorts(const Circuit& c, DcNetwork& network)
{
    auto& parts = CircuitParts::of(c);
    const int n = parts.topology.unknownCount;
    const int m = static_cast<int>(parts.topology.netlist.nodes.size()) - 1;
    const int N = parts.topology.portCount;
    const std::size_t rows = static_cast<std::size_t>(n);
    const std::size_t sourceColumns = static_cast<std::size_t>(parts.topology.inputCount);
    const std::size_t ports = static_cast<std::size_t>(N);

    std::vector<double> a(parts.matrices.conductance.begin(), parts.matrices.conductance.end());
    for (int r = 0; r < m; ++r)
        a[static_cast<std::size_t>(r) * rows + static_cast<std::size_t>(r)] += dcGroundLeak;
    std::vector<int> pivots(rows, 0);
    if (!luFactor(a.data(), n, pivots.data()))
        return false;

    network.fromSource = solveColumns(a, pivots, n, parts.matrices.inputIncidence, parts.topology.inputCount);
    network.fromPort = solveColumns(a, pivots, n, parts.matrices.portIncidence, N);
    network.z.assign(ports * ports, 0.0);
    network.perSource.assign(ports * sourceColumns, 0.0);
    for (std::size_t j = 0; j < ports; ++j)
    {
        const int plus = parts.topology.portPlus[j];
        const int minus = parts.topology.portMinus[j];
        nodeDifference(network.z.data() + j * ports, network.fromPort, N, plus, minus);
        nodeDifference(network.perSource.data() + j * sourceColumns, network.fromSource, parts.topology.inputCount,
                       plus, minus);
    }
    return true;
}

// The record Newton's method works with at DC: the port impedance and an empty
// workspace.
Discretisation dcRecord(const std::vector<double>& z, int N)
{
    const std::size_t ports = static_cast<std::size_t>(N);
    Discretisation record;
    record.step = 0;
    record.ready = false;
    record.portFromPort = z;
    record.portFromPortColumns.assignRowMajor(z.data(), N, N);
    record.portFromPortTransposed.assign(ports * ports, 0.0);
    for (std::size_t r = 0; r < ports; ++r)
        for (std::size_t c = 0; c < ports; ++c)
            record.portFromPortTransposed[c * ports + r] = z[r * ports + c];
    record.couplingScale.assign(ports, dcCouplingScale);
    record.activeJacobian.assign(ports * ports, 0.0);
    record.jacobianWork.assign(ports * ports, 0.0);
    record.activePivots.assign(ports, 0);
    record.activePorts.assign(ports, 0);
    record.activeSlot.assign(ports, -1);
    record.activeCount = 0;
    record.activeFactorised = false;
    return record;
}

// The port voltages v and currents i at DC: directly, else with the sources
// ramped up, else by the softening continuation. False when all three fail.
bool solveDcPorts(Circuit& c, const DcNetwork& network, Discretisation& record, std::vector<double>& v,
                  std::vector<double>& i)
{
    auto& parts = CircuitParts::of(c);
    // Newton from zero port voltages, with the sources scaled.
    const std::size_t ports = static_cast<std::size_t>(parts.topology.portCount);
    const std::size_t sourceColumns = static_cast<std::size_t>(parts.topology.inputCount);
    std::vector<double> p(static_cast<std::size_t>(evenCount(parts.topology.portCount)), 0.0);
    const auto formPorts = [&](double scale) {
        for (std::size_t j = 0; j < ports; ++j)
        {
            double sum = 0;
            for (std::size_t k = 0; k < sourceColumns; ++k)
                sum += network.perSource[j * sourceColumns + k] * parts.state.inputs[k] * scale;
            p[j] = sum;
        }
    };
    const auto solvePorts = [&] {
        parts.state.devicesFresh = false;
        record.activeFactorised = false;
        return c.solvePorts(record, p.data(), v.data(), i.data(), dcNewtonIterations);
    };

    // Attempt 1: directly.
    formPorts(1.0);
    bool solved = solvePorts();

    // Attempt 2: source stepping.
    if (!solved)
    {
        std::fill(v.begin(), v.end(), 0.0);
        solved = true;
        for (int s = 1; s <= sourceSteps && solved; ++s)
        {
            formPorts(static_cast<double>(s) / sourceSteps);
            solved = solvePorts();
        }
    }

    // Attempt 3: continuation over the comparator softening.
    if (!solved)
    {
        std::fill(v.begin(), v.end(), 0.0);
        bool ok = true;
        for (double factor = firstSoftening; factor >= 1 && ok; factor /= 2)
        {
            parts.state.softening = factor;
            formPorts(1.0);
            if (!solvePorts())
            {
                for (int k = 1; k <= levelSourceSteps && ok; ++k)
                {
                    formPorts(static_cast<double>(k) / levelSourceSteps);
                    ok = solvePorts();
                }
            }
        }
        if (ok)
        {
            parts.state.softening = 1.0;
            formPorts(1.0);
            solved = solvePorts();
        }
        parts.state.softening = 1.0;
    }
    return solved;
}

void installDcSolution(Circuit& c, const DcNetwork& network, const std::vector<double>& v, const std::vector<double>& i)
{
    auto& parts = CircuitParts::of(c);
    // Node voltages from the sources and the final port currents.
    const std::size_t rows = static_cast<std::size_t>(parts.topology.unknownCount);
    const std::size_t sourceColumns = static_cast<std::size_t>(parts.topology.inputCount);
    const std::size_t ports = static_cast<std::size_t>(parts.topology.portCount);
    std::vector<double> x(rows, 0.0);
    for (std::size_t r = 0; r < rows; ++r)
    {
        double sum = 0;
        for (std::size_t k = 0; k < sourceColumns; ++k)
            sum += network.fromSource[r * sourceColumns + k] * parts.state.inputs[k];
        for (std::size_t k = 0; k < ports; ++k)
            sum += network.fromPort[r * ports + k] * i[k];
        x[r] = sum;
    }
    const auto nodeVoltage = [&](int node) { return node > 0 ? x[static_cast<std::size_t>(node - 1)] : 0.0; };

    parts.state.ringValid = false;
    parts.state.capacitorStateStale = false;
    const Discretisation& normal = parts.discretisations[0];
    double* previousRow =
        parts.state.ring.data() + static_cast<long>(parts.state.ringPrevious) * parts.state.ringStride;
    for (std::size_t s = 0; s < static_cast<std::size_t>(parts.topology.capacitorCount); ++s)
    {
        const auto& nodes =
            parts.topology.netlist.elements[static_cast<std::size_t>(parts.topology.capacitorElements[s])].nodes;
        parts.state.capacitorVoltages[s] = nodeVoltage(nodes[0]) - nodeVoltage(nodes[1]);
        parts.state.capacitorCurrents[s] = 0.0;
        previousRow[s] = normal.companion[s] * parts.state.capacitorVoltages[s];
    }
    parts.state.portVoltages.assign(v.begin(), v.end());
    parts.state.portCurrents.assign(i.begin(), i.end());
    parts.state.devicesFresh = false;
    parts.linear.active = false;
    parts.linear.retryCountdown = 0;
    c.holdPresentInputs();
    for (std::size_t r = 0; r < 4; ++r)
        parts.discretisations[r].activeFactorised = false;
    for (std::size_t o = 0; o < static_cast<std::size_t>(parts.topology.outputCount); ++o)
        parts.state.outputs[o] = nodeVoltage(parts.topology.netlist.outputs[o].node)
                                 - nodeVoltage(parts.topology.netlist.outputs[o].refNode);
}

} // namespace

bool Circuit::solveDc()
{
    if (settings.dirty)
        stamp();

    DcNetwork network;
    if (!reduceToPorts(*this, network))
        return false;
    Discretisation record = dcRecord(network.z, topology.portCount);

    const std::size_t ports = static_cast<std::size_t>(topology.portCount);
    std::vector<double> v(ports, 0.0);
    std::vector<double> i(ports, 0.0);
    if (!solveDcPorts(*this, network, record, v, i))
    {
        // The devices were last evaluated at an abandoned iterate, not at portVoltages:
        // the next step must evaluate them afresh.
        state.devicesFresh = false;
        reportDcNewtonFailure(stderr);
        return false;
    }
    installDcSolution(*this, network, v, i);
    return true;
}

} // namespace vo808::circuit
