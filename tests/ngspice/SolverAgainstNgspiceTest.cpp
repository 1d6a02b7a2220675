// The circuit solver held against ngspice on the reference circuits: every node of
// the DC operating points, and the shape of the transients (peaks, resonance
// frequency, decay time constant, and the whole waveform by its normalised RMS error
// after the trigger transient). The solver runs with its default switches, so the
// transients of circuits with ports go through linear mode wherever it holds.

#include "tests/support/NgspiceRun.h"
#include "tests/ngspice/ReferenceCircuits.h"

#include "engine/circuit/Circuit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

using namespace vo808;
using namespace testkit;

namespace {

// The netlist with one more output per node, so that the solver reports every node
// voltage the way it reports an output.
constexpr const char* nodeOutputPrefix = "node ";

circuit::Netlist withNodeOutputs(circuit::Netlist netlist)
{
    for (std::size_t node = 1; node < netlist.nodes.size(); ++node)
        netlist.outputs.push_back({nodeOutputPrefix + netlist.nodes[node], static_cast<std::int32_t>(node), 0});
    return netlist;
}

void setInput(circuit::Circuit& circuit, const std::string& input, double value)
{
    const int index = circuit.circuitTopology().netlist.findInput(input);
    ASSERT_GE(index, 0) << input;
    circuit.setInput(index, value);
}

std::map<std::string, double> solverNodeVoltages(const circuit::Circuit& circuit, std::size_t originalOutputs)
{
    std::map<std::string, double> voltages;
    for (std::size_t o = originalOutputs; o < circuit.circuitTopology().netlist.outputs.size(); ++o)
        voltages[circuit.circuitTopology().netlist.outputs[o].name.substr(std::string(nodeOutputPrefix).size())] =
            circuit.solverState().outputs[o];
    return voltages;
}

bool nodeAgrees(double solver, double reference)
{
    const double difference = std::fabs(solver - reference);
    return difference <= 1e-3 || difference <= 1e-4 * std::fabs(reference);
}

// The solver's transient on the sample grid: the DC operating point at the inputs
// of time 0, then one step per sample with the inputs of that sample's time, with the
// solver's default switches (linear mode on). linearSteps receives the number of
// samples stepped in linear mode.
std::vector<std::vector<double>> solverTransient(const circuit::Netlist& netlist, const TransientCase& reference,
                                                 std::uint32_t& linearSteps)
{
    circuit::Circuit circuit;
    circuit.load(netlist);
    circuit.setSampleRate(reference.sampleRate);
    const long samples = std::lround(reference.seconds * reference.sampleRate);
    std::vector<std::vector<double>> outputs(netlist.outputs.size());
    setInput(circuit, reference.input, waveformValue(reference.waveform, 0.0));
    EXPECT_TRUE(circuit.solveDc()) << reference.file;
    for (std::size_t o = 0; o < outputs.size(); ++o)
        outputs[o].push_back(circuit.solverState().outputs[o]);
    for (long k = 1; k <= samples; ++k)
    {
        setInput(circuit, reference.input, waveformValue(reference.waveform, k / reference.sampleRate));
        circuit.advance();
        for (std::size_t o = 0; o < outputs.size(); ++o)
            outputs[o].push_back(circuit.solverState().outputs[o]);
    }
    EXPECT_EQ(circuit.solverCounters().failedSteps, 0u) << reference.file;
    linearSteps = circuit.solverCounters().linearSteps;
    return outputs;
}

struct Shape
{
    double peak = 0;   // largest magnitude
    double trough = 0; // smallest value
    double crest = 0;  // largest value
};

Shape shapeOf(const std::vector<double>& x, std::size_t from)
{
    Shape s;
    s.trough = x[from];
    s.crest = x[from];
    for (std::size_t k = from; k < x.size(); ++k)
    {
        s.peak = std::max(s.peak, std::fabs(x[k]));
        s.trough = std::min(s.trough, x[k]);
        s.crest = std::max(s.crest, x[k]);
    }
    return s;
}

// Root-mean-square difference over the reference's RMS, from sample from on.
double normalisedRmsError(const std::vector<double>& solver, const std::vector<double>& reference, std::size_t from)
{
    double error = 0;
    double power = 0;
    for (std::size_t k = from; k < reference.size() && k < solver.size(); ++k)
    {
        error += (solver[k] - reference[k]) * (solver[k] - reference[k]);
        power += reference[k] * reference[k];
    }
    return std::sqrt(error / power);
}

// Times of the upward zero crossings (about the mean) from sample from on, by linear
// interpolation between samples.
std::vector<double> upwardCrossings(const std::vector<double>& x, std::size_t from, double rate)
{
    double mean = 0;
    for (std::size_t k = from; k < x.size(); ++k)
        mean += x[k];
    mean /= static_cast<double>(x.size() - from);
    std::vector<double> times;
    for (std::size_t k = from + 1; k < x.size(); ++k)
    {
        const double a = x[k - 1] - mean;
        const double b = x[k] - mean;
        if (a < 0 && b >= 0)
            times.push_back((static_cast<double>(k - 1) + a / (a - b)) / rate);
    }
    return times;
}

// The local maxima of x from sample from on, refined by a parabola through the
// three samples around each, as (time, value).
std::vector<std::pair<double, double>> localMaxima(const std::vector<double>& x, std::size_t from, double rate)
{
    std::vector<std::pair<double, double>> maxima;
    for (std::size_t k = from + 1; k + 1 < x.size(); ++k)
    {
        if (x[k] > x[k - 1] && x[k] >= x[k + 1])
        {
            const double a = x[k - 1];
            const double b = x[k];
            const double c = x[k + 1];
            const double denominator = a - 2 * b + c;
            const double offset = denominator != 0 ? 0.5 * (a - c) / denominator : 0.0;
            maxima.emplace_back((static_cast<double>(k) + offset) / rate, b - 0.25 * (a - c) * offset);
        }
    }
    return maxima;
}

} // namespace

TEST(SolverAgainstNgspice, DcOperatingPointsAgreeAtEveryNode)
{
    SKIP_WITHOUT_NGSPICE();
    int nonlinearCircuits = 0;
    for (const DcCase& reference : dcReferenceCases())
    {
        const circuit::Netlist netlist = readNetlistFile(referenceNetlistPath(reference.file));
        circuit::Circuit circuit;
        circuit.load(withNodeOutputs(netlist));
        if (circuit.circuitTopology().portCount > 0)
            ++nonlinearCircuits;
        for (const double value : reference.inputValues)
        {
            SCOPED_TRACE(reference.file + " at " + reference.input + " = " + std::to_string(value));
            const OperatingPoint expected = ngspiceOperatingPoint(netlist, constantStimulus(reference.input, value));
            setInput(circuit, reference.input, value);
            ASSERT_TRUE(circuit.solveDc());
            const std::map<std::string, double> actual = solverNodeVoltages(circuit, netlist.outputs.size());
            for (std::size_t node = 1; node < netlist.nodes.size(); ++node)
            {
                const std::string& name = netlist.nodes[node];
                EXPECT_PRED2(nodeAgrees, actual.at(name), expected.nodeVoltages.at(name)) << "node " << name;
            }
        }
    }
    EXPECT_GE(nonlinearCircuits, 6);
}

namespace {

// The decay time constant of a ringing waveform: the least-squares slope of the log
// of its positive peaks (about the mean) over time.
double decayTimeConstant(const std::vector<double>& x, std::size_t from, double rate)
{
    double mean = 0;
    for (std::size_t k = from; k < x.size(); ++k)
        mean += x[k];
    mean /= static_cast<double>(x.size() - from);
    std::vector<double> centred(x.begin(), x.end());
    for (double& value : centred)
        value -= mean;
    double st = 0, sy = 0, stt = 0, sty = 0, count = 0;
    for (const auto& [t, value] : localMaxima(centred, from, rate))
    {
        if (value <= 0)
            continue;
        const double y = std::log(value);
        st += t;
        sy += y;
        stt += t * t;
        sty += t * y;
        count += 1;
    }
    const double slope = (count * sty - st * sy) / (count * stt - st * st);
    return -1 / slope;
}

double meanPeriod(const std::vector<double>& crossings)
{
    return (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
}

struct TransientPair
{
    std::vector<double> solver;
    std::vector<double> reference;
    double rate;
    std::uint32_t linearSteps; // samples the solver stepped in linear mode
};

// The case's transient from ngspice and from the solver, at the case's own rate or
// at the rate given.
TransientPair runBoth(const std::string& file, double rate = 0)
{
    for (TransientCase reference : transientReferenceCases())
    {
        if (reference.file != file)
            continue;
        if (rate > 0)
            reference.sampleRate = rate;
        const circuit::Netlist netlist = readNetlistFile(referenceNetlistPath(file));
        const Transient expected = ngspiceTransient(netlist, waveformStimulus(reference.input, reference.waveform),
                                                    reference.sampleRate, reference.seconds);
        std::uint32_t linearSteps = 0;
        const std::vector<std::vector<double>> actual = solverTransient(netlist, reference, linearSteps);
        return {actual.at(0), expected.outputs.at(0), reference.sampleRate, linearSteps};
    }
    ADD_FAILURE() << "no transient case " << file;
    return {};
}

double relative(double actual, double expected)
{
    return std::fabs(actual - expected) / std::fabs(expected);
}

} // namespace

TEST(SolverAgainstNgspice, RcDiodeClipperFollowsTheSine)
{
    SKIP_WITHOUT_NGSPICE();
    const TransientPair run = runBoth("rc_diode_clipper.cir");
    ASSERT_EQ(run.solver.size(), run.reference.size());
    const Shape actual = shapeOf(run.solver, 0);
    const Shape expected = shapeOf(run.reference, 0);
    EXPECT_LT(relative(actual.crest, expected.crest), 0.005) << actual.crest << " " << expected.crest;
    EXPECT_LT(relative(actual.trough, expected.trough), 0.005) << actual.trough << " " << expected.trough;
    EXPECT_LT(normalisedRmsError(run.solver, run.reference, 0), 0.01);
}

TEST(SolverAgainstNgspice, BjtAmplifierAnswersThePulse)
{
    SKIP_WITHOUT_NGSPICE();
    const TransientPair run = runBoth("bjt_amplifier.cir");
    ASSERT_EQ(run.solver.size(), run.reference.size());
    const std::size_t trigger = static_cast<std::size_t>(0.001 * run.rate);
    const Shape actual = shapeOf(run.solver, trigger);
    const Shape expected = shapeOf(run.reference, trigger);
    EXPECT_LT(relative(actual.crest, expected.crest), 0.005) << actual.crest << " " << expected.crest;
    EXPECT_LT(relative(actual.trough, expected.trough), 0.005) << actual.trough << " " << expected.trough;
    EXPECT_LT(normalisedRmsError(run.solver, run.reference, trigger), 0.01);
    // The small-signal amplifier runs mostly in linear mode.
    EXPECT_GT(run.linearSteps, run.solver.size() / 2);
}

TEST(SolverAgainstNgspice, DampedResonatorRingsAtTheSameFrequencyAndDecay)
{
    SKIP_WITHOUT_NGSPICE();
    const TransientPair run = runBoth("damped_resonator.cir");
    ASSERT_EQ(run.solver.size(), run.reference.size());
    // The pulse ends at 1.1 ms; the ringing is measured from 2 ms on.
    const std::size_t trigger = static_cast<std::size_t>(0.001 * run.rate);
    const std::size_t ringing = static_cast<std::size_t>(0.002 * run.rate);
    const Shape actual = shapeOf(run.solver, trigger);
    const Shape expected = shapeOf(run.reference, trigger);
    EXPECT_LT(relative(actual.peak, expected.peak), 0.005) << actual.peak << " " << expected.peak;
    const double frequency = 1 / meanPeriod(upwardCrossings(run.solver, ringing, run.rate));
    const double expectedFrequency = 1 / meanPeriod(upwardCrossings(run.reference, ringing, run.rate));
    EXPECT_LT(relative(frequency, expectedFrequency), 0.005) << frequency << " " << expectedFrequency;
    const double tau = decayTimeConstant(run.solver, ringing, run.rate);
    const double expectedTau = decayTimeConstant(run.reference, ringing, run.rate);
    EXPECT_LT(relative(tau, expectedTau), 0.02) << tau << " " << expectedTau;
    EXPECT_LT(normalisedRmsError(run.solver, run.reference, trigger), 0.01);
}

// The integrator's op-amp has a gain-bandwidth of 1 MHz: where the output turns,
// the slew stage leaves saturation and that fast loop takes over for a moment. At
// 96 kHz the loop lies far above Nyquist and the turns add up to a normalised RMS
// error of 1.4 % against ngspice; at 192 kHz it is 0.4 %, and stepped at 1.5 MHz the
// solver lands within 0.1 mV of ngspice. So the comparison runs at 192 kHz, the
// internal rate of a 48 kHz host at factor 4.
TEST(SolverAgainstNgspice, SlewLimitedIntegratorRampsAlike)
{
    SKIP_WITHOUT_NGSPICE();
    const TransientPair run = runBoth("opamp_integrator.cir", 192000);
    ASSERT_EQ(run.solver.size(), run.reference.size());
    const std::size_t trigger = static_cast<std::size_t>(0.0005 * run.rate);
    const Shape actual = shapeOf(run.solver, trigger);
    const Shape expected = shapeOf(run.reference, trigger);
    EXPECT_LT(relative(actual.peak, expected.peak), 0.005) << actual.peak << " " << expected.peak;
    EXPECT_LT(relative(actual.trough, expected.trough), 0.005) << actual.trough << " " << expected.trough;
    // The output ramps at the slew rate (0.01 V/us) on every half period.
    const double slewPerSample = 0.01e6 / run.rate;
    const std::size_t ramp = static_cast<std::size_t>(0.0007 * run.rate);
    EXPECT_NEAR(run.solver[ramp] - run.solver[ramp + 1], slewPerSample, 1e-3 * slewPerSample);
    EXPECT_LT(normalisedRmsError(run.solver, run.reference, trigger), 0.01);
    // Linear mode serves while the op-amp is neither slewing nor clipping.
    EXPECT_GT(run.linearSteps, 0u);
}
