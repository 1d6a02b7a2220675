// The ROMs popover on the host processor, with fixture folders under a temporary
// home: the TR-808's record run by a test machine (its CPU ROM never present),
// and a machine of the same name whose ROM the tests can add. Rescans, the
// folder change, the folder openers, the pills' places, the scroller's height
// and the picture.

#include "driver/ArtworkScan.h"
#include "host/KarvoProcessor.h"
#include "host/Settings.h"
#include "host/editor/Palette.h"
#include "host/editor/RomsPopover.h"
#include "machine/VO808Driver.h"

#include "tests/host/editor/HostEditorTestSupport.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/JuceTestEnvironment.h"
#include "tests/support/LaunchRecorder.h"
#include "tests/support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace karvo {
namespace {

using testkit::Launch;
using testkit::recordedLaunches;
using Rect = juce::Rectangle<int>;

using testkit::tick;

using testkit::write;

// The launches expected when one folder is shown: a single xdg-open with the folder's full path.
// Tests compare it with the whole recorded list, so a second launch or another path fails too.
std::vector<Launch> opened(const juce::File& folder)
{
    return {{"xdg-open", folder.getFullPathName().toStdString()}};
}

// A window with a bar 32 px high holding the "ROMs" button.
struct BarWindow
{
    // The anchor lies 200 px in from the right edge and inside the 32 px bar: at a width of 900 it
    // covers x 700 to 760 and y 4 to 28.
    BarWindow(int width, int height)
    {
        window.setSize(width, height);
        bar.setBounds(0, 0, width, 32);
        anchor.setBounds(width - 200, 4, 60, 24);
        window.addAndMakeVisible(bar);
        bar.addAndMakeVisible(anchor);
    }

    // The window is declared first and so destroyed last: the anchor and the bar go before the
    // component that holds them.
    juce::Component window, bar, anchor;
};

// Counts the requests for a folder chooser, so that a click on "Change…" opens no real dialog in a
// test. The tests that go through RomsPopover::open get the plain class instead and hand their
// choice straight to useChosenFile.
class RecordingRomsPopover : public RomsPopover
{
public:
    using RomsPopover::RomsPopover;
    void chooseFolder() override { ++choosers; }
    int choosers = 0;
};

class RomsPopoverTest : public ::testing::Test
{
protected:
    // Runs after the members are initialised, so the settings written here belong to the temporary
    // home. Both machines share the id and name of the TR-808, but their ROMs differ: tr808 wants
    // the real dump, which no test has, while withRom wants the bytes in rom, which a test can
    // write to disk.
    RomsPopoverTest()
    {
        changeSettings([](juce::PropertiesFile& settings) { settings.setValue("updateCheck", false); });
        testkit::clearRecordedLaunches();

        // The TR-808's record as the driver list gives it, run by a test machine.
        tr808 = drivers::vo808();
        // The product word becomes the prefix of the artwork files, as in kestrum-model.png. Tests
        // that clear it get the artwork folder instead.
        tr808.artwork.product = "kestrum";
        // The factory is given an empty ROM list while the record keeps its own, so the test
        // machine runs and the popover still reports the CPU ROM as missing.
        tr808.factory = testkit::testDriver("vo808", 4, {}, log).factory;

        // A machine of the same name whose optional CPU ROM the tests hold.
        withRom = testkit::testDriver("vo808", 4, {testkit::testRomInfo(rom, true, "d650c-085.ic4")}, log);
        // The texts under test quote the machine's name, so it has to be the TR-808's.
        withRom.name = "Roland TR-808";
    }

    // The popover works on the processor and goes before it; both go while the log, the machine
    // list and the temporary home still exist. The recorded launches are not a member of the
    // fixture, so they are emptied here as well as at the start.
    ~RomsPopoverTest() override
    {
        popover.reset();
        processor.reset();
        testkit::clearRecordedLaunches();
    }

    // Builds a new processor and popover for one machine. The old popover goes before the old
    // processor it refers to, and the list is replaced while no processor exists. The ROM folder
    // is read during this call: a ROM written before it is found, one written afterwards stays
    // missing until a rescan. Settings a test needs, such as another ROM folder, must also be
    // stored first.
    void start(const MachineInfo& machine)
    {
        popover.reset();
        processor.reset();
        machines = {machine};
        processor = std::make_unique<KarvoProcessor>(machines);
        popover =
            std::make_unique<RecordingRomsPopover>(*processor, [this](const juce::String& text) { posted.add(text); });
    }

    // Must stay the first member: the default ROM folder below is worked out under this home, and
    // being destroyed last it outlasts the processor and the popover.
    testkit::TemporaryHome home;
    std::shared_ptr<testkit::MachineLog> log = std::make_shared<testkit::MachineLog>();
    // Must be declared before the constructor body describes withRom's ROM by these bytes. Writing
    // the same block under any file name gives the dump that machine looks for.
    juce::MemoryBlock rom = testkit::testRomBytes(7);
    MachineInfo tr808, withRom;
    std::vector<MachineInfo> machines;
    std::unique_ptr<KarvoProcessor> processor;
    std::unique_ptr<RecordingRomsPopover> popover;
    // What the popover told the bar. Messages that stay inside the popover do not appear here.
    juce::StringArray posted;
    // A path, not a folder on disk: nothing creates it until a test writes a file there or the
    // code under test makes it.
    juce::File folder = defaultRomFolder();
};

// Opening the popover must have no side effect on disk, so the missing folder is checked after the
// rows have been built. Each artwork place has a row of its own, whether or not a file serves it.
TEST_F(RomsPopoverTest, WithoutItsRomTheTr808ShowsWhatIsMissingAndCreatesNothing)
{
    start(tr808);
    EXPECT_TRUE(popover->romMissing);
    ASSERT_EQ(popover->romRows.size(), 1u);
    // Just the start of the line is compared here; the full text with both checksums is covered by
    // the tests of the popover's texts.
    EXPECT_TRUE(popover->romRows[0].status.startsWith(juce::String::fromUTF8("not found \xc2\xb7 CRC ")));
    ASSERT_EQ(popover->artworkRows.size(), tr808.artwork.places.size());
    for (const auto& row : popover->artworkRows)
        EXPECT_TRUE(row.status.startsWith(juce::String::fromUTF8("none \xc2\xb7 goes in ~/"))) << row.status;
    EXPECT_FALSE(folder.exists()) << "a missing ROM folder is only shown";
    EXPECT_TRUE(popover->showFolderPill.isVisible());
    EXPECT_EQ(popover->getWidth(), RomsPopover::width);
    // layout returns the height the content needs, and the component must already have it, or its
    // last lines would be cut off.
    EXPECT_EQ(popover->getHeight(), popover->layout(nullptr));

    // A machine without places has no "Show its folder".
    auto plain = tr808;
    plain.artwork.places.clear();
    start(plain);
    EXPECT_FALSE(popover->showFolderPill.isVisible());
}

// The pills are placed from the right edge at x = 616 towards the left, 8 px apart. With widths of
// 70, 80 and 50 for Rescan, Change and Show, they start at 546, 458 and 400.
TEST_F(RomsPopoverTest, ThePillsSitInTheirRows)
{
    start(tr808);
    // The expected places are computed from each pill's natural width, so the test does not depend
    // on the width of the text in a given font.
    const auto w = [](const Pill& pill) { return pill.naturalWidth(); };
    const int rescan = w(popover->rescanPill), change = w(popover->changePill), show = w(popover->showPill);
    const int row = popover->romFolderRowY;
    EXPECT_EQ(popover->rescanPill.getBounds(), Rect(616 - rescan, row, rescan, 28));
    EXPECT_EQ(popover->changePill.getBounds(), Rect(616 - rescan - 8 - change, row, change, 28));
    EXPECT_EQ(popover->showPill.getBounds(), Rect(616 - rescan - 16 - change - show, row, show, 28));
    const int folder = w(popover->showFolderPill);
    EXPECT_EQ(popover->showFolderPill.getBounds(), Rect(616 - folder, popover->artworkRowY, folder, 28));
    EXPECT_GT(popover->artworkRowY, row);

    // Long labels share the row without overlapping or leaving it.
    popover->rescanPill.setButtonText(juce::String::repeatedString("Rescan ", 60));
    popover->resized();
    // The row runs from 16 to 616. The last pill is served first and is cut to the full 600 px,
    // which leaves a width of 0 for the other two rather than a negative one.
    EXPECT_EQ(popover->rescanPill.getBounds(), Rect(16, row, 600, 28));
    EXPECT_EQ(popover->changePill.getWidth(), 0);
    EXPECT_EQ(popover->showPill.getWidth(), 0);

    // The click arrives although the pill has no width at this point, and the recording subclass
    // counts it.
    testkit::click(popover->changePill);
    EXPECT_EQ(popover->choosers, 1);
}

// Two rescans, both without the ROM. Nothing differs at the first one; before the second an
// artwork file appears, which adds a sentence to the message. The machine is not reloaded in
// either case, so the bar hears nothing.
TEST_F(RomsPopoverTest, RescanWithTheRomStillAbsentSaysSoAndStaysOpen)
{
    start(tr808);
    popover->rescan();
    EXPECT_EQ(popover->message, "Not found yet: d650c-085.ic4 isn't in that folder.");
    EXPECT_TRUE(popover->messageIsWarning);

    // Writing the file also brings the ROM folder into being, which did not exist during the first
    // rescan.
    write(folder.getChildFile("kestrum-model.png"), testkit::whitePng(30, 7));
    // Measured after the first rescan, when the message already has its line, so the comparison
    // covers the rebuilt rows and not the arrival of the message.
    const auto height = popover->getHeight();
    testkit::click(popover->rescanPill);
    EXPECT_EQ(popover->message, "Not found yet: d650c-085.ic4 isn't in that folder. The artwork is read again.");
    // Row 2 is the model's place, the one that kestrum-model.png serves.
    EXPECT_EQ(popover->artworkRows[2].status,
              tick + "~/" + folder.getChildFile("kestrum-model.png").getRelativePathFrom(home.folder()));
    EXPECT_EQ(popover->artworkRows[2].colour, palette::ok);
    EXPECT_EQ(popover->getHeight(), height) << "the rebuild keeps the body's size when the texts take the same room";
    EXPECT_TRUE(posted.isEmpty());
}

// The way through a successful rescan: the processor builds a new machine, the bar gets the text,
// and the box with the popover closes. It needs the real call-out box, so the fixture's own
// popover is dropped and the processor kept.
TEST_F(RomsPopoverTest, RescanAfterAddingTheRomPostsToTheBarAndClosesTheBox)
{
    start(withRom);
    popover.reset();
    ASSERT_EQ(processor->missingRoms.size(), 1u);

    BarWindow shell(900, 700);
    auto& box =
        RomsPopover::open(shell.bar, *processor, shell.anchor, [this](const juce::String& text) { posted.add(text); });
    // The box deletes itself once dismissed. This pointer turns null then, where a plain reference
    // would dangle.
    juce::Component::SafePointer<juce::Component> shown(&box);
    // The box's first child is the scroller, and the scroller owns the popover. A wrong child
    // makes the reference cast throw; wrong content gives a null pointer, which the next line
    // catches.
    auto* shownPopover = dynamic_cast<RomsPopover*>(dynamic_cast<Scroller&>(*box.getChildComponent(0)).content.get());
    ASSERT_NE(shownPopover, nullptr);

    auto* before = processor->machine.get();
    // Neither the subfolder nor the name matches the record: the dump is recognised by its content
    // anywhere below the ROM folder.
    write(folder.getChildFile("dumps/any-name.bin"), rom);
    testkit::click(shownPopover->rescanPill);
    EXPECT_EQ(posted, juce::StringArray("CPU ROM found. The full Roland TR-808 is running; your settings are kept."));
    EXPECT_NE(processor->machine.get(), before);
    EXPECT_TRUE(processor->missingRoms.empty());
    EXPECT_EQ(shown.getComponent(), nullptr) << "the call-out box was dismissed";
}

// A reload carries the running machine's state over to the new one. When the new machine refuses
// it, the running machine must stay, and with it the list of missing ROMs, even though the dump is
// now in the folder.
TEST_F(RomsPopoverTest, RescanWhoseRebuiltMachineRefusesTheStateSaysWhyAndKeepsTheRunningOne)
{
    start(withRom);
    auto* before = processor->machine.get();
    write(folder.getChildFile("any-name.bin"), rom);
    // Set after start, so the machine already running is not affected and the one built by the
    // rescan refuses. The message quotes this text after "CPU ROM found, but".
    log->refusal = "the Roland TR-808's part of the state is damaged";
    popover->rescan();
    EXPECT_EQ(popover->message, "CPU ROM found, but the Roland TR-808's part of the state is damaged, so the Roland "
                                "TR-808 is not rebuilt with it and the current one is kept.");
    EXPECT_TRUE(popover->messageIsWarning);
    EXPECT_TRUE(posted.isEmpty()) << "the bar is told nothing, and the popover stays";
    EXPECT_EQ(processor->machine.get(), before);
    // The ROM still counts as missing, because the machine that runs was built without it.
    EXPECT_EQ(processor->missingRoms.size(), 1u);
}

// The dump is written before start, so the first machine already has it and the rescan finds
// neither a ROM nor artwork to take up.
TEST_F(RomsPopoverTest, RescanWithNothingChangedSaysSoInTheSuccessColour)
{
    write(folder.getChildFile("d650c-085.ic4"), rom);
    start(withRom);
    ASSERT_FALSE(popover->romMissing);
    EXPECT_EQ(popover->romRows[0].status,
              tick + "~/" + folder.getChildFile("d650c-085.ic4").getRelativePathFrom(home.folder()));
    popover->rescan();
    EXPECT_EQ(popover->message, tick + "Read again: nothing has changed.");
    EXPECT_FALSE(popover->messageIsWarning);
    EXPECT_TRUE(posted.isEmpty());
}

// "Add CPU ROM…" offers what the ROM prompt's "Locate ROM…" offers, through the
// same locator: a file, a zip holding it or a folder, with the same checks and
// words. A reload that took is told to the bar and closes the box; every other
// outcome is a note under the ROMs, and the box stays.
TEST_F(RomsPopoverTest, LocateRomTakesAFileAZipOrAFolderAsThePromptDoes)
{
    const auto downloads = home.folder().getChildFile("downloads");
    const auto emptyZip = downloads.getChildFile("empty808.zip");
    // One entry of 100 zero bytes: the zip can be read, but nothing in it has the 2048 bytes of
    // the dump.
    write(emptyZip, testkit::makeZip({{"readme.txt", juce::MemoryBlock(100, true)}}));
    const auto set = downloads.getChildFile("tr808.zip");
    // The entry's name differs from the record's d650c-085.ic4, so the match has to come from the
    // bytes.
    write(set, testkit::makeZip({{"ic4.bin", rom}}));
    const auto dump = downloads.getChildFile("dump.bin");
    write(dump, rom);
    const auto found = home.folder().getChildFile("found");
    // The dump lies one level down, so a chosen folder has to be searched with its subfolders.
    write(found.getChildFile("roms/cpu.bin"), rom);
    const auto nothing = home.folder().getChildFile("nothing");
    ASSERT_TRUE(nothing.createDirectory());

    // A plain file and a zip end with the same words, since both are copied into the ROM folder. A
    // chosen folder is not copied but becomes the ROM folder itself.
    const juce::String copied = "CPU ROM copied into your ROM folder, ~/.config/Karvo/ROMs.";
    const struct
    {
        juce::File picked;
        juce::String note;   // under the ROMs; empty when the machine reloaded
        juce::String posted; // to the bar
    } cases[] = {
        {emptyZip, "empty808.zip holds no file of 2048 bytes, the size of d650c-085.ic4.", {}},
        {nothing, "d650c-085.ic4 isn't in ~/nothing. Your ROM folder is unchanged.", {}},
        {dump, {}, copied},
        {set, {}, copied},
        {found, {}, "Your ROM folder is ~/found."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.picked.getFileName());
        // Every case starts from an empty default folder and no stored choice, neither the shared
        // one nor the machine's own. Otherwise the dump copied by one case would be found at the
        // start of the next, and the check for one missing ROM would fail.
        folder.deleteRecursively();
        changeSettings([](juce::PropertiesFile& settings) {
            settings.removeValue("romFolder");
            settings.removeValue("romFolder.vo808");
        });
        start(withRom);
        // The box opens a popover of its own on the same processor, so the fixture's one is not
        // needed here.
        popover.reset();
        posted.clear();
        ASSERT_EQ(processor->missingRoms.size(), 1u);

        BarWindow shell(900, 700);
        auto& box = RomsPopover::open(shell.bar, *processor, shell.anchor,
                                      [this](const juce::String& text) { posted.add(text); });
        juce::Component::SafePointer<juce::Component> shown(&box);
        auto* shownPopover =
            dynamic_cast<RomsPopover*>(dynamic_cast<Scroller&>(*box.getChildComponent(0)).content.get());
        ASSERT_NE(shownPopover, nullptr);
        EXPECT_TRUE(shownPopover->locatePill.isVisible());
        EXPECT_EQ(shownPopover->locatePill.getButtonText(), juce::String::fromUTF8("Locate ROM\xe2\x80\xa6"));
        EXPECT_EQ(shownPopover->locatePill.getY(), shownPopover->romsRowY);
        // The pill ends at the same right edge, 616, as the pills of the ROM folder's row.
        EXPECT_EQ(shownPopover->locatePill.getRight(), 616);

        // Taken before the choice, because the note adds to the height.
        const auto height = shownPopover->getHeight();
        // Enters where a file chooser would deliver its result, so no dialog is involved.
        shownPopover->useChosenFile(c.picked);
        // A dismissed call-out box goes away through the message queue, so the queue must be
        // emptied before the test looks whether the box still exists.
        testkit::deliverPostedMessages();
        if (c.note.isNotEmpty())
        {
            // Has to be an assertion that ends the test: if the box had closed, shownPopover would
            // point to a deleted popover in the lines below.
            ASSERT_NE(shown.getComponent(), nullptr) << "the box stays open";
            EXPECT_EQ(shownPopover->locateNote, c.note);
            EXPECT_GT(shownPopover->getHeight(), height) << "the note is shown";
            EXPECT_TRUE(posted.isEmpty());
            EXPECT_EQ(processor->missingRoms.size(), 1u);
            // The box hangs on the window of this round, so it is closed and its messages are
            // delivered before that window is destroyed.
            box.dismiss();
            testkit::deliverPostedMessages();
        }
        else
        {
            EXPECT_EQ(posted, juce::StringArray(c.posted));
            EXPECT_EQ(shown.getComponent(), nullptr) << "the call-out box was dismissed";
            EXPECT_TRUE(processor->missingRoms.empty());
        }
    }

    // With nothing missing there is nothing to locate.
    start(withRom);
    // The last case left ~/found stored as the ROM folder, so the machine just started has its
    // dump from there.
    EXPECT_FALSE(popover->locatePill.isVisible());
}

// A dump located after "Change…" chose another ROM folder goes into that folder,
// the one the reload scans.
TEST_F(RomsPopoverTest, LocateRomCopiesIntoTheFolderChangeChose)
{
    // The order matters: the machine starts without its ROM, then the folder changes, then the
    // dump is located. The new folder is empty, so the ROM is still missing when the file is
    // chosen.
    start(withRom);
    const auto other = home.folder().getChildFile("Other ROMs");
    ASSERT_TRUE(other.createDirectory());
    popover->useChosenFolder(other);
    ASSERT_EQ(romFolderFor(*processor->machineInfo), other);

    const auto dump = home.folder().getChildFile("downloads/dump.bin");
    write(dump, rom);
    popover->useChosenFile(dump);
    EXPECT_EQ(posted, juce::StringArray("CPU ROM copied into your ROM folder, ~/Other ROMs."));
    // The copy keeps the name of the chosen file; it is not renamed to the name in the record.
    EXPECT_TRUE(other.getChildFile("dump.bin").existsAsFile());
    EXPECT_FALSE(folder.exists()) << "nothing went into the default folder";
    EXPECT_TRUE(processor->missingRoms.empty());
}

// The limit is the editor's height less the bar and a further 60 px, but not below 160. For 253 it
// is 253 - 32 - 60 = 161; for 232 the same sum gives 140, which is raised to 160.
TEST_F(RomsPopoverTest, TheScrollerIsAtMost160PixelsOnASmallEditor)
{
    EXPECT_EQ(RomsPopover::scrollerHeightLimit(252, 32), 160); // 220 above the bar
    EXPECT_EQ(RomsPopover::scrollerHeightLimit(232, 32), 160);
    EXPECT_EQ(RomsPopover::scrollerHeightLimit(253, 32), 161);
    EXPECT_EQ(RomsPopover::scrollerHeightLimit(732, 32), 640);

    start(tr808);
    popover.reset();
    // 250 - 32 - 60 = 158, just under the lower bound, so the scroller gets 160.
    BarWindow shell(700, 250);
    auto& box = RomsPopover::open(shell.bar, *processor, shell.anchor, {});
    auto& scroller = dynamic_cast<Scroller&>(*box.getChildComponent(0));
    EXPECT_EQ(scroller.getHeight(), 160);
    EXPECT_GT(scroller.content->getHeight(), 160);
    // The scroll bar has a width of its own beside the content, so the popover keeps its full
    // width while it scrolls.
    EXPECT_EQ(scroller.getWidth(), RomsPopover::width + Scroller::scrollBarThickness);
    EXPECT_TRUE(scroller.viewport.canScrollVertically());
    // Closes the box and lets it delete itself while the window it lies over still exists.
    box.dismiss();
    testkit::deliverPostedMessages();
}

// Goes through the outcomes of a chooser: choices that change nothing, the folder already in use,
// and a new one. The blank template tells them apart on disk, because it is removed when the ROM
// folder moves away from it and kept otherwise.
TEST_F(RomsPopoverTest, AChosenFolderBecomesTheRomFolderAndIsReadAgain)
{
    start(tr808);
    const auto templateFile = folder.getChildFile(tr808.artwork.baseFile);
    // The file must equal the blank template byte for byte to count as untouched, so the
    // terminating zero is left out.
    write(templateFile, juce::MemoryBlock(tr808.artwork.blankTemplate, std::strlen(tr808.artwork.blankTemplate)));
    setRomFolder(tr808, folder);

    // Nothing for a cancelled chooser, a file or a missing folder.
    for (const auto& chosen : {juce::File(), templateFile, home.folder().getChildFile("gone")})
        popover->useChosenFolder(chosen);
    // A choice that is ignored leaves no message and does not touch the stored folder.
    EXPECT_TRUE(popover->message.isEmpty());
    EXPECT_EQ(romFolderFor(tr808), folder);

    // The same folder: the template stays, and the folder is read again.
    popover->useChosenFolder(folder);
    EXPECT_TRUE(templateFile.existsAsFile());
    EXPECT_EQ(popover->message, "Not found yet: d650c-085.ic4 isn't in that folder.");

    // Another folder: it is stored, the untouched template left behind goes.
    const auto other = home.folder().getChildFile("Other ROMs");
    ASSERT_TRUE(other.createDirectory());
    // 9000 pixels wide is over the limit of 8192, so the file counts as new artwork but its row
    // becomes a warning.
    write(other.getChildFile("kestrum-maker.png"), testkit::whitePng(9000, 10));
    // Emptied so that the text checked below can come from this choice alone.
    popover->message.clear();
    popover->useChosenFolder(other);
    EXPECT_FALSE(templateFile.exists());
    EXPECT_EQ(romFolderFor(tr808), other);
    juce::String global;
    readSettings([&](const juce::PropertiesFile& settings) { global = settings.getValue("romFolder"); });
    // The choice is also stored under the key shared by the machines, beside any folder kept for
    // this machine by its id.
    EXPECT_EQ(global, other.getFullPathName());
    EXPECT_EQ(popover->message, "Not found yet: d650c-085.ic4 isn't in that folder. The artwork is read again.");
    EXPECT_EQ(popover->artworkRows[0].colour, palette::warning);
    EXPECT_TRUE(popover->artworkRows[0].status.endsWith("it's over 8192 pixels a side)"));
}

// The default folder is made on demand, so that there is something to open. A missing folder that
// the user chose may be on a drive that is not connected, so it is not created, and no file
// manager is started for it.
TEST_F(RomsPopoverTest, ShowOpensTheRomFolderAndCreatesOnlyTheDefaultOne)
{
    start(tr808);
    testkit::click(popover->showPill);
    EXPECT_TRUE(folder.isDirectory()) << "the missing default folder is created";
    EXPECT_EQ(recordedLaunches(), opened(folder));

    testkit::clearRecordedLaunches();
    // The folder exists by now, so this call takes the path without creation and must still launch
    // exactly once.
    popover->showRomFolder();
    EXPECT_EQ(recordedLaunches(), opened(folder));

    testkit::clearRecordedLaunches();
    const auto elsewhere = home.folder().getChildFile("Unplugged/ROMs");
    setRomFolder(tr808, elsewhere);
    popover->showRomFolder();
    EXPECT_FALSE(elsewhere.exists());
    EXPECT_TRUE(recordedLaunches().empty());
}

// The target depends on the product word. With it, files are found by their prefix and the ROM
// folder is opened, unless the artwork folder exists. Without it, the artwork folder is the target
// and is made if needed, provided the ROM folder is the default one.
TEST_F(RomsPopoverTest, ShowItsFolderInItsThreeCases)
{
    const auto elsewhere = home.folder().getChildFile("Unplugged/ROMs");
    const struct
    {
        const char* what;
        bool product;
        bool defaultFolder;
        bool artworkFolderExists;
        juce::File expected; // the folder opened; none: nothing opened
    } cases[] = {
        {"prefixed files go anywhere: the ROM folder, made when it is the default", true, true, false, folder},
        {"prefixed files, an existing artwork folder", true, true, true, folder.getChildFile("artwork/vo808")},
        {"a missing folder other than the default", false, false, false, {}},
        {"a missing other folder, prefixed files", true, false, false, {}},
        {"the artwork folder, made with its parents", false, true, false, folder.getChildFile("artwork/vo808")},
    };
    for (const auto& each : cases)
    {
        // Both folders are removed so that each case shows for itself what gets created.
        folder.deleteRecursively();
        elsewhere.deleteRecursively();
        auto machine = tr808;
        if (!each.product)
            machine.artwork.product.clear();
        const auto romFolder = each.defaultFolder ? folder : elsewhere;
        // Stored before start, so that the processor and the popover already work with this
        // folder.
        setRomFolder(machine, romFolder);
        if (each.artworkFolderExists)
        {
            ASSERT_TRUE(artworkFolder(romFolder, machine.artwork).createDirectory());
        }
        start(machine);
        testkit::clearRecordedLaunches();

        testkit::click(popover->showFolderPill);
        if (each.expected == juce::File())
        {
            // With a missing folder of the user's own, the click neither launches anything nor
            // creates the folder.
            EXPECT_TRUE(recordedLaunches().empty()) << each.what;
            EXPECT_FALSE(romFolder.exists()) << each.what;
        }
        else
        {
            EXPECT_EQ(recordedLaunches(), opened(each.expected)) << each.what;
            EXPECT_TRUE(each.expected.isDirectory()) << each.what;
        }
    }
}

// Two failures that must read differently: the folder exists but no file manager starts, or the
// folder itself is missing. Either way the user gets the full path to go to by hand.
TEST_F(RomsPopoverTest, WhenNothingOpensTheFolderTheMessageLineGivesItsFullPath)
{
    const auto elsewhere = home.folder().getChildFile("Unplugged/ROMs");
    auto noProduct = tr808;
    // Without the product word "Show its folder" aims at the artwork folder, so the two pills name
    // different paths in the first two cases.
    noProduct.artwork.product.clear();
    const auto artwork = artworkFolder(folder, noProduct.artwork);
    const struct
    {
        const char* what;
        bool artworkPill; // "Show its folder", else "Show"
        bool openerFails;
        juce::File romFolder;
        juce::String message;
    } cases[] = {
        {"Show, no opener", false, true, folder,
         "Couldn't open a file manager: the folder is " + folder.getFullPathName() + "."},
        {"Show its folder, no opener", true, true, folder,
         "Couldn't open a file manager: the folder is " + artwork.getFullPathName() + "."},
        {"Show, a missing folder", false, false, elsewhere,
         "There's no folder at " + elsewhere.getFullPathName() + "."},
        {"Show its folder, a missing folder", true, false, elsewhere,
         "There's no folder at " + elsewhere.getFullPathName() + "."},
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.what);
        folder.deleteRecursively();
        setRomFolder(noProduct, each.romFolder);
        start(noProduct);
        const auto before = popover->getHeight();
        testkit::clearRecordedLaunches();
        {
            // Launches fail just within this block and just for the cases that ask for it; the
            // optional restores the normal behaviour before the results are checked.
            std::optional<testkit::FailingLaunches> failing;
            if (each.openerFails)
                failing.emplace();
            testkit::click(each.artworkPill ? popover->showFolderPill : popover->showPill);
        }
        // A launch that fails is recorded all the same, hence 1. For a missing folder none is
        // attempted, hence 0.
        EXPECT_EQ(recordedLaunches().size(), each.openerFails ? 1u : 0u);
        EXPECT_EQ(popover->message, each.message);
        EXPECT_TRUE(popover->messageIsWarning);
        EXPECT_GT(popover->getHeight(), before) << "the message line is laid out";
    }
}

TEST_F(RomsPopoverTest, TheFolderMessageIsScrolledIntoView)
{
    // A popover far taller than its scroller: "Show" is at its top, the message
    // line at its foot.
    start(tr808);
    // The popover has to belong to a scroller here, so the fixture's own is replaced.
    popover.reset();
    auto owned = std::make_unique<RomsPopover>(*processor, nullptr);
    // Taken before ownership moves to the scroller. It stays valid, because the popover itself
    // does not move.
    auto& shown = *owned;
    Scroller scroller(std::move(owned), 200);
    // More than twice the scroller's 200 px, so the message at the foot is out of view while
    // "Show" is clicked at the top.
    ASSERT_GT(shown.getHeight(), 400);
    const testkit::FailingLaunches failing;
    testkit::click(shown.showPill);
    ASSERT_TRUE(shown.message.startsWith("Couldn't open a file manager"));
    // The lower edge of the visible part meets the foot of the content: the view has been scrolled
    // all the way down.
    EXPECT_EQ(scroller.viewport.getViewPositionY() + scroller.viewport.getViewHeight(), shown.getHeight());
}

// Both pictures come from one popover, so the second shows the first state plus the note and the
// layout moved by it. The name of the zip appears in the note, so changing it here changes the
// picture.
TEST_F(RomsPopoverTest, MatchesTheGoldenPictureOfTheTr808WithoutRomOrArtwork)
{
    start(tr808);
    EXPECT_TRUE(
        testkit::matchesGolden(testkit::snapshotOn(*popover, palette::surface), "host_editor_roms_popover_voice_mode"));

    // "Locate ROM…" given a zip without the dump: the note under the ROMs.
    const auto zip = home.folder().getChildFile("downloads/empty808.zip");
    write(zip, testkit::makeZip({{"readme.txt", juce::MemoryBlock(100, true)}}));
    popover->useChosenFile(zip);
    EXPECT_TRUE(testkit::matchesGolden(testkit::snapshotOn(*popover, palette::surface),
                                       "host_editor_roms_popover_locate_note"));
}

} // namespace
} // namespace karvo
