// Circuit::discretise: condenses the nodal system, with every capacitor replaced by
// its companion model for one step size and rule, into the small matrices the solver
// multiplies every sample. The full nodal system is factorised once here and never
// solved per sample.

#include "engine/circuit/Discretisation.h"

#include "engine/circuit/CircuitParts.h"
#include "engine/circuit/DenseLu.h"

#include <cmath>
#include <stdexcept>

namespace vo808::circuit {

namespace {

// A negative count becomes 0 here. Cast directly to std::size_t it would wrap to an enormous size
// in the assign and reserve calls.
std::size_t count(int n)
{
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Turns the voltage between two nodes into a history row: the plain difference is written to out
// first and then scaled in place, so out needs room for columns values and no temporary is used.
void scaledNodeDifference(double* out, const std::vector<double>& solved, int columns, int p, int q, double scale)
{
    nodeDifference(out, solved, columns, p, q);
    for (std::size_t c = 0; c < count(columns); ++c)
        out[c] = scale * out[c];
}

// The capacitors' rules and companion conductances (backward Euler throughout for
// the edge set), the nodal matrix with the companions, and its factors in the
// build scratch. Throws the singular-matrix error.
void factoriseWithCompanions(Circuit& c, Discretisation& record, bool edge)
{
    auto& parts = CircuitParts::of(c);
    const int S = parts.topology.capacitorCount;
    const int a = parts.topology.unknownCount;
    const std::size_t s = count(S);

    // assign overwrites what an earlier build left and keeps the vectors' storage, so a record
    // that has been through reserve is rebuilt without allocating.
    record.companion.assign(s, 0.0);
    record.voltageScale.assign(s, 0.0);
    // The record takes its own copy of the rules, so the edge set can force backward Euler on
    // every capacitor without touching the circuit's settings.
    record.backwardEuler = parts.settings.capacitorBackwardEuler;
    if (edge)
        record.backwardEuler.assign(s, 1);

    // The nodal matrix with every capacitor's companion conductance.
    std::vector<double>& matrix = parts.scratch.build.matrix;
    // Works on a copy, because the companions are added to it and luFactor then overwrites it with
    // the factors. The stamped conductance matrix stays intact for the next step size or rule.
    matrix.assign(parts.matrices.conductance.begin(), parts.matrices.conductance.end());
    const std::size_t dim = count(a);
    const auto nodePairs = [&parts](std::size_t k) -> const std::vector<std::int32_t>& {
        return parts.topology.netlist.elements[static_cast<std::size_t>(parts.topology.capacitorElements[k])].nodes;
    };
    for (std::size_t k = 0; k < s; ++k)
    {
        const auto& nodes = nodePairs(k);
        const int p = nodes[0];
        const int q = nodes[1];
        const bool backward = record.backwardEuler[k] != 0;
        // With C = 1e-6 and a step of 1e-5, backward Euler gives g = 0.1 and trapezoidal gives g =
        // 0.2. The caller must have set record.step to a positive value beforehand, since nothing
        // in the build sets it and it is the divisor here.
        const double w = backward ? 1.0 : 2.0;
        const double g = (w * parts.topology.capacitances[k]) / record.step;
        record.companion[k] = g;
        // Follows from the history rules. Backward Euler has h' = g v, so v = h' / g. Trapezoidal
        // has h' = 2g v - h, so v = (h' + h) / 2g, and the scale applies to the sum of the new and
        // the previous history. For the g values 0.1 and 0.2 the scales are 10 and 2.5.
        record.voltageScale[k] = backward ? 1.0 / g : 1.0 / (g + g);
        // With both ends on one node the four stamps would cancel to nothing. The skip comes after
        // companion and voltageScale are stored, so those arrays keep an entry for each capacitor.
        if (p == q)
            continue;
        // Node n owns row n - 1. For ground (node 0) the subtraction wraps to a huge index, so ip
        // and iq may only be used behind the p > 0 and q > 0 tests below.
        const std::size_t ip = static_cast<std::size_t>(p - 1);
        const std::size_t iq = static_cast<std::size_t>(q - 1);
        if (p > 0)
            matrix[ip * dim + ip] += g;
        if (q > 0)
            matrix[iq * dim + iq] += g;
        if (p > 0 && q > 0)
        {
            // The coupling terms need a row and a column for both nodes. A capacitor from node 2
            // to ground therefore adds g to entry (1, 1) only.
            matrix[ip * dim + iq] -= g;
            matrix[iq * dim + ip] -= g;
        }
    }

    // One factorisation serves all three solves.
    std::vector<int>& pivots = parts.scratch.build.pivots;
    pivots.assign(dim, 0);
    // A throw here leaves through discretise before it sets ready again, so the half-built record
    // stays marked as not ready.
    if (!luFactor(matrix.data(), a, pivots.data()))
        throw std::runtime_error("the circuit's matrix is singular (a floating node or a loop of sources?)");
}

// The node voltages per unit history, input and port current from the factors, and
// from them the new histories, the port voltages and the outputs.
void solveResponses(Circuit& c, Discretisation& record)
{
    // Needs the factors and pivots that factoriseWithCompanions left in the build scratch, so
    // nothing may reuse that scratch between the two calls.
    auto& parts = CircuitParts::of(c);
    const int S = parts.topology.capacitorCount;
    const int N = parts.topology.portCount;
    const int U = parts.topology.inputCount;
    const int a = parts.topology.unknownCount;
    const std::size_t s = count(S), n = count(N), u = count(U), y = count(parts.topology.outputCount);
    const std::vector<double>& matrix = parts.scratch.build.matrix;
    const std::vector<int>& pivots = parts.scratch.build.pivots;
    const auto nodePairs = [&parts](std::size_t k) -> const std::vector<std::int32_t>& {
        return parts.topology.netlist.elements[static_cast<std::size_t>(parts.topology.capacitorElements[k])].nodes;
    };

    // Node voltages per unit history, input and port current.
    std::vector<double>& solvedC = parts.scratch.build.solvedCapacitors;
    std::vector<double>& solvedU = parts.scratch.build.solvedInputs;
    std::vector<double>& solvedP = parts.scratch.build.solvedPorts;
    // The incidence matrices are the right-hand sides, one column per unit history, input or port
    // current. They are copied because the solve replaces them in place with node voltages, one
    // row per unknown.
    solvedC.assign(parts.matrices.capacitorIncidence.begin(), parts.matrices.capacitorIncidence.end());
    solvedU.assign(parts.matrices.inputIncidence.begin(), parts.matrices.inputIncidence.end());
    solvedP.assign(parts.matrices.portIncidence.begin(), parts.matrices.portIncidence.end());
    luSolveMatrixInPlace(matrix.data(), a, pivots.data(), solvedC.data(), S);
    luSolveMatrixInPlace(matrix.data(), a, pivots.data(), solvedU.data(), U);
    luSolveMatrixInPlace(matrix.data(), a, pivots.data(), solvedP.data(), N);

    // New histories: h' = 2g v(new) - h (trapezoidal) or g v(new) (backward Euler),
    // v(new) the capacitor's voltage from the solved rows.
    record.stateFromState.assign(s * s, 0.0);
    record.stateFromInput.assign(s * u, 0.0);
    record.stateFromPort.assign(s * n, 0.0);
    for (std::size_t l = 0; l < s; ++l)
    {
        const auto& nodes = nodePairs(l);
        const bool backward = record.backwardEuler[l] != 0;
        // The factor on v(new) in the history rule: g for backward Euler, 2g for trapezoidal. A
        // trapezoidal capacitor with g = 0.2 gets e = 0.4.
        const double e = (backward ? 1.0 : 2.0) * record.companion[l];
        scaledNodeDifference(record.stateFromState.data() + l * s, solvedC, S, nodes[0], nodes[1], e);
        scaledNodeDifference(record.stateFromInput.data() + l * u, solvedU, U, nodes[0], nodes[1], e);
        scaledNodeDifference(record.stateFromPort.data() + l * n, solvedP, N, nodes[0], nodes[1], e);
        // The "- h" of the trapezoidal rule involves only the capacitor's own old history, hence
        // the diagonal alone. Backward Euler has no such term.
        if (!backward)
            record.stateFromState[l * s + l] -= 1.0;
    }

    // Port voltages.
    record.portFromState.assign(n * s, 0.0);
    record.portFromInput.assign(n * u, 0.0);
    record.portFromPort.assign(n * n, 0.0);
    // Row k is the voltage from the port's plus node to its minus node. Swapping the two would
    // flip the sign of the whole row, and with it the port equation the Newton iteration solves.
    for (std::size_t k = 0; k < n; ++k)
    {
        const int plus = parts.topology.portPlus[k];
        const int minus = parts.topology.portMinus[k];
        nodeDifference(record.portFromState.data() + k * s, solvedC, S, plus, minus);
        nodeDifference(record.portFromInput.data() + k * u, solvedU, U, plus, minus);
        nodeDifference(record.portFromPort.data() + k * n, solvedP, N, plus, minus);
    }

    // Outputs.
    record.outputFromState.assign(y * s, 0.0);
    record.outputFromInput.assign(y * u, 0.0);
    record.outputFromPort.assign(y * n, 0.0);
    // An output is read against its own reference node, and a reference of 0 makes it a plain
    // voltage to ground.
    for (std::size_t r = 0; r < y; ++r)
    {
        const Output& output = parts.topology.netlist.outputs[r];
        nodeDifference(record.outputFromState.data() + r * s, solvedC, S, output.node, output.refNode);
        nodeDifference(record.outputFromInput.data() + r * u, solvedU, U, output.node, output.refNode);
        nodeDifference(record.outputFromPort.data() + r * n, solvedP, N, output.node, output.refNode);
    }
}

// The fixed sources never change between stamps: they fold into offsets.
void foldFixedSources(const Circuit& c, Discretisation& record)
{
    auto& parts = CircuitParts::of(c);
    const std::size_t s = count(parts.topology.capacitorCount), n = count(parts.topology.portCount),
                      u = count(parts.topology.inputCount);
    const std::size_t f = count(parts.topology.fixedSourceCount), y = count(parts.topology.outputCount);

    // Sums one row's first f input columns, each times the present source value. With f = 2, a row
    // starting 0.5, 0.1 and sources of 12 and -12, the share is 6 - 1.2 = 4.8. Later columns
    // belong to declared inputs and are left to the per-sample products. Because the values are
    // baked in, changing a fixed source calls for a new build.
    const auto fixedShare = [&parts, f, u](const std::vector<double>& fromInput, std::size_t row) {
        double sum = 0.0;
        for (std::size_t k = 0; k < f; ++k)
            sum += fromInput[row * u + k] * parts.state.inputs[k];
        return sum;
    };
    // Sized to an even count to match the padded columns, so three ports give four entries. The
    // loop fills only the real ports and the spare entry stays 0.
    record.predictionOffset.assign(count(evenCount(parts.topology.portCount)), 0.0);
    for (std::size_t k = 0; k < n; ++k)
        record.predictionOffset[k] = fixedShare(record.portFromInput, k);
    record.stateOffset.assign(s, 0.0);
    for (std::size_t l = 0; l < s; ++l)
        record.stateOffset[l] = fixedShare(record.stateFromInput, l);
    record.outputOffset.assign(y, 0.0);
    for (std::size_t r = 0; r < y; ++r)
        record.outputOffset[r] = fixedShare(record.outputFromInput, r);
}

// The solver's products (port prediction from [history; declared inputs], update
// of [history; outputs] from [history; declared inputs; port currents], both also
// by columns), its Newton workspace, and the port coupling by columns, transposed
// and by column magnitude.
void layOutSolverProducts(Discretisation& record, int S, int N, int U, int F, int Y)
{
    // Inputs are ordered with the F fixed sources first, so the V declared ones start at column F
    // of each fromInput matrix.
    const int V = U - F;
    const std::size_t s = count(S), n = count(N), u = count(U), f = count(F), v = count(V), y = count(Y);
    // Port prediction from [history; declared inputs].
    const std::size_t predictionWidth = s + v;
    record.predictionMatrix.assign(n * predictionWidth, 0.0);
    for (std::size_t k = 0; k < n; ++k)
    {
        double* row = record.predictionMatrix.data() + k * predictionWidth;
        for (std::size_t c = 0; c < s; ++c)
            row[c] = record.portFromState[k * s + c];
        // Reading starts at column f because the fixed sources are already in predictionOffset;
        // copying their columns too would count them twice. With F = 2 and U = 3, the single
        // declared input is read from column 2 and lands at column s.
        for (std::size_t c = 0; c < v; ++c)
            row[s + c] = record.portFromInput[k * u + f + c];
    }

    // Update of [history; outputs] from [history; declared inputs; port currents].
    const std::size_t updateWidth = s + v + n;
    record.updateMatrix.assign((s + y) * updateWidth, 0.0);
    record.updateOffset.assign(count(evenCount(S + Y)), 0.0);
    // Histories and outputs share this filler so that their rows have the same column order, which
    // must match the order of the vector [h; u'; i] they multiply. Output r goes to row s + r,
    // below the histories.
    const auto fillUpdateRow = [&](std::size_t row, const double* fromState, const double* fromInput,
                                   const double* fromPort, double offset) {
        double* out = record.updateMatrix.data() + row * updateWidth;
        for (std::size_t c = 0; c < s; ++c)
            out[c] = fromState[c];
        for (std::size_t c = 0; c < v; ++c)
            out[s + c] = fromInput[f + c];
        for (std::size_t c = 0; c < n; ++c)
            out[s + v + c] = fromPort[c];
        record.updateOffset[row] = offset;
    };
    for (std::size_t l = 0; l < s; ++l)
        fillUpdateRow(l, record.stateFromState.data() + l * s, record.stateFromInput.data() + l * u,
                      record.stateFromPort.data() + l * n, record.stateOffset[l]);
    for (std::size_t r = 0; r < y; ++r)
        fillUpdateRow(s + r, record.outputFromState.data() + r * s, record.outputFromInput.data() + r * u,
                      record.outputFromPort.data() + r * n, record.outputOffset[r]);

    // The same two by columns, for the solver's two-lane products.
    record.predictionColumns.assignRowMajor(record.predictionMatrix.data(), N, static_cast<int>(predictionWidth));
    record.updateColumns.assignRowMajor(record.updateMatrix.data(), S + Y, static_cast<int>(updateWidth));

    // The Newton workspace starts empty.
    record.activeJacobian.assign(n * n, 0.0);
    record.activePivots.assign(n, 0);
    record.activeFactorised = false;
    record.jacobianWork.assign(n * n, 0.0);
    record.activePorts.assign(n, 0);
    record.activeSlot.assign(n, -1);
    record.activeCount = 0;

    // Port-to-port coupling by columns and transposed.
    record.portFromPortColumns.assignRowMajor(record.portFromPort.data(), N, N);
    record.portFromPortTransposed.assign(n * n, 0.0);
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < n; ++c)
            record.portFromPortTransposed[c * n + r] = record.portFromPort[r * n + c];

    // Column magnitudes of the coupling.
    record.couplingScale.assign(n, 0.0);
    // Takes the largest absolute value, so a column holding -3 and 2 gives 3. A column of zeros
    // gives 0, which matters to code that would divide by the scale.
    for (std::size_t c = 0; c < n; ++c)
    {
        double largest = 0.0;
        for (std::size_t r = 0; r < n; ++r)
        {
            const double magnitude = std::fabs(record.portFromPort[r * n + c]);
            if (magnitude > largest)
                largest = magnitude;
        }
        record.couplingScale[c] = largest;
    }
}

} // namespace

void nodeDifference(double* out, const std::vector<double>& solved, int columns, int p, int q)
{
    // A null row pointer stands for ground and reads as 0. With columns = 2, p = 3 and q = 0, out
    // receives solved[4] and solved[5] unchanged. Equal nodes give a row of zeros.
    const std::size_t cols = count(columns);
    const double* rowP = p > 0 ? solved.data() + static_cast<std::size_t>(p - 1) * cols : nullptr;
    const double* rowQ = q > 0 ? solved.data() + static_cast<std::size_t>(q - 1) * cols : nullptr;
    for (std::size_t c = 0; c < cols; ++c)
        out[c] = (rowP ? rowP[c] : 0.0) - (rowQ ? rowQ[c] : 0.0);
}

void ColumnMatrix::assignRowMajor(const double* rowMajor, int rowCount, int columnCount)
{
    // For 3 rows and 2 columns the stride is 4, so entry (1, 1) moves from rowMajor[3] to data[5],
    // while data[3] and data[7] are the spare zeros. The zero fill has to come before the copy, as
    // the copy never writes the spare entries.
    rows = rowCount;
    cols = columnCount;
    stride = evenCount(rowCount);
    data.assign(count(cols) * count(stride), 0.0);
    for (std::size_t c = 0; c < count(cols); ++c)
        for (std::size_t r = 0; r < count(rows); ++r)
            data[c * count(stride) + r] = rowMajor[r * count(cols) + c];
}

void Discretisation::reserve(int capacitors, int ports, int inputs, int fixedSources, int outputs)
{
    // The sizes here mirror the assign calls of the build step by step. A vector added or enlarged
    // there needs the same change here, or the first build after reserve will allocate.
    const std::size_t S = count(capacitors);
    const std::size_t N = count(ports);
    const std::size_t U = count(inputs);
    const std::size_t V = count(inputs - fixedSources);
    const std::size_t Y = count(outputs);
    const std::size_t evenN = count(evenCount(ports));
    // Rounded after adding, because histories and outputs share one column: 2 capacitors and 1
    // output need 4 entries.
    const std::size_t evenSY = count(evenCount(capacitors + outputs));

    backwardEuler.reserve(S);
    companion.reserve(S);
    voltageScale.reserve(S);
    stateFromState.reserve(S * S);
    stateFromInput.reserve(S * U);
    stateFromPort.reserve(S * N);
    portFromState.reserve(N * S);
    portFromInput.reserve(N * U);
    portFromPort.reserve(N * N);
    outputFromState.reserve(Y * S);
    outputFromInput.reserve(Y * U);
    outputFromPort.reserve(Y * N);
    predictionMatrix.reserve(N * (S + V));
    updateMatrix.reserve((S + Y) * (S + V + N));
    updateOffset.reserve(evenSY);
    predictionColumns.data.reserve((S + V) * evenN);
    updateColumns.data.reserve((S + V + N) * evenSY);
    portFromPortColumns.data.reserve(N * evenN);
    portFromPortTransposed.reserve(N * N);
    predictionOffset.reserve(evenN);
    stateOffset.reserve(S);
    outputOffset.reserve(Y);
    activeJacobian.reserve(N * N);
    activePivots.reserve(N);
    jacobianWork.reserve(N * N);
    activePorts.reserve(N);
    activeSlot.reserve(N);
    couplingScale.reserve(N);
}

// Runs the four build steps in a fixed order, each reading what the earlier ones wrote: factors,
// then responses, then offsets, then the packed products. ready is false for the whole build and
// turns true only once all four have finished, so an exception leaves a record that must not be
// used for a step.
void Circuit::discretise(Discretisation& record, bool edge)
{
    record.ready = false;
    factoriseWithCompanions(*this, record, edge);
    solveResponses(*this, record);
    foldFixedSources(*this, record);
    layOutSolverProducts(record, topology.capacitorCount, topology.portCount, topology.inputCount,
                         topology.fixedSourceCount, topology.outputCount);
    record.ready = true;
}

} // namespace vo808::circuit
