// The ROM prompt's card: its texts for one and two missing ROMs and for each kind
// of artwork description, hover and clicks on its two choice cards, a long note,
// how the editor shows and removes it, the chooser, and the picture.

#include "host/Settings.h"
#include "host/editor/KarvoEditor.h"
#include "host/editor/Palette.h"
#include "host/editor/RomPrompt.h"

#include "tests/support/GoldenImage.h"
#include "tests/support/JuceTestEnvironment.h"
#include "tests/host/editor/RomPromptTestSupport.h"
#include "tests/support/HostTestSupport.h"

#include <gtest/gtest.h>

namespace karvo {
namespace {

// The bytes are a middle dot with a space on each side. fromUTF8 is needed here and below because
// juce::String's plain char constructor expects ASCII.
const juce::String dot = juce::String::fromUTF8(" \xc2\xb7 ");
// A check mark in square brackets. listOf compares whole strings with it, so it must equal the
// card's own mark byte for byte.
const juce::String tickBox = juce::String::fromUTF8("[\xe2\x9c\x93]");
const juce::String ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");

// Flattens the plan in its own order. The tests lean on that order: they find one text by its
// content and reach the rest of its row by offsets such as at - 2 or title + 1.
juce::StringArray textsOf(const RomPromptBody::Plan& plan)
{
    juce::StringArray texts;
    for (const auto& text : plan.texts)
        texts.add(text.text);
    return texts;
}

// The right card's list: each row as its mark and its text.
juce::StringArray listOf(const RomPromptBody::Plan& plan)
{
    juce::StringArray rows;
    // Writing the bound as i + 1 < size keeps an empty plan from wrapping the unsigned index and
    // guarantees that plan.texts[i + 1] exists. A row counts only if its text directly follows its
    // mark.
    for (size_t i = 0; i + 1 < plan.texts.size(); ++i)
        if (plan.texts[i].text == tickBox || plan.texts[i].text == "[ ]")
            rows.add(plan.texts[i].text + " " + plan.texts[i + 1].text);
    return rows;
}

// Builds an event whose press and release share one position, so only the dragged flag, JUCE's
// "moved since mouse down", tells a drag from a click. The target is both event component and
// originator, which makes the position relative to it.
juce::MouseEvent mouseAt(juce::Component& target, juce::Point<float> position, bool dragged = false)
{
    return {juce::Desktop::getInstance().getMainMouseSource(),
            position,
            {},
            juce::MouseInputSource::defaultPressure,
            0.0f,
            0.0f,
            0.0f,
            0.0f,
            &target,
            &target,
            juce::Time::getCurrentTime(),
            position,
            juce::Time::getCurrentTime(),
            1,
            dragged};
}

// Counts the repaints a component asks for: every repaint of a visible component
// invalidates its cached image first.
struct RepaintCounter : juce::CachedComponentImage
{
    void paint(juce::Graphics&) override {}
    // A repaint request arrives either here or in invalidate() with an area, never in both, so
    // counting in the two gives one per request. Returning true lets JUCE carry the request on as
    // usual.
    bool invalidateAll() override
    {
        ++count;
        return true;
    }
    bool invalidate(const juce::Rectangle<int>&) override
    {
        ++count;
        return true;
    }
    void releaseResources() override {}
    int count = 0;
};

class RomPromptCard : public testkit::RomPromptFixture
{
protected:
    // The 2,048 bytes of rom give the "2 KB" in the expected texts, and the file name heads the
    // ROM's row.
    RomInfo tr808Rom(const juce::MemoryBlock& bytes) const { return testkit::randomRomInfo(bytes, "d650c-085.ic4"); }

    // The TR-808's ROM with digests of its own, so that a picture does not change
    // with the random bytes.
    RomInfo pictureRom() const
    {
        auto info = tr808Rom(rom);
        info.sha1 = "0123456789abcdef0123456789abcdef01234567";
        info.crc32 = "d0c0ffee";
        return info;
    }

    // The prompt over a 1220 x 804 editor, as painted.
    juce::Image promptPicture()
    {
        // The fixture's own body goes first, so it is null after this call. A test that also
        // checks the plan must do so before it takes the picture.
        body.reset();
        KarvoEditor editor(*processor);
        editor.setSize(1220, 804);
        editor.showRomPrompt();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
        // don't compile in a function that returns an image.
        EXPECT_NE(editor.romPrompt, nullptr);
        juce::Image image(juce::Image::ARGB, 1220, 804, true);
        juce::Graphics g(image);
        g.fillAll(palette::background);
        // Paints the editor and its children into the image without a window, so the prompt lands
        // on top of what it covers. The fill above keeps pixels that nothing paints from staying
        // transparent.
        editor.paintEntireComponent(g, true);
        return image;
    }

    const juce::MemoryBlock rom = testkit::randomBytes(2048, 21);
};

TEST_F(RomPromptCard, TheTr808sTexts)
{
    start({tr808Rom(rom)});
    const auto& info = *processor->machineInfo;
    const auto& r = info.roms.front();
    const auto texts = textsOf(body->plan());
    // Only the fixed beginning is spelled out, in painting order: heading, ROM row, artwork row,
    // the folder searched, then the two choice cards. The tick list that follows depends on the
    // machine's description and is compared separately below.
    const juce::StringArray expectedStart{
        "No CPU ROM found for the Roland TR-808",
        r.description,
        "d650c-085.ic4",
        "not found",
        "CPU ROM" + dot + "2 KB" + dot + "CRC 0badc0de" + dot + "SHA1 " + r.sha1,
        "Artwork",
        "not found",
        "Artwork" + dot + "optional",
        "Roland's logo and model names aren't included, so their places on the panel are blank. Put your own in the "
        "ROM folder, named like kestrum-maker.svg: Add CPU ROM"
            + ellipsis + " on the bar lists the places.",
        "Looked in ~/.config/Karvo/ROMs",
        "How do you want to continue?",
        "I have the ROM",
        "Pick the file, a zip with it in (MAME's sets work as they are), or the folder you keep your ROMs in. kestrum "
        "checks it and starts the full Roland TR-808.",
        "Use voice mode",
        "Without it, the Roland TR-808 runs in voice mode:",
    };
    // A plan with too few texts fails here without a crash: juce::StringArray returns an empty
    // string for an index out of range.
    for (int i = 0; i < expectedStart.size(); ++i)
        EXPECT_EQ(texts[i], expectedStart[i]) << i;
    EXPECT_TRUE(r.description.endsWith("not included: kestrum uses your own dump.")) << r.description;
    EXPECT_EQ(texts[texts.size() - 1], "You can add the CPU ROM later from the bar.");

    // What the fallback keeps comes first, ticked, and what it loses follows with empty boxes.
    // Comparing whole arrays checks the order as well as the words.
    juce::StringArray list;
    for (const auto& kept : r.fallbackHas)
        list.add(tickBox + " " + kept);
    for (const auto& lost : r.fallbackLacks)
        list.add("[ ] " + lost);
    EXPECT_EQ(listOf(body->plan()), list);

    EXPECT_EQ(body->locatePill.getButtonText(), juce::String::fromUTF8("Locate ROM\xe2\x80\xa6"));
    EXPECT_EQ(body->fallbackPill.getButtonText(), "Use voice mode");
    EXPECT_EQ(body->getWidth(), 760);
    // The body sizes itself to its plan, so nothing laid out by the plan is cut off at the bottom.
    EXPECT_EQ(body->getHeight(), body->plan().height);
}

TEST_F(RomPromptCard, LayoutOfCardsAndPills)
{
    start({tr808Rom(rom)});
    const auto plan = body->plan();
    EXPECT_EQ(body->locateCard, plan.locateCard);
    // The numbers fill the 760 px width: 20 of margin, the left card from 20 to 374, a gap of 12,
    // the right card from 386 to 740, and 20 of margin again.
    EXPECT_EQ(plan.locateCard.getX(), 20.0f);
    EXPECT_EQ(plan.fallbackCard.getX(), 386.0f);
    EXPECT_EQ(plan.locateCard.getWidth(), 354.0f);
    EXPECT_EQ(plan.fallbackCard.getHeight(), plan.locateCard.getHeight());
    // Rounded up, since a component's height is whole pixels and rounding down could shave the
    // bottom margin.
    EXPECT_EQ(plan.height, static_cast<int>(std::ceil(plan.locateCard.getBottom() + 20.0f)));

    // Both pills 32 high, 14 px above the cards' bottom; the fallback pill ends 14
    // px inside the right card and is 8 px wider than its label's rule gives.
    const auto pillTop = static_cast<int>(std::round(plan.locateCard.getBottom() - 14.0f - 32.0f));
    // 34 is the left card's edge at 20 plus 14 of padding.
    EXPECT_EQ(body->locatePill.getBounds(), juce::Rectangle<int>(34, pillTop, body->locatePill.naturalWidth(), 32));
    // 726 is the right card's edge at 740 minus 14. With the right edge fixed, the 8 extra pixels
    // move the pill's left edge.
    EXPECT_EQ(body->fallbackPill.getRight(), 726);
    EXPECT_EQ(body->fallbackPill.getWidth(), body->fallbackPill.naturalWidth() + 8);
    EXPECT_EQ(body->fallbackPill.getY(), pillTop);
    for (auto* pill : {&body->locatePill, &body->fallbackPill})
        EXPECT_EQ(pill->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
}

TEST_F(RomPromptCard, TwoMissingRomsTakeTheirTextsFromTheFirst)
{
    // 1,023 and 1,024 bytes sit on the two sides of the size text's switch of unit: the first
    // reads "1023 bytes", the second "1 KB".
    auto first = testkit::randomRomInfo(testkit::randomBytes(1023, 22), "first.rom");
    first.fallbackHas = {"Sound: all of it"};
    first.fallbackLacks = {"Sequencer: none"};
    auto second = testkit::randomRomInfo(testkit::randomBytes(1024, 23), "second.rom");
    // The second ROM gets a role and mode of its own so that the checks can tell whose are used:
    // its role shows in its own row, while heading, pill and closing line keep the first ROM's.
    second.role = "Wave ROM";
    second.fallbackMode = "Sine mode";
    second.fallbackHas.clear();
    second.fallbackLacks = {"Waves: sine only", "Noise: none"};
    start({first, second});

    const auto texts = textsOf(body->plan());
    EXPECT_EQ(texts[0], "No CPU ROM found for the Roland TR-808");
    EXPECT_TRUE(texts.contains("first.rom"));
    EXPECT_TRUE(texts.contains("CPU ROM" + dot + "1023 bytes" + dot + "CRC 0badc0de" + dot + "SHA1 " + first.sha1));
    EXPECT_TRUE(texts.contains("second.rom"));
    EXPECT_TRUE(texts.contains("Wave ROM" + dot + "1 KB" + dot + "CRC 0badc0de" + dot + "SHA1 " + second.sha1));
    EXPECT_TRUE(texts.contains("Use voice mode"));
    EXPECT_EQ(texts[texts.size() - 1], "You can add the CPU ROM later from the bar.");
    EXPECT_EQ(body->plan().dividers.size(), 2u) << "three rows: two ROMs and the artwork";
    // The lists of both ROMs are merged: what is kept first, then the losses of the first ROM,
    // then those of the second.
    EXPECT_EQ(listOf(body->plan()),
              juce::StringArray(std::initializer_list<juce::String>{
                  tickBox + " Sound: all of it", "[ ] Sequencer: none", "[ ] Waves: sine only", "[ ] Noise: none"}));

    // Without lists of their own, each ROM's effect stands for what is lost, its
    // first letter capitalised.
    first.fallbackHas.clear();
    first.fallbackLacks.clear();
    first.without = "voices only";
    second.fallbackLacks.clear();
    second.without = "sine waves only";
    // The braced list holds copies, so the edits to first and second reach the prompt only through
    // a new start().
    start({first, second});
    EXPECT_EQ(listOf(body->plan()), juce::StringArray({"[ ] Voices only", "[ ] Sine waves only"}));
}

TEST_F(RomPromptCard, RomWithoutModeNameOrDescription)
{
    // With both fields empty the card has to make up its own wording: a description from the ROM's
    // role and the machine's name, and a pill label from the file name.
    auto bare = tr808Rom(rom);
    bare.fallbackMode.clear();
    bare.description.clear();
    start({bare});
    const auto texts = textsOf(body->plan());
    EXPECT_EQ(texts[1], "The CPU ROM holds the Roland TR-808's own program. It's copyrighted, so kestrum doesn't "
                        "include it: it uses your own dump.");
    EXPECT_TRUE(texts.contains("Use without d650c-085.ic4"));
    EXPECT_TRUE(texts.contains("Without it, the Roland TR-808 runs in without d650c-085.ic4:"));
    EXPECT_EQ(body->fallbackPill.getButtonText(), "Use without d650c-085.ic4");
}

TEST_F(RomPromptCard, ArtworkRowForEachKindOfDescription)
{
    const auto noteStart =
        juce::String("Roland's logo and model names aren't included, so their places on the panel are blank. ");
    // Each case edits the machine's artwork description in one way and gives the title and note
    // the row must then show. The second case changes nothing and stands for the description as it
    // comes.
    const struct
    {
        const char* name;
        std::function<void(ArtworkSpec&)> change;
        juce::String title, note; // an empty title: no artwork row
    } cases[] = {
        {"no places", [](ArtworkSpec& a) { a.places.clear(); }, "vo808.svg",
         noteStart + "Put your own artwork in vo808.svg in the ROM folder to fill them."},
        {"places and a product word", [](ArtworkSpec&) {}, "Artwork",
         noteStart + "Put your own in the ROM folder, named like kestrum-maker.svg: Add CPU ROM" + ellipsis
             + " on the bar lists the places."},
        {"places, no product word", [](ArtworkSpec& a) { a.product.clear(); }, "Artwork",
         noteStart + "Put your own in artwork/vo808/ in the ROM folder: Add CPU ROM" + ellipsis
             + " on the bar lists the places."},
        {"no artwork", [](ArtworkSpec& a) { a.baseFile.clear(); }, {}, {}},
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        // Starting afresh for each case keeps one case's edit, such as the cleared places, from
        // reaching the next.
        start({tr808Rom(rom)});
        auto& info = machines.front();
        each.change(info.artwork);
        // The description was changed after start() had already made a body, so a new one is built
        // to take in the change.
        makeBody();
        const auto texts = textsOf(body->plan());
        // This text is the row's anchor: the title stands two places before it, the "not found"
        // state one before and the note one after. The ASSERT_GE below stops the case if the
        // anchor is missing, as indexOf then gives -1.
        const auto at = texts.indexOf("Artwork" + dot + "optional");
        if (each.title.isEmpty())
        {
            EXPECT_EQ(at, -1);
            EXPECT_FALSE(body->artworkMissing);
            continue;
        }
        ASSERT_GE(at, 2);
        EXPECT_EQ(texts[at - 2], each.title);
        EXPECT_EQ(texts[at + 1], each.note);
    }

    // Artwork of the user's own in the ROM folder: no artwork row.
    start({tr808Rom(rom)});
    const juce::String svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg"><rect id="roland" width="1" height="1"/></svg>)";
    // getNumBytesAsUTF8 leaves out the terminating null, so the file holds just the markup. It has
    // to be on disk before makeBody(), since the new body is what must notice it.
    write(defaultRomFolder().getChildFile("vo808.svg"), juce::MemoryBlock(svg.toRawUTF8(), svg.getNumBytesAsUTF8()));
    makeBody();
    EXPECT_FALSE(body->artworkMissing);
    EXPECT_FALSE(textsOf(body->plan()).contains("Artwork" + dot + "optional"));
}

TEST_F(RomPromptCard, HoverRepaintsOncePerChangeOfCard)
{
    start({tr808Rom(rom)});
    // JUCE drops repaint requests of an invisible component before they reach the cached image,
    // which would leave the count at 0.
    body->setVisible(true);
    // The body takes ownership in setCachedComponentImage, so the raw pointer is only for reading
    // the count and must not be deleted or outlive the body.
    auto* counter = new RepaintCounter;
    body->setCachedComponentImage(counter);
    counter->count = 0; // what setting it up asked for
    const auto left = body->locateCard.getCentre();
    const auto right = body->fallbackCard.getCentre();

    const struct
    {
        const char* step;
        std::function<void()> act;
        // hover is 0 for no card, 1 for the left and 2 for the right. repaints is the running
        // total, so a step that repeats the number above it must not have repainted. Going
        // straight from left to right takes the total from 1 to 2: one repaint for the change, not
        // one per card.
        int hover, repaints;
    } steps[] = {
        {"onto the left card", [&] { body->mouseMove(mouseAt(*body, left)); }, 1, 1},
        {"within it", [&] { body->mouseMove(mouseAt(*body, left.translated(30.0f, 5.0f))); }, 1, 1},
        {"straight onto the right card", [&] { body->mouseMove(mouseAt(*body, right)); }, 2, 2},
        {"within it", [&] { body->mouseMove(mouseAt(*body, right.translated(-20.0f, -3.0f))); }, 2, 2},
        {"between the cards",
         [&] {
             // 380 lies in the gap between the left card's end at 374 and the right card's start
             // at 386.
             body->mouseMove(mouseAt(*body, {380.0f, left.y}));
         },
         0, 3},
        {"back in the right card's right edge",
         [&] {
             // The right card ends at 740, so 739.9 is just inside it.
             body->mouseMove(mouseAt(*body, {739.9f, right.y}));
         },
         2, 4},
        {"out of the body",
         [&] {
             body->mouseExit(mouseAt(*body, {900.0f, 5.0f}));
         },
         0, 5},
        {"out again",
         [&] {
             // Nothing is hovered any more, so a second exit changes nothing and the total stays
             // at 5.
             body->mouseExit(mouseAt(*body, {900.0f, 5.0f}));
         },
         0, 5},
    };
    for (const auto& each : steps)
    {
        each.act();
        EXPECT_EQ(body->hover, each.hover) << each.step;
        EXPECT_EQ(counter->count, each.repaints) << each.step;
    }
    // The last step left no card hovered. The cursor has to follow the hover in both directions,
    // so the pointing hand is checked after moving back onto a card.
    EXPECT_EQ(body->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
    body->mouseMove(mouseAt(*body, left));
    EXPECT_EQ(body->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
}

TEST_F(RomPromptCard, DraggingOntoACardDoesNothingAndReleasingOnTheRightCardAnswers)
{
    start({tr808Rom(rom)});
    // The position is the middle of each card, where a plain click would count, so only the
    // dragged flag can be what holds the answer back.
    for (const auto card : {body->locateCard, body->fallbackCard})
        body->mouseUp(mouseAt(*body, card.getCentre(), true));
    body->mouseUp(mouseAt(*body, {380.0f, body->locateCard.getCentreY()})); // between the cards
    // Three separate effects must be absent: the prompt being dismissed, a file chooser being
    // opened, and the answer being stored for this machine.
    EXPECT_EQ(dismissals, 0);
    EXPECT_EQ(body->locator.chooser, nullptr);
    EXPECT_EQ(testkit::stored("romPromptAnswered.vo808"), "<absent>");

    body->mouseUp(mouseAt(*body, body->fallbackCard.getCentre()));
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(testkit::stored("romPromptAnswered.vo808"), "1");
}

TEST_F(RomPromptCard, LongNoteMakesTheCardTallerAndTheFrameShrinksIt)
{
    start({tr808Rom(rom)});
    body.reset();
    RomPrompt prompt(
        *processor, [](const juce::String&) {}, [] {});
    prompt.setSize(1220, 804);
    const auto before = prompt.body.getHeight();
    // 772 px is the editor's height less 16 px above and below. A card lower than that fits as it
    // is, so its transform must leave the width at 760.
    ASSERT_LT(before, 804 - 32);
    EXPECT_EQ(
        juce::Rectangle<float>(760.0f, static_cast<float>(before)).transformedBy(prompt.body.getTransform()).getWidth(),
        760.0f);

    juce::String note;
    // Repeated 40 times so that the card grows past the 772 px available and has to be shrunk.
    for (int i = 0; i < 40; ++i)
        note << "A long note that wraps onto many lines of the card. ";
    prompt.body.showNote(note);
    const auto after = prompt.body.getHeight();
    EXPECT_GT(after, before + 100);
    // The body keeps its full planned height, and the shrinking is done by its transform alone.
    // That is why the placed rectangle below is worked out through getTransform(). A card 1,000 px
    // high, for example, would need a scale of 0.772.
    EXPECT_EQ(after, prompt.body.plan().height);
    EXPECT_EQ(textsOf(prompt.body.plan())[textsOf(prompt.body.plan()).size() - 1], note);

    // Re-fitted at once: centred, with 16 px of backdrop above and below.
    const auto placed =
        juce::Rectangle<float>(760.0f, static_cast<float>(after)).transformedBy(prompt.body.getTransform());
    EXPECT_NEAR(placed.getHeight(), 804.0f - 32.0f, 0.5f);
    EXPECT_NEAR(placed.getCentreX(), 610.0f, 0.5f);
    EXPECT_NEAR(placed.getY(), 16.0f, 0.5f);
}

// The editor lays the prompt over itself for a machine that lacks an optional
// ROM until the user answers, and removes it only after the click that
// answered has returned.
TEST_F(RomPromptCard, EditorShowsItUntilAnsweredAndRemovesItAfterTheClick)
{
    start({tr808Rom(rom)});
    body.reset();
    KarvoEditor editor(*processor);
    editor.setSize(1220, 804);
    editor.showRomPrompt();
    ASSERT_NE(editor.romPrompt, nullptr);
    EXPECT_EQ(editor.romPrompt->getBounds(), editor.getLocalBounds());
    EXPECT_EQ(editor.romPrompt->getParentComponent(), &editor);

    auto& card = editor.romPrompt->body;
    card.mouseUp(mouseAt(card, card.fallbackCard.getCentre()));
    // The click is still running in the card's mouseUp when it answers, so deleting the prompt
    // there would destroy the object whose method is executing. The answer is stored at once, and
    // the removal waits for a posted message.
    EXPECT_NE(editor.romPrompt, nullptr) << "removed inside its own click";
    EXPECT_EQ(testkit::stored("romPromptAnswered.vo808"), "1");
    // Runs the posted removal. The card reference above dangles from here on and must not be used
    // again.
    testkit::deliverPostedMessages();
    EXPECT_EQ(editor.romPrompt, nullptr);

    // Answered: not shown again for this machine.
    editor.showRomPrompt();
    EXPECT_EQ(editor.romPrompt, nullptr);
}

TEST_F(RomPromptCard, EditorPassesOnReloadNotices)
{
    start({tr808Rom(rom)});
    body.reset();
    KarvoEditor editor(*processor);
    editor.showRomPrompt();
    ASSERT_NE(editor.romPrompt, nullptr);
    write(defaultRomFolder().getChildFile("cpu.bin"), rom);
    // The time of posting isn't known exactly, only that it lies between these two readings. The
    // expiry must therefore lie between before and after, each plus the lifetime.
    const auto before = juce::Time::currentTimeMillis();
    editor.romPrompt->body.useChosenFile(defaultRomFolder().getChildFile("cpu.bin"));
    const auto after = juce::Time::currentTimeMillis();
    EXPECT_EQ(editor.notice, "CPU ROM copied into your ROM folder, ~/.config/Karvo/ROMs.");
    // Kept for its lifetime from the moment it was posted.
    EXPECT_GE(editor.noticeUntil, before + KarvoEditor::noticeLifetimeMs);
    EXPECT_LE(editor.noticeUntil, after + KarvoEditor::noticeLifetimeMs);
}

// The chooser's completion reaches the body only through a weak reference: once
// the editor (and with it the body and its chooser) is gone, a completion that
// arrives does nothing.
TEST_F(RomPromptCard, LateChooserCompletionDoesNothing)
{
    start({tr808Rom(rom)});
    body.reset();
    // The dump lies outside the ROM folder, so a copy appearing in that folder shows that the
    // completion was acted on.
    const auto dump = write(homeFolder("downloads").getChildFile("dump.bin"), rom);
    // The closed case must run first. The open one leaves dump.bin in the ROM folder, and the
    // check that no copy was made would then fail.
    for (const bool editorClosed : {true, false})
    {
        SCOPED_TRACE(editorClosed ? "editor closed meanwhile" : "editor open");
        auto editor = std::make_unique<KarvoEditor>(*processor);
        editor->showRomPrompt();
        ASSERT_NE(editor->romPrompt, nullptr);
        // A SafePointer turns null when its component is deleted, so after editor.reset()
        // deliverChosen gets an empty reference instead of a dangling one.
        const juce::Component::SafePointer<RomPromptBody> card(&editor->romPrompt->body);
        if (editorClosed)
            editor.reset();
        RomPromptBody::deliverChosen(card, dump);
        EXPECT_EQ(defaultRomFolder().getChildFile("dump.bin").existsAsFile(), !editorClosed);
        if (!editorClosed)
        {
            EXPECT_EQ(editor->notice, "CPU ROM copied into your ROM folder, ~/.config/Karvo/ROMs.");
        }
    }
}

TEST_F(RomPromptCard, MatchesTheGoldenPicture)
{
    // The TR-808's prompt with its CPU ROM and its artwork missing.
    start({pictureRom()});
    EXPECT_TRUE(testkit::matchesGolden(promptPicture(), "host_editor_rom_prompt"));
}

TEST_F(RomPromptCard, AWrongFileUnderTheDumpsNameIsNamedAsOneAndPainted)
{
    // 2,048 bytes that are not the dump, named as the dump, in the ROM folder: a
    // wrong file, not a missing one.
    const auto info = pictureRom();
    // As long as the real dump, so the size can't give it away and only the checksum differs.
    const auto wrong = testkit::randomBytes(2048, 77);
    // Written before start(), so that the file is already there when the prompt's state is worked
    // out.
    write(defaultRomFolder().getChildFile("d650c-085.ic4"), wrong);
    start({info});

    const auto texts = textsOf(body->plan());
    // indexOf matches whole strings, so it finds the row's title and not the longer sentence that
    // has the same name at the end of a path.
    const int title = texts.indexOf("d650c-085.ic4");
    ASSERT_GE(title, 0);
    EXPECT_EQ(texts[title + 1], "wrong file");
    // The details still describe the dump that is wanted, with its own digests. The digest of the
    // file found appears only in the sentence after them.
    EXPECT_EQ(texts[title + 2], "CPU ROM" + dot + "2 KB" + dot + "CRC d0c0ffee" + dot + "SHA1 " + info.sha1);
    EXPECT_EQ(texts[title + 3], "~/.config/Karvo/ROMs/d650c-085.ic4 isn't the dump: its checksum doesn't match "
                                "(its SHA1 is "
                                    + sha1Hex(wrong) + "; the dump's is " + info.sha1 + ").");
    // Taken last, because promptPicture() destroys the body whose plan was read above.
    EXPECT_TRUE(testkit::matchesGolden(promptPicture(), "host_editor_rom_prompt_wrong_file"));
}

} // namespace
} // namespace karvo
