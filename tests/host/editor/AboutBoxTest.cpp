// The about box: its text, its links to the maker's pages and the ROM folder,
// the switch of the daily check and its layout when it is given less room.

#include "host/Settings.h"
#include "host/editor/AboutBox.h"
#include "host/editor/KarvoLook.h"
#include "host/editor/Palette.h"
#include "host/editor/SiteRoot.h"
#include "host/editor/UpdateChecker.h"
#include "machine/VO808Driver.h"

#include "tests/host/editor/HostEditorTestSupport.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/JuceTestEnvironment.h"
#include "tests/support/LaunchRecorder.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace karvo {
namespace {

using testkit::clearRecordedLaunches;
using testkit::recordedLaunches;
using testkit::TemporaryHome;

using testkit::site;

// Keeps the order in which the launches were recorded, so one comparison checks both what was
// opened and in which sequence. Tests clear the record before their clicks so that earlier
// launches don't count.
std::vector<std::string> launchedArguments()
{
    std::vector<std::string> arguments;
    for (const auto& launch : recordedLaunches())
        arguments.push_back(launch.argument);
    return arguments;
}

TEST(AboutBox, SaysWhatRunsWhereItsRomsAreAndWhatIsMissing)
{
    // Declared before any box, here and in the tests below, so it is destroyed after them.
    TemporaryHome home;
    const auto& tr808 = drivers::vo808();
    const juce::String product = "kestrum 0.1.1 beta\nRoland TR-808 emulation (Rhythm Composer drum machine (1980))";
    const juce::String folder = "ROM folder: ~/.config/Karvo/ROMs";

    EXPECT_EQ(AboutBox(tr808, {}).text, product + "\n\n" + folder + "\n\n" + trademarkNotice);
    // Notes go between the folder and the trademark notice, set off by blank lines; the empty
    // notes above must add no blank line of their own.
    const juce::String notes = "Without its CPU ROM: voices only.\n\nNo artwork found.";
    EXPECT_EQ(AboutBox(tr808, notes).text, product + "\n\n" + folder + "\n\n" + notes + "\n\n" + trademarkNotice);

    // A chosen folder is expected by its full path, where the default one is shortened to ~.
    const auto elsewhere = testkit::freshTemporaryFolder("kestrum-roms");
    setRomFolder(tr808, elsewhere);
    EXPECT_EQ(AboutBox(tr808, {}).text,
              product + "\n\nROM folder: " + elsewhere.getFullPathName() + "\n\n" + trademarkNotice);
    elsewhere.deleteRecursively();
}

TEST(AboutBox, LinksOpenTheMakersPagesThroughTheOpener)
{
    TemporaryHome home;
    AboutBox box(drivers::vo808(), {});
    // The link shows what follows "://", so the site must carry a scheme: without one the expected
    // text would be empty.
    EXPECT_EQ(box.site.getButtonText(), site.fromFirstOccurrenceOf("://", false, false));
    clearRecordedLaunches();
    // The click order must match the order of `expected`, as the vectors are compared element by
    // element.
    for (auto* link : {&box.userGuide, &box.site, &box.support, &box.forum, &box.credits, &box.source})
        testkit::click(*link);
    const std::vector<std::string> expected{(site + "/kestrum/guide").toStdString(), site.toStdString(),
                                            (site + "/support").toStdString(),       (site + "/forum").toStdString(),
                                            (site + "/licences").toStdString(),      (site + "/source").toStdString()};
    EXPECT_EQ(launchedArguments(), expected);
}

TEST(AboutBox, ShowRomFolderCreatesOnlyTheDefaultFolderAndOpensWhatExists)
{
    TemporaryHome home;
    const auto& tr808 = drivers::vo808();
    clearRecordedLaunches();
    {
        AboutBox box(tr808, {});
        testkit::click(box.showRomFolder);
        EXPECT_TRUE(defaultRomFolder().isDirectory());
        EXPECT_EQ(launchedArguments(), std::vector<std::string>{defaultRomFolder().getFullPathName().toStdString()});
    }

    // A missing folder whose path differs from the default only in letter case is
    // another folder: it is neither created nor opened.
    const auto otherCase = home.folder().getChildFile(".config/karvo/roms");
    // The default folder made by the first click is still there, so the check that this one
    // doesn't exist needs a file system that tells letter cases apart.
    setRomFolder(tr808, otherCase);
    clearRecordedLaunches();
    {
        AboutBox box(tr808, {});
        testkit::click(box.showRomFolder);
        EXPECT_FALSE(otherCase.exists());
        EXPECT_TRUE(recordedLaunches().empty());
    }
}

TEST(AboutBox, TheCheckSwitchesTheDailyCheckAndThePendingRelease)
{
    TemporaryHome home;
    // Gives pendingRelease() something to report; otherwise the empty version after the first
    // click would prove nothing.
    changeSettings([](juce::PropertiesFile& settings) { settings.setValue("latestJson", R"({"version": "0.2.0"})"); });
    AboutBox box(drivers::vo808(), {});
    EXPECT_TRUE(box.updateCheck.getToggleState()) << "on when never set";

    const auto stored = [] {
        juce::String value;
        // The fallback tells a setting that was never written from a stored "0".
        readSettings(
            [&](const juce::PropertiesFile& settings) { value = settings.getValue("updateCheck", "<absent>"); });
        return value;
    };
    testkit::click(box.updateCheck);
    EXPECT_EQ(stored(), "0");
    EXPECT_TRUE(updates::pendingRelease().version.isEmpty());
    // A second box has to take its state from the settings, not from the button just clicked.
    EXPECT_FALSE(AboutBox(drivers::vo808(), {}).updateCheck.getToggleState());

    testkit::click(box.updateCheck);
    EXPECT_EQ(stored(), "1");
    // The test doesn't write latestJson again, so switching the check off must hold the release
    // back without erasing it.
    EXPECT_EQ(updates::pendingRelease().version, "0.2.0");
}

TEST(AboutBox, TextFirstThenLinksWhileRoomLastsThenTheCheck)
{
    TemporaryHome home;
    AboutBox box(drivers::vo808(), {});
    const int t = box.textHeight;
    // The 62 is 14 above the links, 6 between them and the check, 26 for the check and 16 below
    // it.
    EXPECT_EQ(box.getBounds(), juce::Rectangle<int>(0, 0, 408, t + 7 * 22 + 62));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(box.links[static_cast<size_t>(i)]->getBounds(), juce::Rectangle<int>(10, t + 14 + 22 * i, 244, 22))
            << i;
    EXPECT_EQ(box.updateCheck.getBounds(), juce::Rectangle<int>(14, t + 14 + 154 + 6, 380, 26));

    // Of each height 28 goes to margins and the rest is handed out from the top. With t + 50 left,
    // the text takes t and the links 22, 22 and 6. With t + 154 + 10, all seven links fit, and the
    // last 10 less the gap of 6 leaves the check 4. A height of 10 is less than the margins, so
    // everything gets 0 rather than a negative height.
    const struct
    {
        int height;
        int textShown;
        std::vector<int> links;
        int checkHeight;
    } cases[] = {
        {28 + t + 50, t, {22, 22, 6, 0, 0, 0, 0}, 0},
        {28 + t + 154 + 10, t, {22, 22, 22, 22, 22, 22, 22}, 4},
        {28 + t / 2, t / 2, {0, 0, 0, 0, 0, 0, 0}, 0},
        {10, 0, {0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const auto& c : cases)
    {
        // One box goes through all the cases, so the second also shows that links cut to 0 by the
        // first get their full 22 back.
        box.setSize(408, c.height);
        int y = c.textShown + 14;
        for (size_t i = 0; i < 7; ++i)
        {
            EXPECT_EQ(box.links[i]->getBounds(), juce::Rectangle<int>(10, y, 244, c.links[i]))
                << c.height << ", link " << i;
            // Advances by the height actually given, so links without room all sit at the point
            // where the room ran out.
            y += c.links[i];
        }
        EXPECT_EQ(box.updateCheck.getHeight(), c.checkHeight) << c.height;
    }
}

// A build without a web site: no link but the ROM folder's, no switch for a
// check that is never made, and one line that says why, where the switch was.
TEST(AboutBox, WithoutASiteOnlyTheRomFolderLinkAndALineSayingSo)
{
    TemporaryHome home;
    // Must be in force before the box is built, since its links, note and size are checked
    // straight after construction.
    const testkit::ScopedSite none{{}};
    AboutBox box(drivers::vo808(), {});
    // Compares addresses: the other buttons still exist as members, but hidden and left out of
    // `links`, so they take no row in the layout.
    EXPECT_EQ(box.links, std::vector<juce::HyperlinkButton*>{&box.showRomFolder});
    for (auto* link : {&box.userGuide, &box.site, &box.support, &box.forum, &box.credits, &box.source})
        EXPECT_FALSE(link->isVisible()) << link->getButtonText();
    EXPECT_TRUE(box.showRomFolder.isVisible());
    EXPECT_FALSE(box.updateCheck.isVisible());
    EXPECT_EQ(box.siteNote, "This build has no web site set: no links, no update check.");

    const int t = box.textHeight;
    // One row of 22 in place of seven, with the same 62 around it.
    EXPECT_EQ(box.getBounds(), juce::Rectangle<int>(0, 0, 408, t + 22 + 62));
    EXPECT_EQ(box.showRomFolder.getBounds(), juce::Rectangle<int>(10, t + 14, 244, 22));
    EXPECT_EQ(box.siteNoteArea, juce::Rectangle<int>(14, t + 14 + 22 + 6, 380, 26));
    // 380 is the width of siteNoteArea, so a longer wording of the note has to stay within it.
    EXPECT_LE(uiFont(11.0f, false).getStringWidthFloat(box.siteNote), 380.0f) << "one line";

    // With a site: no line.
    const testkit::ScopedSite with{site};
    EXPECT_TRUE(AboutBox(drivers::vo808(), {}).siteNote.isEmpty());
}

TEST(AboutBox, MatchesTheGoldenPictures)
{
    TemporaryHome home;
    const juce::String notes = "Without its CPU ROM: voices only, played from MIDI, no sequencer.";
    {
        AboutBox box(drivers::vo808(), notes);
        EXPECT_TRUE(testkit::matchesGolden(testkit::snapshotOn(box, palette::surface), "host_editor_about_box"));
    }
    // Set only after the first box has gone out of scope, so the two pictures differ by the site
    // alone.
    const testkit::ScopedSite none{{}};
    AboutBox box(drivers::vo808(), notes);
    EXPECT_TRUE(testkit::matchesGolden(testkit::snapshotOn(box, palette::surface), "host_editor_about_box_no_site"));
}

} // namespace
} // namespace karvo
