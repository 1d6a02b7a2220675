// A split voice at rest is its whole netlist at rest.
//
// The build brings every voice to its operating point part by part, each part
// solved from the values the others left on the nodes they share. Where the cut
// runs through a node that only megohms and reverse-biased junctions hold (the
// hand clap's reverb envelope, C137 to C139 and Q70's base) those passes creep
// towards rest, and the parts would start a few tenths of a volt away from it: the
// clap's first hit after a build then differs from the whole circuit's by about
// -30 dB, though every later hit, from a rest the parts reached by running, agrees.

#include "engine/voices/CircuitSetParts.h"
#include "engine/voices/NetlistRegistry.h"
#include "engine/voices/VoiceEngine.h"
#include "engine/voices/VoiceTable.h"
#include "tests/netlists/NetlistRig.h"
#include "tests/netlists/OnsetRig.h"
#include "engine/voices/VoiceEngineInsides.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace vo808;
using namespace testkit;

namespace {

struct SplitVoice
{
    const char* key; // its netlist
    int record;
};

// Every voice the engine plays by parts.
const SplitVoice splitVoices[] = {
    {"bd", Record::bd}, {"sd", Record::sd}, {"lt", Record::lt},   {"mt", Record::mt},
    {"ht", Record::ht}, {"rs", Record::rs}, {"cp", Record::cp},   {"ma", Record::ma},
    {"cb", Record::cb}, {"cy", Record::cy}, {"oh", Record::hats},
};

// How far a shared node may rest from the whole netlist's operating point: the
// solver's own tolerance on a few volts.
constexpr double restToleranceVolts = 1e-4;

} // namespace

// Each split voice settled afresh from the lines as the build leaves them: every node
// its parts hand each other must hold the whole netlist's operating point under the
// same lines and controls.
TEST(VoiceRest, SplitVoicesRestAtTheWholeNetlistsOperatingPoint)
{
    VoiceEngine engine;
    engine.build(96000);
    ASSERT_TRUE(engine.ready());
    CircuitSet& board = vo808::VoiceEngineInsides::circuits(engine);

    for (const SplitVoice& split : splitVoices)
    {
        SCOPED_TRACE(split.key);
        Voice& voice = vo808::CircuitSetParts::voice(board, split.record);
        ASSERT_GT(voice.parts().size(), 1u);
        const NetlistCase& netlist = netlistCase(split.key);

        // The nodes the parts share, and the controls the panel gave them.
        std::set<std::string> shared;
        Drive drive;
        for (const circuit::LinkedCircuit& part : voice.parts())
        {
            for (const std::string& name : part.circuitTopology().netlist.inputs)
                if (name.front() == '@')
                    shared.insert(name.substr(1));
            for (std::size_t c = 0; c < part.circuitTopology().netlist.controls.size(); ++c)
                drive.stimulus.controls[part.circuitTopology().netlist.controls[c]] =
                    part.circuitSettings().controlValues[c];
        }

        // The voice settled again from the lines alone: its own nodes cleared.
        std::vector<double> table(board.nodes().values(), board.nodes().values() + board.nodes().size());
        for (const std::string& node : shared)
            table[static_cast<std::size_t>(board.nodes().find(globalNodeName("@" + node, netlist.code)))] = 0.0;
        voice.settleDc(table.data());

        const circuit::Netlist whole = readNetlist(netlist, buildOverrides(netlist, Calibration{}));
        // Each line as the parts read it (a group-rate voice, the noise resampled).
        for (const circuit::LinkedCircuit& part : voice.parts())
            for (const circuit::InputLink& link : part.inputLinks())
            {
                const std::string& input = part.circuitTopology().netlist.inputs[static_cast<std::size_t>(link.input)];
                if (input.front() != '@')
                    drive.stimulus.inputs[input] = {{0.0, table[static_cast<std::size_t>(link.node)]}};
            }
        const Render rest = renderNetlist(whole, drive, 0.0);
        ASSERT_TRUE(rest.dcFound);

        for (const std::string& node : shared)
        {
            const double parts =
                table[static_cast<std::size_t>(board.nodes().find(globalNodeName("@" + node, netlist.code)))];
            EXPECT_NEAR(parts, rest.dcNodes.at(node), restToleranceVolts) << "node " << node;
        }
    }
}

namespace {

struct ClapCase
{
    const char* name;
    double hitSeconds;
    int block; // host samples per render call; 1 renders sample by sample
};

class ClapFirstHit : public testing::TestWithParam<ClapCase>
{
};

std::string clapCaseName(const testing::TestParamInfo<ClapCase>& info)
{
    return info.param.name;
}

const ClapCase clapCases[] = {
    {"AfterShortSilenceBlocks", 0.1, 64},
    {"AfterLongSilenceSampleBySample", 0.4, 1},
};

} // namespace

// The hand clap's first hit after the build, by parts, against the engine playing
// its whole netlist as one circuit (VO808_FULL's build): the same lines, the same
// noise, the same steps. The clap hears the white noise from the build on, which
// only the engine itself can give both alike.
TEST_P(ClapFirstHit, IsTheWholeNetlists)
{
    const ClapCase& onset = GetParam();
    const PassThroughFolder folder(std::vector<std::pair<std::string, std::string>>{});
    const auto word = static_cast<std::uint16_t>(voiceRouting.busBit[Bus::cp] | accentBit);
    const double seconds = onset.hitSeconds + 0.05;
    const int bus = Bus::cp;
    const std::vector<double> parts =
        renderOnset(folder, false, onset.block, {{onset.hitSeconds, word}}, seconds, Record::cp)
            .buses[static_cast<std::size_t>(bus)];
    const std::vector<double> whole =
        renderOnset(folder, true, onset.block, {{onset.hitSeconds, word}}, seconds, Record::cp)
            .buses[static_cast<std::size_t>(bus)];

    const auto at = [&](double after) {
        return static_cast<std::size_t>(std::lround((onset.hitSeconds + after) * onsetRate));
    };
    const double onsetWindow = onsetError(parts, whole, at(0), at(0.010));
    const double after = onsetError(parts, whole, at(0.010), at(0.050));
    std::printf("%s: against the whole netlist %.1f dB over 0-10 ms, %.1f dB over 10-50 ms\n", onset.name,
                20 * std::log10(onsetWindow), 20 * std::log10(after));
    EXPECT_LE(onsetWindow, onsetBound);
    EXPECT_LE(after, onsetBound);
}

INSTANTIATE_TEST_SUITE_P(Unit, ClapFirstHit, testing::ValuesIn(clapCases), clapCaseName);
