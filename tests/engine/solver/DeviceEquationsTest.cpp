#include "engine/solver/DeviceEquations.h"
#include "engine/solver/WideDevices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace vo808::circuit;

namespace {

constexpr double vt = 0.025864186;
constexpr double e80 = 5.54062238439351e34;

// One device as the tests see it: port count and an evaluation into a dense
// block of row stride n.
struct DeviceUnderTest
{
    int ports;
    std::function<void(const double* v, double* i, double* jacobian, int stride)> eval;
};

struct Evaluation
{
    std::vector<double> currents;
    std::vector<double> jacobian;
};

Evaluation evaluate(const DeviceUnderTest& device, const std::vector<double>& v)
{
    Evaluation result{std::vector<double>(device.ports), std::vector<double>(device.ports * device.ports)};
    device.eval(v.data(), result.currents.data(), result.jacobian.data(), device.ports);
    return result;
}

Model bjtModel(std::int32_t kind)
{
    Model m;
    m.kind = kind;
    m.is = 2e-14;
    m.bf = 180;
    m.br = 3;
    m.nf = 1.02;
    m.nr = 1.1;
    m.vaf = 60;
    m.ise = 5e-14;
    m.ne = 1.6;
    m.isc = 3e-13;
    m.nc = 1.9;
    return m;
}

DeviceUnderTest diodeDevice(const Model& m)
{
    const DiodeParameters d = makeDiodeParameters(m);
    return {1, [d](const double* v, double* i, double* g, int) { evalDiode(d, v, i, g); }};
}

DeviceUnderTest bjtDevice(const Model& m)
{
    const BjtParameters b = makeBjtParameters(m);
    return {2, [b](const double* v, double* i, double* g, int stride) { evalBjt(b, v, i, g, stride); }};
}

DeviceUnderTest modelDevice(const Model& m, double softening = 1.0)
{
    const double polarity = devicePolarity(m.kind);
    return {devicePortCount(m.kind), [m, polarity, softening](const double* v, double* i, double* g, int stride) {
                evalModelDevice(m, polarity, softening, v, i, g, stride);
            }};
}

void expectRelative(double actual, double expected, double relative, const std::string& what)
{
    EXPECT_LE(std::fabs(actual - expected), relative * std::fabs(expected))
        << what << ": " << actual << " vs " << expected;
}

} // namespace

TEST(LimitedExponential, SwitchesAtItsLimitsAndContinuesAlongTheTangent)
{
    EXPECT_NEAR(limitedExp(80).value, std::exp(80.0), 4e-16 * e80);
    EXPECT_EQ(limitedExp(80).slope, limitedExp(80).value);
    EXPECT_EQ(limitedExp(80.5).value, e80 * 1.5);
    EXPECT_EQ(limitedExp(80.5).slope, e80);
    EXPECT_NEAR(limitedExp(-40).value, std::exp(-40.0), 4e-16 * std::exp(-40.0));
    EXPECT_EQ(limitedExp(-40.5).value, 0.0);
    EXPECT_EQ(limitedExp(-40.5).slope, 0.0);
    EXPECT_EQ(limitedExp(1e4).value, e80 * (1e4 - 79));
    EXPECT_TRUE(std::isnan(limitedExp(std::nan("")).value));
}

namespace {

// Units in the last place between a and b (same sign, both finite).
double ulpsApart(double a, double b)
{
    return std::fabs(a - b) / (std::nextafter(std::fabs(b), INFINITY) - std::fabs(b));
}

} // namespace

TEST(ElementaryFunctions, ExpAndTanhStayWithinAFewUnitsInTheLastPlaceOfTheLibrary)
{
    // Dense random arguments over the ranges the device equations use, plus the
    // points where the reductions switch (tanh's series and its exponential form,
    // the table's steps) and the ends.
    std::mt19937_64 random(18);
    std::vector<double> expArguments{0.0, -0.0, 1e-300, -1e-20, 80, -40, 700, -700, std::log(2.0) / 128};
    std::vector<double> tanhArguments{0.0, 1e-300, 1e-9, 0.125, std::nextafter(0.125, 0.0), 0.5, 19.9, 20, 21, 1e6};
    std::uniform_real_distribution<double> wide(-45, 85);
    std::uniform_real_distribution<double> narrow(-1, 1);
    std::uniform_real_distribution<double> moderate(-25, 25);
    for (int k = 0; k < 200000; ++k)
    {
        expArguments.push_back(k % 2 ? wide(random) : narrow(random));
        tanhArguments.push_back(k % 2 ? moderate(random) : 0.3 * narrow(random));
    }
    for (const double x : expArguments)
        ASSERT_LE(ulpsApart(inlineExp(x), std::exp(x)), 2) << "exp(" << x << ")";
    for (const double x : tanhArguments)
    {
        ASSERT_LE(ulpsApart(inlineTanh(x), std::tanh(x)), 4) << "tanh(" << x << ")";
        ASSERT_EQ(inlineTanh(-x), -inlineTanh(x)) << x;
    }
    EXPECT_TRUE(std::signbit(inlineTanh(-0.0)));
    EXPECT_TRUE(std::isnan(inlineExp(std::nan(""))));
    EXPECT_TRUE(std::isnan(inlineTanh(std::nan(""))));
}

namespace {

// The first index where two results differ, or -1: numbers must agree bit for bit,
// while a NaN only has to be a NaN (the compiler may give its sign either way, as
// it does in some optimised builds between the two paths).
long firstDifferentBits(const std::vector<double>& expected, const std::vector<double>& actual)
{
    const std::size_t common = std::min(expected.size(), actual.size());
    for (std::size_t k = 0; k < common; ++k)
    {
        const bool bothNaN = std::isnan(expected[k]) && std::isnan(actual[k]);
        if (!bothNaN && std::memcmp(&expected[k], &actual[k], sizeof(double)) != 0)
            return static_cast<long>(k);
    }
    return expected.size() == actual.size() ? -1 : static_cast<long>(common);
}

} // namespace

TEST(WideDevices, JunctionsInLanesGiveTheBitsOfTheOneDeviceCode)
{
    // Eleven transistors and five diodes on 29 ports (22 + 8 + 5 junctions: the
    // last group of lanes padded), with and without leakage and Early effect, npn
    // and pnp; voltages across all three pieces of the limited exponential, and a
    // port that is not a number. Both lane widths where the processor has both.
    std::mt19937_64 random(808);
    std::uniform_real_distribution<double> unit(0, 1);
    constexpr int ports = 29;
    std::vector<BjtDevice> bjts(11);
    for (int k = 0; k < 11; ++k)
    {
        BjtDevice& b = bjts[static_cast<std::size_t>(k)];
        b.firstPort = 2 * k;
        b.polarity = k % 3 == 0 ? -1 : 1;
        b.is = 1e-14 * (1 + unit(random));
        b.invNfVt = 1 / (vt * (1 + 0.1 * unit(random)));
        b.invNrVt = 1 / (vt * (1 + 0.1 * unit(random)));
        b.invNeVt = 1 / (1.5 * vt);
        b.invNcVt = 1 / (2 * vt);
        b.ise = k % 2 ? 1e-13 : 0;
        b.isc = k % 4 == 1 ? 1e-12 : 0;
        b.invVaf = k % 5 ? 0.01 : 0;
        b.invBf = 1 / (100 + 200 * unit(random));
        b.invBr = 1 / (1 + 5 * unit(random));
    }
    std::vector<DiodeDevice> diodes(5);
    for (int k = 0; k < 5; ++k)
    {
        DiodeDevice& d = diodes[static_cast<std::size_t>(k)];
        d.port = 22 + k + (k > 2 ? 2 : 0);
        d.is = k % 2 ? 2.52e-9 : 2e-7;
        d.invNVt = 1 / ((1.3 + 0.4 * unit(random)) * vt);
    }
    const JunctionColumns columns = layOutJunctions(bjts, diodes);
    ASSERT_EQ(columns.count, 11 * 2 + 5 + 3 + 5);
    ASSERT_EQ(columns.groups, 9);
    JunctionValues values;
    values.sizeFor(columns);

    std::uniform_real_distribution<double> volts(-2.5, 3);
    for (const bool wide : {false, true})
    {
        if (wide && !wideDevices())
        {
            std::printf("this processor has no AVX2 lanes: the four-lane code is not tested\n");
            continue;
        }
        for (int trial = 0; trial < 2000; ++trial)
        {
            std::vector<double> v(ports);
            for (double& x : v)
                x = trial % 7 == 0 ? 0.7 + 0.01 * unit(random) : volts(random);
            if (trial == 1)
                v[3] = std::nan("");
            if (trial == 2)
                v[24] = -std::numeric_limits<double>::infinity();
            std::vector<double> narrowI(ports, -1.0), laneI(ports, -1.0);
            std::vector<double> narrowJ(ports * ports, -1.0), laneJ(ports * ports, -1.0);
            for (const BjtDevice& b : bjts)
            {
                const int p = b.firstPort;
                evalBjt(b, v.data() + p, narrowI.data() + p, narrowJ.data() + p * ports + p, ports);
            }
            for (const DiodeDevice& d : diodes)
                evalDiode(d, v.data() + d.port, narrowI.data() + d.port, narrowJ.data() + d.port * ports + d.port);
            evalJunctionDevices(bjts, diodes, columns, values, ports, v.data(), laneI.data(), laneJ.data(), wide);
            ASSERT_EQ(firstDifferentBits(narrowI, laneI), -1) << "trial " << trial << (wide ? " wide" : " narrow");
            ASSERT_EQ(firstDifferentBits(narrowJ, laneJ), -1) << "trial " << trial << (wide ? " wide" : " narrow");
        }
    }
}

// Values computed independently (straight from the device formulas, with
// divisions where the code multiplies by precomputed reciprocals), so the
// tolerance is a few rounding steps: 1e-12 relative.
TEST(DeviceEquations, MatchHandComputedValues)
{
    {
        Model m;
        const Evaluation e = evaluate(diodeDevice(m), {-5.0});
        EXPECT_DOUBLE_EQ(e.currents[0], -1e-14 - 5e-12);
        EXPECT_EQ(e.jacobian[0], 1e-12);
    }
    {
        Model m;
        m.is = 2.52e-9;
        m.n = 1.752;
        const Evaluation e = evaluate(diodeDevice(m), {0.65});
        expectRelative(e.currents[0], 0.004276279858446767, 1e-12, "diode current");
        expectRelative(e.jacobian[0], 0.09436989217343979, 1e-12, "diode conductance");
    }
    {
        Model m;
        m.kind = Npn;
        m.is = 1e-14;
        m.bf = 200;
        m.br = 2;
        m.vaf = 74;
        m.ise = 1e-13;
        m.ne = 1.5;
        const Evaluation e = evaluate(bjtDevice(m), {0.65, -5.0});
        expectRelative(e.currents[0], 0.0008825306952387727, 1e-12, "npn base-emitter");
        expectRelative(e.currents[1], -0.0008765363240230546, 1e-12, "npn base-collector");
        expectRelative(e.jacobian[0], 0.03409738071587509, 1e-12, "npn G00");
        expectRelative(e.jacobian[1], -1.109539754247965e-05, 1e-12, "npn G01");
        expectRelative(e.jacobian[2], -0.03388996334599161, 1e-12, "npn G10");
        expectRelative(e.jacobian[3], 1.1095398042479651e-05, 1e-12, "npn G11");
    }
    {
        Model m;
        m.kind = Ota;
        m.is = 5e-16;
        m.gm = 2;
        const Evaluation e = evaluate(modelDevice(m), {0.62, 0.02, 3.0});
        expectRelative(e.currents[0], 1.2870760354742363e-05, 1e-12, "ota bias");
        EXPECT_EQ(e.currents[1], 0.0);
        expectRelative(e.currents[2], -9.484609670538439e-06, 1e-12, "ota output");
        expectRelative(e.jacobian[0], 0.0004976286422123066, 1e-12, "ota gb");
        expectRelative(e.jacobian[6], -0.00036670820543439713, 1e-12, "ota G20");
        expectRelative(e.jacobian[7], -0.0004300708003590546, 1e-12, "ota G21");
        EXPECT_EQ(e.jacobian[8], 0.0);
    }
    {
        Model m;
        m.kind = Comparator;
        m.vos = 1e-4;
        const Evaluation e = evaluate(modelDevice(m), {1.0002, 1.0, 0.3});
        expectRelative(e.currents[2], 0.005465553497988518, 1e-11, "comparator sink");
        expectRelative(e.jacobian[6], -7.057738165981375, 1e-11, "comparator G20");
        expectRelative(e.jacobian[7], 7.057738165981375, 1e-11, "comparator G21");
        expectRelative(e.jacobian[8], 0.002670365252977639, 1e-11, "comparator G22");
    }
    {
        Model m;
        m.kind = OutputLimiter;
        m.gm = 1e5;
        m.vsat = 13.5;
        const Evaluation knee = evaluate(modelDevice(m), {13.0 / 1e5, 2.0});
        expectRelative(knee.currents[1], 2.0 - 12.874174418021866, 1e-12, "limiter knee target");
        expectRelative(knee.jacobian[2], -1e5 * 0.6603640386116147, 1e-12, "limiter knee slope");
        const Evaluation clamped = evaluate(modelDevice(m), {-15.5 / 1e5, 0.0});
        expectRelative(clamped.currents[0], -1e-5 * 2.2699449608432324e-06, 1e-12, "limiter clamp");
        expectRelative(clamped.jacobian[0], 4.5397868702434395e-05 * 1e-5 * 1e5, 1e-12, "limiter clamp slope");
    }
}

TEST(DeviceEquations, BjtAtZeroBiasHasOnlyItsJunctionConductances)
{
    Model m;
    m.kind = Npn;
    const Evaluation e = evaluate(bjtDevice(m), {0.0, 0.0});
    const double g = m.is / vt + 1e-12;
    EXPECT_EQ(e.currents[0], 0.0);
    EXPECT_EQ(e.currents[1], 0.0);
    EXPECT_DOUBLE_EQ(e.jacobian[0], g * (1 + 1 / m.bf));
    EXPECT_DOUBLE_EQ(e.jacobian[1], -g);
    EXPECT_DOUBLE_EQ(e.jacobian[2], -g);
    EXPECT_DOUBLE_EQ(e.jacobian[3], g * (1 + 1 / m.br));
}

TEST(DeviceEquations, PChannelDevicesMirrorTheirNChannelTwins)
{
    const std::vector<std::vector<double>> points = {{0.7, -3.0}, {0.6, 0.55}, {-2.0, 0.7}, {0.2, -0.1}};
    Model jfet;
    jfet.vto = -1.5;
    jfet.beta = 2e-3;
    jfet.lambda = 0.01;
    const std::vector<std::pair<DeviceUnderTest, DeviceUnderTest>> twins = {
        {bjtDevice(bjtModel(Npn)), bjtDevice(bjtModel(Pnp))},
        {modelDevice([&] {
             Model m = jfet;
             m.kind = Njf;
             return m;
         }()),
         modelDevice([&] {
             Model m = jfet;
             m.kind = Pjf;
             return m;
         }())},
    };
    for (const auto& [n, p] : twins)
    {
        for (const std::vector<double>& x : points)
        {
            const Evaluation en = evaluate(n, x);
            const Evaluation ep = evaluate(p, {-x[0], -x[1]});
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ(ep.currents[k], -en.currents[k]);
            EXPECT_EQ(ep.jacobian, en.jacobian);
        }
    }
}

TEST(DeviceEquations, NegativeEarlyVoltageMeansNoEarlyEffect)
{
    Model withNegative = bjtModel(Npn);
    withNegative.vaf = -50;
    Model without = bjtModel(Npn);
    without.vaf = 0;
    EXPECT_EQ(makeBjtParameters(withNegative).invVaf, 0.0);
    const Evaluation a = evaluate(bjtDevice(withNegative), {0.66, -4.0});
    const Evaluation b = evaluate(bjtDevice(without), {0.66, -4.0});
    EXPECT_EQ(a.currents, b.currents);
    EXPECT_EQ(a.jacobian, b.jacobian);
}

TEST(DeviceEquations, JfetChannelRegions)
{
    Model m;
    m.kind = Njf;
    m.vto = -2;
    m.beta = 1e-3;
    m.lambda = 0.02;
    m.is = 1e-14;
    const DeviceUnderTest device = modelDevice(m);
    // The channel current is what the two port currents disagree by: i0 carries +Id, i1 -Id.
    const auto channel = [&](double vgs, double vgd) {
        const Evaluation e = evaluate(device, {vgs, vgd});
        const double gs = m.is * (std::exp(vgs / vt) - 1) + 1e-12 * vgs;
        return e.currents[0] - gs;
    };
    // vds = 0 takes the normal branch with Id = 0.
    EXPECT_EQ(channel(-1.0, -1.0), 0.0);
    // Linear region: vgst = 1, vds = 0.5.
    EXPECT_NEAR(channel(-1.0, -1.5), 1e-3 * 0.5 * 1.5 * 1.01, 1e-15);
    // Saturation: vgst = 1, vds = 3.
    EXPECT_NEAR(channel(-1.0, -4.0), 1e-3 * 1.0 * 1.06, 1e-15);
    // Exchanging vgs and vgd reverses the channel.
    EXPECT_NEAR(channel(-4.0, -1.0), -1e-3 * 1.0 * 1.06, 1e-15);
    EXPECT_NEAR(channel(-1.5, -1.0), -1e-3 * 0.5 * 1.5 * 1.01, 1e-15);

    // vgs = VTO with vds >= 0: the channel is off, only the junctions conduct.
    const Evaluation off = evaluate(device, {-2.0, -5.0});
    EXPECT_DOUBLE_EQ(off.currents[0], -1e-14 - 2e-12);
    EXPECT_DOUBLE_EQ(off.currents[1], -1e-14 - 5e-12);
    EXPECT_EQ(off.jacobian[1], 0.0);
    EXPECT_EQ(off.jacobian[2], 0.0);
}

TEST(DeviceEquations, OtaWithReverseBiasedJunctionDrivesNothing)
{
    Model m;
    m.kind = Ota;
    m.is = 5e-16;
    m.gm = 3;
    for (const double bias : {-0.5, -1e-3, 0.0})
    {
        const Evaluation e = evaluate(modelDevice(m), {bias, 0.04, 1.0});
        EXPECT_EQ(e.currents[1], 0.0);
        EXPECT_EQ(e.currents[2], 0.0) << bias;
        EXPECT_EQ(e.jacobian[6], 0.0);
        EXPECT_EQ(e.jacobian[7], 0.0);
        EXPECT_EQ(e.jacobian[8], 0.0);
    }
}

TEST(DeviceEquations, ComparatorOutputAndInputLimits)
{
    Model m;
    m.kind = Comparator;
    m.isink = 0.02;
    m.vsat = 0.2;
    m.vcm = 5;
    const DeviceUnderTest device = modelDevice(m);

    // Equal inputs, no offset: half the sink current.
    EXPECT_DOUBLE_EQ(evaluate(device, {1.0, 1.0, 0.3}).currents[2], 0.5 * 0.02 * std::tanh(0.3 / 0.2));
    EXPECT_DOUBLE_EQ(evaluate(device, {1.0, 1.0, -0.3}).currents[2], 0.5 * 0.02 * -0.3 / 0.2);
    EXPECT_EQ(evaluate(device, {1.0, 1.0, -0.3}).currents[0], 0.0);

    // More than 2 V above vcm an input acts exactly as vcm with slope 0; more than
    // 2 V below vcm it acts exactly as itself.
    Model unlimited = m;
    unlimited.vcm = 1e9;
    const Evaluation above = evaluate(device, {7.01, 9.0, 0.1});
    EXPECT_EQ(above.currents[2], evaluate(modelDevice(unlimited), {5.0, 5.0, 0.1}).currents[2]);
    EXPECT_EQ(above.jacobian[6], 0.0);
    EXPECT_EQ(above.jacobian[7], 0.0);
    const Evaluation below = evaluate(device, {2.9997, 2.9999, 0.1});
    const Evaluation reference = evaluate(modelDevice(unlimited), {2.9997, 2.9999, 0.1});
    EXPECT_EQ(below.currents, reference.currents);
    EXPECT_EQ(below.jacobian, reference.jacobian);
}

TEST(DeviceEquations, SofteningWidensTheComparatorLikeALargerVg)
{
    Model m;
    m.kind = Comparator;
    m.vg = 1e-3;
    Model wide = m;
    wide.vg = 4e-3;
    for (const double difference : {-3e-3, -1e-4, 0.0, 2e-3, 0.05})
    {
        const std::vector<double> v = {1.0 + difference, 1.0, 0.12};
        const Evaluation softened = evaluate(modelDevice(m, 4.0), v);
        const Evaluation widened = evaluate(modelDevice(wide, 1.0), v);
        EXPECT_EQ(softened.currents, widened.currents);
        EXPECT_EQ(softened.jacobian, widened.jacobian);
    }
}

TEST(DeviceEquations, OpAmpOutputStageIsExactInsideItsRails)
{
    Model m;
    m.kind = OutputLimiter;
    m.gm = 1e4;
    m.vsat = 10;
    const DeviceUnderTest device = modelDevice(m);
    for (const double h : {-8.5, -3.0, 0.0, 2.5, 8.5})
    {
        const Evaluation e = evaluate(device, {h / 1e4, 1.0});
        EXPECT_EQ(e.currents[1], 1.0 - h / 1e4 * 1e4) << h;
        EXPECT_EQ(e.jacobian[2], -1e4);
        EXPECT_EQ(e.jacobian[3], 1.0);
    }
    for (const double h : {-10.49, -9.0, 10.0, 10.49})
    {
        const Evaluation e = evaluate(device, {h / 1e4, 0.0});
        EXPECT_EQ(e.currents[0], 0.0) << h;
        EXPECT_EQ(e.jacobian[0], 0.0) << h;
    }
    // Far beyond the rail the target is vsat and the clamp grows linearly.
    const Evaluation far = evaluate(device, {1.0, 0.0});
    EXPECT_DOUBLE_EQ(far.currents[1], -10.0);
    EXPECT_DOUBLE_EQ(far.currents[0], 1e-5 * (1e4 - 12.5));
    EXPECT_EQ(far.jacobian[2], 0.0);
}

TEST(DeviceEquations, SlewLimiterSaturatesAtItsCurrentLimit)
{
    Model m;
    m.kind = SlewLimiter;
    m.gm = 1e-3;
    m.is = 5e-5;
    const DeviceUnderTest device = modelDevice(m);
    const Evaluation zero = evaluate(device, {0.0});
    EXPECT_EQ(zero.currents[0], 0.0);
    EXPECT_EQ(zero.jacobian[0], 1e-3);
    EXPECT_DOUBLE_EQ(evaluate(device, {10.0}).currents[0], 5e-5);
    EXPECT_DOUBLE_EQ(evaluate(device, {-10.0}).currents[0], -5e-5);
}

TEST(DeviceEquations, WriteOnlyTheirOwnBlock)
{
    // A circuit of 6 ports with the device on ports 2..(2 + its ports).
    const int n = 6;
    Model ota;
    ota.kind = Ota;
    Model comparator;
    comparator.kind = Comparator;
    Model jfet;
    jfet.kind = Njf;
    Model limiter;
    limiter.kind = OutputLimiter;
    limiter.gm = 1e5;
    limiter.vsat = 12;
    Model slew;
    slew.kind = SlewLimiter;
    for (const DeviceUnderTest& device :
         {diodeDevice(Model()), bjtDevice(bjtModel(Pnp)), modelDevice(ota), modelDevice(comparator), modelDevice(jfet),
          modelDevice(limiter), modelDevice(slew)})
    {
        std::vector<double> v(n, 0.3);
        std::vector<double> i(n, 7.0);
        std::vector<double> g(n * n, 7.0);
        device.eval(v.data() + 2, i.data() + 2, g.data() + 2 * n + 2, n);
        for (int r = 0; r < n; ++r)
        {
            const bool inRows = r >= 2 && r < 2 + device.ports;
            if (!inRows)
            {
                EXPECT_EQ(i[r], 7.0);
            }
            for (int c = 0; c < n; ++c)
            {
                const bool inBlock = inRows && c >= 2 && c < 2 + device.ports;
                EXPECT_EQ(g[r * n + c] != 7.0, inBlock) << r << "," << c;
            }
        }
    }
}

TEST(DeviceEquations, NotANumberInGivesNotANumberOut)
{
    Model comparator;
    comparator.kind = Comparator;
    Model ota;
    ota.kind = Ota;
    Model limiter;
    limiter.kind = OutputLimiter;
    const double nan = std::nan("");
    EXPECT_TRUE(std::isnan(evaluate(diodeDevice(Model()), {nan}).currents[0]));
    EXPECT_TRUE(std::isnan(evaluate(modelDevice(comparator), {nan, 0.0, 0.1}).currents[2]));
    EXPECT_TRUE(std::isnan(evaluate(modelDevice(ota), {nan, 0.1, 0.0}).currents[2]));
    EXPECT_TRUE(std::isnan(evaluate(modelDevice(limiter), {nan, 0.0}).currents[0]));
}

// The analytic Jacobian against a central difference quotient, at random points
// of every region of every device.
//
// Each port c has a width w_c over which its currents change character (n*vt
// for a junction, the comparator's transition width, 1.5 V / gm for the op-amp's
// internal node ...). The step is h_c = 1e-6 * w_c + 1e-8 * |v_c|, and an entry
// passes when |numeric - analytic| <= 1e-6 |analytic| + 1e-8 R + noise + 1e-20 S,
// R the largest entry of the row. Why these bounds hold for a right Jacobian:
// - the truncation error of the central quotient is about (h/w)^2 / 6 of the
//   slope: below 1e-12 relative, 1e-9 where |v| sets the step;
// - rounding in terms that are summed into a current and cancel is about
//   eps * M / h with M <= R * w, a few 1e-10 of R;
// - rounding of the currents themselves, where a small slope rides on a large
//   current (a reverse diode's -IS, tanh and sigma near 1), is the noise term
//   8 eps (|i(v+h)| + |i(v-h)|) / 2h;
// - where an input is first softly limited at a ceiling (the comparator's vcm),
//   the limited value keeps only eps * |v| absolutely, so its slope is resolved
//   only to eps |v| / h: the region names the largest slope S through which that
//   value drives the current, and noise grows by 8 eps (|v| + w) S / 2h.
// A wrong sign, a missing term or a slope from the wrong branch is off by far
// more than these bounds at most points of its region.
namespace {

struct Region
{
    std::string name;
    DeviceUnderTest device;
    std::vector<double> widths;                    // per port
    std::vector<std::pair<double, double>> ranges; // per port, uniform
    double limitedInputSlope = 0;                  // S above, 0 where no input is soft-limited
};

void checkJacobian(const Region& region, std::mt19937_64& random, int points)
{
    const int n = region.device.ports;
    int mismatches = 0;
    for (int point = 0; point < points; ++point)
    {
        std::vector<double> v(n);
        for (int k = 0; k < n; ++k)
            v[k] = std::uniform_real_distribution<double>(region.ranges[k].first, region.ranges[k].second)(random);
        const Evaluation analytic = evaluate(region.device, v);
        for (int c = 0; c < n; ++c)
        {
            const double h = 1e-6 * region.widths[c] + 1e-8 * std::fabs(v[c]);
            std::vector<double> up = v;
            std::vector<double> down = v;
            up[c] += h;
            down[c] -= h;
            const Evaluation plus = evaluate(region.device, up);
            const Evaluation minus = evaluate(region.device, down);
            const double step = up[c] - down[c];
            for (int r = 0; r < n; ++r)
            {
                double rowMax = 0;
                for (int k = 0; k < n; ++k)
                    rowMax = std::max(rowMax, std::fabs(analytic.jacobian[r * n + k]));
                const double numeric = (plus.currents[r] - minus.currents[r]) / step;
                const double exact = analytic.jacobian[r * n + c];
                const double epsilon = std::numeric_limits<double>::epsilon();
                const double noise =
                    8 * epsilon * (std::fabs(plus.currents[r]) + std::fabs(minus.currents[r])) / step
                    + 8 * epsilon * (std::fabs(v[c]) + region.widths[c]) * region.limitedInputSlope / step;
                const double tolerance = 1e-6 * std::fabs(exact) + 1e-8 * rowMax + noise + 1e-20;
                if (!(std::fabs(numeric - exact) <= tolerance) && ++mismatches <= 5)
                {
                    ADD_FAILURE() << region.name << ": d i" << r << " / d v" << c << " analytic " << exact
                                  << " numeric " << numeric << " at v = [" << v[0] << (n > 1 ? ", " : "")
                                  << (n > 1 ? v[1] : 0.0) << (n > 2 ? ", " : "") << (n > 2 ? v[2] : 0.0) << "]";
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << region.name;
}

} // namespace

TEST(DeviceEquations, JacobianMatchesDifferenceQuotientsInEveryRegion)
{
    Model diode;
    diode.is = 2.52e-9;
    diode.n = 1.752;
    const double nvt = 1.752 * vt;

    const Model npn = bjtModel(Npn);
    const Model pnp = bjtModel(Pnp);
    const double bjtWidth = vt;

    Model njf;
    njf.kind = Njf;
    njf.vto = -1.8;
    njf.beta = 1.5e-3;
    njf.lambda = 0.015;
    njf.is = 2e-14;
    njf.n = 1.2;
    Model pjf = njf;
    pjf.kind = Pjf;
    const double jfetWidth = 1.2 * vt;

    Model ota;
    ota.kind = Ota;
    ota.is = 5e-16;
    ota.gm = 2.5;

    Model comparator;
    comparator.kind = Comparator;
    comparator.vos = -2e-4;
    comparator.vcm = 4.5;
    const double cw = comparator.vg;

    Model limiter;
    limiter.kind = OutputLimiter;
    limiter.gm = 1e5;
    limiter.vsat = 13.5;
    const double lw = 1.5 / 1e5;

    Model slew;
    slew.kind = SlewLimiter;
    slew.gm = 1e-3;
    slew.is = 5.3e-5;
    const double sw = slew.is / slew.gm;

    const std::vector<Region> regions = {
        {"diode reverse", diodeDevice(diode), {nvt}, {{-5.0, 0.2}}},
        {"diode forward", diodeDevice(diode), {nvt}, {{0.2, 0.9}}},
        {"diode beyond the exponent limit", diodeDevice(diode), {nvt}, {{3.7, 6.0}}},
        {"npn cut-off", bjtDevice(npn), {bjtWidth, bjtWidth}, {{-8.0, 0.3}, {-8.0, 0.3}}},
        {"npn forward", bjtDevice(npn), {bjtWidth, bjtWidth}, {{0.45, 0.8}, {-12.0, 0.2}}},
        {"npn reverse", bjtDevice(npn), {bjtWidth, bjtWidth}, {{-6.0, 0.2}, {0.45, 0.8}}},
        {"npn saturation", bjtDevice(npn), {bjtWidth, bjtWidth}, {{0.5, 0.85}, {0.4, 0.8}}},
        {"npn beyond the exponent limit", bjtDevice(npn), {bjtWidth, bjtWidth}, {{2.2, 3.0}, {-3.0, 2.9}}},
        {"pnp forward", bjtDevice(pnp), {bjtWidth, bjtWidth}, {{-0.8, -0.45}, {-0.2, 12.0}}},
        {"pnp saturation", bjtDevice(pnp), {bjtWidth, bjtWidth}, {{-0.85, -0.5}, {-0.8, -0.4}}},
        {"njf cut-off", modelDevice(njf), {jfetWidth, jfetWidth}, {{-6.0, -1.85}, {-9.0, -1.85}}},
        {"njf normal", modelDevice(njf), {jfetWidth, jfetWidth}, {{-1.7, 0.4}, {-8.0, 0.4}}},
        {"njf inverse", modelDevice(njf), {jfetWidth, jfetWidth}, {{-8.0, 0.4}, {-1.7, 0.4}}},
        {"njf gate forward", modelDevice(njf), {jfetWidth, jfetWidth}, {{0.4, 0.8}, {0.3, 0.8}}},
        {"pjf normal", modelDevice(pjf), {jfetWidth, jfetWidth}, {{-0.4, 1.7}, {-0.4, 8.0}}},
        {"pjf inverse", modelDevice(pjf), {jfetWidth, jfetWidth}, {{-0.4, 8.0}, {-0.4, 1.7}}},
        {"ota biased", modelDevice(ota), {vt, 2 * vt, 1.0}, {{0.3, 0.75}, {-0.3, 0.3}, {-10.0, 10.0}}},
        {"ota overdriven", modelDevice(ota), {vt, 2 * vt, 1.0}, {{0.3, 0.75}, {-6.0, 6.0}, {-10.0, 10.0}}},
        {"ota reverse biased", modelDevice(ota), {vt, 2 * vt, 1.0}, {{-3.0, -0.01}, {-0.3, 0.3}, {-10.0, 10.0}}},
        {"comparator transition", modelDevice(comparator), {cw, cw, 0.15}, {{1.0, 1.004}, {1.0, 1.004}, {-0.5, 1.0}}},
        {"comparator decided", modelDevice(comparator), {cw, cw, 0.15}, {{-2.0, 3.0}, {-2.0, 3.0}, {-0.5, 1.0}}},
        {"comparator at the common-mode ceiling",
         modelDevice(comparator),
         {cw, cw, 0.15},
         {{4.4, 4.8}, {4.4, 4.8}, {0.0, 0.6}},
         comparator.isink / (4 * cw)},
        {"comparator above the ceiling",
         modelDevice(comparator),
         {cw, cw, 0.15},
         {{4.5, 8.0}, {4.5, 8.0}, {0.0, 0.6}},
         comparator.isink / (4 * cw)},
        {"softened comparator transition",
         modelDevice(comparator, 16.0),
         {16 * cw, 16 * cw, 0.15},
         {{1.0, 1.03}, {1.0, 1.03}, {-0.5, 1.0}}},
        {"op-amp output linear", modelDevice(limiter), {lw, 1.0}, {{-1.2e-4, 1.2e-4}, {-15.0, 15.0}}},
        {"op-amp output knee", modelDevice(limiter), {lw, 1.0}, {{1.2e-4, 1.6e-4}, {-15.0, 15.0}}},
        {"op-amp output clamped", modelDevice(limiter), {lw, 1.0}, {{-2e-4, -1.6e-4}, {-15.0, 15.0}}},
        {"op-amp output far clamped", modelDevice(limiter), {lw, 1.0}, {{1.9e-4, 1e-2}, {-15.0, 15.0}}},
        {"slew limiter", modelDevice(slew), {sw}, {{-3 * sw, 3 * sw}}},
        {"slew limiter slewing", modelDevice(slew), {sw}, {{-100 * sw, 100 * sw}}},
    };

    std::mt19937_64 random(0x808);
    for (const Region& region : regions)
        checkJacobian(region, random, 400);
}
