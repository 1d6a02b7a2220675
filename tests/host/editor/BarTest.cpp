// The Bar: where its pills and texts go (the pure layout it paints from), the
// pills it shows for the running machine, its notice, the release pill fed by a
// server of the test's own, and the day's release check it starts.

#include "host/KarvoProcessor.h"
#include "host/Settings.h"
#include "host/editor/AboutBox.h"
#include "host/editor/Bar.h"
#include "host/editor/ProgramWarning.h"
#include "host/editor/RomsPopover.h"
#include "host/editor/StatePopover.h"

#include "tests/host/editor/HostEditorTestSupport.h"
#include "tests/support/FullDisk.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/JuceTestEnvironment.h"
#include "tests/host/editor/LoopbackServer.h"
#include "tests/support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace karvo {
namespace {

using Rect = juce::Rectangle<int>;
// The character is spelled as its three UTF-8 bytes and read through fromUTF8, because
// juce::String takes a plain char literal as ASCII.
const juce::String ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");

using testkit::store;
using testkit::stored;

// Widths go in from the right edge inwards, so index 0 is the rightmost pill; a width of -1 stands
// for a hidden pill, which keeps its index in the result but gets an empty rectangle.
TEST(BarPills, SitFromTheRightEdgeWithGapsAndHiddenOnesTakeNoRoom)
{
    // Traced from the right: 800 - 6 margin - 60 = 734; 734 - 8 gap - 50 = 676; the hidden one
    // uses neither width nor gap; 676 - 8 - 120 = 548. The text then ends one more gap to the
    // left, at 540. Pills are 24 high in a 32 px Bar, hence y = (32 - 24) / 2 = 4.
    const auto plan = bar::planPills(800, 32, {60, 50, -1, 120});
    ASSERT_EQ(plan.bounds.size(), 4u);
    EXPECT_EQ(plan.bounds[0], Rect(734, 4, 60, 24)); // "About", rightmost
    EXPECT_EQ(plan.bounds[1], Rect(676, 4, 50, 24));
    EXPECT_TRUE(plan.bounds[2].isEmpty());
    EXPECT_EQ(plan.bounds[3], Rect(548, 4, 120, 24)); // next to "State" when "ROMs" is hidden
    EXPECT_EQ(plan.textRight, 540);
}

TEST(BarPills, ANarrowBarKeepsAboutAndStateAtTheRightAndCentresAnOversizedPill)
{
    // Room 88: "About" fits, "State" gets a 20-px slot and is centred on it,
    // "ROMs" gets none; nothing is left for the text.
    const auto plan = bar::planPills(100, 32, {60, 50, 80, -1});
    EXPECT_EQ(plan.bounds[0], Rect(34, 4, 60, 24));
    // "State" has the slot from 6 to 26, as "About" starts at 34 and the gap is 8. Centring a 50
    // px pill on 20 px gives x = 6 - 15 = -9, so it sticks out on both sides rather than being
    // squeezed.
    EXPECT_EQ(plan.bounds[1], Rect(6 + (20 - 50) / 2, 4, 50, 24));
    // The slot left here is 0 px wide at x = 6, so half of the 80 px pill lies on either side of
    // it and x is -34.
    EXPECT_EQ(plan.bounds[2], Rect(6 - 40, 4, 80, 24));
    EXPECT_EQ(plan.textRight, 6);
    // A Bar narrower than its margins.
    EXPECT_EQ(bar::planPills(8, 32, {60}).textRight, 6);
}

// Builds the texts by hand, so the layout tests need no processor. Badge and explanation are set
// together or not at all, as for a machine with its CPU ROM missing.
bar::Texts tr808(const juce::String& notice = {}, bool missing = false)
{
    bar::Texts texts;
    texts.machineName = "Roland TR-808";
    texts.notice = notice;
    if (missing)
    {
        texts.badge = "VOICE MODE";
        texts.warning = "Without its CPU ROM: voices only, played from MIDI, no sequencer";
    }
    return texts;
}

TEST(BarText, AWideBarShowsProductTagAndMachineWithTheBadgesOnTheirLines)
{
    const auto plan = bar::planBar(1220, 32, 900, tr808({}, true));
    EXPECT_FALSE(plan.compact);
    EXPECT_EQ(plan.product.getX(), 12);
    EXPECT_EQ(plan.product.getHeight(), 32);
    // Badges are centred in the 32 px height: the 18 px tag at (32 - 18) / 2 = 7, and the 22 px
    // warning badge below at (32 - 22) / 2 = 5.
    EXPECT_EQ(plan.tagBadge.getY(), 7);
    EXPECT_EQ(plan.tagBadge.getHeight(), 18);
    // Neighbouring rectangles touch, so the space seen between them has to be part of their
    // widths. The machine line's rectangle, for one, is 14 px wider than its text.
    EXPECT_EQ(plan.tagBadge.getX(), plan.product.getRight());
    EXPECT_EQ(plan.machineLine, "Roland TR-808 emulation");
    EXPECT_EQ(plan.machineSize, 13.0f);
    EXPECT_EQ(plan.warningBadge.getY(), 5);
    EXPECT_EQ(plan.warningBadge.getHeight(), 22);
    EXPECT_EQ(plan.warningBadge.getX(), plan.machine.getRight());
    EXPECT_GT(plan.warningText.getWidth(), 0);
    // Text stops 12 px short of textRight, here at 888, which keeps it clear of the leftmost pill.
    EXPECT_LE(plan.warningText.getRight(), 900 - 12);
    EXPECT_TRUE(plan.notice.isEmpty());
}

TEST(BarText, TheWarningBadgeShowsOnlyWhereItFitsBesideThePills)
{
    const auto wide = bar::planBar(1220, 32, 900, tr808({}, true));
    // The width in a roomy Bar is the reference: at narrower sizes the badge has to be either this
    // wide or empty, not something between.
    const int badgeWidth = wide.warningBadge.getWidth();
    for (int textRight = 600; textRight >= 0; --textRight)
    {
        const auto plan = bar::planBar(1220, 32, textRight, tr808({}, true));
        if (!plan.warningBadge.isEmpty())
        {
            EXPECT_EQ(plan.warningBadge.getWidth(), badgeWidth);
            EXPECT_LE(plan.warningBadge.getRight(), textRight - 12) << textRight;
            EXPECT_LE(plan.warningText.getRight(), textRight - 12) << textRight;
        }
    }
}

TEST(BarText, ANoticeShowsAfterTheBadgeInPlaceOfTheExplanation)
{
    const auto plan = bar::planBar(1220, 32, 900, tr808("ROM folder set", true));
    EXPECT_FALSE(plan.warningBadge.isEmpty());
    EXPECT_EQ(plan.warningBadge.getX(), plan.machine.getRight());
    EXPECT_FALSE(plan.notice.isEmpty());
    // The notice starts 12 px after the badge and takes the whole rest of the text area, up to
    // 888, whatever the length of its text.
    EXPECT_EQ(plan.notice.getX(), plan.warningBadge.getRight() + 12);
    EXPECT_EQ(plan.notice.getRight(), 900 - 12);
    EXPECT_TRUE(plan.warningText.isEmpty());
    EXPECT_EQ(plan.machineLine, "Roland TR-808 emulation");

    // Without a badge the notice follows the machine line.
    const auto full = bar::planBar(1220, 32, 900, tr808("ROM folder set", false));
    // No extra 12 px here, since the machine line's rectangle already ends with its own 14 px of
    // space.
    EXPECT_EQ(full.notice.getX(), full.machine.getRight());
}

TEST(BarText, DropsEmulationFirstThenProductAndTagThenShrinksTheMachineLineAndLastLeavesItOut)
{
    // Narrowing the text area one pixel at a time passes through the stages in
    // this order, each of them reached, and nothing is ever drawn past its end.
    enum Stage
    {
        Full,
        WithoutEmulation,
        Compact13,
        Compact11,
        Gone
    };
    Stage last = Full;
    bool seen[5] = {};
    for (int textRight = 600; textRight >= 0; --textRight)
    {
        const auto plan = bar::planBar(1220, 32, textRight, tr808());
        Stage stage = Full;
        // Tested before compact, because once the machine line is gone its size and wording no
        // longer tell the stages apart.
        if (plan.machine.isEmpty())
            stage = Gone;
        else if (plan.compact)
            stage = plan.machineSize == 11.0f ? Compact11 : Compact13;
        else if (plan.machineLine == "Roland TR-808")
            stage = WithoutEmulation;
        else
            EXPECT_EQ(plan.machineLine, "Roland TR-808 emulation");
        if (plan.compact)
        {
            EXPECT_TRUE(plan.product.isEmpty());
            EXPECT_TRUE(plan.tagBadge.isEmpty());
            EXPECT_EQ(plan.machineLine, "Roland TR-808");
        }
        if (!plan.machine.isEmpty())
        {
            // Whole, never cut.
            const auto font = bar::machineFont(plan.machineSize);
            // The width is the text's width rounded up plus 14. Rounding down could cut the last
            // glyph by a fraction of a pixel.
            EXPECT_EQ(plan.machine.getWidth(),
                      static_cast<int>(std::ceil(font.getStringWidthFloat(plan.machineLine))) + 14)
                << textRight;
        }
        // A stage may repeat from one pixel to the next but must not go back, or the text would
        // flicker between forms while the window is being resized.
        EXPECT_GE(stage, last) << textRight;
        last = stage;
        seen[stage] = true;
        // The limit stops at the 12 px left margin: with textRight at 10 it is 12, not -2, so an
        // empty rectangle resting at the margin still passes.
        EXPECT_LE(plan.machine.getRight(), std::max(textRight - 12, 12)) << textRight;
        EXPECT_GE(plan.machine.getWidth(), 0);
    }
    // Without this the order check would also pass if a stage were skipped, since >= accepts a
    // jump.
    for (const bool s : seen)
        EXPECT_TRUE(s);
}

// However narrow the text area, the badge is whole inside it while it fits at
// all; and whatever else is shown is cut before the badge is: the explanation
// first, then " emulation", the product name and the machine line's size.
TEST(BarText, TheBadgeKeepsItsRoomAndTheExplanationGivesWayFirst)
{
    const auto explanation = tr808({}, true).warning;
    const int whole = static_cast<int>(std::ceil(bar::lineFont().getStringWidthFloat(explanation)));
    // The expected width is worked out from the font, not read from a plan, so a badge that is cut
    // the same way at every width would still be noticed. The 18 px are the space around its text.
    const int badgeWidth = static_cast<int>(std::ceil(bar::badgeFont().getStringWidthFloat("VOICE MODE"))) + 18;
    bool seenCut = false, seenLeftOut = false, seenWhole = false;
    for (int textRight = 1200; textRight >= 0; --textRight)
    {
        const auto plan = bar::planBar(1220, 32, textRight, tr808({}, true));
        // The badge needs 12 px free on both sides, hence 24. If it were 90 px wide, it would have
        // to show from textRight 114 up and be gone at 113.
        if (badgeWidth > textRight - 24)
        {
            EXPECT_TRUE(plan.warningBadge.isEmpty()) << textRight;
            continue;
        }
        ASSERT_FALSE(plan.warningBadge.isEmpty()) << textRight;
        EXPECT_EQ(plan.warningBadge.getWidth(), badgeWidth);
        EXPECT_LE(plan.warningBadge.getRight(), textRight - 12) << textRight;
        EXPECT_GE(plan.warningBadge.getX(), plan.machine.getRight()) << textRight;
        const int shown = plan.warningText.getWidth();
        // Sorts the explanation into whole, cut or left out. The three flags are checked after the
        // loop, so the rules inside it are known to have met all three cases.
        if (shown >= whole)
            seenWhole = true;
        else if (shown > 0)
            seenCut = true;
        else
            seenLeftOut = true;
        // Never a stub: cut, at least a third of it shows.
        EXPECT_TRUE(shown == 0 || 3 * shown >= whole) << textRight;
        if (plan.machineLine != "Roland TR-808 emulation" || plan.compact)
        {
            // Once the machine line has lost "emulation" or the layout is compact, a whole
            // explanation would mean that they were shortened too early.
            EXPECT_LT(shown, whole) << "the explanation gave way first at " << textRight;
        }
        if (!plan.warningText.isEmpty())
        {
            EXPECT_EQ(plan.warningText.getX(), plan.warningBadge.getRight() + 12);
            EXPECT_LE(plan.warningText.getRight(), textRight - 12);
        }
    }
    EXPECT_TRUE(seenWhole && seenCut && seenLeftOut);
}

// A processor running a test machine, with the driver record the Bar reads.
class BarTest : public ::testing::Test
{
protected:
    BarTest()
    {
        // "plain" has no ROMs, so it is the counterpart to the TR-808, whose one ROM has a role, a
        // fallback mode and a text for what is left without it. The tests reach the TR-808 as
        // machines[0], so its place in the list matters.
        auto plain = testkit::testDriver("plain", 2, {}, log);
        plain.name = "Plain Box";
        auto tr = testkit::testDriver("vo808", 2, {}, log);
        tr.name = "Roland TR-808";
        auto rom = testkit::testRomInfo(testkit::testRomBytes(2), true, "tr808.bin");
        rom.role = "CPU ROM";
        rom.fallbackMode = "Voice mode";
        rom.without = "voices only, played from MIDI, no sequencer";
        // The ROM has to be complete before this line and the driver before the next one, because
        // both are copied into their containers.
        tr.roms = {rom};
        machines = {tr, plain};
        processor = std::make_unique<KarvoProcessor>(machines);
    }

    ~BarTest() override
    {
        // The Bar holds a reference to the processor, so it goes first. The feed address outlives
        // the fixture, so it is put back for the tests that follow.
        bar.reset();
        processor.reset();
        updates::setFeedAddressOverride(closedFeed);
    }

    // A second call replaces the Bar, and a reference returned earlier then dangles. The settings
    // and missingRoms have to be set before the call, as the constructor may already start a
    // release check.
    KarvoEditor::Bar& makeBar(const juce::String& notice = {}, int remaining = 0, int width = 1220)
    {
        // The new Bar is built before the assignment deletes the old one, so for a moment both
        // exist and share the checker. A test that needs a fresh checker resets bar first.
        bar = std::make_unique<KarvoEditor::Bar>(
            *processor, notice, remaining, [this](const juce::String& text) { messages.add(text); },
            [this] { ++whatsNewCalls; });
        bar->setBounds(0, 0, width, 32);
        return *bar;
    }

    // Declared first, so it is set up before the processor is made and is the last member to be
    // destroyed.
    testkit::TemporaryHome home;
    // Read while the fixture is being built, before a test can override the address, so that the
    // destructor has the right value to restore.
    const juce::String closedFeed = updates::feedAddressInUse();
    std::shared_ptr<testkit::MachineLog> log = std::make_shared<testkit::MachineLog>();
    std::vector<MachineInfo> machines;
    std::unique_ptr<KarvoProcessor> processor;
    std::unique_ptr<KarvoEditor::Bar> bar;
    juce::StringArray messages;
    int whatsNewCalls = 0;
};

TEST_F(BarTest, WithTheCpuRomMissingTheRomsPillAsksForItAndTheBadgeSaysVoiceMode)
{
    // With checks off no release pill can appear and no thread starts, so the positions below
    // depend on the other pills alone.
    store("updateCheck", "0");
    // Set directly, which spares the test a ROM folder with files in it.
    processor->missingRoms = machines[0].roms;
    auto& b = makeBar();
    EXPECT_EQ(b.romsPill.getButtonText(), "Add CPU ROM" + ellipsis);
    EXPECT_EQ(b.romsPill.kind, Pill::tinted);
    EXPECT_TRUE(b.romsPill.isVisible());
    const auto texts = b.texts();
    EXPECT_EQ(texts.badge, "VOICE MODE");
    EXPECT_EQ(texts.warning, "Without its CPU ROM: voices only, played from MIDI, no sequencer");
    // "About" ends at the 6 px right margin: 1220 - 6 = 1214.
    EXPECT_EQ(b.aboutPill.getBounds(), Rect(1214 - b.aboutPill.getWidth(), 4, b.aboutPill.getWidth(), 24));
    // The text area ends one 8 px gap left of the leftmost visible pill, here the ROMs pill.
    EXPECT_EQ(b.textRight, b.romsPill.getX() - 8);

    // A ROM without a fallback mode is named by its file.
    processor->missingRoms[0].fallbackMode = {};
    EXPECT_EQ(makeBar().texts().badge, "WITHOUT TR808.BIN");
}

TEST_F(BarTest, AMachineWithoutRomsOrArtworkHasNoRomsPillAndChecksOffShowNoReleasePill)
{
    store("updateCheck", "0");
    // A release is stored beforehand, so the missing pill below is due to the setting and not to
    // there being nothing to show.
    store("latestJson", R"({"version": "0.2.0"})");
    processor->switchMachine("plain");
    auto& b = makeBar();
    EXPECT_FALSE(b.romsPill.isVisible());
    EXPECT_FALSE(b.updatePill.isVisible());
    EXPECT_TRUE(b.statePill.isVisible());
    EXPECT_EQ(b.textRight, b.statePill.getX() - 8);
    // stored gives "<absent>" for a key that is not in the settings. A check writes its time when
    // it starts, so a missing key shows that none began.
    EXPECT_EQ(stored("updateCheckedAt"), "<absent>");
    EXPECT_FALSE(b.checker->isThreadRunning());

    // A release known while checks are allowed: its pill stands next to "State".
    store("updateCheck", "1");
    store("updateCheckedAt", juce::String(updates::wallClockNow()));
    // Takes up the changed settings in the existing Bar; the time stored just before keeps a check
    // from being due.
    b.updateNotice();
    EXPECT_TRUE(b.updatePill.isVisible());
    EXPECT_EQ(b.updatePill.getRight() + 8, b.statePill.getX());
}

// A settings file that cannot be written: the Bar says so, over the machine's
// own warning, as soon as it happens, and no longer once a write succeeds.
TEST_F(BarTest, SaysWhenTheSettingsCannotBeWritten)
{
    store("updateCheck", "0");
    processor->missingRoms = machines[0].roms;
    auto& b = makeBar();
    EXPECT_EQ(b.texts().badge, "VOICE MODE");
    // Runs the message loop in 10 ms slices until the watch has seen a change. When the patience
    // runs out it simply returns, so a change that doesn't come fails the expectation after it
    // instead of hanging the test.
    const auto pump = [&b](int seen) {
        const auto until = juce::Time::getMillisecondCounter() + testkit::patienceMs;
        while (b.writeWatch.seen == seen && juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    };

    // Taken before the write: read afterwards, the count could already include the change and pump
    // would wait for another one.
    const int before = b.writeWatch.seen;
    {
        // The full disk lasts to the end of this block, so that the same write can succeed further
        // down.
        const testkit::ScopedFullDisk full;
        setRomPromptAnswered(machines[0], true);
    }
    EXPECT_EQ(romPromptAnswered(machines[0]), false) << "nothing was written";
    pump(before);
    EXPECT_NE(b.writeWatch.seen, before) << "the Bar saw it";
    EXPECT_EQ(b.texts().badge, "NOT SAVED");
    EXPECT_EQ(b.texts().warning, "Karvo.settings can't be written (File too large): settings changed now aren't kept");
    EXPECT_FALSE(b.plan().warningBadge.isEmpty());

    const int failed = b.writeWatch.seen;
    setRomPromptAnswered(machines[0], true);
    pump(failed);
    EXPECT_EQ(b.texts().badge, "VOICE MODE");
}

// The program's standing warning (the standalone program's "no audio output")
// takes the notice's place, in the warning colour and without the check mark,
// as soon as it is set and for as long as it stands; a notice of the editor's
// own shows first while it lasts.
TEST_F(BarTest, ShowsTheProgramsWarningWhileItStands)
{
    // The warning belongs to the program, not to a Bar, and would carry over into later tests. The
    // destructor clears it however the test is left, while the fixture's Bar still exists.
    struct Standing
    {
        ~Standing() { setProgramWarning({}); }
    } takenAwayAtTheEnd;
    store("updateCheck", "0");
    processor->missingRoms = machines[0].roms;
    const juce::String warning = "No audio output: no sound card, no JACK server. Options > Audio/MIDI Settings...";
    // Until the Bar has seen the warning change.
    const auto pump = [](KarvoEditor::Bar& shown, int seen) {
        // The same bounded wait as for the settings, but on the count of program warnings; the Bar
        // is a parameter because the test goes on to a second one.
        const auto until = juce::Time::getMillisecondCounter() + testkit::patienceMs;
        while (shown.writeWatch.seenProgramWarning == seen && juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    };
    auto& b = makeBar();
    EXPECT_EQ(b.texts().badge, "VOICE MODE");
    EXPECT_TRUE(b.texts().notice.isEmpty());

    const int before = b.writeWatch.seenProgramWarning;
    setProgramWarning(warning);
    pump(b, before);
    EXPECT_NE(b.writeWatch.seenProgramWarning, before) << "the Bar saw it";
    EXPECT_EQ(b.texts().notice, warning);
    EXPECT_TRUE(b.texts().noticeIsWarning);
    EXPECT_FALSE(b.plan().notice.isEmpty());
    EXPECT_FALSE(b.plan().warningBadge.isEmpty()) << "the mode badge shows beside it";
    EXPECT_TRUE(testkit::matchesGolden(testkit::snapshot(b), "host_editor_bar_program_warning"));

    // The warning still stands, so this shows which of the two wins. The first Bar is gone from
    // here on, and b must not be used again.
    auto& noticed = makeBar("ROM folder set", 8000);
    EXPECT_EQ(noticed.texts().notice, "ROM folder set");
    EXPECT_FALSE(noticed.texts().noticeIsWarning);

    const int standing = noticed.writeWatch.seenProgramWarning;
    // Clearing the text directly stands in for the notice running out. The program's warning would
    // now take its place, so it is withdrawn as well before the wait.
    noticed.notice.clear();
    setProgramWarning({});
    pump(noticed, standing);
    EXPECT_TRUE(noticed.texts().notice.isEmpty());
    EXPECT_EQ(noticed.texts().badge, "VOICE MODE");
}

TEST_F(BarTest, TheNoticeShowsForTheTimeLeftAndThenGoes)
{
    store("updateCheck", "0");
    processor->missingRoms = machines[0].roms;
    // 60 ms is short enough to wait for, while the checks before the loop run without the message
    // loop, so the timer can't take the notice away under them.
    auto& b = makeBar("ROM folder set", 60);
    EXPECT_EQ(b.notice, "ROM folder set");
    EXPECT_FALSE(b.plan().notice.isEmpty());
    EXPECT_FALSE(b.plan().warningBadge.isEmpty()) << "the badge stays with the notice";
    EXPECT_TRUE(b.plan().warningText.isEmpty()) << "the notice takes the explanation's place";
    const auto until = juce::Time::getMillisecondCounter() + testkit::patienceMs;
    while (b.notice.isNotEmpty() && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_TRUE(b.notice.isEmpty());
    // Once the notice is gone nothing is left to time, so the timer must not keep waking the
    // message thread.
    EXPECT_FALSE(b.isTimerRunning());
    EXPECT_TRUE(b.plan().notice.isEmpty());
    EXPECT_FALSE(b.plan().warningBadge.isEmpty());
    EXPECT_FALSE(b.plan().warningText.isEmpty());
}

TEST_F(BarTest, AFeedFromTheServerGivesTheReleasePillWhoseClickOpensTheNotice)
{
    testkit::LoopbackServer server(testkit::LoopbackServer::answer(200, R"({"version": "0.2.0", "changes": []})"));
    // Has to come before makeBar, because the Bar starts the check as it is built.
    updates::setFeedAddressOverride(server.address());
    auto& b = makeBar();
    // Two steps: the thread has to finish first, then the message it posted has to be delivered
    // here, on the message thread, before the pill changes.
    EXPECT_TRUE(b.checker->waitForThreadToExit(testkit::patienceMs));
    testkit::deliverPostedMessages();
    EXPECT_TRUE(b.updatePill.isVisible());
    EXPECT_EQ(b.updatePill.getButtonText(), "kestrum 0.2.0 is out");
    EXPECT_EQ(b.updatePill.kind, Pill::tinted);
    EXPECT_EQ(whatsNewCalls, 1) << "a release never shown opens its notice by itself";

    testkit::click(b.updatePill);
    EXPECT_EQ(whatsNewCalls, 2);
}

TEST_F(BarTest, TheDailyCheckStartsWhenADayHasPassedOrTheClockWentBack)
{
    // This server accepts the check but doesn't answer, so a started thread is still running when
    // the test looks at it.
    const auto server = testkit::LoopbackServer::stalling();
    updates::setFeedAddressOverride(server->address());
    const auto now = updates::wallClockNow();
    // One minute ago is too recent. 86'400'000 ms is 24 * 60 * 60 * 1000, exactly one day, and
    // already counts as passed. A time one hour ahead has to start a check too, or a clock set
    // back would put checks off until it caught up.
    const struct
    {
        juce::String stored;
        bool starts;
    } cases[] = {
        {juce::String(now - 60'000), false},
        {juce::String(now - 86'400'000), true},
        {juce::String(now + 3'600'000), true}, // in the future
        {"<absent>", true},
    };
    for (const auto& c : cases)
    {
        if (c.stored == "<absent>")
            changeSettings([](juce::PropertiesFile& settings) { settings.removeValue("updateCheckedAt"); });
        else
            store("updateCheckedAt", c.stored);
        const auto before = updates::wallClockNow();
        auto& b = makeBar();
        EXPECT_EQ(b.checker->isThreadRunning(), c.starts) << c.stored;
        if (c.starts)
        {
            // The new time can't be earlier than the moment just before the Bar was made, which
            // tells it from the old value, also where that lay a day back.
            EXPECT_GE(stored("updateCheckedAt").getLargeIntValue(), before) << "stored before the check runs";
        }
        else
        {
            EXPECT_EQ(stored("updateCheckedAt"), c.stored);
        }
        // Without this the next makeBar would build its Bar while the old one still held the
        // running checker, and the check expected of the next case would be skipped.
        bar.reset(); // the last share of the checker: it stops
    }
}

TEST_F(BarTest, TwoEditorsShareOneCheckerAndTheSecondSkipsWhileTheFirstRuns)
{
    const auto server = testkit::LoopbackServer::stalling();
    updates::setFeedAddressOverride(server->address());
    auto& first = makeBar();
    ASSERT_TRUE(first.checker->isThreadRunning());
    // Waits until the first request has arrived, so the count of one at the end isn't taken too
    // early.
    ASSERT_TRUE(server->waitForRequest(testkit::patienceMs));

    // A time of 0 makes a check long overdue, so the running checker is the one reason left for
    // the second Bar not to start another. A start would also overwrite this 0.
    store("updateCheckedAt", "0");
    KarvoEditor::Bar second(*processor, {}, 0, nullptr, nullptr);
    EXPECT_EQ(second.checker, first.checker);
    EXPECT_EQ(stored("updateCheckedAt"), "0") << "no second check while the first runs";
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(BarTest, AboutStateAndRomsOpenTheirPopoversPointingAtTheirPills)
{
    store("updateCheck", "0");
    // Declared after the fixture's Bar and so destroyed before it; a juce::Component lets go of
    // its children without deleting them, and the Bar stays with the fixture.
    juce::Component window; // the top-level component the popovers open in
    window.setSize(1220, 804);
    auto& b = makeBar();
    window.addAndMakeVisible(b);
    const struct
    {
        Pill* pill;
        // A test by type for each popover, since the call-out box wraps its content and the
        // content isn't a direct child of the window.
        std::function<bool(juce::Component*)> isItsPopover;
    } cases[] = {
        {&b.aboutPill, [](juce::Component* c) { return dynamic_cast<AboutBox*>(c) != nullptr; }},
        {&b.statePill, [](juce::Component* c) { return dynamic_cast<StatePopover*>(c) != nullptr; }},
        {&b.romsPill, [](juce::Component* c) { return dynamic_cast<RomsPopover*>(c) != nullptr; }},
    };
    for (const auto& c : cases)
    {
        testkit::click(*c.pill);
        juce::CallOutBox* box = nullptr;
        for (auto* child : window.getChildren())
            if (auto* found = dynamic_cast<juce::CallOutBox*>(child))
                box = found;
        ASSERT_NE(box, nullptr) << c.pill->getButtonText();
        bool found = false;
        // A std::function, so that the lambda can call itself by name and look through the box to
        // any depth.
        std::function<void(juce::Component&)> search = [&](juce::Component& parent) {
            for (auto* child : parent.getChildren())
            {
                found = found || c.isItsPopover(child);
                search(*child);
            }
        };
        search(*box);
        EXPECT_TRUE(found) << c.pill->getButtonText();
        EXPECT_GE(box->getY(), c.pill->getY()) << "opened below the pill: " << c.pill->getButtonText();
        // Dismissing takes effect through a posted message. Delivering it here removes the box, so
        // the next case can't find this one in place of its own.
        box->dismiss();
        testkit::deliverPostedMessages();
    }
}

// The first component of type T below the parent, depth first.
template <typename T>
T* findBelow(juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        // A child is tested before its own children, and the parent itself isn't tested at all;
        // with no match the result is null, which the callers assert on.
        if (auto* found = dynamic_cast<T*>(child))
            return found;
        if (auto* found = findBelow<T>(*child))
            return found;
    }
    return nullptr;
}

TEST_F(BarTest, AboutSaysWhichRomsAreMissingAndWhatTheArtworkIs)
{
    store("updateCheck", "0");
    // A machine with a base artwork file and no places: with nothing in the ROM folder
    // the processor's artwork status says where the brand marks come from.
    machines[0].artwork.baseFile = "panel.svg";
    // The fixture's processor was made from the list before this change, so it is built again. No
    // Bar exists yet that could still refer to the old one.
    processor = std::make_unique<KarvoProcessor>(machines);
    const juce::String romNotes = "Without tr808.bin: voices only, played from MIDI, no sequencer.";
    const juce::String artwork = "No artwork pack: the panel's brand marks come from panel.svg in your ROM folder.";
    ASSERT_EQ(processor->romNotes, romNotes);
    ASSERT_EQ(processor->artworkStatus, artwork);

    juce::Component window;
    window.setSize(1220, 804);
    auto& b = makeBar();
    window.addAndMakeVisible(b);
    // Both notes are joined by a blank line; if one is empty or blank, the other stands alone
    // without a stray separator. With neither, the expected notes are empty.
    const struct
    {
        juce::String romNotes, artworkStatus, notes;
    } cases[] = {
        {romNotes, artwork, romNotes + "\n\n" + artwork},
        {{}, artwork, artwork},
        {" \n", artwork, artwork}, // blank notes are left out
        {romNotes, {}, romNotes},
        {{}, {}, {}},
    };
    for (const auto& c : cases)
    {
        processor->romNotes = c.romNotes;
        processor->artworkStatus = c.artworkStatus;
        testkit::click(b.aboutPill);
        auto* box = findBelow<juce::CallOutBox>(window);
        ASSERT_NE(box, nullptr) << c.notes;
        auto* about = findBelow<AboutBox>(*box);
        ASSERT_NE(about, nullptr) << c.notes;
        // Compared with a box built from the expected notes, so the rest of the About text can
        // change without touching this test.
        EXPECT_EQ(about->text, AboutBox(*processor->machineInfo, c.notes).text);
        box->dismiss();
        testkit::deliverPostedMessages();
    }
}

// Every width the window can take, from the smallest (the panel at half size)
// to the largest, with the pills the Bar has: the mode badge always shows, whole
// and clear of the machine line and the pills, also with a release pill and
// with a message line beside it.
TEST_F(BarTest, TheModeBadgeShowsAtEveryWindowSize)
{
    store("updateCheckedAt", juce::String(updates::wallClockNow()));
    // A version with many digits makes a wide release pill, which leaves the text area less room
    // than "0.2.0" would.
    store("latestJson", R"({"version": "0.22.10", "changes": []})");
    processor->missingRoms = machines[0].roms;
    const juce::String notices[] = {
        {},
        "CPU ROM copied into your ROM folder, ~/.config/Karvo/ROMs.",
        "No audio output: kestrum found no sound card and no JACK server. Options > Audio/MIDI Settings sets one up.",
    };
    for (const bool release : {false, true})
        for (const auto& notice : notices)
        {
            SCOPED_TRACE((release ? "release pill, notice '" : "notice '") + notice + "'");
            // The stored release stays the same throughout; switching checks on or off is what
            // shows or hides its pill.
            store("updateCheck", release ? "1" : "0");
            auto& b = makeBar(notice, 8000, 610);
            ASSERT_EQ(b.updatePill.isVisible(), release);
            // From 610, half of the normal 1220, to 2440, twice that, one pixel at a time, as a
            // rounding slip may show at a single width.
            for (int width = 610; width <= 2440; ++width)
            {
                // Resizing lays out the pills again and renews textRight, so one Bar serves all
                // widths.
                b.setSize(width, 32);
                const auto plan = b.plan();
                // An assertion, so the first width without a badge ends the test instead of
                // reporting hundreds of its neighbours too.
                ASSERT_FALSE(plan.warningBadge.isEmpty()) << width;
                EXPECT_LE(plan.warningBadge.getRight(), b.textRight - 12) << width;
                EXPECT_GE(plan.warningBadge.getX(), plan.machine.getRight()) << width;
                if (notice.isNotEmpty())
                {
                    EXPECT_GT(plan.notice.getWidth(), 0) << width;
                    EXPECT_EQ(plan.notice.getX(), plan.warningBadge.getRight() + 12) << width;
                }
            }
        }
}

// A build without a web site: the Bar starts no check and shows no release, even
// one that a build with a site cached.
TEST_F(BarTest, WithoutASiteNoCheckStartsAndNoReleaseShows)
{
    store("latestJson", R"({"version": "0.2.0", "changes": []})");
    // If a check did start, it would reach this server and show up in its requests, and its thread
    // would still be running when looked at. Checks aren't switched off in the settings, so that
    // can't be the reason for the silence.
    const auto server = testkit::LoopbackServer::stalling();
    updates::setFeedAddressOverride(server->address());
    const testkit::ScopedSite none{{}};
    auto& b = makeBar();
    EXPECT_FALSE(b.checker->isThreadRunning());
    EXPECT_EQ(stored("updateCheckedAt"), "<absent>");
    EXPECT_FALSE(b.updatePill.isVisible());
    EXPECT_EQ(whatsNewCalls, 0);
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(BarTest, MatchesTheGoldenPictures)
{
    // No check runs (one ran a moment ago); the feed last stored names 0.2.0.
    store("updateCheckedAt", juce::String(updates::wallClockNow()));
    store("latestJson", R"({"version": "0.2.0", "changes": []})");
    // The variants differ in the missing ROM, the notice, the release pill and the width. The last
    // one combines the ROM request and the release pill at the smallest width, where the text has
    // the least room.
    const struct
    {
        const char* name;
        bool missing;
        const char* notice;
        bool release;
        int width;
    } variants[] = {
        {"host_editor_bar_cpu_rom_missing", true, "", false, 1220},
        {"host_editor_bar_notice", true, "CPU ROM copied into your ROM folder, ~/.config/Karvo/ROMs.", false, 1220},
        {"host_editor_bar_release", false, "", true, 1220},
        {"host_editor_bar_1000", true, "", false, 1000},
        {"host_editor_bar_740", true, "", false, 740},
        {"host_editor_bar_smallest", true, "", false, 610},
        {"host_editor_bar_smallest_notice", true, "CPU ROM copied into your ROM folder, ~/.config/Karvo/ROMs.", false,
         610},
        {"host_editor_bar_narrow", true, "", true, 610},
    };
    for (const auto& v : variants)
    {
        store("updateCheck", v.release ? "1" : "0");
        // Set anew for each variant, as the processor is shared between them and would keep the
        // ROMs of the one before.
        processor->missingRoms = v.missing ? machines[0].roms : std::vector<RomInfo>{};
        auto& b = makeBar(v.notice, 8000, v.width);
        EXPECT_EQ(b.updatePill.isVisible(), v.release) << v.name;
        // A running check could change the Bar while its picture is taken, so the picture would
        // depend on timing.
        EXPECT_FALSE(b.checker->isThreadRunning()) << v.name;
        EXPECT_TRUE(testkit::matchesGolden(testkit::snapshot(b), v.name));
    }
}

} // namespace
} // namespace karvo
