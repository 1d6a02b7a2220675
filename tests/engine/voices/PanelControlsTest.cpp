// The panel's reach into the built board: knobs through the unit's tapers onto the
// circuits' controls and who wakes when they move, the MULTI OUT jacks in the mixer
// and the voices, the service trims, the scope probes' name resolution and capture,
// and the levels and noise scale read back.

#include "tests/support/EngineRig.h"

#include "engine/circuit/LinkedCircuitParts.h"
#include "engine/voices/VoiceSleepBooks.h"
#include "engine/voices/CircuitSetParts.h"
#include "engine/voices/NetlistRegistry.h"
#include "engine/voices/WorkerPool.h"
#include "engine/voices/VoiceEngineInsides.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

using testkit::builtEngine;
using vo808::CircuitSet;
using vo808::PanelSettings;
using vo808::VoiceEngine;
using vo808::circuit::LinkedCircuit;

namespace {

using testkit::rate;

// A control's value in a circuit; NaN when the circuit has no control of that name.
double controlOf(const LinkedCircuit& circuit, const std::string& name)
{
    // The name gives an index into the circuit's control values. NaN for an unknown name equals no
    // number, so a misspelt or absent control fails an equality check instead of passing as 0.
    const auto found = vo808::circuit::LinkedCircuitParts::controlIndex(circuit).find(name);
    if (found == vo808::circuit::LinkedCircuitParts::controlIndex(circuit).end())
        return std::numeric_limits<double>::quiet_NaN();
    return circuit.circuitSettings().controlValues[static_cast<std::size_t>(found->second)];
}

// The values of a control on the parts of a record that have it (at least one must).
std::vector<double> controlOnRecord(const CircuitSet& board, int record, const std::string& name)
{
    // Parts without the control are skipped, and a record without it gives an empty vector. A loop
    // over an empty result checks nothing, so the table-driven tests assert first that it holds
    // something.
    std::vector<double> values;
    for (const LinkedCircuit& part : board.voice(record).parts())
        if (vo808::circuit::LinkedCircuitParts::controlIndex(part).count(name) != 0)
            values.push_back(controlOf(part, name));
    return values;
}

// Puts every voice record, every part and the sleeping shared circuits to sleep,
// with quiet counts that a wake must reset.
void sleepAll(CircuitSet& board)
{
    // The voice and its parts keep separate sleep states and quiet counts, so both levels are set.
    // The 7 is just a count other than 0, so that a wake that forgets the reset is seen by
    // wokenRecords.
    for (int record = 0; record < CircuitSet::voiceCount; ++record)
    {
        vo808::Voice& voice = vo808::CircuitSetParts::voice(board, record);
        vo808::VoiceSleepBooks::awake(voice) = false;
        vo808::VoiceSleepBooks::quietCount(voice) = 7;
        for (std::size_t p = 0; p < voice.parts().size(); ++p)
        {
            LinkedCircuit& part = vo808::VoiceSleepBooks::part(voice, p);
            part.halt();
            // Written after the halt, so the count is 7 whatever halting does to it.
            vo808::circuit::LinkedCircuitParts::quietSamples(part) = 7;
        }
    }
    // These are the two shared circuits whose waking the tests below look at.
    vo808::CircuitSetParts::shared(board, vo808::CircuitSet::AccentCircuit).halt();
    vo808::CircuitSetParts::shared(board, vo808::CircuitSet::MixCircuit).halt();
}

// The records whose voice is awake; a woken record must have every part awake and
// its quiet counts at 0, a sleeping one every part asleep.
std::set<int> wokenRecords(const CircuitSet& board)
{
    // Compares the voice's flag with that of its parts, so a half-woken record is reported even
    // when the returned set is the expected one.
    std::set<int> woken;
    for (int record = 0; record < CircuitSet::voiceCount; ++record)
    {
        const vo808::Voice& voice = board.voice(record);
        for (const LinkedCircuit& part : voice.parts())
        {
            EXPECT_EQ(part.isAwake(), voice.isAwake())
                << "record " << record << " part " << part.circuitTopology().name;
            if (voice.isAwake())
            {
                EXPECT_EQ(vo808::circuit::LinkedCircuitParts::quietRunLength(part), 0) << part.circuitTopology().name;
            }
        }
        if (voice.isAwake())
        {
            EXPECT_EQ(vo808::VoiceSleepBooks::quietRunLength(voice), 0) << record;
            woken.insert(record);
        }
    }
    return woken;
}

// Times of the rising crossings of the middle between the extremes, in samples.
std::vector<double> risingCrossings(const float* values, int count)
{
    // Needs at least one sample. A flat signal has its middle equal to every value, so nothing
    // lies below it: no crossing is found and the division below is not reached.
    float low = values[0];
    float high = values[0];
    for (int i = 0; i < count; ++i)
    {
        low = std::min(low, values[i]);
        high = std::max(high, values[i]);
    }
    const double middle = 0.5 * (static_cast<double>(low) + high);
    // A crossing is placed between two samples by linear interpolation. With middle 1, sample 4 at
    // -1 and sample 5 at 3, it lies at 4 + 2/4 = 4.5. A sample exactly on the middle counts once,
    // as the end of its rise.
    std::vector<double> crossings;
    for (int i = 1; i < count; ++i)
        if (values[i - 1] < middle && values[i] >= middle)
            crossings.push_back(i - 1 + (middle - values[i - 1]) / (values[i] - values[i - 1]));
    return crossings;
}

double meanPeriod(const std::vector<double>& crossings)
{
    // Averages over the whole span, so errors in the inner crossings cancel: 10, 20 and 31 give
    // (31 - 10) / 2 = 10.5. Fewer than two crossings give 0, which a caller that divides by the
    // period must rule out.
    if (crossings.size() < 2)
        return 0.0;
    return (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
}

double largestMagnitude(const float* values, int from, int to)
{
    // The range is half open, from up to but not including to; an empty range gives 0.
    double largest = 0;
    for (int i = from; i < to; ++i)
        largest = std::max(largest, std::abs(static_cast<double>(values[i])));
    return largest;
}

// n host samples with the pulse raised for bits beforehand (the data lines stay
// up for the whole render) in calls of at most 2048 host samples. A call's
// captures cover that call only, so they are gathered call by call.
struct Capture
{
    // Samples at the internal rate, so factor() values for one host sample. A channel whose probe
    // is off stays empty, and so do the bits when neither channel is armed.
    std::array<std::vector<float>, 2> channels;
    std::vector<std::int16_t> bits;
};

Capture renderHit(VoiceEngine& engine, std::uint16_t bits, int n)
{
    // The main output is rendered into a scratch buffer and dropped; what matters here is the
    // capture. With bits 0 no pulse is raised, which lets a test watch the free-running sources.
    Capture capture;
    std::vector<float> main(2048);
    if (bits != 0)
        engine.setPulse(true, bits);
    for (int done = 0; done < n;)
    {
        // For 2400 host samples the calls are 2048 and then 352 long.
        const int length = std::min(2048, n - done);
        engine.render(main.data(), length);
        const int internal = length * engine.factor();
        // The samples are copied at once, because the next render call replaces them.
        for (int channel = 0; channel < 2; ++channel)
            if (const float* samples = engine.scopeSamples(channel))
                capture.channels[static_cast<std::size_t>(channel)].insert(
                    capture.channels[static_cast<std::size_t>(channel)].end(), samples, samples + internal);
        if (const std::int16_t* captured = engine.triggerBits())
            capture.bits.insert(capture.bits.end(), captured, captured + internal);
        done += length;
    }
    // Lowers the pulse again so that a second call on the same engine starts with the line at
    // rest.
    engine.setPulse(false, 0);
    return capture;
}

} // namespace

TEST(PanelControls, KnobsReachTheirControlsThroughTheUnitsTapers)
{
    // The eleven level knobs get eleven different values, so a knob wired to another instrument's
    // level shows up as a wrong number.
    const auto engine = builtEngine(rate);
    const CircuitSet& board = vo808::VoiceEngineInsides::circuits(*engine);
    PanelSettings settings;
    settings.accent = 0.3;
    settings.bdLevel = 0.1;
    settings.bdTone = 0.2;
    settings.bdDecay = 0.5;
    settings.sdLevel = 0.15;
    settings.sdTone = 0.25;
    settings.sdSnappy = 0.6;
    settings.ltLevel = 0.35;
    settings.ltTuning = 0.6;
    settings.mtLevel = 0.4;
    settings.mtTuning = 0.9;
    settings.htLevel = 0.45;
    settings.htTuning = 0.1;
    settings.rsLevel = 0.55;
    settings.cpLevel = 0.33;
    settings.cbLevel = 0.65;
    settings.cyLevel = 0.7;
    settings.cyTone = 0.75;
    settings.cyDecay = 0.85;
    settings.ohLevel = 0.95;
    settings.ohDecay = 0.05;
    settings.chLevel = 0.12;
    settings.volume = 0.42;
    // The low tom's conga switch is on while the other two toms keep their default, so records 3
    // and 4 must still read 0 below.
    settings.lc = true;
    settings.cl = true;
    settings.ma = true;
    engine->applyPanel(settings);

    EXPECT_EQ(engine->panel().cyDecay, 0.85);
    EXPECT_TRUE(engine->panel().ma);

    const vo808::Calibration& unit = vo808::VoiceEngineInsides::calibration(*engine);
    // A record's control and the value it must hold after the taper. More than one part of the
    // record may have the control, and then the value must be on each of them.
    struct Case
    {
        int record;
        const char* control;
        double expected;
    };
    // Rows that call taper() check only the wiring from knob to control; the rows with numbers
    // also check the curve. It runs straight between points a quarter turn apart: snappy at 0.6 is
    // 0.1 past the middle, so 0.55 + 0.1 * 0.35 / 0.25 = 0.69, and the high tom's tuning at 0.1 is
    // 0.1 * 0.167 / 0.25 = 0.0668. The clap's level goes to records 6 and 11, and both hats'
    // levels to record 9.
    const Case cases[] = {
        {0, "level", unit.taper("bdLevel", 0.1)},
        {0, "tone", unit.taper("bdTone", 0.2)},
        {0, "decay", 0.4705}, // the unit's decay taper at its middle
        {1, "level", unit.taper("sdLevel", 0.15)},
        {1, "tone", unit.taper("sdTone", 0.25)},
        {1, "snappy", 0.55 + 0.1 * (0.9 - 0.55) / 0.25},
        {2, "level", unit.taper("ltLevel", 0.35)},
        {2, "tuning", 0.458 + 0.1 * (0.735 - 0.458) / 0.25},
        {2, "conga", 1.0},
        {3, "level", unit.taper("mtLevel", 0.4)},
        {3, "tuning", 0.74 + 0.15 * (1 - 0.74) / 0.25},
        {3, "conga", 0.0},
        {4, "level", unit.taper("htLevel", 0.45)},
        {4, "tuning", 0.1 * 0.167 / 0.25},
        {4, "conga", 0.0},
        {5, "level", unit.taper("rsLevel", 0.55)},
        {5, "claves", 1.0},
        {6, "level", unit.taper("cpLevel", 0.33)},
        {6, "offset", unit.cpOffset},
        {11, "level", unit.taper("cpLevel", 0.33)},
        {7, "level", unit.taper("cbLevel", 0.65)},
        {8, "level", unit.taper("cyLevel", 0.7)},
        {8, "tone", 0.833},
        {8, "decay", unit.taper("cyDecay", 0.85)},
        {9, "levelo", unit.taper("ohLevel", 0.95)},
        {9, "levelc", unit.taper("chLevel", 0.12)},
        {9, "decay", unit.taper("ohDecay", 0.05)},
    };
    for (const Case& expected : cases)
    {
        SCOPED_TRACE(std::to_string(expected.record) + " " + expected.control);
        const std::vector<double> values = controlOnRecord(board, expected.record, expected.control);
        // Without this a misspelt control name would give an empty list and the loop below would
        // pass.
        ASSERT_FALSE(values.empty());
        for (const double value : values)
            EXPECT_NEAR(value, expected.expected, 1e-12);
    }
    // The accent sits in a shared circuit, not in a voice record, so it is read apart from the
    // table.
    EXPECT_DOUBLE_EQ(controlOf(board.shared(vo808::CircuitSet::AccentCircuit), "accent"), 0.3);
    // The volume goes on raw, even where a taper of that name exists.
    EXPECT_EQ(controlOf(board.shared(vo808::CircuitSet::MixCircuit), "volume"), 0.42);
    // Adds a volume taper to a copy of the calibration and hands that to the engine. If the volume
    // went through it, the knob at 0.5 would arrive as the taper's middle value 0.2.
    vo808::Calibration tapered = vo808::VoiceEngineInsides::calibration(*engine);
    tapered.tapers["volume"] = {0.1, 0.2, 0.3};
    engine->useCalibration(tapered);
    settings.volume = 0.5;
    engine->applyPanel(settings);
    EXPECT_EQ(controlOf(board.shared(vo808::CircuitSet::MixCircuit), "volume"), 0.5);
    // The clap's trimmer never reaches the maracas.
    EXPECT_TRUE(controlOnRecord(board, 11, "offset").empty());
}

TEST(PanelControls, OnlyTheVoiceWhoseControlChangedWakes)
{
    const auto engine = builtEngine(rate);
    CircuitSet& board = vo808::VoiceEngineInsides::circuits(*engine);
    const PanelSettings base;
    // One knob or switch to change, the voice records that must wake for it, and whether the
    // shared accent and mixer circuits must wake.
    struct Case
    {
        const char* what;
        std::function<void(PanelSettings&)> change;
        std::set<int> woken;
        bool accent;
        bool mix;
    };
    // The clap's level wakes records 6 and 11, which share that knob, and either hat's knob wakes
    // record 9, which holds both hats. Accent and volume wake a shared circuit and no voice.
    const Case cases[] = {
        {"nothing", [](PanelSettings&) {}, {}, false, false},
        {"lc alone", [](PanelSettings& s) { s.lc = true; }, {2}, false, false},
        {"lt tuning", [](PanelSettings& s) { s.ltTuning = 0.7; }, {2}, false, false},
        {"hc", [](PanelSettings& s) { s.hc = true; }, {4}, false, false},
        {"bd decay", [](PanelSettings& s) { s.bdDecay = 0.9; }, {0}, false, false},
        {"sd snappy", [](PanelSettings& s) { s.sdSnappy = 0.1; }, {1}, false, false},
        {"cl", [](PanelSettings& s) { s.cl = true; }, {5}, false, false},
        {"cp level", [](PanelSettings& s) { s.cpLevel = 0.2; }, {6, 11}, false, false},
        {"cb level", [](PanelSettings& s) { s.cbLevel = 0.2; }, {7}, false, false},
        {"cy tone", [](PanelSettings& s) { s.cyTone = 0.2; }, {8}, false, false},
        {"oh decay", [](PanelSettings& s) { s.ohDecay = 0.2; }, {9}, false, false},
        {"ch level", [](PanelSettings& s) { s.chLevel = 0.2; }, {9}, false, false},
        {"accent", [](PanelSettings& s) { s.accent = 0.9; }, {}, true, false},
        {"volume", [](PanelSettings& s) { s.volume = 0.2; }, {}, false, true},
        // The maracas switch is read by rendering; it sets no control.
        {"ma", [](PanelSettings& s) { s.ma = true; }, {}, false, false},
    };
    for (const Case& expected : cases)
    {
        SCOPED_TRACE(expected.what);
        // Going back to the base panel can itself wake circuits, so this comes before everything
        // is put to sleep. In the other order the previous case's change would be counted in this
        // one.
        engine->applyPanel(base);
        sleepAll(board);
        // Starts from the base again, so exactly one setting differs between the two applyPanel
        // calls.
        PanelSettings changed = base;
        expected.change(changed);
        engine->applyPanel(changed);
        EXPECT_EQ(wokenRecords(board), expected.woken);
        EXPECT_EQ(board.shared(vo808::CircuitSet::AccentCircuit).isAwake(), expected.accent);
        EXPECT_EQ(board.shared(vo808::CircuitSet::MixCircuit).isAwake(), expected.mix);
    }
    // The conga switch of the low tom changes only the low tom's circuit.
    engine->applyPanel(base);
    // The table above shows who wakes; this shows which values arrive, on all three toms.
    PanelSettings conga = base;
    conga.lc = true;
    engine->applyPanel(conga);
    for (const double value : controlOnRecord(board, 2, "conga"))
        EXPECT_EQ(value, 1.0);
    for (const double value : controlOnRecord(board, 3, "conga"))
        EXPECT_EQ(value, 0.0);
    for (const double value : controlOnRecord(board, 4, "conga"))
        EXPECT_EQ(value, 0.0);
}

TEST(PanelControls, PlugsReachTheMixerAndTheirVoices)
{
    const auto engine = builtEngine(rate);
    CircuitSet& board = vo808::VoiceEngineInsides::circuits(*engine);
    // A bus and the two ends of its jack: the plug control in the mixer, and the control on the
    // voice records that feed the bus.
    struct Case
    {
        int bus;
        const char* mixControl;
        std::vector<int> records;
        const char* voiceControl;
    };
    // Bus and record numbers are not the same thing: bus 10, the closed hat, is fed by record 9
    // like bus 9, and bus 6 by records 6 and 11. The hats therefore need two plug controls with
    // different names on one record.
    const Case cases[] = {
        {0, "plug_bd", {0}, "plug"},     {1, "plug_sd", {1}, "plug"},     {5, "plug_rs", {5}, "plug"},
        {6, "plug_cp", {6, 11}, "plug"}, {7, "plug_cb", {7}, "plug"},     {8, "plug_cy", {8}, "plug"},
        {9, "plug_oh", {9}, "plug_oh"},  {10, "plug_ch", {9}, "plug_ch"},
    };
    for (const Case& expected : cases)
    {
        SCOPED_TRACE(expected.bus);
        // Everything sleeps before the cable goes in, so whatever is awake afterwards was woken by
        // this jack.
        sleepAll(board);
        engine->setPlug(expected.bus, true);
        EXPECT_TRUE(vo808::VoiceEngineInsides::isPlugged(*engine, expected.bus));
        EXPECT_EQ(controlOf(board.shared(vo808::CircuitSet::MixCircuit), expected.mixControl), 1.0);
        EXPECT_TRUE(board.shared(vo808::CircuitSet::MixCircuit).isAwake());
        for (const int record : expected.records)
        {
            const std::vector<double> values = controlOnRecord(board, record, expected.voiceControl);
            ASSERT_FALSE(values.empty()) << record;
            for (const double value : values)
                EXPECT_EQ(value, 1.0) << record;
        }
        // A cable changes the load in the circuits of its own voice, so those records must wake,
        // and no other may.
        EXPECT_EQ(wokenRecords(board), std::set<int>(expected.records.begin(), expected.records.end()));
        // Only this jack: every other plug control of the mixer is still 0.
        for (int bus = 0; bus < CircuitSet::busCount; ++bus)
            if (bus != expected.bus)
            {
                EXPECT_EQ(controlOf(board.shared(vo808::CircuitSet::MixCircuit),
                                    std::string(vo808::plugNames[static_cast<std::size_t>(bus)])),
                          0.0);
            }

        // Pulling the plug restores both ends. It also leaves the jacks empty for the next row, on
        // which the check that the other plug controls are 0 relies.
        engine->setPlug(expected.bus, false);
        EXPECT_FALSE(vo808::VoiceEngineInsides::isPlugged(*engine, expected.bus));
        EXPECT_EQ(controlOf(board.shared(vo808::CircuitSet::MixCircuit), expected.mixControl), 0.0);
        for (const int record : expected.records)
            for (const double value : controlOnRecord(board, record, expected.voiceControl))
                EXPECT_EQ(value, 0.0) << record;
    }
    // The closed hat's jack leaves the open hat's contact alone.
    engine->setPlug(10, true);
    // Both contacts are in record 9, so a lookup by record alone could switch the wrong one.
    for (const double value : controlOnRecord(board, 9, "plug_oh"))
        EXPECT_EQ(value, 0.0);
    engine->setPlug(10, false);

    // Plugging what is already plugged wakes nobody; a bus that does not exist is ignored.
    engine->setPlug(3, true);
    // The first plugging is a real change and may wake circuits, so the board is put to sleep
    // after it and before the repeat.
    sleepAll(board);
    engine->setPlug(3, true);
    engine->setPlug(-1, true);
    engine->setPlug(11, true);
    EXPECT_TRUE(wokenRecords(board).empty());
    EXPECT_FALSE(board.shared(vo808::CircuitSet::MixCircuit).isAwake());
}

TEST(PanelControls, CableTakesTheVoiceOutOfTheMixButKeepsItOnItsBus)
{
    // Index 0 is the run without a cable, index 1 the run with one.
    double mainPeak[2] = {};
    double busPeak[2] = {};
    for (int plugged = 0; plugged < 2; ++plugged)
    {
        // A new engine for each run, so that the second hit does not start on the tail of the
        // first.
        const auto engine = builtEngine(rate);
        engine->setPlug(0, plugged != 0);
        std::vector<testkit::PulseEvent> events;
        testkit::addHit(events, 10, 0x001, rate);
        const auto hit = testkit::renderEvents(*engine, events, 4800, 512);
        // Peak to peak ignores a constant offset, so the comparison rests on the swing of the hit
        // alone.
        mainPeak[plugged] = testkit::peakToPeak(hit.main);
        busPeak[plugged] = testkit::peakToPeak(hit.buses[0]);
    }
    // Makes sure that there is a hit to lose; the 1 percent bound on the next line would mean
    // little against near silence.
    EXPECT_GT(mainPeak[0], 0.05);
    EXPECT_LT(mainPeak[1], 0.01 * mainPeak[0]) << mainPeak[0] << " " << mainPeak[1];
    // The cable's 100k load is lighter than the mixer's 22k: the jack swings more.
    EXPECT_GT(busPeak[1], busPeak[0]) << busPeak[0] << " " << busPeak[1];
}

TEST(PanelControls, ServiceTrimsSetTheOscillatorsTheNoiseAndTheClapsOffset)
{
    const auto engine = builtEngine(rate);
    CircuitSet& board = vo808::VoiceEngineInsides::circuits(*engine);
    // The oscillators advance once per group-rate sample, and their increment is a fraction of a
    // cycle: the frequency divided by this rate.
    const double groupRate = board.groupFactor() * engine->internalRate();
    // Kept from before the trim, so that the untouched third oscillator can be compared exactly.
    const double thirdIncrement = vo808::CircuitSetParts::oscillator(board, 2).increment;

    sleepAll(board);
    // In order: the frequencies of the first and second oscillators, the noise level and the
    // clap's offset.
    engine->setServiceTrims(600, 900, 0.25, 0.3);
    EXPECT_EQ(vo808::VoiceEngineInsides::calibration(*engine).metalFrequency[0], 600);
    EXPECT_EQ(vo808::VoiceEngineInsides::calibration(*engine).metalFrequency[1], 900);
    EXPECT_EQ(vo808::VoiceEngineInsides::calibration(*engine).metalFrequency[2], 486.39);
    EXPECT_EQ(vo808::VoiceEngineInsides::calibration(*engine).noiseLevel, 0.25);
    EXPECT_EQ(vo808::VoiceEngineInsides::calibration(*engine).cpOffset, 0.3);
    EXPECT_DOUBLE_EQ(vo808::CircuitSetParts::oscillator(board, 0).increment, 600 / groupRate);
    EXPECT_DOUBLE_EQ(vo808::CircuitSetParts::oscillator(board, 1).increment, 900 / groupRate);
    EXPECT_EQ(vo808::CircuitSetParts::oscillator(board, 2).increment, thirdIncrement);
    // The duty comes from the calibration and must survive a change of frequency.
    EXPECT_EQ(vo808::CircuitSetParts::oscillator(board, 0).duty,
              vo808::VoiceEngineInsides::calibration(*engine).metalDuty);
    EXPECT_EQ(vo808::CircuitSetParts::oscillator(board, 1).duty,
              vo808::VoiceEngineInsides::calibration(*engine).metalDuty);
    // The amplitude follows the noise level and the square root of half the internal rate. Random
    // samples spread their power up to half the sample rate, so this factor keeps the noise
    // density the same at another rate. With level 0.25 and 96 kHz it is 0.25 / 9793.65 * 219.09,
    // about 0.0056.
    EXPECT_DOUBLE_EQ(vo808::CircuitSetParts::noiseAmplitude(board),
                     0.25 / 9793.650432135631 * std::sqrt(0.5 * engine->internalRate()));
    for (const double value : controlOnRecord(board, 6, "offset"))
        EXPECT_EQ(value, 0.3);
    // Of the four trims only the clap's offset is a control in a voice circuit; the oscillators
    // and the noise are set without waking a record.
    EXPECT_EQ(wokenRecords(board), std::set<int>{6});

    // The same trims again change no control and wake nobody.
    sleepAll(board);
    engine->setServiceTrims(600, 900, 0.25, 0.3);
    EXPECT_TRUE(wokenRecords(board).empty());

    // The noise switch (VO808_NONOISE) holds at a trim change as at the build.
    vo808::EngineSwitches switches = vo808::VoiceEngineInsides::switches(*engine);
    // The switches are edited in a copy and handed back. The test sets the trims again afterwards,
    // because it is there that the amplitude is worked out anew.
    switches.noNoise = true;
    vo808::VoiceEngineInsides::setSwitches(*engine, switches);
    engine->setServiceTrims(600, 900, 0.5, 0.3);
    EXPECT_EQ(vo808::CircuitSetParts::noiseAmplitude(board), 0.0);
    // The level is remembered although the noise is silent, so it can return once the switch is
    // off.
    EXPECT_EQ(vo808::VoiceEngineInsides::calibration(*engine).noiseLevel, 0.5);
    switches.noNoise = false;
    vo808::VoiceEngineInsides::setSwitches(*engine, switches);
    engine->setServiceTrims(600, 900, 0.5, 0.3);
    EXPECT_GT(vo808::CircuitSetParts::noiseAmplitude(board), 0.0);
}

TEST(PanelControls, CowbellOscillatorsRunAtTheirTrimmedPeriods)
{
    // The nominal unit's TP6 and TP7: 1.85 ms and 1.25 ms.
    const auto engine = builtEngine(rate, false);
    // The probes go on before rendering, since only armed channels are captured.
    ASSERT_TRUE(engine->setScopeProbe(0, "o1"));
    ASSERT_TRUE(engine->setScopeProbe(1, "o2"));
    // The oscillators are probed in the group-rate stage, yet the capture holds one value per
    // internal sample, so the periods below are counted in internal samples.
    EXPECT_EQ(vo808::VoiceEngineInsides::capture(*engine).tap(0).stage, vo808::ScopeProbe::GroupRate);
    const int host = 2400; // 50 ms
    const int internal = host * engine->factor();
    const double r = engine->internalRate();
    // Mean period in seconds. At 96 kHz 1.85 ms are 177.6 samples, and the tolerance of 1 / r used
    // below is one sample.
    const auto period = [&](const std::vector<float>& wave) {
        return meanPeriod(risingCrossings(wave.data(), internal)) / r;
    };
    // No pulse is raised: the oscillators run whether or not a voice is struck.
    Capture nominal = renderHit(*engine, 0, host);
    EXPECT_NEAR(period(nominal.channels[0]), 0.00185, 1.0 / r);
    EXPECT_NEAR(period(nominal.channels[1]), 0.00125, 1.0 / r);
    // About 4.7 V square waves.
    EXPECT_NEAR(largestMagnitude(nominal.channels[0].data(), 0, internal), 4.7, 0.5);

    // Passes the current noise level and offset back in, so the frequencies are all that changes.
    engine->setServiceTrims(600, 1000, vo808::VoiceEngineInsides::calibration(*engine).noiseLevel,
                            vo808::VoiceEngineInsides::calibration(*engine).cpOffset);
    Capture trimmed = renderHit(*engine, 0, host);
    // At 96 kHz a cycle of 600 Hz is 160 samples and one of 1000 Hz is 96.
    EXPECT_NEAR(period(trimmed.channels[0]), 1.0 / 600, 1.0 / r);
    EXPECT_NEAR(period(trimmed.channels[1]), 1.0 / 1000, 1.0 / r);
}

TEST(PanelControls, ProbeNamesResolve)
{
    const auto engine = builtEngine(rate);
    CircuitSet& board = vo808::VoiceEngineInsides::circuits(*engine);
    const vo808::ProbeCapture& capture = vo808::VoiceEngineInsides::capture(*engine);
    using Pick = std::function<const LinkedCircuit*(const CircuitSet&)>;
    // Picks a part of a record, the last one for a negative index. The numbers are captured by
    // value because the returned function outlives this call, and the board is passed in at the
    // time of the check.
    const auto part = [](int record, int index) -> Pick {
        return [record, index](const CircuitSet& b) {
            const auto& parts = b.voice(record).parts();
            return &parts[index < 0 ? parts.size() - 1 : static_cast<std::size_t>(index)];
        };
    };
    // For names that lead to no circuit: probes that are off and those read from the node map.
    const Pick none = [](const CircuitSet&) -> const LinkedCircuit* { return nullptr; };
    const auto shared = [](CircuitSet::SharedCircuit which) -> Pick {
        return [which](const CircuitSet& b) { return &b.shared(which); };
    };
    const Pick mix = shared(CircuitSet::MixCircuit);
    using Stage = vo808::ScopeProbe::Stage;
    // A probe name with everything that must follow from it. Found is what setScopeProbe returns,
    // and row is -1 for a probe outside the voice rows.
    struct Case
    {
        const char* name;
        bool found;
        Stage stage;
        Pick circuit;
        const char* node; // the probed node in that circuit, or none
        int row;
        bool bySlot; // resolved through the node map
    };
    // A row is not a record number: record 0 is computed in row 3, record 8 in row 0, and records
    // 6 and 11 share row 2. Being off is not the same as being unknown: an empty name and ground
    // turn the channel off but count as found, while a name that leads nowhere returns false.
    const Case cases[] = {
        {"", true, Stage::Off, none, nullptr, -1, false},
        // The bass drum's resonator output, computed in its second part.
        {"bd.w", true, Stage::Row, part(0, 1), "w", 3, false},
        {"bd.W", true, Stage::Row, part(0, 1), "w", 3, false},
        // "m" exists in both parts: the trigger part only receives it.
        {"bd.m", true, Stage::Row, part(0, 1), "m", 3, false},
        {"bd.t", true, Stage::Row, part(0, 0), "t", 3, false},
        {"sd.out", true, Stage::Row, part(1, -1), "out", 6, false},
        {"lt.out", true, Stage::Row, part(2, -1), "out", 7, false},
        {"mt.out", true, Stage::Row, part(3, -1), "out", 8, false},
        {"ht.out", true, Stage::Row, part(4, -1), "out", 9, false},
        {"rs.out", true, Stage::Row, part(5, -1), "out", 5, false},
        {"cp.o19", true, Stage::Row, part(6, -1), "o19", 2, false}, // TP5
        {"ma.o19", true, Stage::Row, part(11, -1), "o19", 2, false},
        {"cb.out", true, Stage::Row, part(7, -1), "out", 4, false},
        {"cy.out", true, Stage::Row, part(8, -1), "out", 0, false},
        {"oh.oh", true, Stage::Row, part(9, 3), "oh", 1, false},
        {"oh.ch", true, Stage::Row, part(9, -1), "ch", 1, false},
        {"mix.sum", true, Stage::Mixer, mix, "sum", -1, false},
        {"mix.lo", true, Stage::Mixer, mix, "lo", -1, false},
        {"accent.x", true, Stage::Shared, shared(CircuitSet::AccentCircuit), "x", -1, false},
        {"mtrig.p2", true, Stage::Shared, shared(CircuitSet::MtrigCircuit), "p2", -1, false},
        {"noise.1", true, Stage::Shared, shared(CircuitSet::NoiseCircuit), "1", -1, false},
        {"metal.mix", true, Stage::GroupRate, shared(CircuitSet::MetalCircuit), "mix", -1, false},
        // Not a node of any bass-drum part: the node map's "bd.res", the res output.
        {"bd.res", true, Stage::Row, none, nullptr, 3, true},
        {"wn", true, Stage::Shared, none, nullptr, -1, true},    // TP4
        {"o1", true, Stage::GroupRate, none, nullptr, -1, true}, // TP6
        {"wn.up", true, Stage::GroupRate, none, nullptr, -1, true},
        {"data.ch", true, Stage::Shared, none, nullptr, -1, true},
        {"mixin.bd", true, Stage::Mixer, none, nullptr, -1, true},
        {"out", true, Stage::Mixer, none, nullptr, -1, true}, // the mixer's HI output
        {"jack.bd", true, Stage::Row, none, nullptr, 3, true},
        {"jack.ch", true, Stage::Row, none, nullptr, 1, true},
        {"jack.cp", true, Stage::Row, none, nullptr, 2, true},
        // Ground is never probed.
        {"bd.gnd", true, Stage::Off, none, nullptr, -1, false},
        {"mix.0", true, Stage::Off, none, nullptr, -1, false},
        // The closed hat has no record: "ch." names go to the node map only, which
        // has no such name, although the hats circuit has a node "ch".
        {"ch.ch", false, Stage::Off, none, nullptr, -1, false},
        {"bd.nosuch", false, Stage::Off, none, nullptr, -1, false},
        {"BD.w", false, Stage::Off, none, nullptr, -1, false},
        {"zz.w", false, Stage::Off, none, nullptr, -1, false},
        {"nosuch", false, Stage::Off, none, nullptr, -1, false},
    };
    for (const Case& expected : cases)
    {
        SCOPED_TRACE(expected.name);
        // Each name replaces the previous one on channel 0, so the loop also checks that the old
        // probe is cleared away.
        EXPECT_EQ(engine->setScopeProbe(0, expected.name), expected.found);
        // The name is kept as given even when it resolves to nothing.
        EXPECT_EQ(capture.channelName(0), expected.name);
        const vo808::ScopeProbe& probe = capture.tap(0);
        EXPECT_EQ(probe.stage, expected.stage);
        const LinkedCircuit* circuit = expected.circuit(board);
        EXPECT_EQ(probe.circuit, circuit);
        if (circuit != nullptr)
        {
            // The node is looked up by its own spelling, not by the part of the probe name after
            // the dot: "bd.W" must end at node "w".
            const int node = circuit->circuitTopology().netlist.findNode(expected.node);
            EXPECT_EQ(circuit->probeNodes(), std::vector<std::int32_t>{node});
            // The probe element is added behind the circuit's own outputs, so its index equals
            // their number: with three outputs at 0 to 2 it is 3. The indices of the existing
            // outputs do not move.
            EXPECT_EQ(probe.index, static_cast<int>(circuit->outputLinks().size()));
            EXPECT_EQ(circuit->circuitTopology().netlist.outputs.back().node, node);
            EXPECT_EQ(probe.slot, -1);
        }
        else
        {
            EXPECT_EQ(probe.index, -1);
            // A probe reads either a circuit output by index or the node map by slot, so one of
            // the two is -1, and both are when the channel is off.
            EXPECT_EQ(probe.slot, expected.bySlot ? board.nodes().find(expected.name) : -1);
        }
        EXPECT_EQ(probe.row, expected.row);
        // Exactly the row of the probed part may be marked; for stages other than Row no row is.
        for (int row = 0; row < CircuitSet::rowCount; ++row)
            EXPECT_EQ(capture.probesRow(row), expected.stage == Stage::Row && row == expected.row) << row;
        EXPECT_EQ(capture.armed(), expected.stage != Stage::Off);
        EXPECT_EQ(engine->scopeSamples(0) != nullptr, expected.stage != Stage::Off);
        // The trigger bits are captured along with the probes and disappear when the last one
        // goes.
        EXPECT_EQ(engine->triggerBits() != nullptr, expected.stage != Stage::Off);
        // Exactly the probed circuit carries a probe element.
        int probed = 0;
        // Counts the probe elements over the whole board; one left behind by an earlier name would
        // raise the count.
        board.forEachCircuit(
            [&probed](const LinkedCircuit& each) { probed += static_cast<int>(each.probeNodes().size()); });
        EXPECT_EQ(probed, circuit != nullptr ? 1 : 0);
    }
}

TEST(PanelControls, ProbeChannelsAreIndependent)
{
    const auto engine = builtEngine(rate);
    CircuitSet& board = vo808::VoiceEngineInsides::circuits(*engine);
    const vo808::ProbeCapture& capture = vo808::VoiceEngineInsides::capture(*engine);
    const LinkedCircuit& resonator = board.voice(0).parts()[1];
    const int w = resonator.circuitTopology().netlist.findNode("w");
    // The number of outputs before a probe is added; the probe indices and the solver's output
    // count are measured from it.
    const std::size_t ownOutputs = resonator.outputLinks().size();

    // A channel that finds nothing is off; the other keeps its probe.
    ASSERT_TRUE(engine->setScopeProbe(0, "bd.w"));
    EXPECT_FALSE(engine->setScopeProbe(1, "nosuch"));
    EXPECT_EQ(capture.tap(0).stage, vo808::ScopeProbe::Row);
    EXPECT_EQ(capture.tap(1).stage, vo808::ScopeProbe::Off);
    EXPECT_NE(engine->scopeSamples(0), nullptr);
    EXPECT_EQ(engine->scopeSamples(1), nullptr);

    // No third channel: nothing changes.
    EXPECT_FALSE(engine->setScopeProbe(2, "sd.out"));
    EXPECT_FALSE(engine->setScopeProbe(-1, "sd.out"));
    EXPECT_EQ(capture.channelName(0), "bd.w");
    // The refused calls leave the names alone too: channel 1 still has the name that found nothing
    // before.
    EXPECT_EQ(capture.channelName(1), "nosuch");
    EXPECT_EQ(engine->scopeSamples(2), nullptr);
    EXPECT_EQ(engine->scopeSamples(-1), nullptr);

    // The same node on both channels: two probe elements, both channels read the first.
    ASSERT_TRUE(engine->setScopeProbe(1, "bd.w"));
    // Probing one node twice adds two outputs to the solver, but both taps hold the index of the
    // first, so the two channels must show equal samples.
    EXPECT_EQ(board.voice(0).parts()[1].probeNodes(), (std::vector<std::int32_t>{w, w}));
    EXPECT_EQ(capture.tap(0).index, static_cast<int>(ownOutputs));
    EXPECT_EQ(capture.tap(1).index, static_cast<int>(ownOutputs));
    EXPECT_EQ(board.voice(0).parts()[1].solverState().outputs.size(), ownOutputs + 2);

    // Two circuits: each carries its own probe.
    ASSERT_TRUE(engine->setScopeProbe(1, "sd.out"));
    const LinkedCircuit& snareOut = board.voice(1).parts().back();
    // Moving channel 1 to the snare removes its element from the bass drum and leaves that of
    // channel 0.
    EXPECT_EQ(board.voice(0).parts()[1].probeNodes(), std::vector<std::int32_t>{w});
    EXPECT_EQ(snareOut.probeNodes(), std::vector<std::int32_t>{snareOut.circuitTopology().netlist.findNode("out")});
    EXPECT_EQ(capture.tap(1).index, static_cast<int>(snareOut.outputLinks().size()));
    // Rows 3 and 6 are those of the bass drum and the snare, and both are marked at the same time.
    EXPECT_TRUE(capture.probesRow(3));
    EXPECT_TRUE(capture.probesRow(6));

    // Both off: no probe element is left, capture stops, the buffers stay.
    const int captureSize = engine->captureLength();
    EXPECT_GE(captureSize, engine->factor() * 8192);
    ASSERT_TRUE(engine->setScopeProbe(0, ""));
    // Ground counts as found but turns the channel off, so together with the empty name it disarms
    // the capture.
    ASSERT_TRUE(engine->setScopeProbe(1, "mix.gnd"));
    EXPECT_FALSE(capture.armed());
    EXPECT_TRUE(board.voice(0).parts()[1].probeNodes().empty());
    EXPECT_TRUE(snareOut.probeNodes().empty());
    EXPECT_EQ(board.voice(0).parts()[1].solverState().outputs.size(), ownOutputs);
    EXPECT_EQ(engine->scopeSamples(0), nullptr);
    EXPECT_EQ(engine->scopeSamples(1), nullptr);
    EXPECT_EQ(engine->triggerBits(), nullptr);
    EXPECT_EQ(engine->captureLength(), captureSize);
}

TEST(PanelControls, ResonatorProbeCapturesTheBassDrumsRing)
{
    const int host = static_cast<int>(rate * 0.3);
    std::vector<float> captured[2];
    // -1 stands for no pool at all, 2 for a pool of two workers; the same hit is rendered both
    // ways.
    for (const int workers : {-1, 2})
    {
        SCOPED_TRACE(workers);
        const auto engine = builtEngine(rate);
        std::unique_ptr<vo808::WorkerPool> pool;
        if (workers >= 0)
        {
            pool = std::make_unique<vo808::WorkerPool>(workers, nullptr, nullptr);
            engine->setWorkerPool(pool.get());
        }
        // The resonator's node in its circuit, and the node map's copy of the
        // circuit's "res" output, which is the same node.
        ASSERT_TRUE(engine->setScopeProbe(0, "bd.w"));
        ASSERT_TRUE(engine->setScopeProbe(1, "bd.res"));
        const Capture capture = renderHit(*engine, 0x001, host);
        const int internal = host * engine->factor();
        // Fatal, because the code below indexes into the buffer up to this length.
        ASSERT_EQ(capture.channels[0].size(), static_cast<std::size_t>(internal));
        const float* ring = capture.channels[0].data();
        // Exact equality: both channels read the same computed value, one from the circuit and one
        // from the node map.
        EXPECT_EQ(capture.channels[0], capture.channels[1]);

        // The trigger bits of the 1 ms pulse: 96 internal samples.
        ASSERT_EQ(capture.bits.size(), static_cast<std::size_t>(internal));
        EXPECT_EQ(capture.bits[0], 0x001);
        EXPECT_EQ(capture.bits[95], 0x001);
        // The 96 samples have indices 0 to 95, so this is the first one after the pulse.
        EXPECT_EQ(capture.bits[96], 0);

        // A decaying low ring: the bass drum's pitch, dying away over the render.
        const double r = engine->internalRate();
        // Leaves out the first 10 ms, where the trigger pulse still shapes the signal.
        const int settled = static_cast<int>(0.01 * r);
        std::vector<float> tail(ring + settled, ring + internal);
        // Removes the constant offset; otherwise the largest magnitude would measure the resting
        // voltage and not the ring.
        double mean = 0;
        for (const float value : tail)
            mean += value;
        mean /= static_cast<double>(tail.size());
        for (float& value : tail)
            value -= static_cast<float>(mean);
        // Uses the first half of the tail, where the ring is still strong and its crossings are
        // clear.
        const double period = meanPeriod(risingCrossings(tail.data(), static_cast<int>(tail.size()) / 2));
        // meanPeriod gives 0 when it finds fewer than two crossings, and the next line divides by
        // it.
        ASSERT_GT(period, 0.0);
        // A period of 1920 samples at 96 kHz would be 50 Hz.
        const double frequency = r / period;
        EXPECT_GT(frequency, 40.0);
        EXPECT_LT(frequency, 70.0);
        // The windows count from the start of the tail: its first 50 ms against 200 to 250 ms. The
        // tail is about 290 ms long, so both lie inside it.
        const double early = largestMagnitude(tail.data(), 0, static_cast<int>(0.05 * r));
        const double late = largestMagnitude(tail.data(), static_cast<int>(0.2 * r), static_cast<int>(0.25 * r));
        EXPECT_GT(early, 0.5);
        EXPECT_LT(late, 0.5 * early);

        // Index 0 holds the run without a pool, index 1 the run with workers, for the comparison
        // after the loop.
        captured[workers < 0 ? 0 : 1] = capture.channels[0];
    }
    // The capture in a voice row is the same on a worker.
    EXPECT_EQ(captured[0], captured[1]);
}

TEST(PanelControls, RebuildKeepsKnobsSwitchesCablesAndProbes)
{
    const auto engine = builtEngine(rate);
    PanelSettings settings;
    settings.bdDecay = 0.9;
    settings.lc = true;
    engine->applyPanel(settings);
    engine->setPlug(0, true);
    ASSERT_TRUE(engine->setScopeProbe(0, "bd.w"));
    ASSERT_TRUE(engine->setScopeProbe(1, "jack.ch"));

    // Builds for another sample rate, so the settings made above have to be applied again to the
    // new board.
    engine->build(44100);
    ASSERT_TRUE(engine->ready());
    // Taken after the rebuild, so the checks look at the board in use now.
    const CircuitSet& board = vo808::VoiceEngineInsides::circuits(*engine);
    const vo808::ProbeCapture& capture = vo808::VoiceEngineInsides::capture(*engine);
    for (const double value : controlOnRecord(board, 0, "decay"))
        EXPECT_DOUBLE_EQ(value, vo808::VoiceEngineInsides::calibration(*engine).taper("bdDecay", 0.9));
    for (const double value : controlOnRecord(board, 2, "conga"))
        EXPECT_EQ(value, 1.0);
    EXPECT_EQ(controlOf(board.shared(vo808::CircuitSet::MixCircuit), "plug_bd"), 1.0);
    for (const double value : controlOnRecord(board, 0, "plug"))
        EXPECT_EQ(value, 1.0);
    EXPECT_EQ(capture.tap(0).stage, vo808::ScopeProbe::Row);
    // The probe must point into the present board; a pointer kept from before the rebuild would
    // refer to a circuit no longer in use.
    EXPECT_EQ(capture.tap(0).circuit, &board.voice(0).parts()[1]);
    EXPECT_EQ(board.voice(0).parts()[1].probeNodes().size(), 1u);
    EXPECT_EQ(capture.tap(1).stage, vo808::ScopeProbe::Row);
    // This probe is tied to a slot and not to a circuit; bus 10 is the closed hat's.
    EXPECT_EQ(capture.tap(1).slot, vo808::VoiceEngineInsides::mixer(*engine).jackSlot(10));
    EXPECT_EQ(capture.tap(1).row, 1);
}

TEST(PanelControls, VoiceLevelsFollowTheBuses)
{
    const auto engine = builtEngine(rate);
    const CircuitSet& board = vo808::VoiceEngineInsides::circuits(*engine);
    const vo808::MixerStage& mixer = vo808::VoiceEngineInsides::mixer(*engine);
    for (int bus = 0; bus < CircuitSet::busCount; ++bus)
        EXPECT_EQ(engine->voiceLevel(bus), mixer.level(bus)) << bus;

    // The resting level is taken first, since the jack need not rest at 0 V.
    const double rest = engine->voiceLevel(0);
    // The capture is ignored; the call is here to strike the drum and stop while it still sounds.
    renderHit(*engine, 0x001, 960); // 20 ms into the hit
    // The level is the present voltage of the jack's node, not a peak or an average, so it can be
    // compared exactly.
    EXPECT_EQ(engine->voiceLevel(0), board.nodes()[mixer.jackSlot(0)]);
    EXPECT_GT(std::abs(engine->voiceLevel(0) - rest), 0.01);

    // A bus out of range reads no level, not another bus's (the bass drum's bus 0
    // sounds now).
    const int outOfRange[] = {
        CircuitSet::busCount,
        -1,
        255,
        256,                             // 0 in its low byte: the bass drum's
        256 + CircuitSet::busCount - 1,  // the last bus's in its low byte
        -256,                            // 0 in its low byte
        std::numeric_limits<int>::min(), // 0 in its low byte
        std::numeric_limits<int>::max(),
    };
    for (const int bus : outOfRange)
        EXPECT_EQ(engine->voiceLevel(bus), 0.0) << bus;
}

TEST(PanelControls, NoiseRmsScalesTheWhiteNoiseTestPoint)
{
    // TP4 ("wn") with the nominal noise level: its rms is the noise level times the
    // measured scale.
    const auto engine = builtEngine(rate, false);
    // This probe is read from the node map and needs no pulse; the noise runs by itself.
    ASSERT_TRUE(engine->setScopeProbe(0, "wn"));
    const int host = static_cast<int>(rate * 0.2);
    const Capture capture = renderHit(*engine, 0, host);
    const float* noise = capture.channels[0].data();
    const int internal = host * engine->factor();
    ASSERT_EQ(capture.channels[0].size(), static_cast<std::size_t>(internal));
    double sum = 0;
    double squares = 0;
    for (int i = 0; i < internal; ++i)
    {
        sum += noise[i];
        squares += static_cast<double>(noise[i]) * noise[i];
    }
    // Subtracting the squared mean leaves the spread around the average, so an offset at the test
    // point does not count as noise.
    const double mean = sum / internal;
    const double rms = std::sqrt(squares / internal - mean * mean);
    const double expected = engine->noiseRms() * vo808::VoiceEngineInsides::calibration(*engine).noiseLevel;
    // A finite stretch of random samples does not hit its rms exactly, hence the 10 percent.
    EXPECT_NEAR(rms, expected, 0.1 * expected);
}

TEST(PanelControls, EngineNotYetBuiltTakesEveryCallHarmlessly)
{
    // No build yet, so there are no circuits to write to; the calls below can only store what they
    // are given.
    VoiceEngine engine;
    PanelSettings settings;
    settings.bdDecay = 0.1;
    settings.lc = true;
    engine.applyPanel(settings);
    EXPECT_EQ(engine.panel().bdDecay, 0.1);
    engine.setPlug(0, true);
    EXPECT_TRUE(vo808::VoiceEngineInsides::isPlugged(engine, 0));
    engine.setServiceTrims(600, 900, 0.2, 0.4);
    EXPECT_EQ(vo808::VoiceEngineInsides::calibration(engine).cpOffset, 0.4);
    // Without a board the name has nothing to resolve to, so the answer is false, but the name is
    // kept for the build. Ground on the other channel needs no circuit and is accepted already.
    EXPECT_FALSE(engine.setScopeProbe(0, "bd.w"));
    EXPECT_TRUE(engine.setScopeProbe(1, "bd.gnd"));
    EXPECT_EQ(engine.scopeSamples(0), nullptr);
    EXPECT_EQ(engine.triggerBits(), nullptr);
    // With nothing built, the readings are null or 0 and not an error.
    EXPECT_EQ(engine.voiceLevel(0), 0.0);
    EXPECT_EQ(engine.noiseRms(), 0.0);

    // The first build takes all of it over.
    engine.useCalibration(vo808::unitCalibration());
    engine.build(rate);
    ASSERT_TRUE(engine.ready());
    const CircuitSet& board = vo808::VoiceEngineInsides::circuits(engine);
    // The expected value comes from the calibration in force after the build.
    for (const double value : controlOnRecord(board, 0, "decay"))
        EXPECT_EQ(value, vo808::VoiceEngineInsides::calibration(engine).taper("bdDecay", 0.1));
    EXPECT_EQ(controlOf(board.shared(vo808::CircuitSet::MixCircuit), "plug_bd"), 1.0);
    // The name refused before the build now finds its circuit, without another call to
    // setScopeProbe.
    EXPECT_EQ(vo808::VoiceEngineInsides::capture(engine).tap(0).stage, vo808::ScopeProbe::Row);
    EXPECT_GT(engine.noiseRms(), 0.0);
}
