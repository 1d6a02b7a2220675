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

#include "engine/voices/NetlistSource.h"
#include "engine/voices/VoiceEngine.h"
#include "tests/netlists/NetlistRig.h"
#include "tests/support/NgspiceRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

using namespace vo808;
using namespace testkit;

namespace {

constexpr double hatRate = 192000;
constexpr double onsetSeconds = 0.010;
constexpr double onsetBound = 0.01; // -40 dB
// The 1 ms step pulse at 192 kHz: the engine's timer runs out after 193 samples.
constexpr long pulseSamples = 193;

enum Bus
{
    LowTom = 2,
    MidTom = 3,
    HighTom = 4,
    Cowbell = 7,
    OpenHat = 9,
    ClosedHat = 10,
};

constexpr std::uint16_t accentBit = 0x800;

struct Hit
{
    double seconds;
    int bus; // OpenHat or ClosedHat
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

// A folder of pass-through netlists, removed with the object.
class PassThroughFolder
{
public:
    PassThroughFolder()
    {
        path = std::filesystem::temp_directory_path() / ("kestrum-hats-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        write("cb", "hi");
        write("lt", "ntrig");
        write("mt", "dataoh");
        write("ht", "datach");
    }
    ~PassThroughFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;

private:
    void write(const std::string& file, const std::string& line)
    {
        std::ofstream(path / (file + ".cir")) << "VIN x 0 input " << line << "\nR1 x 0 1meg\n.output out x\n";
    }
};

Recording renderHats(const OnsetCase& onset, const PassThroughFolder& folder)
{
    NetlistSource source(folder.path.string());
    VoiceEngine engine;
    engine.setNetlistSource(&source);
    engine.switches.fullNetlists = onset.whole;
    engine.setMaximumBlockSize(std::max(onset.block, 16));
    engine.build(hatRate);
    EXPECT_TRUE(engine.ready());
    EXPECT_EQ(engine.internalRate, hatRate);

    const long total = std::lround(onset.seconds * hatRate);
    std::vector<std::vector<float>> buses(CircuitSet::busCount, std::vector<float>(static_cast<std::size_t>(total)));
    std::vector<float> main(static_cast<std::size_t>(total));

    // The sequencer's hits: the instrument bits and the accent for 1.2 ms, the
    // pulse itself 1 ms.
    const long latch = std::lround(0.0012 * hatRate);
    std::vector<long> starts, ends;
    std::vector<std::uint16_t> words;
    for (const Hit& hit : onset.hits)
    {
        starts.push_back(std::lround(hit.seconds * hatRate));
        ends.push_back(starts.back() + latch);
        words.push_back(static_cast<std::uint16_t>((1u << hit.bus) | accentBit));
    }
    for (long done = 0; done < total;)
    {
        long next = std::min(total, done + onset.block);
        for (std::size_t h = 0; h < starts.size(); ++h)
        {
            if (done == starts[h])
                engine.stepPulse(true, words[h]);
            if (done == ends[h])
                engine.stepPulse(false, 0);
            if (starts[h] > done)
                next = std::min(next, starts[h]);
            if (ends[h] > done)
                next = std::min(next, ends[h]);
        }
        float* outputs[CircuitSet::busCount];
        for (int bus = 0; bus < CircuitSet::busCount; ++bus)
            outputs[bus] = buses[static_cast<std::size_t>(bus)].data() + done;
        const int n = static_cast<int>(next - done);
        if (onset.block == 1)
            engine.processSerial(main.data() + done, n, outputs);
        else
            engine.processBlock(main.data() + done, n, outputs);
        done = next;
    }

    const auto volts = [&](int bus) {
        std::vector<double> values;
        for (const float value : buses[static_cast<std::size_t>(bus)])
            values.push_back(10.0 * value);
        return values;
    };
    Recording recording{
        volts(Cowbell), volts(LowTom), volts(MidTom), volts(HighTom), volts(OpenHat), volts(ClosedHat), {}};
    for (const circuit::LinkedCircuit& part : engine.circuits->voices[9].parts)
        for (std::size_t c = 0; c < part.netlist.controls.size(); ++c)
            recording.controls[part.netlist.controls[c]] = part.controlValues[c];
    return recording;
}

// A line the engine recorded: sample k holds the value the circuit stepped to at
// time (k + 1) / rate; before the first, the first value holds. Linear between
// samples, except into a jump sample (an edge of the step pulse, or any change
// of an instrument line): the engine settles such a sample at its new inputs
// from its start, so the line steps there (within a 64th of the sample).
testkit::Waveform lineWaveform(const std::vector<double>& samples, const std::vector<long>& jumps, bool stepped)
{
    testkit::Waveform waveform{{0.0, samples.front()}};
    for (std::size_t k = 0; k < samples.size(); ++k)
    {
        const bool jump = k > 0
                          && (std::find(jumps.begin(), jumps.end(), static_cast<long>(k)) != jumps.end()
                              || (stepped && samples[k] != samples[k - 1]));
        if (jump)
            waveform.emplace_back((static_cast<double>(k) + 1.0 / 64) / hatRate, samples[k]);
        waveform.emplace_back(static_cast<double>(k + 1) / hatRate, samples[k]);
    }
    return waveform;
}

// Normalised RMS difference over [from, to): the RMS of the difference over the
// RMS of the reference about its mean there.
double onsetError(const std::vector<double>& ours, const std::vector<double>& theirs, std::size_t from, std::size_t to)
{
    double mean = 0;
    for (std::size_t k = from; k < to; ++k)
        mean += theirs[k];
    mean /= static_cast<double>(to - from);
    double difference = 0, swing = 0;
    for (std::size_t k = from; k < to; ++k)
    {
        difference += (ours[k] - theirs[k]) * (ours[k] - theirs[k]);
        swing += (theirs[k] - mean) * (theirs[k] - mean);
    }
    return std::sqrt(difference / std::max(swing, 1e-300));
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
        {"ClosedAfterSilenceParts", {{0.006, ClosedHat}}, 0.018, false, 64},
        {"ClosedAfterSilenceWhole", {{0.006, ClosedHat}}, 0.018, true, 64},
        {"ClosedAfterSilenceSampleBySample", {{0.006, ClosedHat}}, 0.018, false, 1},
        {"ClosedOverTheOpenHat", {{0.003, OpenHat}, {0.030, ClosedHat}}, 0.042, false, 64},
    };
    return cases;
}

} // namespace

TEST_P(HatOnsetAgainstNgspice, EachHitStartsAsInNgspice)
{
    const OnsetCase& onset = GetParam();
    const PassThroughFolder folder;
    const Recording recording = renderHats(onset, folder);

    const NetlistCase& netlist = netlistCase("oh");
    const circuit::Netlist parsed = readNetlist(netlist, buildOverrides(netlist, Calibration{}));
    // The pulse's edges: its first sample, and the first after its 193 samples.
    std::vector<long> edges;
    for (const Hit& hit : onset.hits)
    {
        edges.push_back(std::lround(hit.seconds * hatRate));
        edges.push_back(edges.back() + pulseSamples);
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
    // by about -20 dB, which no state of the parts changes).
    Drive drive;
    drive.stimulus = stimulus;
    drive.rate = hatRate;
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
        const std::string output = hit.bus == ClosedHat ? "ch" : "oh";
        const std::vector<double>& ours = hit.bus == ClosedHat ? recording.ch : recording.oh;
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
