// The hi-hats as the voice engine plays them, against ngspice under the very
// lines the engine drove them with.
//
// The hats' input networks hear the metallic source's high band all the time,
// also while the voice, or a part of it, sleeps; a hit must find them in the
// state that the band has left them in, or its first milliseconds come out
// wrong. The engine runs at a 192 kHz host rate (every circuit at 192 kHz, no
// resampling), the other voices replaced by netlists that only pass a line
// through to their bus: the cowbell's bus carries the high band, the low tom's
// the narrowed trigger, the mid and high toms' the open and closed hats'
// instrument lines. ngspice runs the hats netlist from its operating point under
// those recorded lines, a few milliseconds before the first hit so that the band
// has brought its networks into their running state; so does the solver on the
// whole netlist. After each hit the struck hat's first 10 ms must be within
// -40 dB normalised RMS of the whole netlist's at the engine's rate, and the
// whole netlist stepped four times finer within -40 dB of ngspice.

#include "engine/voices/VoiceTable.h"
#include "tests/netlists/NetlistRig.h"
#include "tests/netlists/OnsetRig.h"
#include "tests/support/NgspiceRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace vo808;
using namespace testkit;

namespace {

constexpr double hatRate = onsetRate;
constexpr int hatsRecord = 9;

struct Hit
{
    double seconds;
    int bus; // OpenHatBus or ClosedHatBus
};

struct OnsetCase
{
    const char* name;
    std::vector<Hit> hits;
    double seconds;
    bool whole; // the hats as one circuit (VO808_FULL), else by parts
    int block;  // host samples per render call; 1 renders sample by sample
};

// The lines and the hats' outputs, one value per 192 kHz sample.
struct Recording
{
    std::vector<double> hi, ntrig, dataoh, datach, oh, ch;
    std::map<std::string, double> controls;
};

// The cowbell's bus carries the high band, the low tom's the narrowed trigger, the
// mid and high toms' the open and closed hats' instrument lines.
PassThroughFolder hatLines()
{
    return PassThroughFolder({{"cb", "hi"}, {"lt", "ntrig"}, {"mt", "dataoh"}, {"ht", "datach"}});
}

Recording renderHats(const OnsetCase& onset, const PassThroughFolder& folder)
{
    std::vector<OnsetStep> steps;
    for (const Hit& hit : onset.hits)
        steps.push_back({hit.seconds, static_cast<std::uint16_t>((1u << hit.bus) | accentBit)});
    OnsetRun run = renderOnset(folder, onset.whole, onset.block, steps, onset.seconds, hatsRecord);
    return {run.buses[CowbellBus], run.buses[LowTomBus],    run.buses[MidTomBus],   run.buses[HighTomBus],
            run.buses[OpenHatBus], run.buses[ClosedHatBus], std::move(run.controls)};
}

class HatOnsetAgainstNgspice : public testing::TestWithParam<OnsetCase>
{
protected:
    void SetUp() override { SKIP_WITHOUT_NGSPICE(); }
};

std::string onsetCaseName(const testing::TestParamInfo<OnsetCase>& info)
{
    return info.param.name;
}

const std::vector<OnsetCase>& onsetCases()
{
    // The closed hat alone after the voice has slept; and struck while the open
    // hat still rings, where only its own parts sleep.
    static const std::vector<OnsetCase> cases = {
        {"ClosedAfterSilenceParts", {{0.006, ClosedHatBus}}, 0.018, false, 64},
        {"ClosedAfterSilenceWhole", {{0.006, ClosedHatBus}}, 0.018, true, 64},
        {"ClosedAfterSilenceSampleBySample", {{0.006, ClosedHatBus}}, 0.018, false, 1},
        {"ClosedOverTheOpenHat", {{0.003, OpenHatBus}, {0.030, ClosedHatBus}}, 0.042, false, 64},
    };
    return cases;
}

} // namespace

TEST_P(HatOnsetAgainstNgspice, EachHitStartsAsInNgspice)
{
    const OnsetCase& onset = GetParam();
    const PassThroughFolder folder = hatLines();
    const Recording recording = renderHats(onset, folder);

    const NetlistCase& netlist = netlistCase("oh");
    const circuit::Netlist parsed = readNetlist(netlist, buildOverrides(netlist, Calibration{}));
    // The pulse's edges: its first sample, and the first after its 193 samples.
    std::vector<long> edges;
    for (const Hit& hit : onset.hits)
    {
        edges.push_back(std::lround(hit.seconds * hatRate));
        edges.push_back(edges.back() + onsetPulseSamples);
    }
    testkit::Stimulus stimulus;
    stimulus.inputs["hi"] = lineWaveform(recording.hi, {}, false);
    stimulus.inputs["ntrig"] = lineWaveform(recording.ntrig, edges, false);
    stimulus.inputs["dataoh"] = lineWaveform(recording.dataoh, {}, true);
    stimulus.inputs["datach"] = lineWaveform(recording.datach, {}, true);
    stimulus.controls = recording.controls;
    testkit::Analysis analysis;
    analysis.transient = true;
    analysis.sampleRate = hatRate;
    analysis.seconds = onset.seconds;
    analysis.fileSourcePoints = 2000;
    analysis.shuntFarads = 1e-15;
    const testkit::Transient transient = testkit::ngspiceTransient(parsed, stimulus, analysis);

    // The solver on the whole netlist under the same lines, at the engine's rate
    // (what the engine must give when its parts meet each hit as the whole
    // circuit does) and four times finer (where it meets ngspice: at the
    // engine's rate the 7 kHz band through the VCAs alone differs from ngspice
    // by about -20 dB, which no state of the parts changes). Both take the step's
    // edges in as many substeps as the engine does at this rate, where one
    // internal sample is one circuit sample.
    Drive drive;
    drive.stimulus = stimulus;
    drive.rate = hatRate;
    drive.engineInternalRate = hatRate;
    for (const long edge : edges)
        drive.jumpSeconds.push_back(static_cast<double>(edge) / hatRate);
    const Render whole = renderNetlist(parsed, drive, onset.seconds);
    const Render finer = renderNetlist(parsed, drive, onset.seconds, 4);
    ASSERT_TRUE(whole.dcFound && finer.dcFound);

    // Engine sample k is the others' time (k + 1) / rate.
    const auto fromSecondSample = [](const std::vector<double>& values) {
        return std::vector<double>(values.begin() + 1, values.end());
    };
    for (const Hit& hit : onset.hits)
    {
        const std::string output = hit.bus == ClosedHatBus ? "ch" : "oh";
        const std::vector<double>& ours = hit.bus == ClosedHatBus ? recording.ch : recording.oh;
        const std::vector<double> reference = fromSecondSample(transient.output(output));
        const std::vector<double> atRate = fromSecondSample(whole.output(output));
        const std::vector<double> finerRate = fromSecondSample(finer.output(output));
        const std::size_t from = static_cast<std::size_t>(std::lround(hit.seconds * hatRate));
        const std::size_t to = from + static_cast<std::size_t>(std::lround(onsetSeconds * hatRate));
        ASSERT_GE(std::min({ours.size(), reference.size(), atRate.size(), finerRate.size()}), to);

        const double engineError = onsetError(ours, atRate, from, to);
        const double solverError = onsetError(finerRate, reference, from, to);
        std::printf("%s, %s at %.0f ms: engine against the whole netlist %.1f dB, against ngspice %.1f dB; "
                    "the whole netlist 4 times finer against ngspice %.1f dB\n",
                    onset.name, output.c_str(), 1000 * hit.seconds, 20 * std::log10(engineError),
                    20 * std::log10(onsetError(ours, reference, from, to)), 20 * std::log10(solverError));
        EXPECT_LE(engineError, onsetBound) << output << " struck at " << hit.seconds << " s";
        EXPECT_LE(solverError, onsetBound) << output << " struck at " << hit.seconds << " s, the finer run";
    }
}

INSTANTIATE_TEST_SUITE_P(Unit, HatOnsetAgainstNgspice, testing::ValuesIn(onsetCases()), onsetCaseName);
