// The voice engine's build: rates and filters for each host rate, the switches read
// at a build, the circuits of the unit, their links and sleep settings, the check
// that lets the voices run as rows, and the fallback from a failing replacement.

#include "tests/support/EngineRig.h"

#include "engine/circuit/EngineSwitches.h"
#include "engine/voices/CircuitSetParts.h"
#include "engine/voices/StretchScheduleParts.h"
#include "engine/voices/NetlistRegistry.h"
#include "engine/voices/NetlistSource.h"
#include "engine/voices/VoiceEngineInsides.h"
#include "engine/circuit/LinkedCircuitParts.h"
#include "engine/voices/VoiceSleepBooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include <unistd.h>

using testkit::builtEngine;
using vo808::CircuitSet;
using vo808::VoiceEngine;

namespace {

// A folder of replacement netlists that removes itself.
class ReplacementFolder
{
public:
    // Makes an empty folder under the system's temporary directory. If creating it fails, the
    // constructor throws, so a test never goes on to write into a missing folder.
    ReplacementFolder()
    {
        // The object's address tells apart two folders alive at once in this process, and the
        // process id those of test programs running side by side. Without both, one test could
        // delete or read another's netlists.
        const auto unique = std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "_" + std::to_string(::getpid());
        path = std::filesystem::temp_directory_path() / ("kestrum_voices_" + unique);
        std::filesystem::create_directories(path);
    }
    ~ReplacementFolder()
    {
        // The overload with an error code reports a failed removal through it instead of throwing.
        // An exception leaving a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    void write(const std::string& fileName, const std::string& text) const
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before a NetlistSource is made from the folder. The ending is added
        // here: "bd" becomes bd.cir.
        std::ofstream(path / (fileName + ".cir")) << text;
    }
    std::string folder() const { return path.string(); }

private:
    std::filesystem::path path;
};

// Returns a copy of a built-in netlist that a test may edit, leaving the registry's own text
// alone. An unknown name gives an empty string, so a caller's search for a line in it finds
// nothing and its assertion stops the test.
std::string embedded(std::string_view fileName)
{
    for (const vo808::NetlistEntry& entry : vo808::netlistRegistry())
        if (entry.fileName == fileName)
            return std::string(entry.text);
    return {};
}

// The number of node slots the engine's circuits have handed out, used to see that a rebuild adds
// none.
int slotCount(const VoiceEngine& engine)
{
    return static_cast<int>(vo808::VoiceEngineInsides::circuits(engine).nodes().size());
}

} // namespace

// Builds an engine for each host rate, checks what the build derived from the rate, then plays a
// hit to see that the combination really runs.
TEST(VoiceEngineBuild, RatesAndFiltersForEachHostRate)
{
    struct Case
    {
        double host;
        int factor;
        int group;
        // In the table, each stage halves the rate. The main decimator comes down from the group
        // rate, so it needs log2 of factor times group; the voice decimator needs log2 of factor,
        // and the group decimator log2 of group.
        int mainStages;
        int voiceStages;
        int groupStages;
    };
    // At 48000 the factor 2 gives an internal rate of 96000 and the group 2 a group rate of
    // 192000, so the main path comes down 4 to 1 in two stages. At 192000 both are 1 and no
    // decimator has a stage.
    const Case cases[] = {
        {44100, 2, 2, 2, 1, 1},  {48000, 2, 2, 2, 1, 1}, {96000, 1, 2, 1, 0, 1},
        {192000, 1, 1, 0, 0, 0}, {22050, 2, 2, 2, 1, 1}, {88200, 1, 2, 1, 0, 1},
    };
    for (const Case& expected : cases)
    {
        SCOPED_TRACE(expected.host);
        const auto engine = builtEngine(expected.host, expected.host != 96000);
        const CircuitSet& board = vo808::VoiceEngineInsides::circuits(*engine);
        ASSERT_TRUE(engine->ready());
        EXPECT_EQ(engine->factor(), expected.factor);
        EXPECT_EQ(engine->internalRate(), expected.factor * expected.host);
        EXPECT_EQ(board.groupFactor(), expected.group);
        EXPECT_EQ(vo808::VoiceEngineInsides::mainDecimatorStages(*engine), expected.mainStages);
        EXPECT_EQ(vo808::VoiceEngineInsides::voiceDecimatorStages(*engine), expected.voiceStages);
        EXPECT_EQ(vo808::VoiceEngineInsides::mixer(*engine).groupDecimatorStages(), expected.groupStages);
        // The main buffer holds the group-rate samples of one host sample, 4 at 48000. The voice
        // buffer holds factor samples for each of eleven buses, 22 at 48000.
        EXPECT_EQ(vo808::VoiceEngineInsides::mainBufferLength(*engine),
                  static_cast<std::size_t>(expected.factor * expected.group));
        EXPECT_EQ(vo808::VoiceEngineInsides::voiceBufferLength(*engine),
                  static_cast<std::size_t>(11 * expected.factor));
        // The quiet count is a tenth of a second in internal-rate samples, so it follows the rate:
        // 9600 at an internal rate of 96000.
        EXPECT_EQ(board.quietSampleCount(), static_cast<int>(0.1 * engine->internalRate()));
        EXPECT_TRUE(vo808::VoiceEngineInsides::schedule(*engine).rendersByRows());

        // Two rates live side by side in one build. The accent and noise circuits and voices 0 and
        // 5 are checked at the internal rate, the metal and mix circuits and voices 1 and 11 at
        // the group rate.
        const double groupRate = expected.group * engine->internalRate();
        EXPECT_EQ(board.shared(vo808::CircuitSet::AccentCircuit).circuitSettings().sampleRate, engine->internalRate());
        EXPECT_EQ(board.shared(vo808::CircuitSet::NoiseCircuit).circuitSettings().sampleRate, engine->internalRate());
        EXPECT_EQ(board.shared(vo808::CircuitSet::MetalCircuit).circuitSettings().sampleRate, groupRate);
        EXPECT_EQ(board.shared(vo808::CircuitSet::MixCircuit).circuitSettings().sampleRate, groupRate);
        EXPECT_EQ(board.voice(0).parts().front().circuitSettings().sampleRate, engine->internalRate());
        EXPECT_EQ(board.voice(5).parts().back().circuitSettings().sampleRate, engine->internalRate());
        EXPECT_EQ(board.voice(1).parts().front().circuitSettings().sampleRate, groupRate);
        EXPECT_EQ(board.voice(11).parts().front().circuitSettings().sampleRate, groupRate);
        // The increment is the part of a cycle covered by one group-rate sample. A frequency of
        // 480 at a group rate of 192000 would give 0.0025; dividing by the internal rate instead
        // would shift the pitch wherever the group is 2.
        EXPECT_DOUBLE_EQ(vo808::CircuitSetParts::oscillator(board, 2).increment,
                         vo808::VoiceEngineInsides::calibration(*engine).metalFrequency[2] / groupRate);

        // Every rate plays: a bass drum hit reaches the main output, finite.
        std::vector<testkit::PulseEvent> events;
        testkit::addHit(events, 10, 1, expected.host);
        // The length is 0.03 seconds at the host's rate, 1440 samples at 48000 and 661 at 22050,
        // so each rate gets the same time to sound.
        const auto rendered = testkit::renderEvents(*engine, events, static_cast<int>(expected.host * 0.03), 512);
        // The swing shows that something sounds. The loop after it looks at each value, since a
        // NaN can slip through the comparisons of a peak search.
        EXPECT_GT(testkit::peakToPeak(rendered.main), 0.02);
        for (const float value : rendered.main)
            ASSERT_TRUE(std::isfinite(value));
    }
}

// A build with an unusable rate must take a working engine out of service: render then writes
// silence, and a later build with a real rate brings the engine back.
TEST(VoiceEngineBuild, RateThatIsNoRateLeavesTheEngineSilent)
{
    const auto engine = builtEngine(48000);
    // Each value gets past a different simple check. Zero and the negative rate fail "greater than
    // zero", NaN compares false with everything, and infinity is greater than zero and shows only
    // in a test for finiteness.
    for (const double rate : {0.0, -44100.0, std::nan(""), HUGE_VAL})
    {
        testing::internal::CaptureStderr();
        engine->build(rate);
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(engine->ready()) << rate;
        EXPECT_NE(messages.find("no sample rate"), std::string::npos) << messages;
        // Both buffers start at 1, so zeros afterwards prove that render wrote the silence and did
        // not just return early.
        std::vector<float> main(64, 1.0f);
        std::vector<float> bus(64, 1.0f);
        // Ten of the eleven bus pointers stay null and one has a buffer, so the silent render has
        // to skip the missing buses and still clear the one given.
        float* outputs[11] = {};
        outputs[3] = bus.data();
        // The pulse is raised with all eleven instrument bits set, so silence and the quiet state
        // cannot come from a lack of strikes.
        engine->setPulse(true, 0x7FF);
        engine->render(main.data(), 64, outputs);
        EXPECT_EQ(main, std::vector<float>(64, 0.0f));
        EXPECT_EQ(bus, std::vector<float>(64, 0.0f));
        EXPECT_TRUE(engine->isQuiet());
    }
    // The same engine object is used again, which shows that the failed builds left nothing behind
    // that blocks a good one.
    engine->build(44100);
    EXPECT_TRUE(engine->ready());
}

// Checks how the build turns requested factors and groups into usable ones, and that the decimator
// and main buffer follow the values used, not the ones requested.
TEST(VoiceEngineBuild, FactorAndGroupSwitches)
{
    struct Case
    {
        // An empty optional leaves the choice to the build; a number, zero included, is a request.
        std::optional<int> factor; // the switches as read (VO808_FACTOR, VO808_GROUP)
        std::optional<int> group;
        double host;
        int expectedFactor;
        int expectedGroup;
        int mainStages;
    };
    // A requested factor comes down to a power of two from 1 to 8: 3 gives 2, 5 gives 4, 16 gives
    // 8, and 0 or -4 gives 1. A requested group ends as 1 or 2: 0 gives 1, and 5 gives 2 even at
    // 192000, where the build by itself picks 1.
    const Case cases[] = {
        {3, {}, 48000, 2, 2, 2},  {16, {}, 48000, 8, 1, 3}, {0, {}, 48000, 1, 2, 1},
        {-4, {}, 48000, 1, 2, 1}, {5, {}, 44100, 4, 1, 2},  {{}, 0, 48000, 2, 1, 1},
        {{}, 5, 192000, 1, 2, 1}, {8, {}, 16000, 8, 1, 3}, // factor 8 with group 2: the main decimator takes all, group
                                                           // falls to 1
    };
    for (const Case& expected : cases)
    {
        // In a failure message -100 marks a switch that was not set; no case requests that value.
        SCOPED_TRACE(std::to_string(expected.factor.value_or(-100)) + " / "
                     + std::to_string(expected.group.value_or(-100)));
        VoiceEngine engine;
        // Starts from the engine's present switches so that the others keep their values. The
        // changed set must be handed over before the build, because the build is what reads it.
        vo808::EngineSwitches switches = vo808::VoiceEngineInsides::switches(engine);
        switches.factor = expected.factor;
        switches.group = expected.group;
        vo808::VoiceEngineInsides::setSwitches(engine, switches);
        engine.build(expected.host);
        ASSERT_TRUE(engine.ready());
        EXPECT_EQ(engine.factor(), expected.expectedFactor);
        EXPECT_EQ(engine.internalRate(), expected.expectedFactor * expected.host);
        EXPECT_EQ(vo808::VoiceEngineInsides::circuits(engine).groupFactor(), expected.expectedGroup);
        EXPECT_EQ(vo808::VoiceEngineInsides::mainDecimatorStages(engine), expected.mainStages);
        EXPECT_EQ(vo808::VoiceEngineInsides::mainBufferLength(engine),
                  static_cast<std::size_t>(expected.expectedFactor * expected.expectedGroup));
    }
}

TEST(VoiceEngineBuild, TheEnginesSwitchesReachEveryCircuitItLoads)
{
    // Switches handed to the engine, not those of the process's record, are what its
    // circuits solve by: a shared circuit, a voice's part and its whole circuit.
    const auto engine = builtEngine(48000, true, [](vo808::EngineSwitches& switches) {
        // Three unusual values, one outside the solver options and two within them, so that each
        // can be recognised when read back from a circuit.
        switches.newtonTolerance = 3e-6;
        switches.solver.chordLimit = 0.05;
        switches.solver.plainPortLimit = 3;
    });
    // If the process's own record already held this tolerance, the checks below would pass even
    // for circuits that read the wrong switches.
    ASSERT_NE(vo808::engineSwitches.newtonTolerance, 3e-6);
    const CircuitSet& board = vo808::VoiceEngineInsides::circuits(*engine);
    const vo808::Voice& snare = board.voice(1);
    // The list below dereferences this pointer, so a missing whole circuit has to stop the test
    // here.
    ASSERT_NE(vo808::VoiceSleepBooks::wholeCircuit(snare), nullptr);
    for (const vo808::circuit::LinkedCircuit* circuit :
         {&board.shared(vo808::CircuitSet::MetalCircuit), &snare.parts().front(),
          vo808::VoiceSleepBooks::wholeCircuit(snare)})
    {
        SCOPED_TRACE(circuit->circuitTopology().name);
        EXPECT_EQ(circuit->solverState().tolerance, 3e-6);
        EXPECT_EQ(vo808::circuit::LinkedCircuitParts::circuit(*circuit).solverOptions().chordLimit, 0.05);
        EXPECT_EQ(vo808::circuit::LinkedCircuitParts::circuit(*circuit).solverOptions().plainPortLimit, 3);
    }
}

// Looks at the circuits of one build at 48000: how voices are split into parts, which parts may
// sleep and at what level, and which slots link them to the shared circuits and the mixer.
TEST(VoiceEngineBuild, CircuitsOfTheUnit)
{
    const auto engine = builtEngine(48000);
    const CircuitSet& board = vo808::VoiceEngineInsides::circuits(*engine);

    // The snare drum in four parts of which only the snappy part sleeps by itself.
    const vo808::Voice& snare = board.voice(1);
    // The loop indexes four parts, so a wrong count must end the test before it reads past the
    // end.
    ASSERT_EQ(snare.parts().size(), 4u);
    const char* names[4] = {"sd:trig", "sd:res", "sd:snap", "sd:out"};
    for (std::size_t p = 0; p < 4; ++p)
    {
        EXPECT_EQ(snare.parts()[p].circuitTopology().name, names[p]);
        EXPECT_EQ(vo808::circuit::LinkedCircuitParts::sleepAllowed(snare.parts()[p]), p == 2);
    }
    // A part's threshold and its voice's are kept separately. They agree here, but voice 8 has
    // 1e-4 while its second part has 3e-4, so changing one does not change the other.
    EXPECT_EQ(vo808::circuit::LinkedCircuitParts::quietThreshold(snare.parts()[2]), 0.001);
    EXPECT_EQ(vo808::VoiceSleepBooks::quietThreshold(snare), 0.001);

    // Thresholds by voice.
    EXPECT_EQ(vo808::VoiceSleepBooks::quietThreshold(board.voice(0)), 1e-5);
    EXPECT_EQ(vo808::circuit::LinkedCircuitParts::quietThreshold(board.voice(2).parts()[2]), 3e-4); // lt:noise
    EXPECT_EQ(vo808::VoiceSleepBooks::quietThreshold(board.voice(8)), 1e-4);
    EXPECT_EQ(vo808::circuit::LinkedCircuitParts::quietThreshold(board.voice(8).parts()[1]), 3e-4); // cy:hi
    EXPECT_EQ(vo808::VoiceSleepBooks::quietThreshold(board.voice(11)), 0.001);
    EXPECT_FALSE(vo808::circuit::LinkedCircuitParts::sleepAllowed(board.shared(vo808::CircuitSet::NoiseCircuit)));
    EXPECT_FALSE(vo808::circuit::LinkedCircuitParts::sleepAllowed(board.shared(vo808::CircuitSet::MetalCircuit)));
    EXPECT_TRUE(vo808::circuit::LinkedCircuitParts::sleepAllowed(board.shared(vo808::CircuitSet::MixCircuit)));

    // The closed hi-hat's record stays empty; the hats drive both jacks.
    EXPECT_TRUE(board.voice(10).parts().empty());
    EXPECT_TRUE(vo808::VoiceSleepBooks::outputSlots(board.voice(10)).empty());
    // The vectors are compared in order, so the jack of bus 9 has to come before that of bus 10.
    EXPECT_EQ(vo808::VoiceSleepBooks::outputSlots(board.voice(9)),
              (std::vector<int>{vo808::VoiceEngineInsides::mixer(*engine).jackSlot(9),
                                vo808::VoiceEngineInsides::mixer(*engine).jackSlot(10)}));

    // Hand clap and maracas share their jack and data line.
    EXPECT_EQ(vo808::VoiceSleepBooks::outputSlots(board.voice(6)),
              vo808::VoiceSleepBooks::outputSlots(board.voice(11)));
    // A voice counts as reading a slot as soon as one of its parts has an input link to it.
    const auto reads = [&](const vo808::Voice& voice, int slot) {
        for (const auto& part : voice.parts())
            for (const auto& link : part.inputLinks())
                if (link.node == slot)
                    return true;
        return false;
    };
    // Record 11 has no data line of its own among the eleven buses, so both voices must be found
    // on the data slot of bus 6.
    EXPECT_TRUE(reads(board.voice(6), board.nodes().dataSlot(6)));
    EXPECT_TRUE(reads(board.voice(11), board.nodes().dataSlot(6)));
    // The group-rate noisy voices hear the resampled white noise, not the raw one.
    for (const int record : {1, 6, 11})
    {
        // The two checks belong together: a voice linked to both noise slots would pass the first
        // and fail the second.
        EXPECT_TRUE(reads(board.voice(record), board.nodes().wnUpSlot())) << record;
        EXPECT_FALSE(reads(board.voice(record), board.nodes().wnSlot())) << record;
    }

    // The mixer reads its voices from the "mixin." nodes and writes its own "lo".
    const vo808::circuit::LinkedCircuit& mix = board.shared(vo808::CircuitSet::MixCircuit);
    for (int bus = 0; bus < 11; ++bus)
        EXPECT_TRUE(std::any_of(mix.inputLinks().begin(), mix.inputLinks().end(), [&](const auto& link) {
            return link.node == vo808::VoiceEngineInsides::mixer(*engine).mixerInputSlot(bus);
        })) << bus;
    // The mixer's output node is looked up by its full name, with the circuit's prefix, as slots
    // are shared by all circuits of the set.
    EXPECT_TRUE(std::any_of(mix.outputLinks().begin(), mix.outputLinks().end(),
                            [&](const auto& link) { return link.node == board.nodes().find("mix.lo"); }));

    // Only the rim shot integrates its "_pole" capacitors with the trapezoidal rule.
    for (int record = 0; record < CircuitSet::voiceCount; ++record)
        for (const auto& part : board.voice(record).parts())
            EXPECT_EQ(part.circuitSettings().poleTrapezoidal, record == 5) << part.circuitTopology().name;

    // The unit's part values and the rim shot's calibrated R313 reached the netlists.
    EXPECT_GT(engine->noiseRms(), 0.0);
    // The amplitude grows with the square root of half the internal rate, about 219.09 at 96000,
    // because white noise spreads its power up to that frequency. This keeps the level within the
    // audible band the same at each rate. The comparison is exact, so regrouping the arithmetic on
    // either side could fail it by a rounding step.
    EXPECT_EQ(vo808::CircuitSetParts::noiseAmplitude(board), vo808::VoiceEngineInsides::calibration(*engine).noiseLevel
                                                                 / 9793.650432135631
                                                                 * std::sqrt(0.5 * engine->internalRate()));
}

// Slots belong to node names and must survive both a build at another rate and a new calibration,
// so a slot number taken earlier still means the same node.
TEST(VoiceEngineBuild, RebuildKeepsEverySlot)
{
    const auto engine = builtEngine(48000);
    // This is a copy, taken before the rebuild. A reference would end up comparing the map with
    // itself.
    const auto slots = vo808::VoiceEngineInsides::circuits(*engine).nodes().slotsByName();
    const int count = slotCount(*engine);
    engine->build(44100);
    // A new calibration must also keep the host rate of the last build, which is checked below.
    engine->setCalibration(vo808::Calibration());
    EXPECT_EQ(slotCount(*engine), count);
    EXPECT_EQ(vo808::VoiceEngineInsides::circuits(*engine).nodes().slotsByName(), slots);
    EXPECT_EQ(vo808::VoiceEngineInsides::hostRate(*engine), 44100);
    EXPECT_TRUE(engine->ready());
}

TEST(VoiceEngineBuild, SwitchesTakeEffectAtTheBuild)
{
    {
        // Without noise the source's amplitude is zero, yet the noise level the engine reports
        // stays above zero, so that figure cannot serve as a sign that noise is playing.
        const auto engine = builtEngine(48000, true, [](vo808::EngineSwitches& s) { s.noNoise = true; });
        EXPECT_EQ(vo808::CircuitSetParts::noiseAmplitude(vo808::VoiceEngineInsides::circuits(*engine)), 0.0);
        EXPECT_GT(engine->noiseRms(), 0.0);
    }
    {
        // With full netlists each of the listed voices is one circuit instead of several parts,
        // and that single part is not allowed to sleep.
        const auto engine = builtEngine(48000, true, [](vo808::EngineSwitches& s) { s.fullNetlists = true; });
        for (int record : {0, 1, 6, 8, 9, 11})
        {
            const auto& voice = vo808::VoiceEngineInsides::circuits(*engine).voice(record);
            ASSERT_EQ(voice.parts().size(), 1u);
            EXPECT_FALSE(vo808::circuit::LinkedCircuitParts::sleepAllowed(voice.parts()[0]));
            EXPECT_FALSE(voice.parts()[0].sleepy());
        }
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means that the name begins with "sd:".
        EXPECT_EQ(
            vo808::VoiceEngineInsides::circuits(*engine).voice(1).parts()[0].circuitTopology().name.rfind("sd:", 0),
            0u);
    }
    {
        // The rim shot is the voice that uses the trapezoidal rule in a default build, so it is
        // the one where this switch shows.
        const auto engine = builtEngine(48000, true, [](vo808::EngineSwitches& s) { s.poleBackwardEuler = true; });
        for (const auto& part : vo808::VoiceEngineInsides::circuits(*engine).voice(5).parts())
            EXPECT_FALSE(part.circuitSettings().poleTrapezoidal);
    }
    {
        // A default build renders by rows, so false here comes from the switch and not from voices
        // that depend on each other.
        const auto engine = builtEngine(48000, true, [](vo808::EngineSwitches& s) { s.interleaved = true; });
        EXPECT_FALSE(vo808::VoiceEngineInsides::schedule(*engine).rendersByRows());
    }
}

// Checks the lists that let voices run as rows: which shared lines are recorded at which rate,
// which voice owns a slot it writes, and which lines each voice copies in.
TEST(VoiceEngineBuild, SharedLinesAndOwnership)
{
    const auto engine = builtEngine(48000);
    CircuitSet& board = vo808::VoiceEngineInsides::circuits(*engine);
    ASSERT_TRUE(vo808::VoiceEngineInsides::rowsAreIndependent(*engine));

    // A plain search, so these checks do not depend on the order of the slots.
    const auto has = [](const std::vector<int>& slots, int slot) {
        return std::find(slots.begin(), slots.end(), slot) != slots.end();
    };
    const vo808::SharedLines& lines = vo808::VoiceEngineInsides::sharedLines(*engine);
    const std::vector<int>& internalRate = lines.internalRateSlots();
    const std::vector<int>& groupRate = lines.groupRateSlots();
    EXPECT_TRUE(has(internalRate, board.nodes().monoSlot()));
    EXPECT_TRUE(has(internalRate, board.nodes().find("trig")));
    EXPECT_TRUE(has(internalRate, board.nodes().wnSlot()));
    EXPECT_TRUE(has(groupRate, board.nodes().wnUpSlot()));
    EXPECT_TRUE(has(groupRate, board.nodes().oscillatorSlot(0)));
    EXPECT_TRUE(has(groupRate, board.nodes().find("hi")));
    EXPECT_TRUE(std::is_sorted(internalRate.begin(), internalRate.end()));
    // The maracas write the hand clap's jack under the same writer.
    EXPECT_TRUE(board.nodes().owns(6, vo808::VoiceEngineInsides::mixer(*engine).jackSlot(6)));
    EXPECT_TRUE(board.nodes().owns(11, vo808::VoiceEngineInsides::mixer(*engine).jackSlot(6)));
    EXPECT_FALSE(board.nodes().owns(1, vo808::VoiceEngineInsides::mixer(*engine).jackSlot(6)));
    // Every slot the snare drum's parts write is found among its own.
    for (const auto& part : board.voice(1).parts())
        for (const auto& link : part.outputLinks())
            EXPECT_TRUE(board.nodes().owns(1, link.node)) << link.node;
    // The snare drum reads the common trig, its data line and the group-rate noise.
    const auto readsSlot = [](const std::vector<vo808::SharedRead>& reads, int slot) {
        return std::any_of(reads.begin(), reads.end(), [slot](const auto& read) { return read.slot == slot; });
    };
    EXPECT_TRUE(readsSlot(lines.recordReads(1).internalRate, board.nodes().find("trig")));
    EXPECT_TRUE(readsSlot(lines.recordReads(1).internalRate, board.nodes().dataSlot(1)));
    EXPECT_TRUE(readsSlot(lines.recordReads(1).groupRate, board.nodes().wnUpSlot()));
    // The bass drum must not list the snare drum's data line. Without this check, handing each
    // record the full list of lines would pass.
    EXPECT_FALSE(readsSlot(lines.recordReads(0).internalRate, board.nodes().dataSlot(1)));
    // The mixer keeps its own list of reads, apart from those of the voice records.
    EXPECT_TRUE(
        readsSlot(vo808::VoiceEngineInsides::mixer(*engine).sharedReads().internalRate, board.nodes().railSlot()));
    // A read holds a position in the recorded row and the slot it fills, and the two must name the
    // same line. With lines on slots 1, 4 and 6, the read for slot 6 has index 2; a wrong index
    // would copy another line's value without any error.
    for (const auto& read : lines.recordReads(7).internalRate)
        EXPECT_EQ(internalRate[static_cast<std::size_t>(read.index)], read.slot);
}

// Follows the stretch buffers through a smaller request, a larger one and a new maximum host
// block, watching both their size and their contents.
TEST(VoiceEngineBuild, ResizeBlockOnlyGrows)
{
    const auto engine = builtEngine(48000);
    vo808::StretchSchedule& schedule = vo808::VoiceEngineInsides::schedule(*engine);
    vo808::MixerStage& mixer = vo808::VoiceEngineInsides::mixer(*engine);
    EXPECT_EQ(schedule.stretchCapacity(), 4096);
    // The bus buffer has two values for each sample of the stretch, so 4096 samples take 8192.
    EXPECT_EQ(mixer.busOutputBuffer(0).size(), 4096u * 2);

    // A marker that shows what a resize did: it survives the request for 100, which fits, and
    // reads 0 after the request for 5000, which grows and clears the buffer.
    mixer.busOutput(0)[5] = 1.5;
    schedule.resizeBlock(100);
    EXPECT_EQ(mixer.busOutputBuffer(0)[5], 1.5);
    EXPECT_EQ(schedule.stretchCapacity(), 4096);

    schedule.resizeBlock(5000);
    EXPECT_EQ(mixer.busOutputBuffer(0)[5], 0.0);
    // Asking the pulse for 100 samples is a way to read its capacity: a smaller request leaves it
    // alone and returns the 5000 it already holds, so the schedule must have resized the pulse
    // too.
    EXPECT_EQ(vo808::VoiceEngineInsides::pulse(*engine).resizeStretch(100), 5000u);
    EXPECT_EQ(schedule.stretchCapacity(), 5000);

    // The largest host block sizes the buffers when the engine is prepared.
    engine->setMaximumBlockSize(8192);
    // The host block is counted in host samples and the stretch at the internal rate. With factor
    // 2 at 48000, 8192 host samples need 16384.
    EXPECT_EQ(schedule.stretchCapacity(), 8192 * 2);
}

// A broken replacement for one voice must cost only a message: the engine still builds, and its
// sound equals that of an engine without replacements.
TEST(VoiceEngineBuild, FailingReplacementFallsBackToTheBuiltInText)
{
    ReplacementFolder folder;
    // The transistor line has too few fields to be a valid device, so the bass drum's circuit
    // cannot be built from this text.
    folder.write("bd", "* not a netlist\nQ1 only two\n.output out out\n");
    vo808::NetlistSource source(folder.folder());

    VoiceEngine replaced;
    // The exact comparison at the end needs both engines to run on the same calibration, so it is
    // set before the build.
    replaced.useCalibration(vo808::unitCalibration());
    // The engine is given an address. The source is declared before the engine, and so destroyed
    // after it, and it must be set before the build that looks for replacements.
    vo808::VoiceEngineInsides::setNetlistSource(replaced, &source);
    testing::internal::CaptureStderr();
    replaced.build(48000);
    const std::string messages = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(replaced.ready());
    EXPECT_NE(messages.find("replacement netlist bd.cir failed"), std::string::npos) << messages;
    EXPECT_NE(messages.find("using the built-in text"), std::string::npos) << messages;

    // The bass drum then plays exactly as with the built-in texts.
    const auto builtIn = builtEngine(48000);
    std::vector<testkit::PulseEvent> events;
    testkit::addHit(events, 5, 1, 48000);
    const auto a = testkit::renderEvents(replaced, events, 1200, 512);
    const auto b = testkit::renderEvents(*builtIn, events, 1200, 512);
    // Each sample must match exactly, which holds only if the fallback uses the same text and
    // settings as a normal build.
    EXPECT_EQ(a.main, b.main);
    // Two silent renders would also be equal, so the bass drum's own bus has to show a signal.
    EXPECT_GT(testkit::peakToPeak(a.buses[0]), 0.01);
}

TEST(VoiceEngineBuild, FailingModelsReplacementFallsBackToTheBuiltInModels)
{
    ReplacementFolder folder;
    // Both lines are malformed: the model's parenthesis never closes, and the parameter has
    // neither a name nor a value.
    folder.write("models", ".model broken NPN(is=\n.param = =\n");
    vo808::NetlistSource source(folder.folder());
    VoiceEngine engine;
    vo808::VoiceEngineInsides::setNetlistSource(engine, &source);
    testing::internal::CaptureStderr();
    engine.build(48000);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(engine.ready());
    EXPECT_NE(messages.find("replacement netlist models.cir failed"), std::string::npos) << messages;
}

TEST(VoiceEngineBuild, VoiceReadingAnotherVoiceRendersSampleBySample)
{
    // A cowbell that also listens to the open hi-hat's jack: the voices can no
    // longer run on private tables, and the build says so.
    std::string cowbell = embedded("cb");
    // The new elements go in just before the output line. The assertion matters because inserting
    // at a position that was not found would throw.
    const std::size_t outputLine = cowbell.find(".output out out");
    ASSERT_NE(outputLine, std::string::npos);
    // Adds a source driven by the input "oh" and a resistor that loads it. The input link alone
    // makes the cowbell depend on another voice.
    cowbell.insert(outputLine, "VOHX ohx 0 input oh\nROHX ohx 0 10k\n");
    // Searched only after the first insertion, since a position found earlier could have been
    // shifted by the added text.
    const std::size_t firstPart = cowbell.find(".part env");
    ASSERT_NE(firstPart, std::string::npos);
    // Finds the end of the ".part env" line and appends the resistor's name there, so the new
    // resistor is assigned to that part.
    cowbell.insert(cowbell.find('\n', firstPart), " ROHX");
    ReplacementFolder folder;
    folder.write("cb", cowbell);
    vo808::NetlistSource source(folder.folder());

    VoiceEngine engine;
    vo808::VoiceEngineInsides::setNetlistSource(engine, &source);
    engine.build(48000);
    ASSERT_TRUE(engine.ready());
    // Rows are dropped because the voices are not independent; the interleaved switch is not set
    // here.
    EXPECT_FALSE(vo808::VoiceEngineInsides::schedule(engine).rendersByRows());
    EXPECT_FALSE(vo808::VoiceEngineInsides::rowsAreIndependent(engine));

    std::vector<testkit::PulseEvent> events;
    // Bit 7 strikes the cowbell, which is heard on bus 7, so the signal checked below comes from
    // the edited netlist.
    testkit::addHit(events, 5, 1u << 7, 48000);
    const auto rendered = testkit::renderEvents(engine, events, 600, 512);
    EXPECT_GT(testkit::peakToPeak(rendered.buses[7]), 0.01);
    EXPECT_EQ(vo808::StretchScheduleParts::stretchLength(vo808::VoiceEngineInsides::schedule(engine)),
              0); // the block path never ran
}
