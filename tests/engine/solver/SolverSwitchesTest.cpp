// The solver's VO808_* switches at work. The switches are read once at start-up, so
// each case runs in a fresh child of this program with its variables set.

#include "engine/circuit/CircuitParts.h"
#include "tests/support/SolverTestSupport.h"

#include "engine/circuit/SolverOptions.h"
#include "tests/support/ScopedSwitch.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <regex>
#include <sstream>

using namespace vo808::circuit;
using testkit::captureStandardError;
using testkit::expectInFreshProcess;
using testkit::loadText;
using testkit::setInput;

namespace {

const char* const twoBranchesText = ".model dx D(IS=1e-14 N=1.2)\nV0 s0 0 0.2\nR0 s0 n0 1k\nD0 n0 0 dx\n"
                                    "V1 s1 0 0.55\nR1 s1 n1 1k\nD1 n1 0 dx\n.output o0 n0\n.output o1 n1\n";

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

// Shown in the child's output when a check fails.
bool report(bool passed, const std::string& what)
{
    if (!passed)
        std::fprintf(stderr, "%s\n", what.c_str());
    return passed;
}

} // namespace

TEST(SolverSwitches, TraceShowsEveryIterationOfCircuitsOfTheTracedSize)
{
    expectInFreshProcess({{"VO808_TRACE", "2"}}, [] {
        Circuit one = loadText(testkit::diodeRcText);
        Circuit two = loadText(twoBranchesText);
        const std::string quiet = captureStandardError([&] { one.solveDc(); });
        const std::string traced = captureStandardError([&] { two.solveDc(); });
        const std::vector<std::string> all = lines(traced);
        const std::regex format(
            R"(  it (\d+) worst (\S+) at port ([01]) \(v (\S+), i (\S+)\) fresh ([01]) active (\d+))");
        bool formatted = !all.empty();
        for (const std::string& line : all)
            formatted = formatted && std::regex_match(line, format);
        return report(quiet.empty(), "one-port circuit traced:\n" + quiet)
               && report(formatted, "bad trace:\n" + traced)
               // From 0 V the residual is the linear voltage itself; the first
               // factorisation has not happened yet.
               && report(all.front() == "  it 0 worst 0.55 at port 1 (v 0, i 0) fresh 0 active 0",
                         "first line: " + all.front())
               // One line per iteration, the converged one included.
               && report(all.size() >= two.solverCounters().newtonIterations
                             && all.size() <= two.solverCounters().newtonIterations + 1u,
                         traced);
    });

    // 0 traces every circuit; an empty text is no number and traces none (it is
    // refused as the process starts).
    expectInFreshProcess({{"VO808_TRACE", "0"}}, [] {
        Circuit one = loadText(testkit::diodeRcText);
        return report(!captureStandardError([&] { one.solveDc(); }).empty(), "nothing traced");
    });
    expectInFreshProcess({{"VO808_TRACE", ""}}, [] {
        Circuit one = loadText(testkit::diodeRcText);
        const std::string traced = captureStandardError([&] { one.solveDc(); });
        return report(one.solverOptions().trace == -1 && traced.empty(), "traced:\n" + traced);
    });
}

TEST(SolverSwitches, FailedSampleLineCarriesTheNameAndTheFullCount)
{
    expectInFreshProcess({{"VO808_FAILDEBUG", "0"}}, [] {
        Circuit c = loadText(testkit::diodeRcText);
        c.setName("bd/trigger");
        c.advance();
        if (c.linearMode().active)
            c.leaveLinearMode(); // the sample must go through Newton to fail
        for (int record = 0; record < 4; ++record)
        {
            Discretisation& d = CircuitParts::of(c).discretisations[static_cast<std::size_t>(record)];
            if (!d.ready)
                c.discretise(d, false);
            d.predictionOffset[0] = 1e31; // never converges
        }
        // A count beyond the range of a signed 32-bit integer still prints as itself.
        CircuitParts::of(c).counters.stepCount = 3000000000u;
        const std::string text = captureStandardError([&] { c.advance(); });
        return report(text == "bd/trigger: step 3000000001 failed\n", "got: " + text);
    });
}

TEST(SolverSwitches, JacobianCheckFindsNoMismatchAtRandomOperatingPoints)
{
    expectInFreshProcess({{"VO808_CHECKJAC", "1"}}, [] {
        Circuit c = loadText(testkit::everyDeviceText);
        c.stamp();
        const int n = c.circuitTopology().portCount;
        std::mt19937 random(80808);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<double> v(static_cast<std::size_t>(n));
        std::vector<double> i(static_cast<std::size_t>(n));
        std::vector<double> p(static_cast<std::size_t>(n + 1), 0.0);
        int points = 0;
        const std::string text = captureStandardError([&] {
            for (; points < 2000; ++points)
            {
                for (const Device& device : c.circuitTopology().devices)
                {
                    double* x = v.data() + device.firstPort;
                    switch (device.model->kind)
                    {
                        case Ota:
                            x[0] = -0.5 + 1.3 * unit(random);
                            x[1] = -0.2 + 0.4 * unit(random);
                            x[2] = -10 + 20 * unit(random);
                            break;
                        case Comparator:
                            // Below the common-mode ceiling (3.5 V): above it an input is
                            // the ceiling less a few nanovolts, whose changes over the
                            // difference step are lost in rounding.
                            x[0] = 3 * unit(random);
                            x[1] = 3 * unit(random);
                            x[2] = -1 + 6 * unit(random);
                            break;
                        case OutputLimiter:
                            // Inside the linear range or deep in the clamp: the knee and
                            // the clamp's onset bend within a few difference steps
                            // (the internal node carries a gain of 1e5).
                            x[0] = (unit(random) < 0.5 ? -1 : 1)
                                   * (unit(random) < 0.5 ? 1e-4 * unit(random) : 1e-3 + 1e-3 * unit(random));
                            x[1] = -15 + 30 * unit(random);
                            break;
                        case SlewLimiter: x[0] = -0.2 + 0.4 * unit(random); break;
                        default:
                            // Junctions from 3 V reverse to 0.8 V forward.
                            for (int k = 0; k < device.portCount; ++k)
                                x[k] = device.polarity * (-3 + 3.8 * unit(random));
                            break;
                    }
                }
                c.solvePorts(CircuitParts::of(c).discretisations[0], p.data(), v.data(), i.data(), 0);
            }
        });

        // The check leaves every result as it is without it. (Newton's first iterates
        // from 0 V visit junctions biased far beyond anything physical, where the
        // difference quotient drowns in rounding: those lines are not looked at.)
        setInput(c, "in", 1.5);
        Circuit plain = c;
        vo808::circuit::SolverOptions unchecked = c.solverOptions();
        unchecked.checkJacobian = false;
        plain.setSolverOptions(unchecked);
        bool solved = false;
        captureStandardError([&] { solved = c.solveDc(); });
        const bool solvedPlain = plain.solveDc();
        return report(text.empty(), "mismatches:\n" + text.substr(0, 2000)) && report(solved && solvedPlain, "DC")
               && report(testkit::sameBits(c.solverState().portVoltages, plain.solverState().portVoltages),
                         "results differ");
    });

    // At an OTA whose bias current is exactly 0, the output row's slope switches on
    // within the difference step: the check reports it, in its own format.
    expectInFreshProcess({{"VO808_CHECKJAC", ""}}, [] {
        Circuit c = loadText("VIN in 0 input in\nB1 in 0 in 0 out ota gm=10 is=1m\nR1 out 0 1k\n.output out out\n");
        c.stamp();
        std::vector<double> v = {0, 0.01, 0};
        std::vector<double> i(3), p(4, 0.0);
        const std::string text = captureStandardError(
            [&] { c.solvePorts(CircuitParts::of(c).discretisations[0], p.data(), v.data(), i.data(), 0); });
        const std::regex line(R"(jacobian d i2 / d v0: analytic 0 numeric -\S+ \(v 0\)\n)");
        return report(std::regex_match(text, line), "got: " + text);
    });
}

TEST(SolverSwitches, PlainLimitZeroMakesEveryCircuitIterateByChords)
{
    expectInFreshProcess({{"VO808_PLAIN", "0"}}, [] {
        Circuit c = loadText(".model dx D(IS=1e-14)\nV1 s 0 1000\nR1 s a 10\nD1 a 0 dx\n.output out a\n");
        const bool solved = c.solveDc();
        return report(c.solverOptions().plainPortLimit == 0, "limit") && report(solved, "DC")
               && report(c.solverCounters().jacobianFactorisations < c.solverCounters().newtonIterations,
                         std::to_string(c.solverCounters().jacobianFactorisations) + " factorisations, "
                             + std::to_string(c.solverCounters().newtonIterations) + " iterations");
    });
}

TEST(SolverSwitches, NoJumpStepsATriggeredSampleLikeAnyOther)
{
    expectInFreshProcess({{"VO808_NOJUMP", "no"}}, [] {
        Circuit c = loadText(testkit::diodeRcText);
        for (int k = 0; k < 5; ++k)
            c.advance();
        Circuit plain = c;
        setInput(c, "in", 3);
        setInput(plain, "in", 3);
        CircuitParts::of(c).state.inputJump = true;
        c.advance();
        plain.advance();
        bool same =
            testkit::sameBits(c.solverState().outputs, plain.solverState().outputs) && !c.solverState().inputJump;

        // Without ports the one sample takes a kernel step instead of the product.
        Circuit ladder = loadText("VIN in 0 input in\nR1 in a 1k\nC1 a 0 100n\n.output out a\n");
        ladder.advance();
        ladder.advance();
        const std::int32_t kernelSteps = ladder.solverState().predictorSteps;
        CircuitParts::of(ladder).state.inputJump = true;
        ladder.advance();
        const bool kernelOnce = ladder.solverState().predictorSteps == kernelSteps + 1;
        ladder.advance();
        return report(same, "stepped differently") && report(kernelOnce, "no kernel step")
               && report(ladder.solverState().predictorSteps == kernelSteps + 1, "product not taken again");
    });
}

TEST(SolverSwitches, DcFailureMessageFollowsTheSwitch)
{
    Circuit stuck = loadText(testkit::diodeRcText);
    CircuitParts::of(stuck).state.tolerance = 0;
    Circuit singular = loadText("VIN in 0 input in\nR1 in m 10k\nC1 m out 1n\nX1 0 m out opamp\n.output out out\n");
    const testkit::ScopedSwitch quiet(&vo808::EngineSwitches::dcDebug, false);
    EXPECT_EQ(captureStandardError([&] { EXPECT_FALSE(stuck.solveDc()); }), "");
    const testkit::ScopedSwitch debug(&vo808::EngineSwitches::dcDebug, true);
    EXPECT_EQ(captureStandardError([&] { EXPECT_FALSE(stuck.solveDc()); }), "DC: Newton failed\n");
    // A singular DC matrix is no Newton failure: nothing is printed.
    EXPECT_EQ(captureStandardError([&] { EXPECT_FALSE(singular.solveDc()); }), "");
}
