// The cymbal as the voice engine plays it, against its whole netlist stepped at the
// engine's rate under the very lines the engine drove it with.
//
// The cymbal's band parts (hi, mid, lo) hear the metallic source's bands all the
// time, also while they sleep; a hit must find their input networks in the state
// the bands have left them in, or its first milliseconds come out wrong. The
// cowbell's bus carries the high band and the snare drum's the low band (both
// group-rate voices), the low tom's the narrowed trigger and the mid tom's its own
// instrument line, which each step raises with the cymbal's. The whole netlist runs
// from its operating point under those recorded lines and is stepped over the
// step's edges as the engine steps them at this rate, so the two differ only by
// the engine's parts and their sleep. The build leaves the cymbal asleep; the hit
// comes 100 ms and 400 ms later, and its first 10 ms must be within -40 dB
// normalised RMS of the whole netlist's.

#include "engine/voices/VoiceTable.h"
#include "tests/netlists/NetlistRig.h"
#include "tests/netlists/OnsetRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace vo808;
using namespace testkit;

namespace {

struct CymbalCase
{
    const char* name;
    double hitSeconds;
    bool whole; // the cymbal as one circuit (VO808_FULL), else by parts
    int block;  // host samples per render call; 1 renders sample by sample
};

class CymbalOnset : public testing::TestWithParam<CymbalCase>
{
};

std::string cymbalCaseName(const testing::TestParamInfo<CymbalCase>& info)
{
    return info.param.name;
}

// By parts sample by sample and in blocks after either silence; whole after the
// short one.
const CymbalCase cymbalCases[] = {
    {"AfterShortSilenceSampleBySample", 0.1, false, 1}, {"AfterShortSilenceBlocks", 0.1, false, 64},
    {"AfterLongSilenceSampleBySample", 0.4, false, 1},  {"AfterLongSilenceBlocks", 0.4, false, 64},
    {"AfterShortSilenceWhole", 0.1, true, 64},
};

} // namespace

TEST_P(CymbalOnset, HitStartsAsTheWholeNetlist)
{
    const CymbalCase& onset = GetParam();
    const PassThroughFolder folder({{"cb", "hi"}, {"sd", "lo"}, {"lt", "ntrig"}, {"mt", "data"}});
    // The low tom's bit wakes its pass-through, which may sleep by now, for the trigger.
    const auto word = static_cast<std::uint16_t>((1u << CymbalBus) | (1u << MidTomBus) | (1u << LowTomBus) | accentBit);
    const double seconds = onset.hitSeconds + onsetSeconds;
    const OnsetRun run = renderOnset(folder, onset.whole, onset.block, {{onset.hitSeconds, word}}, seconds, Record::cy);

    const NetlistCase& netlist = netlistCase("cy");
    const circuit::Netlist parsed = readNetlist(netlist, buildOverrides(netlist, Calibration{}));
    const long hit = std::lround(onset.hitSeconds * onsetRate);
    const std::vector<long> edges = {hit, hit + onsetPulseSamples};
    Drive drive;
    drive.stimulus.inputs["hi"] = lineWaveform(run.buses[CowbellBus], {}, false);
    drive.stimulus.inputs["lo"] = lineWaveform(run.buses[SnareBus], {}, false);
    drive.stimulus.inputs["ntrig"] = lineWaveform(run.buses[LowTomBus], edges, false);
    drive.stimulus.inputs["data"] = lineWaveform(run.buses[MidTomBus], {}, true);
    drive.stimulus.controls = run.controls;
    drive.rate = onsetRate;
    drive.engineInternalRate = onsetRate;
    for (const long edge : edges)
        drive.jumpSeconds.push_back(static_cast<double>(edge) / onsetRate);
    const Render whole = renderNetlist(parsed, drive, seconds);
    ASSERT_TRUE(whole.dcFound);

    // Engine sample k is the netlist's time (k + 1) / rate.
    const std::vector<double>& wholeOut = whole.output("out");
    const std::vector<double> reference(wholeOut.begin() + 1, wholeOut.end());
    const std::vector<double>& ours = run.buses[CymbalBus];
    const auto from = static_cast<std::size_t>(hit);
    const auto at = [&](double after) { return from + static_cast<std::size_t>(std::lround(after * onsetRate)); };
    const std::size_t to = at(onsetSeconds);
    ASSERT_GE(std::min(ours.size(), reference.size()), to);

    const double error = onsetError(ours, reference, from, to);
    std::printf("%s: against the whole netlist %.1f dB over 0-10 ms, %.1f dB over 0-1 ms, %.1f dB over 2-10 ms\n",
                onset.name, 20 * std::log10(error), 20 * std::log10(onsetError(ours, reference, from, at(0.001))),
                20 * std::log10(onsetError(ours, reference, at(0.002), to)));
    EXPECT_LE(error, onsetBound);
}

INSTANTIATE_TEST_SUITE_P(Unit, CymbalOnset, testing::ValuesIn(cymbalCases), cymbalCaseName);
