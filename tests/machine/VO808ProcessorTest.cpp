/*
 * Checks the processor from the host's side, meaning its parameters, their texts and its buses,
 * and then some wiring inside it: knobs to the engine's panel record, worker threads and ROM size.
 * The Construction tests share one processor that is built once for the suite, so a test that
 * changes it has to put it back. The other processor tests build their own, each under a
 * ScopedWorkers that must exist before the processor does.
 */
#include "machine/PanelKnobs.h"
#include "tests/support/ProcessorTestSupport.h"
#include "tests/support/CommaLocale.h"
#include "machine/VO808ProcessorInsides.h"
#include "engine/voices/VoiceEngineInsides.h"

#include <gtest/gtest.h>

namespace testkit {
using namespace vo808;
namespace {

// The public face of a parameter: JUCE makes the float parameter's overrides private.
juce::AudioProcessorParameter& base(juce::AudioProcessorParameter* parameter)
{
    // The pointer must not be null. Calls through the base class still reach the private
    // overrides, since they are virtual.
    return *parameter;
}

// Selects how a row's text is expected to be read back. Tenths takes the shown number and divides
// it by ten; TenthsOnly shows tenths as well but reads a typed number as the plain 0 to 1 value.
enum class Text
{
    Tenths,
    TenthsOnly,
    Percent,
    None
};

struct FloatRow
{
    const char* id;
    const char* name;
    // A negative number means that the default is not compared in the loop. Tempo uses this, and
    // its default is checked separately with a tolerance.
    float defaultValue;
    Text text;
};

// The knobs, tempo and fine; the trimmers' defaults are the unit's positions.
const FloatRow floatRows[] = {
    {"ac_level", "Accent Level", 0.75f, Text::Tenths}, {"bd_level", "BD Level", 0.75f, Text::Tenths},
    {"bd_tone", "BD Tone", 0.5f, Text::Tenths},        {"bd_decay", "BD Decay", 0.5f, Text::Tenths},
    {"sd_level", "SD Level", 0.75f, Text::Tenths},     {"sd_tone", "SD Tone", 0.5f, Text::Tenths},
    {"sd_snappy", "SD Snappy", 0.5f, Text::Tenths},    {"lt_level", "LT/LC Level", 0.75f, Text::Tenths},
    {"lt_tuning", "LT/LC Tuning", 0.5f, Text::Tenths}, {"mt_level", "MT/MC Level", 0.75f, Text::Tenths},
    {"mt_tuning", "MT/MC Tuning", 0.5f, Text::Tenths}, {"ht_level", "HT/HC Level", 0.75f, Text::Tenths},
    {"ht_tuning", "HT/HC Tuning", 0.5f, Text::Tenths}, {"rs_level", "RS/CL Level", 0.75f, Text::Tenths},
    {"cp_level", "CP/MA Level", 0.75f, Text::Tenths},  {"cb_level", "CB Level", 0.75f, Text::Tenths},
    {"cy_level", "CY Level", 0.75f, Text::Tenths},     {"cy_tone", "CY Tone", 0.5f, Text::Tenths},
    {"cy_decay", "CY Decay", 0.5f, Text::Tenths},      {"oh_level", "OH Level", 0.75f, Text::Tenths},
    {"oh_decay", "OH Decay", 0.5f, Text::Tenths},      {"ch_level", "CH Level", 0.75f, Text::Tenths},
    {"volume", "Master Volume", 0.7f, Text::Tenths},   {"tempo", "Tempo", -1.0f, Text::TenthsOnly},
    {"fine", "Fine", 0.5f, Text::TenthsOnly},
};

// Building a processor once and sharing it saves doing so for each test. The tests may run in any
// order, so none may depend on what another has left behind.
class Construction : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // In force during construction alone: it ends with this function, while the processor
        // lives on.
        const ScopedWorkers workers(1);
        // Ownership passes to the raw static pointer; TearDownTestSuite deletes it.
        shared = makeProcessor().release();
    }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }
    static VO808Processor* shared;
};

VO808Processor* Construction::shared = nullptr;

TEST_F(Construction, HasTheFortyThreeParametersInLayoutOrder)
{
    const auto& all = shared->getParameters();
    // The loop below reads 43 entries, so a wrong count has to stop the test here.
    ASSERT_EQ(all.size(), 43);
    // The position matters as well as the name, because listeners and some hosts address a
    // parameter by its index. Inserting one in the middle would shift those after it.
    const char* order[] = {"ac_level",  "bd_level",    "bd_tone",  "bd_decay",  "sd_level", "sd_tone",    "sd_snappy",
                           "lt_level",  "lt_tuning",   "mt_level", "mt_tuning", "ht_level", "ht_tuning",  "rs_level",
                           "cp_level",  "cb_level",    "cy_level", "cy_tone",   "cy_decay", "oh_level",   "oh_decay",
                           "ch_level",  "volume",      "tempo",    "fine",      "mode",     "instrument", "autofill",
                           "variation", "ifvariation", "prescale", "lc",        "mc",       "hc",         "cl",
                           "ma",        "sync",        "tm_int",   "tm_tempo",  "tm_cp",    "tm_noise",   "tm_cb1",
                           "tm_cb2"};
    for (int i = 0; i < 43; ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(all[i]);
        ASSERT_NE(parameter, nullptr) << i;
        EXPECT_EQ(parameter->getParameterID(), order[i]) << i;
        // JUCE's Audio Unit wrapper uses the version hint when it orders parameters, so it is part
        // of what hosts see.
        EXPECT_EQ(parameter->getVersionHint(), 1) << i;
        // Units belong to the text itself, as in the trimmers' "50.0 %", and the label stays
        // empty.
        EXPECT_TRUE(parameter->getLabel().isEmpty()) << i;
    }
}

TEST_F(Construction, FloatParametersHaveTheirNamesDefaultsAndTexts)
{
    for (const FloatRow& row : floatRows)
    {
        // Adds the row's id to each failure message inside the loop.
        SCOPED_TRACE(row.id);
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*>(shared->parameter(row.id));
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getName(100), row.name);
        // A range of 0 to 1 without steps or skew makes the real value and the host's normalised
        // value the same number, which the direct comparisons here rely on.
        EXPECT_EQ(parameter->range.start, 0.0f);
        EXPECT_EQ(parameter->range.end, 1.0f);
        EXPECT_EQ(parameter->range.interval, 0.0f);
        EXPECT_EQ(parameter->range.skew, 1.0f);
        if (row.defaultValue >= 0.0f)
        {
            EXPECT_EQ(parameter->get(), row.defaultValue);
        }
        // The text is ten times the value with one decimal: 0.25 shows as 2.5.
        EXPECT_EQ(base(parameter).getText(0.25f, 100), "2.5");
        // The comma, the space and the letter are dropped, which leaves 75. Divided by ten that is
        // 7.5, and it is then limited to 1.
        if (row.text == Text::Tenths)
            EXPECT_FLOAT_EQ(base(parameter).getValueForText("7,5 x"), 1.0f);
        else // JUCE's own reading: the number as it is
            EXPECT_FLOAT_EQ(base(parameter).getValueForText("0.25"), 0.25f);
    }
    auto* tempo = shared->parameter("tempo");
    // The default of about 0.62893 is shown as 6.2893 rounded to 6.3. With fine in the middle it
    // gives 120 BPM, which the last check confirms.
    EXPECT_EQ(tempo->getCurrentValueAsText(), "6.3");
    EXPECT_NEAR(tempo->getValue(), 0.62893f, 1e-4f);
    EXPECT_NEAR(vo808::tempoBpm(tempo->getValue(), 0.5), 120.0, 1e-3);
}

TEST_F(Construction, TrimmerParametersDefaultToTheUnitPositionsInPercent)
{
    const char* names[] = {"TM1 INT Clock (main)",  "TM2 Tempo Clock (main)",       "TM3 C.P. Offset (main)",
                           "TM4 W.N. Level (main)", "TM1 Cowbell Freq.1 (voicing)", "TM2 Cowbell Freq.2 (voicing)"};
    // Default clock parts stand for the default unit, so these solved positions are what the
    // parameters must start from.
    const UnitTrims unit = trimmerPositions(ClockParts{});
    for (int i = 0; i < VO808Processor::trimmerCount; ++i)
    {
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*>(shared->parameter(VO808Processor::trimmerIds[i]));
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getName(100), names[i]);
        // The parameter stores a float, so the solved double is rounded the same way before the
        // exact comparison.
        EXPECT_EQ(parameter->get(), static_cast<float>(unit.positions[static_cast<size_t>(i)]));
        EXPECT_EQ(base(parameter).getText(0.5f, 100), "50.0 %");
        // Reading drops the percent sign and divides by 100.
        EXPECT_FLOAT_EQ(base(parameter).getValueForText("50.0 %"), 0.5f);
    }
    EXPECT_EQ(shared->parameter("tm_tempo")->getValue(), 0.5f);
}

TEST_F(Construction, ChoicesAndSwitchesHaveTheirItemsAndDefaults)
{
    struct ChoiceRow
    {
        const char* id;
        const char* name;
        int items;
        // Counted from zero, so the mode's 3 is its fourth item, and the pre-scale's 2 is the item
        // labelled "3".
        int defaultIndex;
        const char* defaultText;
    };
    const ChoiceRow rows[] = {
        {"mode", "Mode", 6, 3, "Manual Play"},        {"instrument", "Instrument / Rhythm Track", 12, 0, "1 AC"},
        {"autofill", "Auto Fill In", 6, 0, "Manual"}, {"variation", "Basic Variation", 3, 0, "A"},
        {"ifvariation", "I/F Variation", 2, 0, "A"},  {"prescale", "Pre-Scale", 4, 2, "3"}};
    for (const ChoiceRow& row : rows)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*>(shared->parameter(row.id));
        ASSERT_NE(choice, nullptr) << row.id;
        EXPECT_EQ(choice->getName(100), row.name);
        EXPECT_EQ(choice->choices.size(), row.items) << row.id;
        EXPECT_EQ(choice->getIndex(), row.defaultIndex) << row.id;
        EXPECT_EQ(choice->getCurrentChoiceName(), row.defaultText) << row.id;
    }
    auto* instrument = dynamic_cast<juce::AudioParameterChoice*>(shared->parameter("instrument"));
    // Index 11 is the last of twelve; the labels count from 1.
    EXPECT_EQ(instrument->choices[11], "12 CH");

    const char* bools[][2] = {{"lc", "Low Conga"}, {"mc", "Mid Conga"}, {"hc", "Hi Conga"},
                              {"cl", "Claves"},    {"ma", "Maracas"},   {"sync", "Sync to Host"}};
    for (const auto& row : bools)
    {
        auto* flag = dynamic_cast<juce::AudioParameterBool*>(shared->parameter(row[0]));
        ASSERT_NE(flag, nullptr) << row[0];
        EXPECT_EQ(flag->getName(100), row[1]);
        EXPECT_FALSE(flag->get());
    }
}

TEST(KnobBindings, FillThePanelRecordTheEngineIsBuiltWith)
{
    // Every knob at its own value: each lands in its own field of the panel record.
    const ScopedWorkers workers(0);
    auto processor = makeProcessor();
    // Guards the direct use of index 22 below.
    ASSERT_EQ(std::size(panelKnobs), 23u);
    EXPECT_STREQ(panelKnobs[0].id, "ac_level");
    // Each row pairs a parameter id with a pointer to a member of PanelSettings, so one loop can
    // serve the whole table.
    EXPECT_EQ(panelKnobs[0].field, &PanelSettings::accent);
    EXPECT_STREQ(panelKnobs[22].id, "volume");
    EXPECT_EQ(panelKnobs[22].field, &PanelSettings::volume);
    // The values run from 1/32 to 23/32. They all differ, so two swapped knobs would show, and
    // thirty-seconds are exact in binary, so float and double compare equal.
    const auto valueOf = [](size_t row) { return static_cast<float>(row + 1) / 32.0f; };
    for (size_t row = 0; row < std::size(panelKnobs); ++row)
        processor->parameter(panelKnobs[row].id)->setValueNotifyingHost(valueOf(row));
    // Comes after the knobs are set, because the panel record compared below is the one the engine
    // holds once prepared.
    processor->prepareToPlay(48000.0, 64);
    for (size_t row = 0; row < std::size(panelKnobs); ++row)
        EXPECT_EQ(VO808ProcessorInsides::voiceEngine(*processor).panel().*(panelKnobs[row].field),
                  static_cast<double>(valueOf(row)))
            << panelKnobs[row].id;
}

TEST(TextFunctions, ConvertBothWaysAndIgnoreTheLocale)
{
    const ScopedWorkers workers(0);
    const std::unique_ptr<VO808Processor> processor = makeProcessor();
    juce::AudioProcessorParameter& knob = base(processor->parameter("bd_level"));
    juce::AudioProcessorParameter& trimmer = base(processor->parameter("tm_noise"));
    // From here to the end of the test the locale writes decimals with a comma. Formatting that
    // followed it would give "7,5", and reading could stop at the point in "7.5".
    const testkit::ScopedCommaLocale comma;
    EXPECT_EQ(knob.getText(0.75f, 10), "7.5");
    EXPECT_EQ(knob.getText(0.0f, 10), "0.0");
    EXPECT_EQ(trimmer.getText(0.5f, 10), "50.0 %");
    EXPECT_FLOAT_EQ(knob.getValueForText("7.5"), 0.75f);
    EXPECT_FLOAT_EQ(knob.getValueForText("7,5 x"), 1.0f); // keeps 75
    // The minus sign counts: dropping it would give 0.3 instead of the lower limit.
    EXPECT_FLOAT_EQ(knob.getValueForText("-3"), 0.0f);
    // Text without a digit reads as zero and is not an error.
    EXPECT_FLOAT_EQ(knob.getValueForText("abc"), 0.0f);
    EXPECT_FLOAT_EQ(trimmer.getValueForText("50.0 %"), 0.5f);
    // 250 percent would be 2.5, which is limited to 1.
    EXPECT_FLOAT_EQ(trimmer.getValueForText("250"), 1.0f);
}

TEST_F(Construction, BusesAreAStereoMainAndElevenInactiveMonoVoices)
{
    // One main bus and eleven voices. The calls below use the bus pointers unchecked, so the count
    // must hold first.
    ASSERT_EQ(shared->getBusCount(false), 12);
    EXPECT_EQ(shared->getBusCount(true), 0);
    EXPECT_EQ(shared->getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(shared->getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(shared->getBus(false, 0)->isEnabled());
    const char* names[] = {"BD", "SD", "LT/LC", "MT/MC", "HT/HC", "RS/CL", "CP/MA", "CB", "CY", "OH", "CH"};
    for (int v = 0; v < 11; ++v)
    {
        // Bus 0 is the main output, so voice v sits on bus v + 1.
        const auto* bus = shared->getBus(false, v + 1);
        EXPECT_EQ(bus->getName(), names[v]);
        EXPECT_EQ(bus->getDefaultLayout(), juce::AudioChannelSet::mono());
        EXPECT_FALSE(bus->isEnabled());
    }
    // Disabled buses contribute no channels: the two come from the main bus.
    EXPECT_EQ(shared->getTotalNumOutputChannels(), 2);
    EXPECT_EQ(shared->getName(), "TR-808 Rhythm Composer");
    EXPECT_EQ(shared->getTailLengthSeconds(), 2.0);
    EXPECT_TRUE(shared->acceptsMidi());
    EXPECT_FALSE(shared->producesMidi());
}

TEST_F(Construction, AcceptsMonoOrStereoBusesOnly)
{
    // A copy that is edited step by step, so each check also carries the changes before it. The
    // processor's own layout is not touched.
    auto layout = shared->getBusesLayout();
    EXPECT_TRUE(shared->checkBusesLayoutSupported(layout));
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference(3) = juce::AudioChannelSet::stereo();
    EXPECT_TRUE(shared->checkBusesLayoutSupported(layout));
    // One unsuitable voice bus is enough to refuse the whole layout, although the others are fine.
    layout.outputBuses.getReference(4) = juce::AudioChannelSet::create5point1();
    EXPECT_FALSE(shared->checkBusesLayoutSupported(layout));
    // Disabling the voice bus removes the previous cause of refusal, so the next check fails on
    // the quadraphonic main bus alone.
    layout.outputBuses.getReference(4) = juce::AudioChannelSet::disabled();
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::quadraphonic();
    EXPECT_FALSE(shared->checkBusesLayoutSupported(layout));
    // A voice bus may be switched off, but the main output may not.
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::disabled();
    EXPECT_FALSE(shared->checkBusesLayoutSupported(layout));
    // A layout with no buses at all has to be refused without looking for its first one.
    EXPECT_FALSE(shared->checkBusesLayoutSupported(juce::AudioProcessor::BusesLayout{}));
    // Every voice bus can be switched on.
    EXPECT_TRUE(shared->enableAllBuses());
    // Two main channels and eleven mono voices.
    EXPECT_EQ(shared->getTotalNumOutputChannels(), 13);
    EXPECT_TRUE(shared->setBusesLayout(shared->getBusesLayout()));
    // Restores the shared processor to its starting layout, which the bus test of this suite
    // expects whichever runs first.
    shared->disableNonMainBuses();
    EXPECT_EQ(shared->getTotalNumOutputChannels(), 2);
}

TEST(WorkerCount, FollowsTheSwitchOrTheHardware)
{
    // Without a switch the results fit the processor count minus two, kept between 0 and 4: 1
    // gives 0, 4 gives 2, 6 gives 4 and 64 still gives 4.
    EXPECT_EQ(VO808ProcessorInsides::workerCount(std::nullopt, 0), 0);
    EXPECT_EQ(VO808ProcessorInsides::workerCount(std::nullopt, 1), 0);
    EXPECT_EQ(VO808ProcessorInsides::workerCount(std::nullopt, 2), 0);
    EXPECT_EQ(VO808ProcessorInsides::workerCount(std::nullopt, 4), 2);
    EXPECT_EQ(VO808ProcessorInsides::workerCount(std::nullopt, 6), 4);
    EXPECT_EQ(VO808ProcessorInsides::workerCount(std::nullopt, 7), 4);
    EXPECT_EQ(VO808ProcessorInsides::workerCount(std::nullopt, 64), 4);
    // A given number wins over the hardware and over the limit of four: 0 turns the workers off on
    // eight processors, and 16 stands even on one.
    EXPECT_EQ(VO808ProcessorInsides::workerCount(0, 8), 0);
    EXPECT_EQ(VO808ProcessorInsides::workerCount(3, 8), 3);
    EXPECT_EQ(VO808ProcessorInsides::workerCount(16, 1), 16);
}

TEST(WorkerCount, SizesThePoolAndHandsItToTheEngineOnlyWithWorkers)
{
    {
        const ScopedWorkers workers(0);
        auto processor = makeProcessor();
        // The pool object exists even without threads, so its presence does not tell whether work
        // is shared out. The engine's schedule does: it gets a null pool in this case.
        ASSERT_NE(VO808ProcessorInsides::workerPool(*processor), nullptr);
        EXPECT_EQ(VO808ProcessorInsides::workerPool(*processor)->threadCount(), 0);
        EXPECT_EQ(vo808::VoiceEngineInsides::schedule(VO808ProcessorInsides::voiceEngine(*processor)).workerPool(),
                  nullptr);
        EXPECT_EQ(VO808ProcessorInsides::workgroupTokenCount(*processor), 0);
    }
    {
        const ScopedWorkers workers(2);
        auto processor = makeProcessor();
        EXPECT_EQ(VO808ProcessorInsides::workerPool(*processor)->threadCount(), 2);
        EXPECT_EQ(vo808::VoiceEngineInsides::schedule(VO808ProcessorInsides::voiceEngine(*processor)).workerPool(),
                  VO808ProcessorInsides::workerPool(*processor));
        // One token for each worker thread, so that each can join the audio workgroup on its own.
        EXPECT_EQ(VO808ProcessorInsides::workgroupTokenCount(*processor), 2);
        processor->audioWorkgroupContextChanged(AudioWorkgroup{});
        // Even an empty group counts as a change. The generation goes up by one, which marks that
        // the group is a new one.
        EXPECT_EQ(VO808ProcessorInsides::workerPool(*processor)->groupGeneration.load(), 1);
    }
}

TEST(RomSize, OnlyExactlyTwoKilobytesLeaveVoiceMode)
{
    const ScopedWorkers workers(0);
    // One byte short, one byte over and nothing at all: the size has to match exactly, and none of
    // these may raise an error.
    for (size_t size : {size_t{2047}, size_t{2049}, size_t{0}})
    {
        // The processor is a temporary that ends with the next statement, so the block it was
        // built from outlives it.
        const juce::MemoryBlock rom = idleRom(size);
        EXPECT_FALSE(makeProcessor(&rom)->hasRom()) << size;
    }
    const juce::MemoryBlock rom = idleRom(2048);
    EXPECT_TRUE(makeProcessor(&rom)->hasRom());
}

} // namespace
} // namespace testkit
