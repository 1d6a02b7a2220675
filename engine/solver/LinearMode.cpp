// Linear mode: while every nonlinear device stays near one operating point, its
// currents are replaced by their first-order expansion i = i0 + G (v - v0) there,
// and the whole discretised circuit becomes one affine map
//   [h'; y; v] = stepOffset + stepMatrix [h; u]
// from the state terms h and the declared inputs u to the new state terms, the
// outputs and the port voltages, laid out like a ring row. A sample then costs one
// matrix-vector product and one comparison per port against the port's validity
// window; a port outside its window ends the stay and Newton takes over again.
//
// The linear-mode record keeps everything between stays, so entering again reuses
// the storage of the first entry. Of its build storage, system[] holds the twelve
// response blocks, matrix and pivots the LU factors of I - Z G, rhs the right-hand
// side of each substitution, and work[0] the current offset c = i0 - G v0.
//
// The derivation, with p = P_h h + P_u u + p0 the port voltages at zero port
// current (the normal depth-0 record, discretisations[0]) and Z its port impedance:
//   v = p + Z i,  i = c + G v   =>   (I - Z G) v = p + Z c.

#include "engine/circuit/CircuitParts.h"
#include "engine/circuit/DenseLu.h"
#include "engine/solver/ColumnProducts.h"
#include "engine/solver/SolverDiagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vo808::circuit {

namespace {

constexpr double noBound = 1e30;
constexpr std::int32_t longestBackoff = 4096;
constexpr double offLeakageAmperes = 1e-10; // what a junction may pass and still count as off

std::size_t size(int n)
{
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Builds the validity windows of one device's ports; false when the device is in
// no state to be frozen (a comparator about to switch, a clipping or slewing op-amp).
class WindowBuilder
{
public:
    WindowBuilder(Circuit& circuit, const Discretisation& record)
        : c(circuit), z(record.portFromPort.data()), n(circuit.circuitTopology().portCount),
          v0(circuit.linearMode().operatingPoint.data()), low(CircuitParts::of(circuit).linear.windowLow.data()),
          high(CircuitParts::of(circuit).linear.windowHigh.data()), width(circuit.solverOptions().linearWindow),
          tolerance(circuit.solverOptions().linearTolerance)
    {
    }

    bool device(const Device& d)
    {
        const Model& m = *d.model;
        const int p = d.firstPort;
        const double polarity = d.polarity;
        switch (m.kind)
        {
            case Diode: junction(p, m.n, m.is, 1.0); return true;
            case Npn:
            case Pnp:
                junction(p, m.nf, m.is, polarity);
                junction(p + 1, m.nr, m.is, polarity);
                return true;
            case Njf:
            case Pjf: jfet(p, m, polarity); return true;
            case Ota: ota(p, m); return true;
            case Comparator: return comparator(p, m);
            case OutputLimiter: return outputLimiter(p, m);
            case SlewLimiter: return slewLimiter(p, m);
            default: return true;
        }
    }

private:
    void symmetric(int k, double halfWidth)
    {
        low[k] = v0[k] - halfWidth;
        high[k] = v0[k] + halfWidth;
    }

    // A pn junction with emission coefficient emission: an off junction may go as far
    // as it likes in the off direction and up to the voltage where its current would
    // matter at the tolerance; an on junction stays within the voltage over which its
    // exponential departs from its tangent by no more than the tolerance allows.
    void junction(int k, double emission, double is, double polarity)
    {
        const double nVt = emission * thermalVoltage;
        const double seen = std::max(0.001, -z[static_cast<std::size_t>(k) * size(n) + size(k)]);
        const double x = polarity * v0[k];
        const double h = nVt * std::log1p(tolerance / seen / is);
        if (h > x)
        {
            if (polarity > 0)
                high[k] = h;
            else
                low[k] = -h;
            return;
        }
        const double current = is + std::max(0.0, is * std::expm1(x / nVt));
        const double parallel = 1 / (current / nVt + 1 / seen);
        const double w = nVt * std::sqrt(2 * tolerance / (current * parallel));
        symmetric(k, w > nVt ? nVt : std::max(1e-4, w));
    }

    void jfet(int p, const Model& m, double polarity)
    {
        if (m.vto > polarity * v0[p] && m.vto > polarity * v0[p + 1])
        {
            // Cut off at both ends: free in the off direction.
            const double w = std::min(m.n * thermalVoltage * std::log1p(offLeakageAmperes / m.is), m.vto);
            for (const int k : {p, p + 1})
            {
                if (polarity > 0)
                    high[k] = w;
                else
                    low[k] = -w;
            }
            return;
        }
        symmetric(p, width);
        symmetric(p + 1, width);
    }

    void ota(int p, const Model& m)
    {
        const double h = thermalVoltage * std::log1p(offLeakageAmperes / m.is);
        if (v0[p] < h)
        {
            // No bias current: the inputs and the output do not matter.
            high[p] = h;
            return;
        }
        symmetric(p, width);
        symmetric(p + 1, width);
    }

    bool comparator(int p, const Model& m)
    {
        const double difference = std::min(v0[p], m.vcm) - std::min(v0[p + 1], m.vcm) + m.vos;
        const double margin = std::fabs(difference) - 20 * m.vg;
        if (2 * width >= margin || std::fabs(v0[p] - m.vcm) < 0.5 || std::fabs(v0[p + 1] - m.vcm) < 0.5)
        {
            if (c.solverOptions().linearDebug)
                writeComparatorUndecidedLine(stderr, c.circuitTopology().name.c_str(), p, difference, v0[p], v0[p + 1]);
            return false;
        }
        symmetric(p, margin / 2);
        symmetric(p + 1, margin / 2);
        if (difference < 0)
            symmetric(p + 2, width);
        return true;
    }

    bool outputLimiter(int p, const Model& m)
    {
        const double limit = (m.vsat - 1.5) / m.gm;
        if (std::fabs(v0[p]) >= limit)
        {
            if (c.solverOptions().linearDebug)
                writeLimiterClippingLine(stderr, c.circuitTopology().name.c_str(), p);
            return false;
        }
        low[p] = -limit;
        high[p] = limit;
        return true;
    }

    bool slewLimiter(int p, const Model& m)
    {
        const double s = m.is / m.gm;
        const double h = s * std::cbrt(3 * tolerance / (1000 * s));
        if (std::fabs(v0[p]) >= h)
        {
            if (c.solverOptions().linearDebug)
                writeOpAmpSlewingLine(stderr, c.circuitTopology().name.c_str(), p);
            return false;
        }
        low[p] = -h;
        high[p] = h;
        return true;
    }

    Circuit& c;
    const double* z;
    int n;
    const double* v0;
    double* low;
    double* high;
    double width;
    double tolerance;
};

// out (rows x columns, row-major) = G (n x n) times in (n x columns), skipping the
// zero entries of G; with offset, each row's constant is added last.
void conductanceProduct(double* out, const double* g, const double* in, int n, int columns, const double* offset)
{
    const std::size_t cols = size(columns);
    for (std::size_t k = 0; k < size(n); ++k)
    {
        double* row = out + k * cols;
        std::fill(row, row + cols, 0.0);
        for (std::size_t m = 0; m < size(n); ++m)
        {
            const double gkm = g[k * size(n) + m];
            if (gkm == 0)
                continue;
            const double* from = in + m * cols;
            for (std::size_t j = 0; j < cols; ++j)
                row[j] += gkm * from[j];
        }
        if (offset != nullptr)
            row[0] += offset[k];
    }
}

// out (rows x columns) = base (rows x columns, row stride baseStride, from column
// baseFirst) + coupling (rows x n) times currents (n x columns); with baseStride 0
// base is a plain vector (columns 1).
void responseWithCurrents(double* out, const double* base, std::size_t baseStride, std::size_t baseFirst,
                          const double* coupling, const double* currents, int rows, int n, int columns)
{
    const std::size_t cols = size(columns);
    for (std::size_t r = 0; r < size(rows); ++r)
    {
        double* row = out + r * cols;
        for (std::size_t j = 0; j < cols; ++j)
        {
            double sum = base[r * baseStride + baseFirst + j];
            for (std::size_t k = 0; k < size(n); ++k)
                sum += coupling[r * size(n) + k] * currents[k * cols + j];
            row[j] = sum;
        }
    }
}

// Whether every port voltage lies inside its window, a bound itself inside; a value
// that is not a number lies outside every window. Two ports at a time where the
// processor compares two lanes at once (every x86-64 does): no port ends the test
// early, so the usual case, every port inside, takes no branch per port.
bool allInsideWindows(const double* ports, const double* low, const double* high, int count)
{
    int k = 0;
    bool inside = true;
#if defined(__SSE2__)
    __m128d lanes = _mm_cmpeq_pd(_mm_setzero_pd(), _mm_setzero_pd());
    for (; k + 2 <= count; k += 2)
    {
        const __m128d v = _mm_loadu_pd(ports + k);
        const __m128d above = _mm_cmple_pd(_mm_loadu_pd(low + k), v);
        const __m128d below = _mm_cmple_pd(v, _mm_loadu_pd(high + k));
        lanes = _mm_and_pd(lanes, _mm_and_pd(above, below));
    }
    inside = _mm_movemask_pd(lanes) == 3;
#endif
    for (; k < count; ++k)
        inside = inside && low[k] <= ports[k] && ports[k] <= high[k];
    return inside;
}

void pushBackRetry(LinearMode& linear)
{
    linear.retryCountdown = linear.backoff;
    linear.backoff = linear.backoff < longestBackoff / 2 ? 2 * linear.backoff : longestBackoff;
}

// The devices frozen at the present port voltages: their currents i0 and
// conductances G there, the port windows within which that holds, and the factors
// of M = I - Z G. False when a device is in no state to be frozen or M is singular.
bool freezeDevices(Circuit& c, const Discretisation& d)
{
    auto& parts = CircuitParts::of(c);
    LinearMode& linear = parts.linear;
    const int N = parts.topology.portCount;
    const std::size_t n = size(N);
    std::copy(parts.state.portVoltages.begin(), parts.state.portVoltages.end(), linear.operatingPoint.begin());
    std::fill(linear.operatingCurrents.begin(), linear.operatingCurrents.end(), 0.0);
    std::fill(linear.operatingJacobian.begin(), linear.operatingJacobian.end(), 0.0);
    std::fill(linear.windowLow.begin(), linear.windowLow.end(), -noBound);
    std::fill(linear.windowHigh.begin(), linear.windowHigh.end(), noBound);

    double* v0 = linear.operatingPoint.data();
    double* g = linear.operatingJacobian.data();
    c.evalDevices(v0, linear.operatingCurrents.data(), g);

    WindowBuilder windows(c, d);
    for (const Device& device : parts.topology.devices)
        if (!windows.device(device))
            return false;

    // M = I - Z G, one device's columns at a time (G is block-diagonal by device).
    const double* z = d.portFromPort.data();
    double* m = linear.matrix.data();
    for (const Device& device : parts.topology.devices)
    {
        const std::size_t first = size(device.firstPort);
        const std::size_t last = first + size(device.portCount);
        for (std::size_t j = first; j < last; ++j)
        {
            for (std::size_t k = 0; k < n; ++k)
            {
                double sum = k == j ? 1.0 : 0.0;
                for (std::size_t q = first; q < last; ++q)
                    sum -= z[k * n + q] * g[q * n + j];
                m[k * n + j] = sum;
            }
        }
    }
    return luFactor(m, N, linear.pivots.data());
}

// The port voltages of the linearised circuit (one substitution per column of the
// record's state and input responses, and one for its constant part), then its port
// currents i = G v + c, with c = i0 - G v0.
void solvePortResponses(Circuit& c, const Discretisation& d)
{
    auto& parts = CircuitParts::of(c);
    LinearMode& linear = parts.linear;
    const int N = parts.topology.portCount;
    const int S = parts.topology.capacitorCount;
    const int F = parts.topology.fixedSourceCount;
    const int U = parts.topology.inputCount - F;
    const std::size_t n = size(N), s = size(S), u = size(U), all = size(parts.topology.inputCount);
    const double* v0 = linear.operatingPoint.data();
    const double* g = linear.operatingJacobian.data();
    const double* z = d.portFromPort.data();
    const double* m = linear.matrix.data();

    double* offset = linear.work[0].data();
    for (std::size_t k = 0; k < n; ++k)
    {
        double sum = linear.operatingCurrents[k];
        for (std::size_t j = 0; j < n; ++j)
            sum -= g[k * n + j] * v0[j];
        offset[k] = sum;
    }

    double* rhs = linear.rhs.data();
    const int* pivots = linear.pivots.data();
    double* portFromState = linear.system[LinearMode::PortFromState].data();
    double* portFromInput = linear.system[LinearMode::PortFromInput].data();
    double* portConstant = linear.system[LinearMode::PortConstant].data();
    for (std::size_t j = 0; j < s; ++j)
    {
        for (std::size_t k = 0; k < n; ++k)
            rhs[k] = d.portFromState[k * s + j];
        luSolve(m, N, pivots, rhs);
        for (std::size_t k = 0; k < n; ++k)
            portFromState[k * s + j] = rhs[k];
    }
    for (std::size_t j = 0; j < u; ++j)
    {
        for (std::size_t k = 0; k < n; ++k)
            rhs[k] = d.portFromInput[k * all + size(F) + j];
        luSolve(m, N, pivots, rhs);
        for (std::size_t k = 0; k < n; ++k)
            portFromInput[k * u + j] = rhs[k];
    }
    for (std::size_t k = 0; k < n; ++k)
    {
        double sum = d.predictionOffset[k];
        for (std::size_t q = 0; q < n; ++q)
            sum += z[k * n + q] * offset[q];
        rhs[k] = sum;
    }
    luSolve(m, N, pivots, rhs);
    std::copy(rhs, rhs + n, portConstant);

    double* currentFromState = linear.system[LinearMode::CurrentFromState].data();
    double* currentFromInput = linear.system[LinearMode::CurrentFromInput].data();
    double* currentConstant = linear.system[LinearMode::CurrentConstant].data();
    conductanceProduct(currentFromState, g, portFromState, N, S, nullptr);
    conductanceProduct(currentFromInput, g, portFromInput, N, U, nullptr);
    conductanceProduct(currentConstant, g, portConstant, N, 1, offset);
}

// The new state terms and the outputs of the linearised circuit: the record's
// blocks plus the parts its port currents add.
void solveStateAndOutputResponses(Circuit& c, const Discretisation& d)
{
    auto& parts = CircuitParts::of(c);
    LinearMode& linear = parts.linear;
    const int N = parts.topology.portCount;
    const int S = parts.topology.capacitorCount;
    const int F = parts.topology.fixedSourceCount;
    const int U = parts.topology.inputCount - F;
    const int T = parts.topology.outputCount;
    const std::size_t s = size(S), all = size(parts.topology.inputCount);
    const double* currentFromState = linear.system[LinearMode::CurrentFromState].data();
    const double* currentFromInput = linear.system[LinearMode::CurrentFromInput].data();
    const double* currentConstant = linear.system[LinearMode::CurrentConstant].data();
    responseWithCurrents(linear.system[LinearMode::StateFromState].data(), d.stateFromState.data(), s, 0,
                         d.stateFromPort.data(), currentFromState, S, N, S);
    responseWithCurrents(linear.system[LinearMode::StateFromInput].data(), d.stateFromInput.data(), all, size(F),
                         d.stateFromPort.data(), currentFromInput, S, N, U);
    responseWithCurrents(linear.system[LinearMode::StateConstant].data(), d.stateOffset.data(), 1, 0,
                         d.stateFromPort.data(), currentConstant, S, N, 1);
    responseWithCurrents(linear.system[LinearMode::OutputFromState].data(), d.outputFromState.data(), s, 0,
                         d.outputFromPort.data(), currentFromState, T, N, S);
    responseWithCurrents(linear.system[LinearMode::OutputFromInput].data(), d.outputFromInput.data(), all, size(F),
                         d.outputFromPort.data(), currentFromInput, T, N, U);
    responseWithCurrents(linear.system[LinearMode::OutputConstant].data(), d.outputOffset.data(), 1, 0,
                         d.outputFromPort.data(), currentConstant, T, N, 1);
}

// The step product laid out like a ring row: states, outputs, then from
// ringPortOffset the ports; every other row 0.
void layOutStepMatrix(Circuit& c)
{
    auto& parts = CircuitParts::of(c);
    LinearMode& linear = parts.linear;
    const int N = parts.topology.portCount;
    const int S = parts.topology.capacitorCount;
    const int U = parts.topology.inputCount - parts.topology.fixedSourceCount;
    const int T = parts.topology.outputCount;
    const int P = parts.state.ringPortOffset;
    const std::size_t n = size(N), s = size(S), u = size(U), t = size(T);
    const int rows = P + N;
    const int columns = S + U;
    const int stride = evenCount(rows);
    const double* portFromState = linear.system[LinearMode::PortFromState].data();
    const double* portFromInput = linear.system[LinearMode::PortFromInput].data();
    const double* portConstant = linear.system[LinearMode::PortConstant].data();
    ColumnMatrix& step = linear.stepMatrix;
    step.rows = rows;
    step.cols = columns;
    step.stride = stride;
    std::fill(step.data.begin(), step.data.end(), 0.0);
    std::fill(linear.stepOffset.begin(), linear.stepOffset.end(), 0.0);
    const auto place = [&](std::size_t firstRow, std::size_t count, const double* fromState, const double* fromInput,
                           const double* constant) {
        for (std::size_t r = 0; r < count; ++r)
        {
            for (std::size_t j = 0; j < s; ++j)
                step.data[j * size(stride) + firstRow + r] = fromState[r * s + j];
            for (std::size_t j = 0; j < u; ++j)
                step.data[(s + j) * size(stride) + firstRow + r] = fromInput[r * u + j];
            linear.stepOffset[firstRow + r] = constant[r];
        }
    };
    place(0, s, linear.system[LinearMode::StateFromState].data(), linear.system[LinearMode::StateFromInput].data(),
          linear.system[LinearMode::StateConstant].data());
    place(s, t, linear.system[LinearMode::OutputFromState].data(), linear.system[LinearMode::OutputFromInput].data(),
          linear.system[LinearMode::OutputConstant].data());
    place(size(P), n, portFromState, portFromInput, portConstant);
}

} // namespace

bool Circuit::enterLinearMode()
{
    const Discretisation& d = discretisations[0];
    if (topology.portCount <= 0)
        return false;
    if (!d.ready)
    {
        // Not stamped yet: there is no discretised network to linearise with.
        pushBackRetry(linear);
        return false;
    }

    // Storage first: the first attempt sizes everything, so that no later attempt
    // (and no refusal) allocates. Running out of memory is a refusal like any other.
    try
    {
        linear.forEachBuffer(linearModeShape(), [](auto& vector, std::size_t size) { vector.resize(size); });
    }
    catch (...)
    {
        pushBackRetry(linear);
        return false;
    }

    if (!freezeDevices(*this, d))
    {
        pushBackRetry(linear);
        return false;
    }
    solvePortResponses(*this, d);
    solveStateAndOutputResponses(*this, d);
    layOutStepMatrix(*this);

    std::copy(state.portVoltages.begin(), state.portVoltages.end(), linear.ports.begin());
    linear.active = true;
    linear.steps = 0;
    ++counters.linearEntries;
    return true;
}

bool Circuit::applyLinearMap(const double* sources)
{
    const int S = topology.capacitorCount;
    const int F = topology.fixedSourceCount;
    const int N = topology.portCount;
    const int P = state.ringPortOffset;
    const long stride = state.ringStride;
    const ColumnMatrix& step = linear.stepMatrix;
    // A linear mode that was never built (the flag set by hand) has nothing to step.
    if (step.stride != state.ringStride || step.cols != S + topology.inputCount - F
        || linear.windowLow.size() != static_cast<std::size_t>(N))
        return false;
    double* current = state.ring.data() + state.ringCurrent * stride;

    // 1-2. The state terms: straight from the ring after a main or linear step,
    //      else assembled from the capacitor voltages and currents.
    if (!state.ringValid)
    {
        refreshHistory();
        const Discretisation& d = discretisations[0];
        for (std::size_t k = 0; k < size(S); ++k)
        {
            double x = state.capacitorVoltages[k] * d.companion[k];
            if (!d.backwardEuler[k])
                x = x + state.capacitorCurrents[k];
            current[k] = x;
        }
    }

    // 3. The whole next row in one product.
    double* next = state.ring.data() + state.ringNext * stride;
    const columns::Segment segments[2] = {{current, S, 0}, {sources + F, topology.inputCount - F, S}};
    columns::blockedProduct(next, linear.stepOffset.data(), step.data.data(), step.stride, step.stride, segments);

    // 4. Every port inside its window (a bound itself is inside). A port voltage that
    //    is not a number is outside every window: committed, it would poison the
    //    states for good, where Newton fails the sample and keeps the state it had.
    const double* ports = next + P;
    const double* low = linear.windowLow.data();
    const double* high = linear.windowHigh.data();
    if (!allInsideWindows(ports, low, high, N))
    {
        if (options.linearDebug)
        {
            int k = 0;
            while (k + 1 < N && low[k] <= ports[k] && ports[k] <= high[k])
                ++k;
            writePortLeftWindowLine(stderr, topology.name.c_str(), k, ports[k], low[k], high[k],
                                    linear.operatingPoint[static_cast<std::size_t>(k)], linear.steps);
        }
        return false;
    }

    // 5. Commit.
    columns::copyValues(state.outputs.data(), next + S, topology.outputCount);
    state.turnRing();
    state.ringValid = true;
    state.capacitorStateStale = true;
    ++linear.steps;
    ++counters.linearSteps;
    return true;
}

bool Circuit::advanceLinear()
{
    if (!applyLinearMap(state.inputs.data()))
    {
        leaveLinearMode();
        return false;
    }
    keepInputsForNextSample();
    return true;
}

} // namespace vo808::circuit
