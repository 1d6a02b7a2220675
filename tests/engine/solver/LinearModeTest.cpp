// Linear mode: the linearised system, the validity windows of each device kind,
// the window test of a step, the retry schedule, the way step control enters and
// leaves it, its diagnostics, and agreement with Newton stepping over whole decays.

#include "engine/circuit/CircuitParts.h"
#include "tests/support/DecayingCircuits.h"
#include "tests/support/SaturatingStage.h"
#include "tests/support/SolverTestSupport.h"

#include "engine/circuit/EngineSwitches.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <unistd.h>

using namespace vo808::circuit;
using testkit::captureStandardError;
using testkit::expectInFreshProcess;
using testkit::expectSameSolution;
using testkit::loadText;
using testkit::sameBits;
using testkit::setInput;

namespace {

constexpr double unbounded = 1e30;

// Steps a circuit at a constant input until it is in linear mode.
Circuit inLinearMode(const char* text, const char* input, double value)
{
    Circuit c = loadText(text);
    c.setName("linear");
    setInput(c, input, value);
    c.solveDc();
    for (int k = 0; k < 100 && !c.linearMode().active; ++k)
        c.advance();
    return c;
}

const double* ringRow(const Circuit& c, int row)
{
    return c.solverState().ring.data() + static_cast<std::ptrdiff_t>(row) * c.solverState().ringStride;
}

// Shown in a child's output when a check fails.
bool report(bool passed, const std::string& what)
{
    if (!passed)
        std::fprintf(stderr, "%s\n", what.c_str());
    return passed;
}

} // namespace

// The linear step is the record's own step with every device replaced by its
// tangent at the operating point: its port voltages solve v = p + Z i with
// i = i0 + G (v - v0), and its new state terms and outputs are the record's update
// of those currents.
TEST(LinearMode, StepIsTheRecordsStepWithTheDevicesLinearised)
{
    using testkit::decaying_circuits::bassDrumText;
    Circuit c = inLinearMode(bassDrumText, "trig", 0.0);
    ASSERT_TRUE(c.linearMode().active);
    ASSERT_EQ(c.circuitTopology().portCount, 6);
    const int N = c.circuitTopology().portCount;
    const int S = c.circuitTopology().capacitorCount;
    const int V = c.circuitTopology().inputCount - c.circuitTopology().fixedSourceCount;
    const int Y = c.circuitTopology().outputCount;
    const Discretisation& d = c.discretisation(0);

    std::vector<double> v0 = c.linearMode().operatingPoint;
    std::vector<double> i0(static_cast<std::size_t>(N), 0.0);
    std::vector<double> g(static_cast<std::size_t>(N * N), 0.0);
    c.evalDevices(v0.data(), i0.data(), g.data());

    setInput(c, "trig", 0.05);
    const std::vector<double> h(ringRow(c, c.solverState().ringCurrent), ringRow(c, c.solverState().ringCurrent) + S);
    const std::vector<double> u(c.solverState().inputs.begin() + c.circuitTopology().fixedSourceCount,
                                c.solverState().inputs.end());
    const std::uint32_t steps = c.solverCounters().linearSteps;
    ASSERT_TRUE(c.advanceLinear());
    EXPECT_EQ(c.solverCounters().linearSteps, steps + 1);
    const double* row = ringRow(c, c.solverState().ringCurrent);
    const double* v = row + c.solverState().ringPortOffset;

    std::vector<double> i(static_cast<std::size_t>(N));
    for (int k = 0; k < N; ++k)
    {
        double sum = i0[static_cast<std::size_t>(k)];
        for (int j = 0; j < N; ++j)
            sum += g[static_cast<std::size_t>(k * N + j)] * (v[j] - v0[static_cast<std::size_t>(j)]);
        i[static_cast<std::size_t>(k)] = sum;
    }
    for (int k = 0; k < N; ++k)
    {
        double p = d.predictionOffset[static_cast<std::size_t>(k)];
        for (int m = 0; m < S; ++m)
            p += d.predictionMatrix[static_cast<std::size_t>(k * (S + V) + m)] * h[static_cast<std::size_t>(m)];
        for (int m = 0; m < V; ++m)
            p += d.predictionMatrix[static_cast<std::size_t>(k * (S + V) + S + m)] * u[static_cast<std::size_t>(m)];
        double coupled = 0;
        for (int j = 0; j < N; ++j)
            coupled += d.portFromPort[static_cast<std::size_t>(k * N + j)] * i[static_cast<std::size_t>(j)];
        EXPECT_NEAR(v[k], p + coupled, 1e-9 * (1 + std::fabs(v[k]))) << "port " << k;
    }
    const int width = S + V + N;
    for (int r = 0; r < S + Y; ++r)
    {
        double x = d.updateOffset[static_cast<std::size_t>(r)];
        const double* m = d.updateMatrix.data() + static_cast<std::ptrdiff_t>(r) * width;
        for (int j = 0; j < S; ++j)
            x += m[j] * h[static_cast<std::size_t>(j)];
        for (int j = 0; j < V; ++j)
            x += m[S + j] * u[static_cast<std::size_t>(j)];
        for (int j = 0; j < N; ++j)
            x += m[S + V + j] * i[static_cast<std::size_t>(j)];
        EXPECT_NEAR(row[r], x, 1e-9 * (1 + std::fabs(x))) << "row " << r;
    }
    for (int t = 0; t < Y; ++t)
        EXPECT_EQ(c.solverState().outputs[static_cast<std::size_t>(t)], row[S + t]);
    // The spare rows of the ring layout stay 0.
    for (int r = S + Y; r < c.solverState().ringPortOffset; ++r)
        EXPECT_EQ(row[r], 0.0);
    for (int r = c.solverState().ringPortOffset + N; r < c.solverState().ringStride; ++r)
        EXPECT_EQ(row[r], 0.0);
}

namespace {

struct WindowCase
{
    const char* label;
    const char* text;
    std::vector<double> portVoltages;
    bool enters;
    // Expected bounds per port; NaN: computed by the junction rule in the test.
    std::vector<double> low;
    std::vector<double> high;
};

// The junction rule, written out from its definition.
void junctionWindow(const Circuit& c, int k, double emission, double is, double polarity, double& low, double& high)
{
    const double nVt = emission * thermalVoltage;
    const double seen = std::max(
        0.001, -c.discretisation(0).portFromPort[static_cast<std::size_t>(k * c.circuitTopology().portCount + k)]);
    const double v0 = c.solverState().portVoltages[static_cast<std::size_t>(k)];
    const double x = polarity * v0;
    const double tolerance = vo808::engineSwitches.solver.linearTolerance;
    const double h = nVt * std::log1p(tolerance / seen / is);
    low = -unbounded;
    high = unbounded;
    if (h > x)
    {
        (polarity > 0 ? high : low) = polarity * h;
        return;
    }
    const double current = is + std::max(0.0, is * std::expm1(x / nVt));
    const double parallel = 1 / (current / nVt + 1 / seen);
    const double w = nVt * std::sqrt(2 * tolerance / (current * parallel));
    const double half = w > nVt ? nVt : std::max(1e-4, w);
    low = v0 - half;
    high = v0 + half;
}

} // namespace

TEST(LinearMode, EachDeviceKindGetsItsWindow)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double W = vo808::engineSwitches.solver.linearWindow;
    ASSERT_EQ(W, 0.002);
    const char* diode = ".model dx D(IS=1e-14 N=1.5)\nVIN in 0 input in\nR1 in a 1k\nD1 a 0 dx\n.output out a\n";
    const char* pnp = ".model qp PNP(IS=2e-14 NF=1.01 NR=1.02)\nVIN in 0 input in\nR1 in b 10k\nR2 e 0 1k\n"
                      "R3 c 0 1k\nQ1 c b e qp\n.output out c\n";
    const char* njf = ".model jn NJF(VTO=-1.2 BETA=1.3m IS=1e-14 N=1.1)\nVIN in 0 input in\nR1 in g 10k\n"
                      "R2 d 0 1k\nR3 s 0 1k\nJ1 d g s jn\n.output out d\n";
    const char* pjf = ".model jp PJF(VTO=-1.0 BETA=0.8m IS=1e-14)\nVIN in 0 input in\nR1 in g 10k\n"
                      "R2 d 0 1k\nR3 s 0 1k\nJ1 d g s jp\n.output out d\n";
    const char* ota = "VIN in 0 input in\nR1 in bias 10k\nR2 ip 0 1k\nB1 bias 0 ip 0 o ota gm=1\nR3 o 0 10k\n"
                      ".output out o\n";
    const char* comparator = "VIN in 0 input in\nR1 in cp 10k\nVREF ref 0 1.25\n"
                             "B2 cp ref o 0 comparator vg=2m vos=-1m vcm=3.5\nR2 o 0 10k\n.output out o\n";
    const char* limiter = "VIN in 0 input in\nR1 in m 10k\nR2 m o 100k\nX1 0 m o opamp 3meg 1e5 13.5\n.output out o\n";
    const char* slewing = "VIN in 0 input in\nR1 in m 10k\nR2 m o 100k\nX1 0 m o opamp 3meg 1e5 13.5 0.5\n"
                          ".output out o\n";
    // Comparator at in+ 0.5, in- 1.25: vd = -0.751, m = 0.711.
    const double half = (0.751 - 0.04) / 2;
    // The limiter's internal node may swing (13.5 - 1.5) / 1e5 V.
    const double limit = 12.0 / 1e5;
    // The slew stage holds its current limit in its model's IS (about 26 uA at 1 mS):
    // the window is a quarter of a millivolt wide.
    const Circuit slewCircuit = loadText(slewing);
    const Model& slewModel = *slewCircuit.circuitTopology().devices[0].model;
    ASSERT_EQ(slewModel.kind, SlewLimiter);
    const double s = slewModel.is / slewModel.gm;
    const double slew = s * std::cbrt(3 * 1e-5 / (1000 * s));
    EXPECT_NEAR(slew, 2.76e-4, 1e-6);
    const double otaOff = thermalVoltage * std::log1p(1e-10 / 5e-16);

    const WindowCase cases[] = {
        {"diode off", diode, {0.1}, true, {nan}, {nan}},
        {"diode on", diode, {0.62}, true, {nan}, {nan}},
        {"diode far on", diode, {1.0}, true, {nan}, {nan}},
        {"pnp off", pnp, {0.3, 0.3}, true, {nan, nan}, {nan, nan}},
        {"pnp on", pnp, {-0.7, 0.2}, true, {nan, nan}, {nan, nan}},
        {"njf cut off", njf, {-3, -5}, true, {-unbounded, -unbounded}, {-1.2, -1.2}},
        {"njf on", njf, {0, -2}, true, {-W, -2 - W}, {W, -2 + W}},
        {"pjf cut off", pjf, {2, 3}, true, {1.0, 1.0}, {unbounded, unbounded}},
        {"ota unbiased", ota, {0, 0.1, 1}, true, {-unbounded, -unbounded, -unbounded}, {otaOff, unbounded, unbounded}},
        {"ota biased", ota, {0.6, 0.01, 1}, true, {0.6 - W, 0.01 - W, -unbounded}, {0.6 + W, 0.01 + W, unbounded}},
        {"comparator low",
         comparator,
         {0.5, 1.25, 0.3},
         true,
         {0.5 - half, 1.25 - half, 0.3 - W},
         {0.5 + half, 1.25 + half, 0.3 + W}},
        {"comparator high",
         comparator,
         {2.0, 1.25, 0.3},
         true,
         {2.0 - 0.3545, 1.25 - 0.3545, -unbounded},
         {2.0 + 0.3545, 1.25 + 0.3545, unbounded}},
        {"comparator undecided", comparator, {1.26, 1.25, 0}, false, {}, {}},
        {"comparator near its ceiling", comparator, {3.2, 1.25, 0}, false, {}, {}},
        {"limiter", limiter, {0.5 * limit, 5}, true, {-limit, -unbounded}, {limit, unbounded}},
        {"limiter clipping", limiter, {limit, 5}, false, {}, {}},
        {"limiter clipping low", limiter, {-1.5 * limit, -5}, false, {}, {}},
        {"slew", slewing, {0.5 * slew, 0, 0}, true, {-slew, -limit, -unbounded}, {slew, limit, unbounded}},
        {"slewing", slewing, {slew, 0, 0}, false, {}, {}},
    };
    for (const WindowCase& window : cases)
    {
        SCOPED_TRACE(window.label);
        Circuit c = loadText(window.text);
        c.stamp();
        ASSERT_EQ(static_cast<std::size_t>(c.circuitTopology().portCount), window.portVoltages.size());
        CircuitParts::of(c).state.portVoltages = window.portVoltages;
        CircuitParts::of(c).linear.backoff = 8;
        const bool entered = c.enterLinearMode();
        ASSERT_EQ(entered, window.enters);
        EXPECT_EQ(c.linearMode().active, entered);
        if (!entered)
        {
            EXPECT_EQ(c.linearMode().retryCountdown, 8);
            EXPECT_EQ(c.linearMode().backoff, 16);
            continue;
        }
        EXPECT_EQ(c.linearMode().steps, 0);
        EXPECT_TRUE(sameBits(c.linearMode().ports, window.portVoltages));
        for (int k = 0; k < c.circuitTopology().portCount; ++k)
        {
            double low = window.low[static_cast<std::size_t>(k)];
            double high = window.high[static_cast<std::size_t>(k)];
            if (std::isnan(low))
            {
                const Device& device = c.circuitTopology().devices[0];
                const Model& m = *device.model;
                const double emission = m.kind == Diode ? m.n : (k == 0 ? m.nf : m.nr);
                junctionWindow(c, k, emission, m.is, device.polarity, low, high);
            }
            EXPECT_NEAR(c.linearMode().windowLow[static_cast<std::size_t>(k)], low, 1e-12 * (1 + std::fabs(low)))
                << "port " << k;
            EXPECT_NEAR(c.linearMode().windowHigh[static_cast<std::size_t>(k)], high, 1e-12 * (1 + std::fabs(high)))
                << "port " << k;
        }
    }

    // The junction rule in numbers: the diode off at 0.1 V sees 1 kOhm and may rise
    // to 1.5 Vt ln(1 + 1e-5 / 1000 / 1e-14) = 0.536 V. Just on, at 0.56 V, its window
    // is capped at 1.5 Vt either side; deep on, at 1 V, where it carries 1.6 mA, it
    // narrows to about sqrt(2 L 1.5 Vt) = 0.9 mV.
    const auto windowAt = [&](double v0, double& low, double& high) {
        Circuit c = loadText(diode);
        c.stamp();
        CircuitParts::of(c).state.portVoltages = {v0};
        ASSERT_TRUE(c.enterLinearMode());
        low = c.linearMode().windowLow[0];
        high = c.linearMode().windowHigh[0];
    };
    double low = 0, high = 0;
    windowAt(0.1, low, high);
    EXPECT_NEAR(high, 0.536, 1e-3);
    EXPECT_EQ(low, -unbounded);
    windowAt(0.56, low, high);
    EXPECT_NEAR(high - 0.56, 1.5 * thermalVoltage, 1e-15);
    EXPECT_NEAR(0.56 - low, 1.5 * thermalVoltage, 1e-15);
    windowAt(1.0, low, high);
    EXPECT_NEAR(high - 1.0, 0.9e-3, 0.05e-3);
    EXPECT_NEAR(1.0 - low, 0.9e-3, 0.05e-3);
}

TEST(LinearMode, RefusalsBackOffFromEightToAtMost4096Steps)
{
    // Entered directly: each refusal waits the backoff and doubles it, up to 4096.
    const char* clipping = "VIN in 0 input in\nR1 in m 10k\nR2 m o 100k\nX1 0 m o opamp 3meg 1e5 13.5\n.output out o\n";
    Circuit c = loadText(clipping);
    c.stamp();
    CircuitParts::of(c).state.portVoltages = {1e-3, -13.5};
    std::vector<int> waits;
    for (int attempt = 0; attempt < 12; ++attempt)
    {
        ASSERT_FALSE(c.enterLinearMode());
        waits.push_back(c.linearMode().retryCountdown);
    }
    EXPECT_EQ(waits, (std::vector<int>{8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 4096, 4096}));
    EXPECT_EQ(c.linearMode().backoff, 4096);
    EXPECT_FALSE(c.linearMode().active);

    // Stepped: the first successful Newton step tries at once, then after 8, 16,
    // 32 ... successful steps.
    Circuit stepped = loadText(clipping);
    setInput(stepped, "in", 5.0); // the output clips at the negative rail
    std::vector<int> attempts;
    for (int sample = 1; sample <= 8 + 16 + 32 + 64 + 2; ++sample)
    {
        const int before = stepped.linearMode().retryCountdown;
        stepped.advance();
        ASSERT_FALSE(stepped.linearMode().active);
        if (before <= 1)
            attempts.push_back(sample);
    }
    EXPECT_EQ(attempts, (std::vector<int>{1, 9, 25, 57, 121}));
    EXPECT_EQ(stepped.solverCounters().failedSteps, 0u);

    // A singular I - Z G refuses like any other refusal.
    Circuit singular = loadText(testkit::diodeRcText);
    setInput(singular, "in", 2.0);
    singular.solveDc();
    singular.stamp();
    std::vector<double> i(1), g(1);
    singular.evalDevices(singular.solverState().portVoltages.data(), i.data(), g.data());
    CircuitParts::of(singular).discretisations[0].portFromPort[0] = 1 / g[0];
    CircuitParts::of(singular).linear.backoff = 64;
    EXPECT_FALSE(singular.enterLinearMode());
    EXPECT_FALSE(singular.linearMode().active);
    EXPECT_EQ(singular.linearMode().retryCountdown, 64);
    EXPECT_EQ(singular.linearMode().backoff, 128);
}

TEST(LinearMode, APortOnItsBoundStaysAndAPortBeyondCommitsNothing)
{
    Circuit c = inLinearMode(testkit::diodeRcText, "in", 0.3);
    ASSERT_TRUE(c.linearMode().active);
    for (int k = 0; k < 5; ++k)
        ASSERT_TRUE(c.advanceLinear());
    setInput(c, "in", 0.35);

    // Where the next step lands.
    Circuit probe = c;
    ASSERT_TRUE(probe.applyLinearMap(probe.solverState().inputs.data()));
    const double next = ringRow(probe, probe.solverState().ringCurrent)[probe.solverState().ringPortOffset];

    // Exactly on either bound: inside.
    for (const bool high : {true, false})
    {
        Circuit onBound = c;
        (high ? CircuitParts::of(onBound).linear.windowHigh : CircuitParts::of(onBound).linear.windowLow)[0] = next;
        EXPECT_TRUE(onBound.applyLinearMap(onBound.solverState().inputs.data())) << (high ? "high" : "low");
        expectSameSolution(onBound, probe);
    }

    // The low bound one ulp above it: outside, and nothing of the sample is kept.
    Circuit beyond = c;
    CircuitParts::of(beyond).linear.windowLow[0] = std::nextafter(next, 1.0);
    const Circuit before = beyond;
    EXPECT_FALSE(beyond.applyLinearMap(beyond.solverState().inputs.data()));
    EXPECT_TRUE(sameBits(beyond.solverState().outputs, before.solverState().outputs));
    EXPECT_EQ(beyond.solverState().ringCurrent, before.solverState().ringCurrent);
    EXPECT_EQ(beyond.solverState().ringNext, before.solverState().ringNext);
    EXPECT_EQ(beyond.solverState().ringPrevious, before.solverState().ringPrevious);
    EXPECT_TRUE(sameBits(
        std::vector<double>(ringRow(beyond, beyond.solverState().ringCurrent),
                            ringRow(beyond, beyond.solverState().ringCurrent) + beyond.solverState().ringStride),
        std::vector<double>(ringRow(before, before.solverState().ringCurrent),
                            ringRow(before, before.solverState().ringCurrent) + before.solverState().ringStride)));
    EXPECT_EQ(beyond.linearMode().steps, before.linearMode().steps);
    EXPECT_EQ(beyond.solverCounters().linearSteps, before.solverCounters().linearSteps);
    EXPECT_TRUE(beyond.linearMode().active); // applyLinearMap itself does not leave
    EXPECT_EQ(beyond.solverState().ringValid, before.solverState().ringValid);
}

// A port voltage that is not a number lies in no window: the linear step refuses
// rather than commit it to the states, and hands the sample to the full step.
TEST(LinearMode, PortVoltageThatIsNoNumberLeavesItsWindow)
{
    Circuit c = inLinearMode(testkit::diodeRcText, "in", 0.3);
    ASSERT_TRUE(c.linearMode().active);
    const Circuit before = c;
    setInput(c, "in", std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(c.advanceLinear());
    EXPECT_FALSE(c.linearMode().active);
    EXPECT_TRUE(sameBits(c.solverState().outputs, before.solverState().outputs));
    EXPECT_EQ(c.solverState().ringCurrent, before.solverState().ringCurrent);
    EXPECT_EQ(c.solverCounters().linearSteps, before.solverCounters().linearSteps);
}

TEST(LinearMode, FastStepCopiesOnlyTheInputsAndHandsARefusedSampleToStep)
{
    // A fixed source (V1) ahead of the input in the input vector.
    const char* text = ".model dx D(IS=1e-14)\nV1 s 0 0.1\nR0 s a 10k\nVIN in 0 input in\nR1 in a 1k\nC1 a 0 100n\n"
                       "D1 a 0 dx\n.output out a\n";
    Circuit c = inLinearMode(text, "in", 0.2);
    ASSERT_TRUE(c.linearMode().active);
    ASSERT_EQ(c.circuitTopology().fixedSourceCount, 1);
    CircuitParts::of(c).state.previousInputs[0] = 1234.5;
    setInput(c, "in", 0.21);
    const std::uint32_t count = c.solverCounters().stepCount;
    ASSERT_TRUE(c.advanceLinear());
    EXPECT_EQ(c.solverState().previousInputs[0], 1234.5);
    EXPECT_EQ(c.solverState().previousInputs[1], 0.21);
    EXPECT_EQ(c.solverCounters().stepCount, count);
    CircuitParts::of(c).state.previousInputs[0] = CircuitParts::of(c).state.inputs[0];

    // A jump the windows cannot hold: the fast step refuses, leaves linear mode with
    // the port voltages of its last step, and the full step runs the sample exactly as
    // its own linear path would have.
    setInput(c, "in", 50.0);
    Circuit viaStep = c;
    const std::vector<double> lastPorts(ringRow(c, c.solverState().ringCurrent) + c.solverState().ringPortOffset,
                                        ringRow(c, c.solverState().ringCurrent) + c.solverState().ringPortOffset
                                            + c.circuitTopology().portCount);
    const std::vector<double> outputs = c.solverState().outputs;
    const std::vector<double> previous = c.solverState().previousInputs;
    EXPECT_FALSE(c.advanceLinear());
    EXPECT_FALSE(c.linearMode().active);
    EXPECT_TRUE(sameBits(c.solverState().portVoltages, lastPorts));
    EXPECT_TRUE(sameBits(c.solverState().outputs, outputs));
    EXPECT_EQ(c.solverState().previousInputs, previous);
    EXPECT_EQ(c.solverCounters().stepCount, count);
    c.advance();
    viaStep.advance();
    expectSameSolution(c, viaStep);
    EXPECT_EQ(c.solverCounters().stepCount, viaStep.solverCounters().stepCount);
    EXPECT_EQ(c.linearMode().retryCountdown, viaStep.linearMode().retryCountdown);
    EXPECT_EQ(c.linearMode().backoff, viaStep.linearMode().backoff);
}

TEST(LinearMode, StepControlEntersAfterNewtonAndLeavesForPendingWork)
{
    // A fresh circuit tries at its first successful Newton step.
    Circuit c = loadText(testkit::diodeRcText);
    setInput(c, "in", 0.2);
    c.advance();
    ASSERT_TRUE(c.linearMode().active);
    EXPECT_EQ(c.solverCounters().linearEntries, 1u);
    c.advance();
    EXPECT_EQ(c.solverCounters().linearSteps, 1u);
    EXPECT_EQ(c.linearMode().steps, 1);

    // Each kind of pending work ends the stay before the sample.
    const auto pending = [&](const char* what, const std::function<void(Circuit&)>& set) {
        SCOPED_TRACE(what);
        Circuit p = c;
        set(p);
        p.advance();
        EXPECT_FALSE(p.linearMode().active);
        EXPECT_EQ(p.solverCounters().linearSteps, c.solverCounters().linearSteps);
        EXPECT_EQ(p.linearMode().retryCountdown, 8);
        EXPECT_EQ(p.linearMode().backoff, 16);
    };
    pending("jump", [](Circuit& p) { CircuitParts::of(p).state.inputJump = true; });
    pending("substeps", [](Circuit& p) { CircuitParts::of(p).state.substepCountdown = 2; });
    pending("edge", [](Circuit& p) { CircuitParts::of(p).state.edgeSubsteps = 1; });

    // A stay of 256 steps or fewer doubles the backoff: linear mode comes back after
    // the 8th successful Newton step. A longer stay comes back after one.
    for (const int stay : {256, 257})
    {
        SCOPED_TRACE(stay);
        Circuit s = loadText(testkit::diodeRcText);
        setInput(s, "in", 0.2);
        s.advance();
        ASSERT_TRUE(s.linearMode().active);
        for (int k = 0; k < stay; ++k)
            s.advance();
        ASSERT_EQ(s.linearMode().steps, stay);
        CircuitParts::of(s).state.inputJump = true;
        s.advance();
        ASSERT_FALSE(s.linearMode().active);
        EXPECT_EQ(s.linearMode().retryCountdown, stay > 256 ? 1 : 8);
        EXPECT_EQ(s.linearMode().backoff, stay > 256 ? 8 : 16);
        int newtonSteps = 0;
        while (!s.linearMode().active && newtonSteps < 20)
        {
            s.advance();
            ++newtonSteps;
        }
        EXPECT_EQ(newtonSteps, stay > 256 ? 1 : 8);
    }

    // A change that re-stamps ends the stay, and the same sample's Newton step enters
    // again.
    Circuit r = c;
    r.setSampleRate(48000);
    r.advance();
    EXPECT_TRUE(r.linearMode().active);
    EXPECT_EQ(r.solverCounters().linearEntries, c.solverCounters().linearEntries + 1);
    EXPECT_EQ(r.linearMode().backoff, c.linearMode().backoff);

    // A circuit without ports never tries.
    Circuit portless = loadText("VIN in 0 input in\nR1 in a 1k\nC1 a 0 100n\n.output out a\n");
    for (int k = 0; k < 10; ++k)
        portless.advance();
    EXPECT_FALSE(portless.linearMode().active);
    EXPECT_EQ(portless.solverCounters().linearEntries, 0u);
    EXPECT_EQ(portless.linearMode().retryCountdown, 0);
}

// Over a struck resonator's one-second decay, linear mode (default switches, the
// tick's fast path) lands within 0.1 mV of Newton stepping with VO808_NOLINEAR set,
// and serves most of the samples.
TEST(LinearMode, DecaysAgreeWithNewtonStepping)
{
    using namespace testkit::decaying_circuits;
    const long samples = 96000 + 9600;
    // The child is this program run afresh up to the check: it inherits the parent's
    // file name rather than making one of its own.
    const char* inherited = std::getenv("KESTRUM_LINEAR_REFERENCE");
    const std::string file = inherited != nullptr
                                 ? std::string(inherited)
                                 : ::testing::TempDir() + "kestrum_linear_reference_" + std::to_string(getpid());
    expectInFreshProcess({{"VO808_NOLINEAR", ""}, {"KESTRUM_LINEAR_REFERENCE", file.c_str()}}, [&] {
        std::FILE* out = std::fopen(std::getenv("KESTRUM_LINEAR_REFERENCE"), "wb");
        bool newtonOnly = vo808::engineSwitches.solver.noLinear;
        for (const Strike& strike : strikes)
        {
            Circuit c = load(strike);
            c.solveDc();
            std::vector<double> trace;
            run(c, strike, 0, samples, &trace);
            newtonOnly = newtonOnly && c.solverCounters().linearEntries == 0 && c.solverCounters().failedSteps == 0;
            std::fwrite(trace.data(), sizeof(double), trace.size(), out);
        }
        return out != nullptr && std::fclose(out) == 0 && newtonOnly;
    });

    std::FILE* in = std::fopen(file.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    for (const Strike& strike : strikes)
    {
        SCOPED_TRACE(strike.name);
        std::vector<double> reference(static_cast<std::size_t>(samples));
        ASSERT_EQ(std::fread(reference.data(), sizeof(double), reference.size(), in), reference.size());
        Circuit c = load(strike);
        c.solveDc();
        std::vector<double> trace;
        run(c, strike, 0, samples, &trace);
        EXPECT_EQ(c.solverCounters().failedSteps, 0u);
        double worst = 0;
        double loudest = 0;
        for (std::size_t k = 0; k < trace.size(); ++k)
        {
            worst = std::max(worst, std::fabs(trace[k] - reference[k]));
            loudest = std::max(loudest, std::fabs(reference[k] - reference.back()));
        }
        EXPECT_LT(worst, 1e-4);
        EXPECT_GT(loudest, 1.0); // it did ring
        EXPECT_GT(c.solverCounters().linearSteps, static_cast<std::uint32_t>(samples / 2));
        EXPECT_GT(c.solverCounters().linearEntries, 1u);
    }
    std::fclose(in);
    std::remove(file.c_str());
}

// A common-emitter stage (emitter bypassed, collector 4.7 k to 15 V) driven by a
// large sine between cutoff and saturation at 96 kHz: linear mode serves stretches
// of every swing and hands each sample whose linearised port voltage leaves its
// window back to Newton at once. Against Newton converged far below its tolerance,
// both err by about a millivolt at the collector: the stage's gain of some hundreds
// carries Newton's 1e-5 V on a port there, and the windows, sized by the same
// 1e-5 V for the junction's own port, let the frozen transistor's collector current
// depart from the exponential by up to 1e-5 / (n Vt) of itself (0.7 mV of base
// voltage from the operating point). Here linear mode errs 1.4 times as much as
// Newton at its tolerance; leaving one sample late, it would err 2.7 times as much.
TEST(LinearMode, OverdrivenStageErrsLittleMoreThanNewtonAtItsTolerance)
{
    const testkit::saturating_stage::Comparison run = testkit::saturating_stage::compareWithConverged(0.2, 100, 1.0);
    EXPECT_GT(run.swing, 13.0); // from saturation to cutoff
    EXPECT_EQ(run.failedSteps, 0u);
    EXPECT_EQ(run.outsideWindows, 0);
    EXPECT_GT(run.linearEntries, 10u);
    EXPECT_GT(run.linearSteps, 100u);
    EXPECT_GT(run.newtonError, 1e-5); // the comparison has something to go by
    EXPECT_LT(run.linearError, 2 * run.newtonError) << run.linearError << " against " << run.newtonError;
}

// The diagnostics of VO808_LINDEBUG, one line each, formatted in the C locale
// whatever LC_NUMERIC the host has set.
TEST(LinearMode, DebugLinesTellWhyLinearModeRefusedOrEnded)
{
    expectInFreshProcess({{"VO808_LINDEBUG", "0"}}, [] {
        const auto commaLocale = [] {
            for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
                if (std::setlocale(LC_NUMERIC, name) != nullptr)
                    return;
        };

        // A port that leaves its window, after 5 linear steps.
        Circuit c = inLinearMode(testkit::diodeRcText, "in", 0.3);
        c.setName("bd");
        for (int k = 0; k < 5; ++k)
            c.advanceLinear();
        setInput(c, "in", 50.0);
        Circuit probe = c;
        CircuitParts::of(probe).linear.windowLow[0] = -unbounded;
        CircuitParts::of(probe).linear.windowHigh[0] = unbounded;
        probe.applyLinearMap(probe.solverState().inputs.data());
        char expected[256];
        std::snprintf(expected, sizeof expected, "linear bd: port 0 at %.6g left [%.6g, %.6g] (v0 %.6g) after 5\n",
                      ringRow(probe, probe.solverState().ringCurrent)[probe.solverState().ringPortOffset],
                      c.linearMode().windowLow[0], c.linearMode().windowHigh[0], c.linearMode().operatingPoint[0]);
        commaLocale();
        const std::string left = captureStandardError([&] { c.advanceLinear(); });

        // The refusals at entry.
        Circuit comparator = loadText("VIN in 0 input in\nR1 in cp 10k\nVREF ref 0 1.25\n"
                                      "B2 cp ref o 0 comparator vg=2m vos=-1m vcm=3.5\nR2 o 0 10k\n.output out o\n");
        comparator.setName("cmp");
        comparator.stamp();
        CircuitParts::of(comparator).state.portVoltages = {1.26, 1.25, 0.5};
        const std::string undecided = captureStandardError([&] { comparator.enterLinearMode(); });
        Circuit slewing = loadText("VIN in 0 input in\nR1 in m 10k\nR2 m o 100k\nX1 0 m o opamp 3meg 1e5 13.5 0.5\n"
                                   ".output out o\n");
        slewing.setName("sd");
        slewing.stamp();
        CircuitParts::of(slewing).state.portVoltages = {0.01, 0, 0};
        const std::string slews = captureStandardError([&] { slewing.enterLinearMode(); });
        CircuitParts::of(slewing).state.portVoltages = {0, 1e-3, 13.5};
        const std::string clips = captureStandardError([&] { slewing.enterLinearMode(); });

        // A singular system refuses without a word.
        Circuit singular = loadText(testkit::diodeRcText);
        setInput(singular, "in", 2.0);
        singular.solveDc();
        singular.stamp();
        std::vector<double> i(1), g(1);
        singular.evalDevices(singular.solverState().portVoltages.data(), i.data(), g.data());
        CircuitParts::of(singular).discretisations[0].portFromPort[0] = 1 / g[0];
        const std::string silent = captureStandardError([&] { singular.enterLinearMode(); });

        // Stepping a clipped op-amp for 60 samples: attempts at samples 1, 9, 25, 57.
        Circuit clipped = loadText("VIN in 0 input in\nR1 in m 10k\nR2 m o 100k\nX1 0 m o opamp 3meg 1e5 13.5\n"
                                   ".output out o\n");
        clipped.setName("x");
        setInput(clipped, "in", 5.0);
        const std::string attempts = captureStandardError([&] {
            for (int k = 0; k < 60; ++k)
                clipped.advance();
        });
        std::string fourLines;
        for (int k = 0; k < 4; ++k)
            fourLines += "linear x: limiter at port 0 clipping\n";

        return report(left == expected, "left: " + left + " expected: " + expected)
               && report(undecided == "linear cmp: comparator at port 0 undecided (vd 0.009, in 1.26 1.25)\n",
                         "undecided: " + undecided)
               && report(slews == "linear sd: op-amp at port 0 slewing\n", "slewing: " + slews)
               && report(clips == "linear sd: limiter at port 1 clipping\n", "clipping: " + clips)
               && report(silent.empty(), "singular: " + silent) && report(attempts == fourLines, attempts);
    });

    // Without the switch nothing is written.
    Circuit quiet = loadText("VIN in 0 input in\nR1 in m 10k\nR2 m o 100k\nX1 0 m o opamp 3meg 1e5 13.5\n"
                             ".output out o\n");
    setInput(quiet, "in", 5.0);
    EXPECT_EQ(captureStandardError([&] {
                  for (int k = 0; k < 30; ++k)
                      quiet.advance();
              }),
              "");
}

TEST(LinearMode, NoLinearSwitchKeepsEveryCircuitOnNewton)
{
    expectInFreshProcess({{"VO808_NOLINEAR", "0"}}, [] {
        Circuit c = loadText(testkit::diodeRcText);
        setInput(c, "in", 0.2);
        for (int k = 0; k < 1000; ++k)
            c.advance();
        return report(!c.linearMode().active && c.solverCounters().linearEntries == 0
                          && c.linearMode().retryCountdown == 0,
                      "linear mode was entered");
    });
}
