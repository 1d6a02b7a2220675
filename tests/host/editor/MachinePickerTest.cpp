// The machine picker against a registry of three machines of the tests' own: the
// TR-808's record with its CPU ROM made required (so, with an empty ROM folder,
// the host cannot create it and keeps it pending, as when the picker shows for
// real), a complete machine whose ROM lies in the ROM folder, and one that lacks
// an optional ROM. Layout, search, selection, texts, actions and the picture.

#include "host/DriverRegistry.h"
#include "host/KarvoProcessor.h"
#include "host/Settings.h"
#include "host/editor/MachinePicker.h"
#include "host/editor/Palette.h"
#include "machine/VO808Driver.h"

#include "tests/host/editor/HostEditorTestSupport.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/JuceTestEnvironment.h"
#include "tests/support/LaunchRecorder.h"
#include "tests/support/HostTestSupport.h"

#include <gtest/gtest.h>

namespace karvo {
namespace {

using Picker = KarvoEditor::Picker;
using Rect = juce::Rectangle<int>;

// Serves both as the Tone Module's blank template and as the text of the file a test writes, so
// that file counts as untouched.
constexpr const char* toneTemplate = "<svg/>\n";

// Fills a buffer with bytes that depend on position and seed, so ROMs of different seeds differ.
// Seed 1 begins 29, 36, 43; seed 2 begins 58, 65, 72.
juce::MemoryBlock patternBytes(size_t size, int seed)
{
    juce::MemoryBlock bytes(size, true);
    auto* p = static_cast<unsigned char*>(bytes.getData());
    for (size_t i = 0; i < size; ++i)
        p[i] = static_cast<unsigned char>((i * 7 + static_cast<size_t>(seed) * 29) & 0xff);
    return bytes;
}

juce::String blankTr808Template()
{
    return juce::String::fromUTF8(drivers::vo808().artwork.blankTemplate);
}

// Writes text as it stands: JUCE's replaceWithText writes CR LF line ends by default.
void writeText(const juce::File& file, const juce::String& text)
{
    // ASSERT_TRUE needs a function returning void, and a failure leaves this helper but not the
    // test that called it.
    ASSERT_TRUE(file.replaceWithText(text, false, false, "\n"));
}

using testkit::stored;

// Gives each test a temporary home, a registry of three machines, one ROM on disk and a processor
// built on top of them. The tests reach into the picker's own members and drive it without a
// window on screen.
class PickerTest : public ::testing::Test
{
protected:
    // The order matters: the registry is replaced and the pulse ROM written before the processor
    // is made, so the processor starts with these machines and this folder.
    PickerTest()
    {
        auto tr808 = drivers::vo808();
        tr808.artwork.product = "kestrum";
        // The ROM's file is never written to the folder, so making it required is what leaves this
        // machine pending.
        tr808.roms.front().optional = false;
        // Keeps the real record but takes the factory of a test driver that reports to the log, so
        // tests can count the machines created.
        tr808.factory = testkit::testDriver("vo808", 4, tr808.roms, log).factory;

        // pulseBytes is declared further down, yet it is ready here: members are initialised
        // before the constructor's body runs. The same bytes go to the file below, so the record
        // and the file agree.
        auto pulseRom = testkit::testRomInfo(pulseBytes, false, "pulse.bin");
        pulseRom.role = "program ROM";
        pulseRom.crc32 = "1a2b3c4d";
        auto pulse = testkit::testDriver("pulse", 3, {pulseRom}, log);
        pulse.name = "Pulse Box";
        pulse.description = "Clock divider and trigger source (1979)";

        // Optional, and its file is never written: this machine has a missing ROM and can still
        // run.
        auto toneRom = testkit::testRomInfo(patternBytes(1023, 2), true, "tone-wave.rom");
        toneRom.role = "wave ROM";
        toneRom.fallbackMode = "Sine mode";
        toneRom.without = "sine waves only";
        auto tone = testkit::testDriver("tone", 2, {toneRom}, log);
        tone.name = "Tone Module";
        tone.description = "Sine voice expander (1983)";
        tone.artwork.baseFile = "tone.svg";
        tone.artwork.blankTemplate = toneTemplate;

        // This order is the row order the tests count on: row 0 is vo808, row 1 the Pulse Box, row
        // 2 the Tone Module.
        machines = {tr808, pulse, tone};
        registry = std::make_unique<drivers::ScopedDriverList>(machines);

        defaultRomFolder().createDirectory();
        defaultRomFolder().getChildFile("pulse.bin").replaceWithData(pulseBytes.getData(), pulseBytes.getSize());
        processor = std::make_unique<KarvoProcessor>();
    }

    ~PickerTest() override
    {
        // The processor goes while the test registry is still in place, the reverse of the order
        // in which they were made.
        processor.reset();
        registry.reset();
    }

    // Builds a picker whose retry callback just counts, so a test can tell a rescan from a load.
    // The picker holds on to the fixture's processor and must be gone before it; a local variable
    // in the test sees to that.
    std::unique_ptr<Picker> makePicker()
    {
        auto picker = std::make_unique<Picker>(*processor, [this] { ++retries; });
        picker->setSize(860, 520);
        return picker;
    }

    // Reads the rows as the search left them, in display order, so one comparison checks both the
    // filter and the order.
    static juce::StringArray shownIds(const Picker& picker)
    {
        juce::StringArray ids;
        for (const auto* entry : picker.shown)
            ids.add(entry->info->id);
        return ids;
    }

    static void type(Picker& picker, const juce::String& text)
    {
        // The second argument asks for a change notification, which the text box posts rather than
        // runs at once. It has to be delivered before the rows can be checked.
        picker.search.setText(text, true);
        testkit::deliverPostedMessages();
    }

    static void press(Picker& picker, const juce::KeyPress& key)
    {
        // The key goes straight to the search box, since nothing has the keyboard focus here. It
        // must be reported as used even when it changes nothing, such as Down on the last row.
        EXPECT_TRUE(picker.search.keyPressed(key));
        testkit::deliverPostedMessages();
    }

    // Declared first, so it is made before the other members and destroyed after them; their files
    // and settings stay within its lifetime.
    testkit::TemporaryHome home;
    std::shared_ptr<testkit::MachineLog> log = std::make_shared<testkit::MachineLog>();
    juce::MemoryBlock pulseBytes = patternBytes(1536, 1);
    std::vector<MachineInfo> machines;
    std::unique_ptr<drivers::ScopedDriverList> registry;
    std::unique_ptr<KarvoProcessor> processor;
    // Counts calls of the picker's retry callback, which comes from the Rescan pill and from
    // choosing a valid folder.
    int retries = 0;
};

TEST_F(PickerTest, LaysItselfOutAtItsFixedSizeWithAndWithoutAMessage)
{
    // The fixture starts with a pending machine, which would bring up a message and move the list,
    // so it is cleared for the plain layout.
    processor->pendingMachineId.clear();
    auto picker = makePicker();
    ASSERT_TRUE(picker->message.isEmpty());
    auto areas = picker->layout();
    EXPECT_EQ(areas.heading.getPosition(), juce::Point<int>(20, 16));
    EXPECT_EQ(areas.heading.getHeight(), 32);
    // The areas tile the 860 by 520 window: the columns end at 72 + 32 = 104 where the list
    // begins, the list ends at 432, 8 px above the footer at 440, and the detail area's 530 + 330
    // reaches the right edge.
    EXPECT_EQ(areas.columns, Rect(0, 72, 530, 32));
    EXPECT_EQ(areas.list, Rect(0, 104, 530, 328));
    EXPECT_EQ(areas.detail, Rect(530, 64, 330, 376));
    EXPECT_EQ(areas.footer, Rect(0, 440, 860, 80));
    EXPECT_EQ(areas.label.getHeight(), 44);
    EXPECT_EQ(areas.buttons.getHeight(), 44);
    EXPECT_EQ(areas.notice, Rect(20, 484, 820, 30));
    EXPECT_TRUE(areas.message.isEmpty());
    EXPECT_EQ(picker->viewport.getBounds(), areas.list);
    EXPECT_EQ(picker->list.getWidth(), 522);
    // Inset by 20 px in the detail area: x is 530 + 20, the right end is 840 of 860, and the
    // bottom is 420 of 440.
    EXPECT_EQ(picker->loadPill.getBounds(), Rect(550, 380, 290, 40));

    // The footer pills sit from the right end of the folder row, 8 px apart.
    EXPECT_EQ(picker->rescanPill.getRight(), areas.buttons.getRight());
    EXPECT_EQ(picker->changePill.getRight() + 8, picker->rescanPill.getX());
    EXPECT_EQ(picker->showPill.getRight() + 8, picker->changePill.getX());
    for (auto* pill : {&picker->showPill, &picker->changePill, &picker->rescanPill})
    {
        // A 26 px pill centred in the 44 px row between the footer's top at 440 and the notice at
        // 484: 440 + (44 - 26) / 2 = 449.
        EXPECT_EQ(pill->getY(), 449);
        EXPECT_EQ(pill->getHeight(), 26);
    }
    EXPECT_EQ(areas.path.getRight(), areas.buttons.getX() - 12);

    processor->pendingMachineId = "vo808";
    picker = makePicker();
    areas = picker->layout();
    // The 44 px message ends at 108 and the columns follow 8 px below. They move down from 72 to
    // 116 and the list loses the same 44 px, 328 to 284, so its bottom stays at 432 and the detail
    // area does not move.
    EXPECT_EQ(areas.message, Rect(20, 64, 490, 44));
    EXPECT_EQ(areas.columns, Rect(0, 116, 530, 32));
    EXPECT_EQ(areas.list, Rect(0, 148, 530, 284));
    EXPECT_EQ(areas.detail, Rect(530, 64, 330, 376));
}

TEST_F(PickerTest, ASmallWindowGivesEveryAreaARoomOfZeroOrMore)
{
    // The pending machine is left in place, so the message area takes part in the squeeze too.
    auto picker = makePicker();
    for (const auto size : {juce::Point<int>(0, 0), juce::Point<int>(30, 20), juce::Point<int>(200, 100)})
    {
        picker->setSize(size.x, size.y);
        const auto a = picker->layout();
        for (const auto& r : {a.heading, a.counts, a.search, a.footer, a.label, a.buttons, a.path, a.notice, a.detail,
                              a.message, a.columns, a.list})
            EXPECT_TRUE(r.getWidth() >= 0 && r.getHeight() >= 0) << size.toString() << ": " << r.toString();
        // A component of no size has no picture to take, so for (0, 0) the areas alone are
        // checked.
        if (size.x > 0)
        {
            EXPECT_EQ(testkit::snapshot(*picker).getWidth(), size.x); // paints in the small room
        }
    }
}

TEST_F(PickerTest, SearchKeepsMachinesByIdNameOrDescriptionIgnoringCase)
{
    auto picker = makePicker();
    EXPECT_EQ(shownIds(*picker), juce::StringArray("vo808", "pulse", "tone"));

    // Each query hits a different field. "ne" is the one that splits the rows: "Tone" contains it,
    // while the Pulse Box has it in neither its id, its name nor its description, so rows 0 and 2
    // stay and close up.
    const struct
    {
        const char* query;
        juce::StringArray ids;
    } cases[] = {
        {"808", {"vo808"}},    // its id and its name
        {"DRUM", {"vo808"}},   // its description
        {"  Vo8 ", {"vo808"}}, // its id only, the query trimmed
        {"module", {"tone"}},  // a name
        {"ne", {"vo808", "tone"}}, {"", {"vo808", "pulse", "tone"}},
    };
    for (const auto& c : cases)
    {
        type(*picker, c.query);
        EXPECT_EQ(shownIds(*picker), c.ids) << c.query;
        // The list component keeps its own rows and selection beside the picker's, so both sides
        // are compared to catch one that was not updated.
        EXPECT_EQ(picker->list.rows, picker->shown);
        // One row is 32 px high, so three machines give 96 px and a single match 32.
        EXPECT_EQ(picker->list.getHeight(), 32 * c.ids.size());
    }

    // With no match there is no selection, shown as -1 on both sides, and nothing to load, so the
    // pill is hidden. The list still keeps the height of one row.
    type(*picker, "zzz");
    EXPECT_TRUE(picker->shown.empty());
    EXPECT_EQ(picker->selected, -1);
    EXPECT_EQ(picker->list.selected, -1);
    EXPECT_FALSE(picker->loadPill.isVisible());
    EXPECT_EQ(picker->list.getHeight(), 32);
    // Moving down from -1 with no rows must not produce an index, and the key still has to count
    // as used.
    press(*picker, juce::KeyPress(juce::KeyPress::downKey));
    EXPECT_EQ(picker->selected, -1);
}

TEST_F(PickerTest, TheSelectionFollowsItsMachineThroughTheSearchAndTheKeys)
{
    auto picker = makePicker();
    // The argument of select() is a row of the filtered list, not of the registry. With "ne" typed
    // the rows are vo808 and tone, so the same machine goes from row 2 to row 1.
    picker->select(2); // Tone Module
    type(*picker, "ne");
    EXPECT_EQ(picker->selected, 1) << "still the Tone Module, now on the second row";
    EXPECT_EQ(picker->shown[static_cast<size_t>(picker->selected)]->info->id, "tone");

    // The search is cleared first so that row 1 means the Pulse Box again.
    type(*picker, "");
    picker->select(1); // Pulse Box
    type(*picker, "ne");
    EXPECT_EQ(picker->selected, 0) << "the Pulse Box is filtered out: the first row takes over";
    EXPECT_EQ(picker->list.selected, 0);

    type(*picker, "");
    picker->select(0);
    // The arrow keys stop at both ends and do not wrap: Up on row 0 stays, two Downs reach row 2,
    // and a third stays there.
    press(*picker, juce::KeyPress(juce::KeyPress::upKey));
    EXPECT_EQ(picker->selected, 0);
    press(*picker, juce::KeyPress(juce::KeyPress::downKey));
    press(*picker, juce::KeyPress(juce::KeyPress::downKey));
    EXPECT_EQ(picker->selected, 2);
    press(*picker, juce::KeyPress(juce::KeyPress::downKey));
    EXPECT_EQ(picker->selected, 2);
    EXPECT_EQ(picker->list.selected, 2);

    // With Shift held the key goes to the text box and the selection stays.
    picker->search.keyPressed(juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ(picker->selected, 2);
}

TEST_F(PickerTest, APendingMachineIsNamedAndSelected)
{
    // The host could not create the TR-808: its ROM is required here and missing.
    ASSERT_EQ(processor->machine, nullptr);
    ASSERT_EQ(processor->pendingMachineId, "vo808");
    auto picker = makePicker();
    EXPECT_EQ(picker->message, "This session uses the Roland TR-808, but its ROMs aren't in your ROM folder. "
                               "Its settings are kept: add them and Rescan.");
    EXPECT_EQ(picker->selected, 0);

    // The pending id alone brings up this text and picks the row: the Tone Module gets it although
    // its missing ROM is optional.
    processor->pendingMachineId = "tone";
    picker = makePicker();
    EXPECT_EQ(picker->message, "This session uses the Tone Module, but its ROMs aren't in your ROM folder. "
                               "Its settings are kept: add them and Rescan.");
    EXPECT_EQ(picker->selected, 2);

    // An id that is not in the registry has no name to show, so the message quotes the id itself,
    // and the selection falls to the first row.
    processor->pendingMachineId = "jx-3";
    picker = makePicker();
    EXPECT_EQ(picker->message, "This session uses a machine this build doesn't have (\"jx-3\"). "
                               "Its settings are kept until you pick another.");
    EXPECT_EQ(picker->selected, 0);

    // With nothing pending the choice is no longer the first row: row 0 lacks a required ROM and
    // is passed over for row 1.
    processor->pendingMachineId.clear();
    picker = makePicker();
    EXPECT_TRUE(picker->message.isEmpty());
    EXPECT_EQ(picker->selected, 1) << "the first machine that can run";
}

TEST_F(PickerTest, WithoutAMachineThatCanRunTheFirstRowIsSelected)
{
    const std::vector<MachineInfo> onlyTr808{machines.front()};
    // Replaces the fixture's list for this test only. It is declared before the picker, so the
    // picker is destroyed first and never outlives the list it was built from.
    const drivers::ScopedDriverList narrower(onlyTr808);
    processor->pendingMachineId.clear();
    auto picker = makePicker();
    EXPECT_EQ(picker->selected, 0);
    // One machine takes the singular in both halves, "machine" and "needs a ROM"; the next test
    // covers the plural.
    EXPECT_EQ(Picker::countsText(picker->entries), juce::String::fromUTF8("1 machine \xc2\xb7 1 needs a ROM"));
}

TEST_F(PickerTest, TextsOfCountsSizesYearsRowsAndLoad)
{
    const RomInfo required = machines[0].roms.front();
    RomInfo optional = machines[2].roms.front();
    // The info pointer can be null because the texts checked with these entries depend on the
    // missing ROMs alone.
    const auto entry = [](std::vector<RomInfo> missing) { return MachineEntry{nullptr, std::move(missing), false}; };
    const auto dot = juce::String::fromUTF8(" \xc2\xb7 ");
    // A machine is counted when a required ROM is missing, however many others are missing too:
    // the first and third entries give 2. A missing optional ROM does not count, and a count of
    // zero drops the second half.
    EXPECT_EQ(Picker::countsText({entry({required}), entry({}), entry({required, optional})}),
              "3 machines" + dot + "2 need ROMs");
    EXPECT_EQ(Picker::countsText({entry({}), entry({optional}), entry({})}), "3 machines");

    // From 1024 bytes up the size is in whole KB, rounded down: 1536 / 1024 = 1.5 shows as 1 KB.
    // Below that it is in bytes.
    EXPECT_EQ(romSizeText(2048), "2 KB");
    EXPECT_EQ(romSizeText(1023), "1023 bytes");
    EXPECT_EQ(romSizeText(1536), "1 KB");

    // A year is four digits in brackets at the end, after trimming. "(19a0)" and "(80)" fail that
    // test, and the bare "(80)" also covers a text shorter than the six characters of "(1980)".
    const struct
    {
        const char* description;
        const char* year;
    } years[] = {
        {"Rhythm Composer drum machine (1980)", "1980"},
        {"  Drum machine (1980)  ", "1980"},
        {"A drum machine", ""},
        {"Drum machine (19a0)", ""},
        {"Drum machine (80)", ""},
        {"(80)", ""},
    };
    for (const auto& y : years)
        EXPECT_EQ(machineYear(y.description), y.year) << y.description;

    EXPECT_EQ(machineState(entry({})).text, juce::String::fromUTF8("[\xe2\x9c\x93] ready"));
    // A missing optional ROM shows the fallback mode in lower case, "Sine mode" as "sine mode". If
    // the mode is empty, the file name stands in for it.
    EXPECT_EQ(machineState(entry({optional})).text, "[~] sine mode");
    optional.fallbackMode.clear();
    EXPECT_EQ(machineState(entry({optional})).text, "[~] without tone-wave.rom");
    // The required ROM comes second in the list and still decides the state, so the order of the
    // missing ROMs does not matter.
    EXPECT_EQ(machineState(entry({optional, required})).text, "[ ] needs ROM");

    // Opens on the pending vo808, so the pill names the missing ROM by its role and is disabled.
    // The other two rows can be loaded, the Tone Module even with its optional ROM missing.
    auto picker = makePicker();
    EXPECT_EQ(Picker::countsText(picker->entries), "3 machines" + dot + "1 needs a ROM");
    EXPECT_EQ(picker->loadPill.getButtonText(), "Needs its CPU ROM");
    EXPECT_FALSE(picker->loadPill.isEnabled());
    picker->select(1);
    EXPECT_EQ(picker->loadPill.getButtonText(), "Load Pulse Box");
    EXPECT_TRUE(picker->loadPill.isEnabled());
    picker->select(2);
    EXPECT_EQ(picker->loadPill.getButtonText(), "Load Tone Module");
    EXPECT_TRUE(picker->loadPill.isEnabled());
}

TEST_F(PickerTest, LoadingGoesThroughTheHostOnlyForAMachineThatCanRun)
{
    auto picker = makePicker();
    // Makes a mouse event with a click count of 2 inside the given row. The y value is 10 px below
    // the row's top, so with 32 px rows, row 2 gives 74, between 64 and 96.
    const auto at = [&picker](int row) {
        const auto y = static_cast<float>(row * MachineList::rowHeight + 10);
        const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), {40.0f, y}, {},
                                     juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &picker->list,
                                     &picker->list, juce::Time::getCurrentTime(), {40.0f, y},
                                     juce::Time::getCurrentTime(), 2, false);
        return event;
    };

    // The TR-808 needs its ROM: a double click only selects it, Load is disabled
    // and Return does nothing.
    picker->select(1);
    // A real double click begins with a press, so mouseDown comes first. Starting from row 1 makes
    // the move to row 0 visible.
    picker->list.mouseDown(at(0));
    picker->list.mouseDoubleClick(at(0));
    EXPECT_EQ(picker->selected, 0);
    testkit::click(picker->loadPill);
    press(*picker, juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(processor->machine, nullptr);
    // The log is shared by the three factories, so zero shows that no machine was even tried, not
    // just that none was kept.
    EXPECT_EQ(log->created.load(), 0);

    // Return loads the Tone Module, which runs without its optional ROM.
    picker->select(2);
    press(*picker, juce::KeyPress(juce::KeyPress::returnKey));
    // An ASSERT, since the next line goes through this pointer. It ends the test here rather than
    // crash on null.
    ASSERT_NE(processor->machineInfo, nullptr);
    EXPECT_EQ(processor->machineInfo->id, "tone");
    // Loading another machine gives up the pending one, so its message has no reason to return.
    EXPECT_TRUE(processor->pendingMachineId.isEmpty());

    // The Load pill, and a double click on a row that can run.
    picker->select(1);
    testkit::click(picker->loadPill);
    EXPECT_EQ(processor->machineInfo->id, "pulse");
    picker->list.mouseDown(at(2));
    picker->list.mouseDoubleClick(at(2));
    EXPECT_EQ(processor->machineInfo->id, "tone");
    // Loading goes through the processor directly and never calls the retry callback.
    EXPECT_EQ(retries, 0);
}

TEST_F(PickerTest, RescanAndShowTheRomFolder)
{
    const auto folder = defaultRomFolder();
    // Removes the folder so that the Show pill has to create it before opening it. The picker must
    // still name the folder while it does not exist.
    folder.deleteRecursively();
    auto picker = makePicker();
    EXPECT_EQ(picker->romFolder, folder);

    testkit::click(picker->rescanPill);
    EXPECT_EQ(retries, 1);

    // Drops launches recorded earlier, since the comparison below is with the complete list and
    // one extra entry would fail it.
    testkit::clearRecordedLaunches();
    testkit::click(picker->showPill);
    EXPECT_TRUE(folder.isDirectory());
    const std::vector<testkit::Launch> expected{{"xdg-open", folder.getFullPathName().toStdString()}};
    EXPECT_EQ(testkit::recordedLaunches(), expected);
}

TEST_F(PickerTest, ChoosingAFolderStoresItForEveryMachineAndClearsTheOldTemplates)
{
    const auto defaultFolder = defaultRomFolder();
    // Both files hold exactly the blank templates, which makes them untouched ones that may be
    // removed when the folder changes.
    writeText(defaultFolder.getChildFile("tone.svg"), toneTemplate);
    writeText(defaultFolder.getChildFile("vo808.svg"), blankTr808Template());
    auto picker = makePicker();
    EXPECT_EQ(picker->romFolder, defaultFolder);

    // Neither a cancelled chooser nor a file changes anything.
    picker->useChosenFolder({});
    picker->useChosenFolder(defaultFolder.getChildFile("pulse.bin"));
    EXPECT_EQ(retries, 0);
    EXPECT_EQ(stored("romFolder"), "<absent>");

    // The folder already in use is stored again; no template goes.
    picker->useChosenFolder(defaultFolder);
    // Choosing the current folder again still counts as a retry, and it writes the general key and
    // one key for each machine, though none was stored before.
    EXPECT_EQ(retries, 1);
    for (const auto* key : {"romFolder", "romFolder.vo808", "romFolder.pulse", "romFolder.tone"})
        EXPECT_EQ(stored(key), defaultFolder.getFullPathName()) << key;
    EXPECT_TRUE(defaultFolder.getChildFile("tone.svg").existsAsFile());
    EXPECT_TRUE(defaultFolder.getChildFile("vo808.svg").existsAsFile());

    // Another folder: every machine takes it, and each machine's untouched
    // template leaves the folder that machine used before, and only that one.
    const auto own = testkit::freshTemporaryFolder("kestrum-own");
    const auto chosen = testkit::freshTemporaryFolder("kestrum-chosen");
    writeText(own.getChildFile("vo808.svg"), blankTr808Template());
    // Gives vo808 a folder of its own while the other two stay on the default one, so the machines
    // now have different old folders to be cleared.
    changeSettings(
        [&own](juce::PropertiesFile& settings) { settings.setValue("romFolder.vo808", own.getFullPathName()); });
    picker->useChosenFolder(chosen);
    EXPECT_EQ(retries, 2);
    for (const auto* key : {"romFolder", "romFolder.vo808", "romFolder.pulse", "romFolder.tone"})
        EXPECT_EQ(stored(key), chosen.getFullPathName()) << key;
    // Each template is looked for in its own machine's old folder: vo808.svg goes from "own" and
    // tone.svg from the default folder. The default folder's vo808.svg stays, because that machine
    // had already moved away.
    EXPECT_FALSE(own.getChildFile("vo808.svg").exists());
    EXPECT_FALSE(defaultFolder.getChildFile("tone.svg").exists());
    EXPECT_TRUE(defaultFolder.getChildFile("vo808.svg").existsAsFile()) << "not the TR-808's folder any more";

    own.deleteRecursively();
    chosen.deleteRecursively();
}

TEST_F(PickerTest, MatchesTheGoldenPictures)
{
    // The host's pending TR-808 selected, with its message; then a search that
    // matches nothing.
    auto picker = makePicker();
    // Captures the variable by reference, so after the picker is replaced below the same lambda
    // paints the new one. It draws the component and its children into a cleared image, with no
    // window needed.
    const auto paint = [&picker] {
        juce::Image image(juce::Image::ARGB, picker->getWidth(), picker->getHeight(), true);
        juce::Graphics g(image);
        picker->paintEntireComponent(g, true);
        return image;
    };
    EXPECT_TRUE(testkit::matchesGolden(paint(), "host_editor_picker"));
    type(*picker, "zzz");
    EXPECT_TRUE(testkit::matchesGolden(paint(), "host_editor_picker_no_match"));

    // A session state refused: the reason takes the lines it needs above the list.
    processor->refusalReason = "the saved state is of format version 2, written by kestrum 0.2.0; this kestrum "
                               "(0.1.1) reads format version 1 only";
    picker = makePicker();
    // The longer text takes 75 px in place of 44 but starts at the same place with the same width,
    // so the message grows downwards only.
    EXPECT_EQ(picker->layout().message, Rect(20, 64, 490, 75));
    EXPECT_TRUE(testkit::matchesGolden(paint(), "host_editor_picker_refused_state"));
}

} // namespace
} // namespace karvo
