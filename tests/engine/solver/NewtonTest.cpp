#include "engine/circuit/CircuitParts.h"
#include "tests/support/SolverTestSupport.h"

#include "engine/solver/DeviceEquations.h"
#include "engine/circuit/EngineSwitches.h"

#include <cmath>
#include <limits>
#include <string>

using namespace vo808::circuit;
using testkit::loadText;

namespace {

// n independent branches, each a source of its own behind a resistor into a
// device; the branch voltages can be checked one by one.
std::string independentDiodesText(int n)
{
    std::string text = ".model dx D(IS=1e-14 N=1.2)\n";
    for (int k = 0; k < n; ++k)
    {
        const std::string i = std::to_string(k);
        text += "V" + i + " s" + i + " 0 " + std::to_string(0.2 + 0.35 * k) + "\nR" + i + " s" + i + " n" + i + " 1k\nD"
                + i + " n" + i + " 0 dx\n.output o" + i + " n" + i + "\n";
    }
    return text;
}

// The node conductance to ground at DC: the stamp's leak on every node and the DC
// operating point's own.
constexpr double dcNodeLeak = 1e-9 + 1e-12;

// The voltage of a diode (IS, N) fed from source volts through ohms, by bisection
// on the diode law with the solver's junction GMIN and the DC node leak.
double diodeBranchVoltage(double source, double ohms, double is, double n)
{
    double low = -1;
    double high = 2;
    for (int k = 0; k < 200; ++k)
    {
        const double v = 0.5 * (low + high);
        const double current = is * std::expm1(v / (n * thermalVoltage)) + junctionGmin * v + dcNodeLeak * v;
        if (v + ohms * current > source)
            high = v;
        else
            low = v;
    }
    return 0.5 * (low + high);
}

// A ready depth-0 record of a stamped circuit.
Discretisation& stamped(Circuit& c)
{
    c.stamp();
    return CircuitParts::of(c).discretisations[0];
}

} // namespace

TEST(Newton, EveryPortCountMemberFindsTheOperatingPoint)
{
    // The sized members, the generic member below 16 ports and the generic member
    // above 16 ports (which skips insignificant currents) all reach the same
    // operating points.
    for (const int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 24})
    {
        Circuit c = loadText(independentDiodesText(n));
        ASSERT_EQ(c.circuitTopology().portCount, n);
        ASSERT_TRUE(c.solveDc()) << n;
        for (int k = 0; k < n; ++k)
            EXPECT_NEAR(c.solverState().outputs[static_cast<std::size_t>(k)],
                        diodeBranchVoltage(0.2 + 0.35 * k, 1000, 1e-14, 1.2), c.solverState().tolerance)
                << n << " ports, port " << k;
    }
}

TEST(Newton, NoPortsAndNoIterations)
{
    Circuit linear = loadText("V1 a 0 1\nR1 a 0 1k\n.output out a\n");
    Discretisation& d0 = stamped(linear);
    EXPECT_TRUE(linear.solvePorts(d0, nullptr, nullptr, nullptr, 40));

    // maxIterations 0: the devices are evaluated once at v, which stays.
    Circuit c = loadText(testkit::diodeRcText);
    Discretisation& d = stamped(c);
    std::vector<double> p = {5, 0};
    std::vector<double> v = {0.3};
    std::vector<double> i = {123};
    EXPECT_FALSE(c.solvePorts(d, p.data(), v.data(), i.data(), 0));
    EXPECT_EQ(v[0], 0.3);
    const double expected = 1e-14 * (std::exp(0.3 / thermalVoltage) - 1) + 1e-12 * 0.3;
    EXPECT_NEAR(i[0], expected, 1e-13 * expected);
    EXPECT_EQ(c.solverCounters().newtonIterations, 0u);
}

TEST(Newton, ConvergedStartNeedsNoWorkAndTheToleranceIsStrict)
{
    Circuit c = loadText(testkit::diodeRcText);
    Discretisation& d = stamped(c);
    std::vector<double> p = {3, 0};
    std::vector<double> v = {0};
    std::vector<double> i = {0};
    ASSERT_TRUE(c.solvePorts(d, p.data(), v.data(), i.data(), 40));
    EXPECT_GT(c.solverCounters().newtonIterations, 2u);
    EXPECT_EQ(c.solverCounters().newtonIterations, c.solverCounters().jacobianFactorisations); // one port: plain Newton

    // From the solution with fresh devices: no iteration, no factorisation, and the
    // devices are not evaluated again (the Jacobian keeps a marker).
    const std::uint32_t iterations = c.solverCounters().newtonIterations;
    const std::uint32_t factorisations = c.solverCounters().jacobianFactorisations;
    const std::vector<double> solution = v;
    CircuitParts::of(c).scratch.jacobian[0] = 12345;
    EXPECT_TRUE(c.solverState().devicesFresh);
    EXPECT_TRUE(c.solvePorts(d, p.data(), v.data(), i.data(), 40));
    EXPECT_EQ(v, solution);
    EXPECT_EQ(c.solverScratch().jacobian[0], 12345);
    EXPECT_EQ(c.solverCounters().newtonIterations, iterations);
    EXPECT_EQ(c.solverCounters().jacobianFactorisations, factorisations);

    // A start whose worst residual equals the tolerance exactly is not converged.
    std::vector<double> start = {0.5};
    std::vector<double> current = {0};
    std::vector<double> jacobian = {0};
    c.evalDevices(start.data(), current.data(), jacobian.data());
    const double worst = std::fabs(p[0] - start[0] + d.portFromPort[0] * current[0]);
    CircuitParts::of(c).state.tolerance = worst;
    CircuitParts::of(c).state.devicesFresh = false;
    std::vector<double> w = start;
    c.solvePorts(d, p.data(), w.data(), i.data(), 40);
    EXPECT_GT(c.solverCounters().newtonIterations, iterations);
    CircuitParts::of(c).state.tolerance = std::nextafter(worst, 10.0);
    CircuitParts::of(c).state.devicesFresh = false;
    w = start;
    const std::uint32_t before = c.solverCounters().newtonIterations;
    EXPECT_TRUE(c.solvePorts(d, p.data(), w.data(), i.data(), 40));
    EXPECT_EQ(w, start);
    EXPECT_EQ(c.solverCounters().newtonIterations, before);
}

TEST(Newton, DivergedResidualsFailAtOnce)
{
    Circuit c = loadText(testkit::diodeRcText);
    Discretisation& d = stamped(c);
    for (const double far : {1e30, static_cast<double>(INFINITY)})
    {
        std::vector<double> p = {far, 0};
        std::vector<double> v = {0};
        std::vector<double> i = {0};
        CircuitParts::of(c).state.devicesFresh = false;
        EXPECT_FALSE(c.solvePorts(d, p.data(), v.data(), i.data(), 40)) << far;
        EXPECT_EQ(v[0], 0.0);
        EXPECT_EQ(c.solverCounters().newtonIterations, 0u);
    }
}

// From a converged solution every residual is below the tolerance; one port's
// residual then made NaN or infinite, wherever it stands among the others, fails
// the iteration at once and leaves the port voltages as they were. The counts
// cover the sized members (2, 3), the generic member (12) and the generic member
// that skips insignificant currents (17).
TEST(Newton, ANaNOrInfiniteResidualAnywhereFailsTheIteration)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        int ports;
        int at;       // the port whose residual is spoilt; -1: none
        double value; // what its prediction becomes
    };
    const Case cases[] = {
        {2, 0, nan},   {2, 1, nan}, {2, 0, inf},  {2, 1, -inf}, {2, -1, 0},     {3, 0, nan},
        {3, 1, nan},   {3, 2, nan}, {3, 1, inf},  {3, -1, 0},   {12, 0, nan},   {12, 5, nan},
        {12, 11, inf}, {12, -1, 0}, {17, 0, nan}, {17, 8, nan}, {17, 16, -inf}, {17, -1, 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.ports << " ports, port " << test.at << " predicted " << test.value);
        Circuit c = loadText(independentDiodesText(test.ports));
        Discretisation& d = stamped(c);
        const auto n = static_cast<std::size_t>(test.ports);
        std::vector<double> p(n + (n & 1), 0.0);
        for (std::size_t k = 0; k < n; ++k)
            p[k] = 0.2 + 0.35 * static_cast<double>(k);
        std::vector<double> v(n, 0.0);
        std::vector<double> i(n, 0.0);
        ASSERT_TRUE(c.solvePorts(d, p.data(), v.data(), i.data(), 40));

        if (test.at >= 0)
            p[static_cast<std::size_t>(test.at)] = test.value;
        const std::vector<double> solution = v;
        const std::uint32_t iterations = c.solverCounters().newtonIterations;
        CircuitParts::of(c).state.devicesFresh = true;
        EXPECT_EQ(c.solvePorts(d, p.data(), v.data(), i.data(), 40), test.at < 0);
        EXPECT_EQ(v, solution);
        EXPECT_EQ(c.solverCounters().newtonIterations, iterations);
    }
}

TEST(Newton, PlainNewtonUpToSixPortsChordIterationBeyond)
{
    ASSERT_EQ(vo808::engineSwitches.solver.plainPortLimit, 6) << "run without VO808_PLAIN";
    for (const int n : {6, 7})
    {
        Circuit c = loadText(independentDiodesText(n));
        Discretisation& d = stamped(c);
        std::vector<double> p(static_cast<std::size_t>(n + (n & 1)), 0.0);
        for (int k = 0; k < n; ++k)
            p[static_cast<std::size_t>(k)] = 3.0 + k;
        std::vector<double> v(static_cast<std::size_t>(n), 0.0);
        std::vector<double> i(static_cast<std::size_t>(n), 0.0);
        ASSERT_TRUE(c.solvePorts(d, p.data(), v.data(), i.data(), 40)) << n;
        if (n == 6)
            EXPECT_EQ(c.solverCounters().jacobianFactorisations, c.solverCounters().newtonIterations);
        else
            EXPECT_LT(c.solverCounters().jacobianFactorisations, c.solverCounters().newtonIterations);
    }
}

TEST(Newton, LimitedStepsReachAForwardJunctionFromAfar)
{
    // From 0 V towards a diode pulled hard forward: the junction limiting keeps
    // every iterate finite and Newton lands on the diode law.
    Circuit c = loadText(".model dx D(IS=1e-14)\nV1 s 0 1000\nR1 s a 10\nD1 a 0 dx\n.output out a\n");
    ASSERT_TRUE(c.solveDc());
    EXPECT_NEAR(c.solverState().outputs[0], diodeBranchVoltage(1000, 10, 1e-14, 1), c.solverState().tolerance);
    EXPECT_LT(c.solverCounters().newtonIterations, 40u);
}
