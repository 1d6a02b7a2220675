// The what's-new notice: its card, the overlay frame that fits the card into the
// editor, its choices and the way the editor shows it.

#include "host/KarvoProcessor.h"
#include "host/Settings.h"
#include "host/editor/KarvoEditor.h"
#include "host/editor/Overlays.h"
#include "host/editor/SiteRoot.h"

#include "tests/host/editor/HostEditorTestSupport.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/JuceTestEnvironment.h"
#include "tests/support/LaunchRecorder.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace karvo {
namespace {

using testkit::TemporaryHome;

using testkit::site;

// A release 0.2.0 with its own page. The changes are passed on in the order given, and the tests
// list them newest first.
updates::Release releaseWith(std::vector<updates::Change> changes)
{
    return {"0.2.0", site + "/kestrum/0.2.0", std::move(changes)};
}

// The texts of the card, in drawing order.
juce::StringArray textsOf(const WhatsNewBody::Plan& plan)
{
    juce::StringArray texts;
    // A bullet is an entry of its own in the plan, shown here as "*", so the expected lists also
    // check that each note has one before it.
    for (const auto& text : plan.texts)
        texts.add(text.bullet ? "*" : text.text);
    return texts;
}

using testkit::stored;

// Delivers a mouse press at a point of the overlay to the component that JUCE
// finds there, as a click would.
void pressAt(juce::Component& overlay, juce::Point<int> point)
{
    // The search goes down to the innermost child under the point, so a press can land on the
    // card, a pill or the overlay itself. The fatal check below leaves only this helper; the
    // calling test goes on.
    auto* target = overlay.getComponentAt(point);
    ASSERT_NE(target, nullptr);
    // The conversion takes in the card's transform, so the point is right even when the card is
    // drawn smaller than its size.
    const auto local = target->getLocalPoint(&overlay, point).toFloat();
    const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), local, {},
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, target, target,
                                 juce::Time::getCurrentTime(), local, juce::Time::getCurrentTime(), 1, false);
    // Only mouseDown is called, with no release after it, so this suits components that act on the
    // press.
    target->mouseDown(event);
}

TEST(WhatsNewCard, WithoutChangesPointsToThePageAndDrawsNoBox)
{
    // The second argument is the action that closes the notice; a card tested by itself has
    // nothing to close.
    WhatsNewBody body(releaseWith({}), [] {});
    const auto plan = body.plan();
    EXPECT_EQ(
        textsOf(plan),
        juce::StringArray("kestrum 0.2.0 is out", "You have 0.1.1.", "What's new is on its page.",
                          "Remind me later shows this again in a week. The bar keeps the update until you have it."));
    EXPECT_FALSE(plan.box.has_value());
    EXPECT_EQ(body.getWidth(), 600);
    // The width is fixed, while the height follows from the texts laid out.
    EXPECT_EQ(body.getHeight(), plan.height);
}

TEST(WhatsNewCard, ShowsTheFiveNewestChangesThenPointsToThePage)
{
    std::vector<updates::Change> changes;
    // Makes seven changes, 0.1.8 down to 0.1.2. The card shows 0.1.8 to 0.1.4, and one line
    // pointing to the page stands for 0.1.3 and 0.1.2.
    for (int minor = 8; minor >= 2; --minor)
        changes.push_back({"0.1." + juce::String(minor), juce::StringArray("Note of 0.1." + juce::String(minor))});
    // A change without notes still counts as one of the five, so 0.1.3 does not move up into its
    // place.
    changes[1].notes.clear(); // 0.1.7 has no notes: its heading alone

    WhatsNewBody body(releaseWith(changes), [] {});
    const auto plan = body.plan();
    const auto texts = textsOf(plan);
    EXPECT_EQ(texts, juce::StringArray(
                         {"kestrum 0.2.0 is out", "You have 0.1.1.", "0.1.8", "*", "Note of 0.1.8", "0.1.7", "0.1.6",
                          "*", "Note of 0.1.6", "0.1.5", "*", "Note of 0.1.5", "0.1.4", "*", "Note of 0.1.4",
                          "Earlier versions are on its page.",
                          "Remind me later shows this again in a week. The bar keeps the update until you have it."}));
    ASSERT_TRUE(plan.box.has_value());
    // The box holds every change shown; the pills sit 16 px under it.
    EXPECT_EQ(plan.box->getX(), 20.0f);
    // The card's 600 px less a margin of 20 px on each side.
    EXPECT_EQ(plan.box->getWidth(), 560.0f);
    // Skips the two title lines at the start and the reminder at the end. Of the 17 texts, those
    // at 2 to 15 must lie in the box, the line about earlier versions among them.
    for (size_t i = 2; i + 1 < plan.texts.size(); ++i)
        EXPECT_TRUE(plan.box->contains(plan.texts[i].area)) << plan.texts[i].text;
    EXPECT_EQ(plan.buttonsTop, static_cast<int>(plan.box->getBottom() + 16.0f));
    // The plan only works out the position; this checks that the real pill was placed by it.
    EXPECT_EQ(body.download.getY(), plan.buttonsTop);
}

TEST(WhatsNewCard, PillsShareTheRowAndAnOversizedDownloadTakesItAll)
{
    WhatsNewBody body(releaseWith({}), [] {});
    // The row runs from 20 to 580. Download is set against its right end, while skip and remind
    // follow each other from the left with 8 px between them.
    EXPECT_EQ(body.download.getRight(), 580);
    EXPECT_EQ(body.download.getWidth(), WhatsNewBody::naturalWidth(body.download) + 8);
    EXPECT_EQ(body.skip.getBounds(),
              juce::Rectangle<int>(20, body.buttonsTop, WhatsNewBody::naturalWidth(body.skip), 32));
    EXPECT_EQ(body.remind.getX(), body.skip.getRight() + 8);
    EXPECT_EQ(body.remind.getWidth(), WhatsNewBody::naturalWidth(body.remind));

    body.download.fontSize = 80.0f;
    // Download takes its natural width plus 8, so above 552 it no longer fits the row of 560. The
    // check makes sure that the larger font really brings about that case.
    ASSERT_GT(WhatsNewBody::naturalWidth(body.download), 552);
    // Called by hand, since JUCE calls it only when the size changes and here just the font did.
    body.resized();
    EXPECT_EQ(body.download.getBounds(), juce::Rectangle<int>(20, body.buttonsTop, 560, 32));
    // With no width left, the other two pills can neither be seen nor clicked.
    EXPECT_EQ(body.skip.getWidth(), 0);
    EXPECT_EQ(body.remind.getWidth(), 0);
}

TEST(OverlayFrame, ShrinksTheCardToLeaveABorderAndCentresIt)
{
    const struct
    {
        int width, height;
        float scale;
    } cases[] = {{400, 300, 0.536f}, {1000, 800, 1.0f}, {632, 532, 1.0f}, {20, 20, 0.01f}};
    for (const auto& c : cases)
    {
        WhatsNew overlay(releaseWith({}), [] {});
        // A fixed size makes the expected scales independent of the card's text. It is set first,
        // so that sizing the overlay then fits this card.
        overlay.body.setSize(600, 500);
        overlay.setSize(c.width, c.height);
        // The frame places the card by its transform alone. The rectangle below starts at the
        // origin for that reason, and a position of the card's own would shift it twice.
        ASSERT_EQ(overlay.body.getPosition(), juce::Point<int>());
        const auto placed = juce::Rectangle<float>(600.0f, 500.0f).transformedBy(overlay.body.getTransform());
        EXPECT_NEAR(placed.getWidth(), 600.0f * c.scale, 0.01f) << c.width << " x " << c.height;
        EXPECT_NEAR(placed.getHeight(), 500.0f * c.scale, 0.01f) << c.width << " x " << c.height;
        // Half a pixel of tolerance leaves room for a centre rounded to whole pixels.
        EXPECT_NEAR(placed.getCentreX(), c.width * 0.5f, 0.5f);
        EXPECT_NEAR(placed.getCentreY(), c.height * 0.5f, 0.5f);
    }
}

TEST(WhatsNew, EscapeAloneAndClicksOnTheBackdropClose)
{
    int closed = 0;
    // The callback only counts and leaves the overlay alive, so one overlay can be closed several
    // times here.
    WhatsNew overlay(releaseWith({}), [&closed] { ++closed; });
    overlay.setSize(800, 700);
    overlay.setVisible(true);
    EXPECT_TRUE(overlay.getWantsKeyboardFocus());

    // An unhandled key returns false, so JUCE can offer it to other components; Escape with a
    // modifier counts as unhandled.
    EXPECT_FALSE(overlay.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE(overlay.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(overlay.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(closed, 1);

    // The bounds in the parent include the transform, so this point is 10 px under the card's top
    // edge as drawn.
    pressAt(overlay, overlay.body.getBoundsInParent().getCentre().withY(overlay.body.getBoundsInParent().getY() + 10));
    EXPECT_EQ(closed, 1) << "a click on the card stays with the card";
    // Inside the 16 px border, which the card leaves free at any size of the overlay.
    pressAt(overlay, {5, 5});
    EXPECT_EQ(closed, 2);
}

// An editor on a host processor that runs no machine, in a temporary home whose
// cached feed announces 0.2.0.
struct EditorWithRelease
{
    // The members are built before this body runs, so the editor exists before the feed is stored.
    // The tests rely on showWhatsNew() reading the settings when it is called.
    EditorWithRelease()
    {
        changeSettings([](juce::PropertiesFile& settings) {
            settings.setValue("latestJson", R"({"version": "0.2.0", "url": ")" + site + R"(/kestrum/0.2.0"})");
        });
        editor->setSize(800, 600);
    }

    // The order of the members matters. The home comes first, so that the processor and the editor
    // are built, used and destroyed within its settings. The editor comes last, so that it goes
    // before the processor it was given.
    TemporaryHome home;
    const std::vector<MachineInfo> noMachines;
    KarvoProcessor processor{noMachines};
    std::unique_ptr<KarvoEditor> editor = std::make_unique<KarvoEditor>(processor);
};

TEST(ShowWhatsNew, CoversTheEditorAndRecordsEveryShowing)
{
    EditorWithRelease setup;
    auto& editor = *setup.editor;
    // The second round shows that a notice can be opened again after it was closed, and that this
    // showing is recorded too.
    for (int showing = 0; showing < 2; ++showing)
    {
        // The times before and after enclose the showing, so the recorded time can be checked
        // without a fixed clock.
        const auto before = updates::wallClockNow();
        editor.showWhatsNew();
        const auto after = updates::wallClockNow();
        ASSERT_NE(editor.whatsNew, nullptr);
        EXPECT_EQ(editor.whatsNew->getBounds(), editor.getLocalBounds());
        EXPECT_TRUE(editor.whatsNew->isVisible());
        EXPECT_EQ(editor.whatsNew->body.release.version, "0.2.0");

        const auto record = stored(updates::poppedUpKey);
        // The record is the version, a space and the time in milliseconds, the form that
        // shouldPopUp reads back.
        EXPECT_EQ(record.upToFirstOccurrenceOf(" ", false, false), "0.2.0");
        const auto shownAt = record.fromFirstOccurrenceOf(" ", false, false).getLargeIntValue();
        EXPECT_GE(shownAt, before);
        EXPECT_LE(shownAt, after);
        EXPECT_FALSE(updates::shouldPopUp(updates::pendingRelease()));

        testkit::click(editor.whatsNew->body.remind);
        EXPECT_EQ(editor.whatsNew, nullptr);
        // Without this the first round's record would still be there, and the second could pass
        // the version check without having written anything.
        changeSettings([](juce::PropertiesFile& settings) { settings.removeValue(updates::poppedUpKey); });
    }
}

TEST(ShowWhatsNew, NothingWithoutAReleaseOrOverAnotherOverlay)
{
    EditorWithRelease setup;
    auto& editor = *setup.editor;
    // Any other overlay would do; the release is pending all the while, so only the open prompt
    // can hold the notice back.
    editor.romPrompt = std::make_unique<RomPrompt>(editor.processor, nullptr, nullptr);
    editor.showWhatsNew();
    EXPECT_EQ(editor.whatsNew, nullptr);
    editor.romPrompt.reset();

    // The prompt is gone by now, so this time the switched-off check is the only reason left.
    changeSettings([](juce::PropertiesFile& settings) { settings.setValue("updateCheck", false); });
    editor.showWhatsNew();
    EXPECT_EQ(editor.whatsNew, nullptr);
    // Neither refused attempt may leave a record, or the notice would be held back for a week
    // without having been seen.
    EXPECT_EQ(stored(updates::poppedUpKey), "<absent>");
}

TEST(ShowWhatsNew, SkipStoresTheVersionShownEvenWhenANewerFeedArrived)
{
    EditorWithRelease setup;
    auto& editor = *setup.editor;
    editor.showWhatsNew();
    ASSERT_NE(editor.whatsNew, nullptr);
    // From here on the pending release is 0.3.0, while the open notice still shows 0.2.0. Skipping
    // has to use the notice's own release: storing 0.3.0 would suppress a version that the user
    // was never shown.
    changeSettings([](juce::PropertiesFile& settings) { settings.setValue("latestJson", R"({"version": "0.3.0"})"); });

    testkit::click(editor.whatsNew->body.skip);
    EXPECT_EQ(stored(updates::skippedKey), "0.2.0");
    EXPECT_EQ(editor.whatsNew, nullptr);
}

TEST(ShowWhatsNew, DownloadOpensTheReleasePageAndCloses)
{
    EditorWithRelease setup;
    auto& editor = *setup.editor;
    editor.showWhatsNew();
    ASSERT_NE(editor.whatsNew, nullptr);
    // Launches recorded by earlier tests would otherwise spoil the count below.
    testkit::clearRecordedLaunches();

    testkit::click(editor.whatsNew->body.download);
    const auto launches = testkit::recordedLaunches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].argument, (site + "/kestrum/0.2.0").toStdString());
    EXPECT_EQ(editor.whatsNew, nullptr);
}

TEST(WhatsNewCard, MatchesTheGoldenPicture)
{
    // The three changes cover the layouts that differ: several notes, a heading without notes, and
    // a note that wraps. Changing these texts changes the picture, so the stored one has to change
    // with them.
    WhatsNewBody body(releaseWith({{"0.2.0", juce::StringArray("Faster start: the circuits are built in the background",
                                                               "The about box shows the ROM folder")},
                                   {"0.1.7", {}},
                                   {"0.1.5", juce::StringArray("A long note that wraps onto a second line because it "
                                                               "goes on well past the width of the card's box")}}),
                      [] {});
    EXPECT_TRUE(testkit::matchesGolden(testkit::snapshot(body), "host_editor_whats_new"));
}

} // namespace
} // namespace karvo
