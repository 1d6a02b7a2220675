#pragma once

// The discrete-time form of a circuit's linear part for one step size and one
// integration rule per capacitor: the small matrices the solver multiplies every
// sample in place of the full nodal system.
//
// With h the capacitors' history currents (S), u the inputs vector (U; its first F
// entries the fixed sources), u' its declared inputs (entries F .. U-1, V of them)
// and i the port currents (N), one step with a record is
//   p        = predictionOffset + predictionMatrix * [h; u']     port voltages at zero port current
//   v        = p + portFromPort * i(v)                            solved by Newton on the ports
//   [h'; y]  = updateOffset + updateMatrix * [h; u'; i]           new history and outputs
// The fixed sources are folded into the offsets, so the per-sample products skip them.
// A history entry is g*v + i for a trapezoidal capacitor and g*v for a backward-Euler
// one, g its companion conductance, v its voltage and i its current.

#include <cstdint>
#include <vector>

namespace vo808::circuit {

// A matrix stored column by column, each column padded to an even length with a
// spare 0, so that the solver's products can take two rows at a time without a tail.
struct ColumnMatrix
{
    int rows = 0;
    int cols = 0;
    int stride = 0;           // rows rounded up to even
    std::vector<double> data; // entry (r, c) at c * stride + r

    // Fills this matrix from a row-major rows x cols array; reuses the storage.
    void assignRowMajor(const double* rowMajor, int rowCount, int columnCount);
};

// Even(n): n, or n + 1 when n is odd.
constexpr int evenCount(int n)
{
    return n + (n & 1);
}

struct Discretisation
{
    double step = 0;    // seconds
    bool ready = false; // the members below are built for the present stamp

    std::vector<std::uint8_t> backwardEuler; // S: 1 = backward Euler, 0 = trapezoidal
    std::vector<double> companion;           // S: C/T or 2C/T
    std::vector<double> voltageScale;        // S: turns a history into a voltage

    std::vector<double> stateFromState;  // S x S
    std::vector<double> stateFromInput;  // S x U
    std::vector<double> stateFromPort;   // S x N
    std::vector<double> portFromState;   // N x S
    std::vector<double> portFromInput;   // N x U
    std::vector<double> portFromPort;    // N x N
    std::vector<double> outputFromState; // Y x S
    std::vector<double> outputFromInput; // Y x U
    std::vector<double> outputFromPort;  // Y x N

    std::vector<double> predictionMatrix; // N x (S + V)
    std::vector<double> updateMatrix;     // (S + Y) x (S + V + N)
    std::vector<double> updateOffset;     // Even(S + Y)
    ColumnMatrix predictionColumns;
    ColumnMatrix updateColumns;
    ColumnMatrix portFromPortColumns;
    std::vector<double> portFromPortTransposed; // N x N
    std::vector<double> predictionOffset;       // Even(N)
    std::vector<double> stateOffset;            // S
    std::vector<double> outputOffset;           // Y

    // The Newton iteration's workspace for this record; the solver owns the contents.
    std::vector<double> activeJacobian; // N x N
    std::vector<int> activePivots;      // N
    bool activeFactorised = false;
    std::vector<double> jacobianWork; // N x N
    std::vector<int> activePorts;     // N
    std::vector<int> activeSlot;      // N
    int activeCount = 0;
    std::vector<double> couplingScale; // N: largest magnitude in each column of portFromPort

    // Reserves the storage of a build for these counts, so that later builds of the
    // same circuit allocate nothing. Changes no size and no value.
    void reserve(int capacitors, int ports, int inputs, int fixedSources, int outputs);
};

// Node p's row of a solved row-major matrix with columns columns minus node q's,
// into out; ground (node 0) has no row and reads as zeros (node n owns row n - 1).
// The voltage across a port or an output from its two nodes.
void nodeDifference(double* out, const std::vector<double>& solved, int columns, int p, int q);

} // namespace vo808::circuit
