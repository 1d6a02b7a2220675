// Every netlist of the unit against ngspice, whole, under the machine's drive:
// the DC operating point node by node (within 1 mV or 1e-4 relative), and the
// outputs' response to one step (peak and ringing frequency within 0.5 %, decay
// time constant within 2 %, normalised RMS error within 1 % after the trigger
// transient).
//
// The solver steps each circuit at the rate the voice engine gives it, with the
// engine's jump handling at the step's edges. Where the response has content
// that this rate resolves only roughly (white noise up to Nyquist, the hard
// switching of a swing VCA, the metallic source's 7 kHz band, the backward-Euler
// substeps over an edge), the figures at the engine's rate are held to the
// allowance that case names, and the same run stepped `oversample` times faster
// must meet the bounds: the difference is the sampling rate's, not the
// circuit's, the translation's or the solver's.
//
// ngspice gets every node a 1 fF shunt (without one its time step collapses at
// the charge-free switching nodes of the rim shot, hand clap, maracas and
// cymbal; where it runs without, the shunt moves the figures by less than
// 0.01 %) and reads the long inputs through filesource. The windows are short:
// ngspice spends seconds on each 10 ms of the larger circuits.

#include "tests/netlists/NetlistRig.h"
#include "tests/netlists/WaveformMeasures.h"
#include "tests/support/NgspiceRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

using namespace vo808;
using namespace testkit;

namespace {

constexpr double peakBound = 0.005;
constexpr double frequencyBound = 0.005;
constexpr double decayBound = 0.02;
constexpr double rmsBound = 0.01;

// How an output's decay is measured: not at all, from the peaks of its ringing,
// or from the RMS of 5 ms windows (noise-like outputs).
enum class Decay
{
    None,
    Ringing,
    Envelope,
};

struct OutputCheck
{
    std::string name;
    double from;  // s: the response is measured from here (after the trigger transient) ...
    double to;    // s: ... to here
    bool ringing; // its ringing frequency is compared
    Decay decay;
};

// The figures one render gives against the reference.
struct Figures
{
    double peak = 0;      // relative difference of the peak swing
    double frequency = 0; // relative difference of the ringing frequency
    double decay = 0;     // relative difference of the decay time constant
    double rms = 0;       // normalised RMS error
};

struct ComparisonCase
{
    std::string key;
    double seconds;
    std::vector<OutputCheck> outputs;
    // Where the engine's rate is not enough: the figures allowed at that rate,
    // and the oversampling at which the bounds hold (1: they hold at the engine's rate).
    Figures allowance;
    int oversample;
    const char* reason;
};

constexpr double after = 0.003; // the 1 ms pulse from 1 ms, and 1 ms for its edges to settle

const std::vector<ComparisonCase>& comparisonCases()
{
    static const std::vector<ComparisonCase> cases = {
        // The trigger stages: the pulse itself is the response.
        {"accent", 0.005, {{"trig", triggerSeconds, 0.005, false, Decay::None}}, {}, 1, ""},
        {"mtrig", 0.005, {{"ntrig", triggerSeconds, 0.005, false, Decay::None}}, {}, 1, ""},
        {"noise",
         0.02,
         {{"wn", 0.005, 0.02, false, Decay::None}, {"pn", 0.005, 0.02, false, Decay::None}},
         {0.015, 0, 0, 0.045},
         16,
         "white noise up to Nyquist through the op-amp's 7 kHz roll-off"},
        {"bd",
         0.08,
         {{"out", after, 0.08, true, Decay::Ringing}, {"res", after, 0.08, true, Decay::Ringing}},
         {0.008, 0.005, 0.02, 0.01},
         4,
         "the backward-Euler substeps the engine takes over each edge"},
        {"sd",
         0.03,
         {{"out", after, 0.03, false, Decay::Envelope}},
         {0.01, 0, 0.06, 0.09},
         4,
         "the snappy VCA chopped by white noise"},
        {"lt", 0.05, {{"out", after, 0.05, true, Decay::Ringing}}, {}, 1, ""},
        {"mt", 0.05, {{"out", after, 0.05, true, Decay::Ringing}}, {}, 1, ""},
        {"ht",
         0.05,
         {{"out", after, 0.05, true, Decay::Ringing}},
         {0.005, 0.005, 0.02, 0.015},
         2,
         "the pink-noise burst's switching in Q58"},
        {"rs",
         0.025,
         {{"out", after, 0.025, true, Decay::Envelope}},
         {0.03, 0.08, 0.15, 0.1},
         4,
         "the swing VCA Q62 switching hard, excited by C114's 22 us spike"},
        {"cp",
         0.02,
         {{"out", after, 0.02, false, Decay::Envelope}},
         {0.01, 0, 0.05, 0.03},
         4,
         "the comparators' sawtooth edges"},
        {"ma",
         0.02,
         {{"out", after, 0.02, false, Decay::Envelope}},
         {0.02, 0, 0.06, 0.08},
         4,
         "white noise switched by Q65/D65"},
        {"metal",
         0.015,
         {{"hi", 0.002, 0.015, false, Decay::None}, {"lo", 0.002, 0.015, false, Decay::None}},
         {0.025, 0, 0, 0.04},
         4,
         "the 7 kHz band-pass's high Q at 192 kHz"},
        {"cb", 0.05, {{"out", after, 0.05, true, Decay::Ringing}}, {}, 1, ""},
        {"cy",
         0.03,
         {{"out", after, 0.03, false, Decay::Envelope}},
         {0.025, 0, 0.06, 0.05},
         4,
         "the 7 kHz band through the VCAs and high-passes"},
        {"oh",
         0.05,
         {{"oh", after, chokeSeconds, false, Decay::Envelope},
          {"ch", chokeSeconds + 0.002, 0.05, false, Decay::Envelope}},
         {0.05, 0, 0.2, 0.11},
         4,
         "the 7 kHz band through the VCAs and high-passes"},
        {"mix",
         0.05,
         {{"out", after, 0.05, true, Decay::Ringing}, {"lo", after, 0.05, true, Decay::Ringing}},
         {},
         1,
         ""},
    };
    return cases;
}

void PrintTo(const ComparisonCase& comparison, std::ostream* out)
{
    *out << comparison.key;
}

std::string caseName(const testing::TestParamInfo<ComparisonCase>& info)
{
    return info.param.key;
}

double relativeDifference(double actual, double expected)
{
    return std::fabs(actual - expected) / std::fabs(expected);
}

std::size_t sampleAt(double seconds, double rate)
{
    return static_cast<std::size_t>(std::lround(seconds * rate));
}

Figures compare(const std::vector<double>& ours, const std::vector<double>& theirs, const OutputCheck& check,
                double rate)
{
    const std::size_t from = sampleAt(check.from, rate);
    const std::size_t to = std::min({sampleAt(check.to, rate) + 1, ours.size(), theirs.size()});
    const std::vector<double> a(ours.begin(), ours.begin() + static_cast<long>(to));
    const std::vector<double> b(theirs.begin(), theirs.begin() + static_cast<long>(to));
    Figures figures;
    figures.peak = relativeDifference(peakSwing(a, from), peakSwing(b, from));
    if (check.ringing)
        figures.frequency =
            relativeDifference(ringingFrequency(a, from, to, rate), ringingFrequency(b, from, to, rate));
    const std::size_t window = sampleAt(0.005, rate);
    if (check.decay == Decay::Ringing)
        figures.decay = relativeDifference(decayTimeConstant(a, from, to, rate), decayTimeConstant(b, from, to, rate));
    else if (check.decay == Decay::Envelope)
        figures.decay = relativeDifference(envelopeTimeConstant(a, from, to, window, rate),
                                           envelopeTimeConstant(b, from, to, window, rate));
    figures.rms = normalisedRmsError(a, b, from);
    return figures;
}

void expectWithin(const Figures& figures, const Figures& bounds, const std::string& what)
{
    EXPECT_LE(figures.peak, bounds.peak) << what << ": peak";
    EXPECT_LE(figures.frequency, bounds.frequency) << what << ": ringing frequency";
    EXPECT_LE(figures.decay, bounds.decay) << what << ": decay time constant";
    EXPECT_LE(figures.rms, bounds.rms) << what << ": normalised RMS error";
}

Figures largerOf(const Figures& a, const Figures& b)
{
    return {std::max(a.peak, b.peak), std::max(a.frequency, b.frequency), std::max(a.decay, b.decay),
            std::max(a.rms, b.rms)};
}

void print(const char* key, const std::string& output, int oversample, const Figures& f)
{
    std::printf("%-6s %-5s x%d: peak %.3f %%  frequency %.3f %%  decay %.3f %%  rms %.3f %%\n", key, output.c_str(),
                oversample, 100 * f.peak, 100 * f.frequency, 100 * f.decay, 100 * f.rms);
}

class NetlistAgainstNgspice : public testing::TestWithParam<ComparisonCase>
{
protected:
    void SetUp() override { SKIP_WITHOUT_NGSPICE(); }
};

} // namespace

TEST_P(NetlistAgainstNgspice, OperatingPointAndStepResponseAgree)
{
    const ComparisonCase& comparison = GetParam();
    const NetlistCase& netlist = netlistCase(comparison.key);
    const Calibration calibration;
    const circuit::Netlist parsed = readNetlist(netlist, buildOverrides(netlist, calibration));
    Drive drive = machineDrive(netlist, calibration, comparison.seconds);
    for (auto& [name, waveform] : drive.stimulus.inputs)
        waveform = clipWaveform(waveform, comparison.seconds);

    // DC, node by node.
    const Render render = renderNetlist(parsed, drive, comparison.seconds);
    ASSERT_TRUE(render.dcFound);
    const testkit::OperatingPoint reference = testkit::ngspiceOperatingPoint(parsed, drive.stimulus);
    double worst = 0;
    for (const auto& [node, volts] : reference.nodeVoltages)
    {
        const double difference = std::fabs(render.dcNodes.at(node) - volts);
        worst = std::max(worst, difference / std::max(1e-3, 1e-4 * std::fabs(volts)));
        EXPECT_TRUE(difference <= 1e-3 || difference <= 1e-4 * std::fabs(volts))
            << "node " << node << ": " << render.dcNodes.at(node) << " V, ngspice " << volts << " V";
    }
    std::printf("%-6s DC: worst node at %.3f of the bound\n", comparison.key.c_str(), worst);

    // The step response.
    testkit::Analysis analysis;
    analysis.sampleRate = netlist.rate;
    analysis.seconds = comparison.seconds;
    // Long inputs through filesource, short ones as PWL: whichever ngspice runs faster.
    analysis.fileSourcePoints = 2000;
    analysis.shuntFarads = 1e-15;
    const testkit::Transient transient = testkit::ngspiceTransient(parsed, drive.stimulus, analysis);
    EXPECT_EQ(render.failedSteps, 0u);

    const Figures bounds{peakBound, frequencyBound, decayBound, rmsBound};
    const Render finer =
        comparison.oversample > 1 ? renderNetlist(parsed, drive, comparison.seconds, comparison.oversample) : Render{};
    for (const OutputCheck& check : comparison.outputs)
    {
        const std::vector<double>& theirs = transient.output(check.name);
        const Figures atEngineRate = compare(render.output(check.name), theirs, check, netlist.rate);
        print(comparison.key.c_str(), check.name, 1, atEngineRate);
        if (comparison.oversample == 1)
        {
            expectWithin(atEngineRate, bounds, check.name);
            continue;
        }
        expectWithin(atEngineRate, largerOf(bounds, comparison.allowance),
                     check.name + " at the engine's rate (" + comparison.reason + ")");
        const Figures atFinerRate = compare(finer.output(check.name), theirs, check, netlist.rate);
        print(comparison.key.c_str(), check.name, comparison.oversample, atFinerRate);
        expectWithin(atFinerRate, bounds,
                     check.name + " stepped " + std::to_string(comparison.oversample) + " times faster");
    }
}

INSTANTIATE_TEST_SUITE_P(Unit, NetlistAgainstNgspice, testing::ValuesIn(comparisonCases()), caseName);
