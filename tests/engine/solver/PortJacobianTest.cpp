#include "engine/circuit/CircuitParts.h"
#include "tests/support/SolverTestSupport.h"

#include "engine/solver/PortJacobian.h"

#include <cmath>
#include <random>
#include <string>
#include <utility>

using namespace vo808::circuit;
using testkit::loadText;

namespace {

// A record holding the given port impedance (row-major n x n) and empty workspace,
// as the discretisation leaves it.
Discretisation recordWithImpedance(const std::vector<double>& z, int n)
{
    const std::size_t count = static_cast<std::size_t>(n);
    Discretisation d;
    d.portFromPort = z;
    d.portFromPortColumns.assignRowMajor(z.data(), n, n);
    d.portFromPortTransposed.assign(count * count, 0.0);
    d.couplingScale.assign(count, 0.0);
    for (std::size_t r = 0; r < count; ++r)
        for (std::size_t c = 0; c < count; ++c)
        {
            d.portFromPortTransposed[c * count + r] = z[r * count + c];
            d.couplingScale[c] = std::max(d.couplingScale[c], std::fabs(z[r * count + c]));
        }
    d.activeJacobian.assign(count * count, 0.0);
    d.jacobianWork.assign(count * count, 0.0);
    d.activePivots.assign(count, 0);
    d.activePorts.assign(count, 0);
    d.activeSlot.assign(count, -1);
    return d;
}

// n independent diodes to ground, one port each.
std::string diodesText(int n)
{
    std::string text = ".model dx D(IS=1e-14)\n";
    for (int k = 0; k < n; ++k)
        text += "D" + std::to_string(k) + " n" + std::to_string(k) + " 0 dx\nR" + std::to_string(k) + " n"
                + std::to_string(k) + " 0 1k\n";
    return text + ".output out n0\n";
}

// Jacobian entry (row, column) of the circuit.
double& g(Circuit& c, int row, int column)
{
    return CircuitParts::of(c)
        .scratch.jacobian[static_cast<std::size_t>(row * CircuitParts::of(c).topology.portCount + column)];
}

// The Newton matrix of the ports, with the columns of dropped ports as unit columns,
// times x.
std::vector<double> newtonMatrixTimes(const Circuit& c, const Discretisation& d, const std::vector<double>& x)
{
    const int n = c.circuitTopology().portCount;
    std::vector<double> y(x.size(), 0.0);
    for (int r = 0; r < n; ++r)
        for (int k = 0; k < n; ++k)
        {
            double a = r == k ? 1.0 : 0.0;
            if (d.activeSlot[static_cast<std::size_t>(k)] >= 0)
                for (int j = 0; j < n; ++j)
                    a -= d.portFromPort[static_cast<std::size_t>(r * n + j)]
                         * c.solverScratch().jacobian[static_cast<std::size_t>(j * n + k)];
            y[static_cast<std::size_t>(r)] += a * x[static_cast<std::size_t>(k)];
        }
    return y;
}

template <int N>
void expectSizedMemberMatchesGeneric(std::mt19937& random)
{
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Circuit sized = loadText(diodesText(N));
    for (int round = 0; round < 20; ++round)
    {
        std::vector<double> z(static_cast<std::size_t>(N * N));
        for (double& value : z)
            value = uniform(random) * 1e3;
        // Conductances from negligible to strong, so that some ports drop.
        for (int k = 0; k < N; ++k)
            g(sized, k, k) = std::pow(10.0, -10 + 9 * (uniform(random) + 1));
        Circuit generic = sized;

        Discretisation a = recordWithImpedance(z, N);
        Discretisation b = recordWithImpedance(z, N);
        ASSERT_TRUE(factorJacobian<N>(sized, a));
        ASSERT_TRUE(factorJacobian<0>(generic, b));
        EXPECT_EQ(a.activeCount, b.activeCount);
        EXPECT_EQ(a.activeSlot, b.activeSlot);

        std::vector<double> f(static_cast<std::size_t>(N + (N & 1)));
        for (double& value : f)
            value = uniform(random);
        f.back() = N & 1 ? 0.0 : f.back();
        std::vector<double> sizedStep = f;
        std::vector<double> genericStep = f;
        solveJacobian<N>(sized, a, sizedStep.data());
        solveJacobian<0>(generic, b, genericStep.data());
        EXPECT_TRUE(testkit::sameBits(sizedStep, genericStep)) << "N = " << N;

        // The step solves the Newton system with the dropped columns taken as unit
        // columns.
        sizedStep.resize(static_cast<std::size_t>(N));
        const std::vector<double> back = newtonMatrixTimes(sized, a, sizedStep);
        for (int k = 0; k < N; ++k)
            EXPECT_NEAR(back[static_cast<std::size_t>(k)], f[static_cast<std::size_t>(k)], 1e-9) << "N = " << N;
    }
}

template <int... Ns>
void expectEverySizedMemberMatchesGeneric(std::integer_sequence<int, Ns...>)
{
    std::mt19937 random(808);
    (expectSizedMemberMatchesGeneric<Ns>(random), ...);
}

} // namespace

TEST(PortJacobian, SizedMembersGiveTheGenericBitsAndSolveTheSystem)
{
    expectEverySizedMemberMatchesGeneric(std::integer_sequence<int, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 16>{});
}

TEST(PortJacobian, NoActivePortLeavesTheResidualAsTheStep)
{
    // No devices at all.
    Circuit empty = loadText("R1 a 0 1k\nV1 a 0 1\n.output out a\n");
    Discretisation none = recordWithImpedance({}, 0);
    EXPECT_TRUE(factorPortJacobian(empty, none));
    EXPECT_TRUE(none.activeFactorised);
    EXPECT_EQ(none.activeCount, 0);

    // Every port negligible.
    Circuit c = loadText(diodesText(3));
    for (int k = 0; k < 3; ++k)
        g(c, k, k) = 1e-12;
    Discretisation d = recordWithImpedance({100, 0, 0, 0, 100, 0, 0, 0, 100}, 3);
    EXPECT_TRUE(factorPortJacobian(c, d));
    EXPECT_TRUE(d.activeFactorised);
    EXPECT_EQ(d.activeCount, 0);
    EXPECT_EQ(d.activeSlot, (std::vector<int>{-1, -1, -1}));
    std::vector<double> f = {0.25, -0.5, 0.75, 0};
    solvePortJacobian(c, d, f.data());
    EXPECT_EQ(f, (std::vector<double>{0.25, -0.5, 0.75, 0}));
}

TEST(PortJacobian, ThresholdsCountEqualityAsNegligible)
{
    // One diode port: the estimate |G| * w is exactly 1e-4 and drops the port;
    // anything above keeps it.
    Circuit diode = loadText(diodesText(1));
    Discretisation d = recordWithImpedance({-1}, 1);
    g(diode, 0, 0) = 1e-4;
    EXPECT_TRUE(factorPortJacobian(diode, d));
    EXPECT_EQ(d.activeCount, 0);
    g(diode, 0, 0) = std::nextafter(1e-4, 1.0);
    EXPECT_TRUE(factorPortJacobian(diode, d));
    EXPECT_EQ(d.activeCount, 1);

    // A transistor column whose estimate is large but whose coupling row cancels to
    // exactly 1e-4: dropped. Z = [[1, 1], [0, 1e-4]] and column 0 of G = (1, -1)
    // give the coupling row (0, 1e-4).
    Circuit npn = loadText(".model qn NPN\nQ1 c b 0 qn\nR1 c 0 1k\nR2 b 0 1k\n.output out c\n");
    ASSERT_EQ(npn.circuitTopology().portCount, 2);
    g(npn, 0, 0) = 1;
    g(npn, 1, 0) = -1;
    g(npn, 0, 1) = 0;
    g(npn, 1, 1) = 0;
    Discretisation t = recordWithImpedance({1, 1, 0, 1e-4}, 2);
    EXPECT_TRUE(factorPortJacobian(npn, t));
    EXPECT_EQ(t.jacobianWork[0], 0.0);
    EXPECT_EQ(t.jacobianWork[1], 1e-4);
    EXPECT_EQ(t.activeCount, 0);
    t = recordWithImpedance({1, 1, 0, 2e-4}, 2);
    EXPECT_TRUE(factorPortJacobian(npn, t));
    EXPECT_EQ(t.activeCount, 1);
    EXPECT_EQ(t.activePorts[0], 0);
    EXPECT_EQ(t.activeSlot, (std::vector<int>{0, -1}));
}

TEST(PortJacobian, SlewStageStaysActiveWhileItsSlopeIsNotZero)
{
    Circuit c = loadText("VIN in 0 input in\nR1 m 0 10k\nR2 m out 100k\nX1 in m out opamp 1meg 1e5 13 0.5\n"
                         ".output out out\n");
    int slewPort = -1;
    for (const Device& device : c.circuitTopology().devices)
        if (device.model->kind == SlewLimiter)
            slewPort = device.firstPort;
    ASSERT_GE(slewPort, 0);
    const int n = c.circuitTopology().portCount;
    std::vector<double> z(static_cast<std::size_t>(n * n), 0.0);
    Discretisation d = recordWithImpedance(z, n);

    // With Z = 0 every coupling row is zero: only the slew port can stay active.
    std::fill(CircuitParts::of(c).scratch.jacobian.begin(), CircuitParts::of(c).scratch.jacobian.end(), 0.0);
    g(c, slewPort, slewPort) = 1e-30;
    EXPECT_TRUE(factorPortJacobian(c, d));
    ASSERT_EQ(d.activeCount, 1);
    EXPECT_EQ(d.activePorts[0], slewPort);

    // A NaN counts as a slope for the slew rule but raises no maximum.
    g(c, slewPort, slewPort) = NAN;
    EXPECT_TRUE(factorPortJacobian(c, d));
    EXPECT_EQ(d.activeCount, 1);

    // A fully saturated slew stage (slope exactly 0) is dropped.
    g(c, slewPort, slewPort) = 0;
    EXPECT_TRUE(factorPortJacobian(c, d));
    EXPECT_EQ(d.activeCount, 0);
    EXPECT_EQ(d.activeSlot[static_cast<std::size_t>(slewPort)], -1);
}

TEST(PortJacobian, SinglePortPivotAndFailedFactorisation)
{
    Circuit c = loadText(diodesText(1));
    Discretisation d = recordWithImpedance({-2}, 1);
    g(c, 0, 0) = 0.5;
    ASSERT_TRUE(factorPortJacobian(c, d));
    EXPECT_EQ(d.activeJacobian[0], 2.0); // 1 - Z G = 1 + 2 * 0.5
    std::vector<double> f = {3, 0};
    solvePortJacobian(c, d, f.data());
    EXPECT_EQ(f[0], 1.5);

    // 1 - Z G exactly 0: false, and the flag stays as it was (set, here).
    Discretisation singular = recordWithImpedance({2}, 1);
    singular.activeFactorised = true;
    EXPECT_FALSE(factorPortJacobian(c, singular));
    EXPECT_TRUE(singular.activeFactorised);
    singular.activeFactorised = false;
    EXPECT_FALSE(factorPortJacobian(c, singular));
    EXPECT_FALSE(singular.activeFactorised);
}

TEST(PortJacobian, ChordSolveUsesTheStoredFactors)
{
    // Two ports with one dropped: a 1 x 1 system through the general LU, then the
    // same factors serve a solve after G has changed.
    Circuit c = loadText(diodesText(2));
    Discretisation d = recordWithImpedance({-1, -0.5, -0.5, -1}, 2);
    g(c, 0, 0) = 1;
    g(c, 1, 1) = 1e-9;
    ASSERT_TRUE(factorPortJacobian(c, d));
    ASSERT_EQ(d.activeCount, 1);
    std::vector<double> f = {2, 1};
    solvePortJacobian(c, d, f.data());
    // Active port 0: (1 + 1) d0 = 2; dropped port 1: 1 - (0.5 * 1) d0.
    EXPECT_EQ(f[0], 1.0);
    EXPECT_EQ(f[1], 0.5);

    g(c, 0, 0) = 100;
    std::vector<double> again = {2, 1};
    solvePortJacobian(c, d, again.data());
    EXPECT_EQ(again, f);
}
