// Every voice as the voice engine plays it, against its own whole netlist stepped
// at the engine's rate under the very lines the engine drove it with.
//
// A voice's parts sleep while they are quiet, and the whole voice sleeps between
// onsetHits; some of them read lines that keep moving meanwhile (the noise, the metallic
// source's oscillators and bands). A hit must find every part in the state those
// lines have left it in, or its first milliseconds come out wrong. Other voices are
// replaced by netlists that pass a shared line through to their bus (a line of the
// group rate through a group-rate voice), and each step also plays those that carry
// a line that only a step moves, so that they are awake to record it. The whole
// netlist runs from its operating point under the recorded lines and is stepped
// over the steps' edges as the engine steps them at this rate, so the two differ
// only by the engine's parts and their sleep.
//
// Each voice is hit after 100 ms and after 400 ms of silence from the build, and
// again after gaps of 0.15, 0.5, 1 and 2 s behind an earlier hit, accented, with
// the panel's knobs where the plug-in starts them, in the unit's calibration (what
// the plug-in plays) and in the circuits' nominal values; its first 10 ms and the
// 40 ms after them must be within -40 dB normalised RMS of the whole netlist's
// (built with the same part values), rendered sample by sample and in blocks (the
// cymbal, the snare, the rim shot, the claves, the hand clap and the closed hat
// also as one circuit, which shows what the parts' partition costs). A voice that
// is farther for a reason of its own is listed below with that reason and the
// bound it keeps at today's figure, in each calibration.

#include "engine/voices/VoiceTable.h"
#include "machine/PanelKnobs.h"
#include "tests/netlists/NetlistRig.h"
#include "tests/netlists/OnsetRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace vo808;
using namespace testkit;

namespace {

// A line the voice reads and the voice whose netlist passes it to its bus.
struct PassedLine
{
    const char* input; // the whole netlist's input
    const char* voice; // the passing voice's netlist file and code
    const char* line;  // the shared line it passes
    // An oscillator's square wave: it swings from the build on, and the engine's
    // voice meets the first hit warmed up under it. The whole netlist starts from
    // its operating point at the line's mean and is warmed up under the line's
    // stretch before the first hit, played over and over (onsetWarmUpSeconds): from
    // its operating point alone, the coupling capacitors behind the line would still
    // be settling at the first hit (the swing's rectified remainder on them).
    bool swinging = false;
};

struct OnsetLimit
{
    double bound = onsetBound;
    const char* reason = "";
    double wholeBound = 0; // as one circuit, when farther than bound
};

struct OnsetVoice
{
    const char* name;
    const char* netlist; // registry key of the whole netlist
    const char* output;  // its output
    int record;
    const char* code; // the code of the voice's bus (its bit and bus number)
    std::vector<PassedLine> lines;
    bool PanelSettings::*toggle = nullptr; // a panel switch turned on for it
    // Farther than onsetBound for a reason of its own, in the nominal values and in
    // the unit's calibration: the bound it keeps, and why.
    OnsetLimit nominal{};
    OnsetLimit unit{};
    bool wholeToo = false; // also as one circuit (VO808_FULL), in blocks
    bool inUnit = false;   // this case plays the unit's calibration

    const OnsetLimit& limit() const { return inUnit ? unit : nominal; }
    double bound(bool whole) const { return whole && limit().wholeBound > 0 ? limit().wholeBound : limit().bound; }
};

// gtest names a case by its voice.
void PrintTo(const OnsetVoice& voice, std::ostream* stream)
{
    *stream << voice.name;
}

std::vector<OnsetVoice> onsetVoices(bool inUnit)
{
    const PassedLine trig{"trig", "lt", "trig"};
    const PassedLine trigOnRimShot{"trig", "rs", "trig"};
    const PassedLine ntrig{"ntrig", "lt", "ntrig"};
    const PassedLine data{"data", "mt", "data"};
    const PassedLine dataOnBass{"data", "bd", "data"};
    const PassedLine whiteNoise{"wn", "ht", "wn"};
    const PassedLine pinkNoise{"pn", "ht", "pn"};
    const PassedLine pinkNoiseOnBass{"pn", "bd", "pn"};
    const PassedLine high{"hi", "cb", "hi"};
    std::vector<OnsetVoice> voices = {
        {"BassDrum", "bd", "out", Record::bd, "bd", {trig, data}},
        {"SnareDrum",
         "sd",
         "out",
         Record::sd,
         "sd",
         {trig, data, whiteNoise},
         nullptr,
         {0.0724,
          "-23.1 dB 2 s after a hit, -26.5 dB 0.5 s after one, about -36 dB at the others: the parts' one-sample "
          "exchange, which the noise VCA (Q48, chopped by the white noise) turns into bursts at the noise's peaks, "
          "so that which hit stands out is the noise's draw (SnareOnset below); as one circuit within -94 dB but "
          "-15.4 dB 2 s after a hit, where the voice slept before it",
          0.1758},
         {0.0841,
          "-21.8 dB at the first hit, as with part sleep off, -24.7 dB 2 s after a hit: the parts' exchange and the "
          "noise's draw, as in the nominal values; as one circuit within -70 dB but -26.8 dB 2 s after a hit, where "
          "the voice slept before it"},
         true},
        {"LowTom", "lt", "out", Record::lt, "lt", {trigOnRimShot, data, pinkNoise}},
        {"MidTom", "mt", "out", Record::mt, "mt", {trig, dataOnBass, pinkNoise}},
        {"HighTom", "ht", "out", Record::ht, "ht", {trig, data, pinkNoiseOnBass}},
        {"LowConga", "lt", "out", Record::lt, "lt", {trigOnRimShot, data, pinkNoise}, &PanelSettings::lc},
        {"MidConga", "mt", "out", Record::mt, "mt", {trig, dataOnBass, pinkNoise}, &PanelSettings::mc},
        {"HighConga", "ht", "out", Record::ht, "ht", {trig, data, pinkNoiseOnBass}, &PanelSettings::hc},
        {"RimShot",
         "rs",
         "out",
         Record::rs,
         "rs",
         {trig, data},
         nullptr,
         {0.0263,
          "-32.3 dB over 0-10 ms at every hit (-31.9 dB 0.15 s after one), asleep or not: the resonators take the "
          "gate's output once a sample (the partition's cut); as one circuit within -61 dB"},
         {0.0407, "-28.1 dB over 0-10 ms at every hit, for the same cut; as one circuit within -60 dB"},
         true},
        {"Claves",
         "rs",
         "out",
         Record::rs,
         "rs",
         {trig, data},
         &PanelSettings::cl,
         {0.0343,
          "-46 dB at the first hits, -30.7 dB 0.15 s after a hit: the exchange between the parts, whose state drifts "
          "from the whole netlist's after a hit (awake throughout, part sleep or not); as one circuit within -126 dB"},
         {0.0188, "-34.8 dB at every hit, for the same exchange; as one circuit within -118 dB"},
         true},
        {"HandClap",
         "cp",
         "out",
         Record::cp,
         "cp",
         {trig, data, whiteNoise},
         nullptr,
         {0.0110, "-39.5 dB over 10-50 ms 2 s after a hit, its cause not yet found; as one circuit -47.5 dB or better"},
         {0.0359,
          "-29.2 dB over 10-50 ms 0.5 s after a hit, as one circuit -29.3 dB: the whole netlist's own difference "
          "there, not the parts'"},
         true},
        {"Maracas", "ma", "out", Record::ma, "cp", {trig, data, whiteNoise}, &PanelSettings::ma},
        {"Cowbell", "cb", "out", Record::cb, "cb", {ntrig, data, {"o1", "sd", "o1", true}, {"o2", "cp", "o2", true}}},
        {"Cymbal", "cy", "out", Record::cy, "cy", {ntrig, data, high, {"lo", "sd", "lo"}}, nullptr, {}, {}, true},
        {"OpenHat", "oh", "oh", Record::hats, "oh", {ntrig, {"dataoh", "mt", "data"}, high}},
        // The closed hat's envelope on C63 drains through R142 into "nch" and on
        // through D14 into the VCA part, slower and slower as the junctions close.
        // "nch" belongs to the VCA part and only the envelope part, before it, reads
        // it, so it is left out of the VCA part's quiet test: the part sleeps while
        // "nch" still drifts, holds it, and the drain stops. A hit 0.5 or 1 s later
        // finds "nch" 45 or 70 mV above where it is with the part awake (-49.5 dB
        // or better). The VCA's input on C71 is not it: the catch-up brings it
        // within a few millivolts, and a catch-up of 16 ms changes nothing.
        {"ClosedHat",
         "oh",
         "ch",
         Record::hats,
         "ch",
         {ntrig, {"datach", "mt", "data"}, high},
         nullptr,
         {0.0562,
          "-25.3 dB over 0-10 ms 0.5 s after a hit, -34.9 dB 1 s after one: the split lets the VCA part sleep by "
          "itself holding \"nch\", through which the envelope still drains; as one circuit within -56 dB"},
         {},
         true},
    };
    for (OnsetVoice& voice : voices)
        voice.inUnit = inUnit;
    return voices;
}

// The panel as the plug-in starts: every knob at its default position.
PanelSettings pluginPanel()
{
    PanelSettings panel;
    for (const PanelKnob& knob : panelKnobs)
        panel.*knob.field = knob.defaultValue;
    return panel;
}

const CircuitRow& onsetCircuitRow(const std::string& code)
{
    for (const CircuitRow& row : circuitTable)
        if (row.code == code)
            return row;
    ADD_FAILURE() << "no circuit " << code;
    return circuitTable[0];
}

// The onsetHits: after silences of 100 and 400 ms from the build, then after gaps of
// 0.15, 0.5, 1 and 2 s behind the hit before. Two runs: the second holds the long
// silence alone.
struct OnsetHit
{
    const char* name;
    int run;
    double seconds;
};
const OnsetHit onsetHits[] = {
    {"100 ms after the build", 0, 0.1}, {"0.15 s after a hit", 0, 0.25}, {"0.5 s after a hit", 0, 0.75},
    {"1 s after a hit", 0, 1.75},       {"2 s after a hit", 0, 3.75},    {"400 ms after the build", 1, 0.4},
};
constexpr int onsetRunCount = 2;
constexpr double onsetTailSeconds = 0.050;
// How long the whole netlist is warmed up under a swinging line before time 0.
constexpr double onsetWarmUpSeconds = 0.5;

class VoiceOnset : public testing::TestWithParam<OnsetVoice>
{
};

std::string onsetVoiceName(const testing::TestParamInfo<OnsetVoice>& info)
{
    return info.param.name;
}

struct OnsetWindows
{
    double onset = 0; // normalised RMS over 0-10 ms
    double tail = 0;  // over 10-50 ms
};

struct OnsetMode
{
    const char* name;
    bool whole;
    int block;
    bool partSleep = true;
};

// One run of the engine in each mode and of the whole netlist under the lines it
// recorded (the same in every mode: the modes differ only in how the stretch is
// cut, or with whole, in the voice's own circuit, or in part sleep), and each
// mode's error at each of the run's hits, every hit shift seconds later.
void measureOnsetRun(const OnsetVoice& voice, int run, const std::vector<OnsetMode>& modes,
                     std::vector<std::vector<std::pair<const OnsetHit*, OnsetWindows>>>& errors, double shift = 0)
{
    const Calibration calibration = voice.inUnit ? unitCalibration() : Calibration{};
    std::vector<std::pair<std::string, std::string>> passing;
    auto word = static_cast<std::uint16_t>(onsetCircuitRow(voice.code).bits | accentBit);
    for (const PassedLine& line : voice.lines)
    {
        passing.emplace_back(line.voice, line.line);
        word = static_cast<std::uint16_t>(word | onsetCircuitRow(line.voice).bits);
    }
    const PassThroughFolder folder(passing);

    std::vector<OnsetStep> steps;
    std::vector<long> edges;
    double seconds = 0;
    std::vector<const OnsetHit*> runHits;
    for (const OnsetHit& hit : onsetHits)
    {
        if (hit.run != run)
            continue;
        runHits.push_back(&hit);
        steps.push_back({hit.seconds + shift, word});
        const long at = std::lround((hit.seconds + shift) * onsetRate);
        edges.push_back(at);
        edges.push_back(at + onsetPulseSamples);
        seconds = hit.seconds + shift + onsetTailSeconds;
    }
    PanelSettings panel = pluginPanel();
    if (voice.toggle != nullptr)
        panel.*voice.toggle = true;
    std::vector<OnsetRun> engineRuns;
    for (const OnsetMode& mode : modes)
        engineRuns.push_back(renderOnset(folder, mode.whole, mode.block, steps, seconds, voice.record, panel,
                                         calibration, mode.partSleep));
    for (std::size_t m = 1; m < modes.size(); ++m)
        for (const PassedLine& line : voice.lines)
        {
            const auto bus = static_cast<std::size_t>(onsetCircuitRow(line.voice).bus);
            EXPECT_EQ(engineRuns[m].buses[bus], engineRuns[0].buses[bus]) << modes[m].name << ": " << line.line;
        }

    const NetlistCase& netlist = netlistCase(voice.netlist);
    const circuit::Netlist parsed = readNetlist(netlist, buildOverrides(netlist, calibration));
    Drive drive;
    for (const PassedLine& line : voice.lines)
    {
        const std::vector<double>& samples =
            engineRuns[0].buses[static_cast<std::size_t>(onsetCircuitRow(line.voice).bus)];
        const std::string name = line.line;
        const bool stepped = name == "data";
        const bool edged = name == "trig" || name == "ntrig";
        drive.stimulus.inputs[line.input] = lineWaveform(samples, edged ? edges : std::vector<long>{}, stepped);
        if (line.swinging)
        {
            const auto before = samples.begin() + edges.front();
            drive.restInputs[line.input] =
                std::accumulate(samples.begin(), before, 0.0) / static_cast<double>(before - samples.begin());
            drive.warmUpSeconds = onsetWarmUpSeconds;
            drive.warmUpCycle = static_cast<double>(edges.front() - 1) / onsetRate;
        }
    }
    // The hats' other instrument line stays low.
    for (const char* input : {"dataoh", "datach"})
        if (netlist.key == "oh" && drive.stimulus.inputs.count(input) == 0)
            drive.stimulus.inputs[input] = {{0.0, 0.0}};
    drive.stimulus.controls = engineRuns[0].controls;
    drive.rate = onsetRate;
    drive.engineInternalRate = onsetRate;
    drive.poleTrapezoidal = netlist.key == "rs";
    for (const long edge : edges)
        drive.jumpSeconds.push_back(static_cast<double>(edge) / onsetRate);
    const Render reference = renderNetlist(parsed, drive, seconds);
    EXPECT_TRUE(reference.dcFound);

    // Engine sample k is the netlist's time (k + 1) / rate.
    const std::vector<double>& wholeOut = reference.output(voice.output);
    const std::vector<double> theirs(wholeOut.begin() + 1, wholeOut.end());
    for (std::size_t m = 0; m < modes.size(); ++m)
    {
        const std::vector<double>& ours =
            engineRuns[m].buses[static_cast<std::size_t>(onsetCircuitRow(voice.code).bus)];
        for (const OnsetHit* hit : runHits)
        {
            const auto from = static_cast<std::size_t>(std::lround((hit->seconds + shift) * onsetRate));
            const auto at = [&](double after) {
                return from + static_cast<std::size_t>(std::lround(after * onsetRate));
            };
            if (std::min(ours.size(), theirs.size()) < at(onsetTailSeconds))
            {
                ADD_FAILURE() << "the run is short";
                return;
            }
            errors[m].push_back({hit,
                                 {onsetError(ours, theirs, from, at(onsetSeconds)),
                                  onsetError(ours, theirs, at(onsetSeconds), at(onsetTailSeconds))}});
        }
    }
}

} // namespace

TEST_P(VoiceOnset, HitsStartAsTheWholeNetlist)
{
    const OnsetVoice& voice = GetParam();
    const OnsetLimit& limit = voice.limit();
    const char* calibration = voice.inUnit ? "unit's calibration" : "nominal values";
    if (limit.bound > onsetBound)
        std::printf("%s, %s: bound %.1f dB: %s\n", voice.name, calibration, 20 * std::log10(limit.bound), limit.reason);
    std::vector<OnsetMode> modes = {{"sample by sample", false, 1}, {"in blocks", false, 64}};
    if (voice.wholeToo)
        modes.push_back({"whole, in blocks", true, 64});
    std::vector<std::vector<std::pair<const OnsetHit*, OnsetWindows>>> errors(modes.size());
    for (int run = 0; run < onsetRunCount; ++run)
        measureOnsetRun(voice, run, modes, errors);
    for (std::size_t m = 0; m < modes.size(); ++m)
        for (const auto& [hit, error] : errors[m])
        {
            std::printf("%s, %s, %s, %s: %.1f dB over 0-10 ms, %.1f dB over 10-50 ms\n", voice.name, calibration,
                        modes[m].name, hit->name, 20 * std::log10(error.onset), 20 * std::log10(error.tail));
            const double bound = voice.bound(modes[m].whole);
            EXPECT_LE(error.onset, bound) << modes[m].name << ", " << hit->name << ", 0-10 ms";
            EXPECT_LE(error.tail, bound) << modes[m].name << ", " << hit->name << ", 10-50 ms";
        }
}

// The unit's calibration, as the plug-in plays from the start (its default unit's
// calibration is unitCalibration(), tests/machine/UnitCalibrationTest.cpp), and the
// circuits' nominal values.
INSTANTIATE_TEST_SUITE_P(Unit, VoiceOnset, testing::ValuesIn(onsetVoices(true)), onsetVoiceName);
INSTANTIATE_TEST_SUITE_P(Nominal, VoiceOnset, testing::ValuesIn(onsetVoices(false)), onsetVoiceName);

// The snare's snap part sleeps once its output is quiet, holding "e2", through which
// the trigger part's envelope (C51, C52) still drains into D54 and Q48: a hit after a
// long gap finds "e2" about 0.08 V higher than with the part awake. What that costs
// one hit is the noise's draw: the noise VCA (Q48, chopped by the white noise) turns
// any small difference of state, the parts' one-sample exchange as much as a held
// net, into bursts at the noise's peaks, so one schedule of hits says little. The
// hits of the first run are played again with every hit a few milliseconds later,
// with part sleep and without (the same noise, the same lines); at every gap the
// worst error with part sleep stays within 3 dB of the worst without it.
TEST(SnareOnset, PartSleepCostsNoMoreThanTheNoiseDraws)
{
    const std::vector<OnsetVoice> voices = onsetVoices(true);
    const OnsetVoice& snare =
        *std::find_if(voices.begin(), voices.end(), [](const OnsetVoice& voice) { return voice.record == Record::sd; });
    const std::vector<OnsetMode> modes = {{"part sleep", false, 64, true}, {"part sleep off", false, 64, false}};
    struct Worst
    {
        OnsetWindows withSleep, without;
    };
    std::vector<std::pair<const OnsetHit*, Worst>> worst;
    for (const double shift : {0.0, 0.013, 0.029, 0.047, 0.061})
    {
        std::vector<std::vector<std::pair<const OnsetHit*, OnsetWindows>>> errors(modes.size());
        measureOnsetRun(snare, 0, modes, errors, shift);
        ASSERT_EQ(errors[0].size(), errors[1].size());
        worst.resize(errors[0].size());
        for (std::size_t h = 0; h < errors[0].size(); ++h)
        {
            const auto& [hit, sleep] = errors[0][h];
            const OnsetWindows& awake = errors[1][h].second;
            std::printf("SnareDrum, unit's calibration, %.0f ms later, %s: %.1f / %.1f dB with part sleep, %.1f / %.1f "
                        "dB without (0-10 / 10-50 ms)\n",
                        1000 * shift, hit->name, 20 * std::log10(sleep.onset), 20 * std::log10(sleep.tail),
                        20 * std::log10(awake.onset), 20 * std::log10(awake.tail));
            Worst& each = worst[h].second;
            worst[h].first = hit;
            each.withSleep.onset = std::max(each.withSleep.onset, sleep.onset);
            each.withSleep.tail = std::max(each.withSleep.tail, sleep.tail);
            each.without.onset = std::max(each.without.onset, awake.onset);
            each.without.tail = std::max(each.without.tail, awake.tail);
        }
    }
    const double threeDb = std::pow(10.0, 3.0 / 20);
    for (const auto& [hit, each] : worst)
    {
        std::printf("SnareDrum, unit's calibration, %s, worst of the schedules: %.1f / %.1f dB with part sleep, %.1f / "
                    "%.1f dB without (0-10 / 10-50 ms)\n",
                    hit->name, 20 * std::log10(each.withSleep.onset), 20 * std::log10(each.withSleep.tail),
                    20 * std::log10(each.without.onset), 20 * std::log10(each.without.tail));
        EXPECT_LE(each.withSleep.onset, threeDb * each.without.onset) << hit->name << ", 0-10 ms";
        EXPECT_LE(each.withSleep.tail, threeDb * each.without.tail) << hit->name << ", 10-50 ms";
    }
}
