/*
 * Lays out, paints and runs the card that asks how to go on without a missing ROM. The constructor
 * gathers the facts once (missing ROMs, look-alike files, absent artwork), and plan() turns them
 * into rectangles and texts. layout() runs plan() both to measure and to paint, and stores the
 * card and pill rectangles that hit-testing and resized() read, so it has to run before either is
 * of use. A click on a card or on its pill ends in the same call: locate(), which hands over to
 * the locator, or chooseFallback(), which records the answer and dismisses the prompt.
 */
#include "host/editor/RomPrompt.h"

#include "driver/ArtworkScan.h"
#include "host/KarvoProcessor.h"
#include "host/Settings.h"
#include "host/editor/KarvoLook.h"
#include "host/editor/Overlays.h"
#include "host/editor/Palette.h"
#include "host/editor/RomsText.h"
#include "host/editor/TextFunctions.h"
#include "host/editor/UpdateChecker.h"

#include <algorithm>
#include <cmath>

namespace karvo {

namespace {

// The plain char constructor of juce::String expects ASCII, so these UTF-8 bytes go through
// fromUTF8.
const juce::String middleDot = juce::String::fromUTF8(" \xc2\xb7 ");
const juce::String tickMark = juce::String::fromUTF8("[\xe2\x9c\x93]");

// The widths follow from the 760 px card: 20 px margins leave 720, another 12 px on each side
// inside the box leave 696, a 354 px choice card less 14 px on each side leaves 326, and the 36 px
// column of marks leaves 290 for the list.
constexpr float promptTextWidth = 720.0f; // heading, explanation, question, note
constexpr float rowWidth = 696.0f;        // texts inside the box of files
constexpr float cardTextWidth = 326.0f;
constexpr float listTextWidth = 290.0f;
constexpr int promptPillHeight = 32;

// The colour has no effect on the height, so any one will do for measuring.
float heightOf(const juce::String& text, const juce::Font& font, float wrap)
{
    return layoutParagraph(text, font, palette::text, wrap).getHeight();
}

// An empty text comes back empty, since both substrings are then empty.
juce::String withFirstCapital(const juce::String& text)
{
    return text.substring(0, 1).toUpperCase() + text.substring(1);
}

// The artwork row's hint: where the user's own artwork goes, and the Bar's
// button (named as it reads while `missing` lacks) whose popover lists the places.
juce::String artworkHint(const ArtworkSpec& artwork, const std::vector<RomInfo>& missing)
{
    // From here on places has at least one entry, which the front() below relies on.
    if (artwork.places.empty())
        return "Put your own artwork in " + artwork.baseFile + " in the ROM folder to fill them.";
    const auto button = romsText::romsButtonLabel(missing) + " on the bar lists the places.";
    if (artwork.product.isNotEmpty())
        return "Put your own in the ROM folder, named like " + artwork.product + "-" + artwork.places.front().kind
               + ".svg: " + button;
    // Only the last extension is cut: panel.v2.svg gives panel.v2, and a name without a dot is
    // kept whole.
    const auto stem = artwork.baseFile.containsChar('.') ? artwork.baseFile.upToLastOccurrenceOf(".", false, false)
                                                         : artwork.baseFile;
    return "Put your own in artwork/" + stem + "/ in the ROM folder: " + button;
}

// One row of the box of files.
struct FileRow
{
    // The status shares the title's line at its right end; an empty note takes up no height.
    juce::String title, status, detail, note;
};

} // namespace

RomPromptBody::RomPromptBody(KarvoProcessor& processorToUse, std::function<void(const juce::String&)> message,
                             std::function<void()> dismiss)
    : processor(processorToUse), onDismiss(std::move(dismiss)),
      locatePill(romsText::locateLabel, Pill::plain, palette::accent), fallbackPill({}, Pill::primary, palette::accent),
      locator(processorToUse, std::move(message), [this](const juce::String& text) { showNote(text); })
{
    // The locator is the last member to be constructed, so these copies are made here and not in
    // the initialiser list.
    machine = locator.machine;
    missing = locator.missing;
    locatePill.fontSize = 12.0f;
    fallbackPill.fontSize = 12.0f;
    for (auto* pill : {&locatePill, &fallbackPill})
        pill->setMouseCursor(juce::MouseCursor::PointingHandCursor);

    // A file in the ROM folder that looks like a missing dump and is not it is
    // named as such: a wrong file is not a missing one.
    wrongFiles = RomSet::scan(locator.romFolder, missing).wrongFiles;
    // A machine that names no base file has no artwork to miss, so artworkMissing stays false and
    // the box gets no artwork row.
    if (machine->artwork.baseFile.isNotEmpty())
    {
        const auto scan = scanArtwork(locator.romFolder, machine->artwork);
        artworkMissing = scan.baseSvg.isEmpty() && scan.files.empty();
    }

    // plan() asks each pill for its natural width, so the font size and this caption are set
    // before the relayout() below.
    fallbackPill.setButtonText("Use " + modeText().toLowerCase());
    locatePill.onClick = [this] { locate(); };
    fallbackPill.onClick = [this] { chooseFallback(); };

    addAndMakeVisible(locatePill);
    addAndMakeVisible(fallbackPill);
    relayout();
}

RomPromptBody::~RomPromptBody() = default;

const RomInfo& RomPromptBody::firstMissing() const
{
    return locator.firstMissing();
}

juce::String RomPromptBody::modeText() const
{
    const auto& rom = firstMissing();
    return rom.fallbackMode.isNotEmpty() ? rom.fallbackMode : "Without " + rom.file;
}

// Works downwards: each block starts where the measured height of the one above ends, so a longer
// text pushes everything below it down. It changes no member, which lets layout() run it afresh on
// every paint.
RomPromptBody::Plan RomPromptBody::plan() const
{
    Plan plan;
    const auto& rom = firstMissing();
    const auto& info = *machine;
    // Adds a wrapped text and returns its height, by which the caller moves on. The stored width
    // is the one it was measured with, so painting breaks the lines at the same places.
    const auto add = [&plan](const juce::String& text, float x, float y, float wrap, const juce::Font& font,
                             juce::Colour colour) {
        const auto h = heightOf(text, font, wrap);
        plan.texts.push_back({text, {x, y, wrap, h}, font, colour});
        return h;
    };
    // Measures nothing and returns nothing: the caller supplies the area, and its own y does not
    // move.
    const auto addLine = [&plan](const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                                 juce::Colour colour, juce::Justification justification) {
        plan.texts.push_back({text, area, font, colour, true, justification});
    };

    const auto heading = uiFont(16.0f, true);
    const auto question = uiFont(14.0f, true);
    const auto title = uiFont(13.0f, true);
    const auto body = uiFont(13.0f, false);
    const auto small = uiFont(12.0f, false);

    // Heading and explanation.
    const auto headingHeight =
        add("No " + rom.role + " found for the " + info.name, 20.0f, 20.0f, promptTextWidth, heading, palette::text);
    const auto explanation = rom.description.isNotEmpty()
                                 ? rom.description
                                 : "The " + rom.role + " holds the " + info.name
                                       + "'s own program. It's copyrighted, so " + updates::productId
                                       + " doesn't include it: it uses your own dump.";
    const float explanationY = 20.0f + headingHeight + 6.0f;
    const auto explanationHeight = add(explanation, 20.0f, explanationY, promptTextWidth, body, palette::textSoft);

    // The box of files: one row per missing ROM, then the artwork when none was found.
    std::vector<FileRow> rows;
    for (const auto& each : missing)
    {
        // The map is keyed by the dump's file name, so an entry means that some file resembles
        // this dump without being it.
        const auto wrong = wrongFiles.find(each.file);
        const bool isWrong = wrong != wrongFiles.end();
        rows.push_back({each.file, isWrong ? "wrong file" : "not found",
                        each.role + middleDot + romSizeText(each.size) + middleDot + "CRC " + each.crc32 + middleDot
                            + "SHA1 " + each.sha1,
                        isWrong ? romsText::wrongFileText(each, wrong->second) : juce::String()});
    }
    if (artworkMissing)
    {
        const auto& artwork = info.artwork;
        // A name of several words is cut at its first space, so "One Two" gives "One's logo"; a
        // single word stays as it is.
        const auto firstWord =
            info.name.containsChar(' ') ? info.name.upToFirstOccurrenceOf(" ", false, false) : info.name;
        rows.push_back({artwork.places.empty() ? artwork.baseFile : juce::String("Artwork"), "not found",
                        "Artwork" + middleDot + "optional",
                        firstWord + "'s logo and model names aren't included, so their places on the panel are blank. "
                            + artworkHint(artwork, missing)});
    }

    // The box's top edge is kept apart from the running y, because its height is known only once
    // all rows are placed.
    const float top = explanationY + explanationHeight + 14.0f;
    float y = top + 10.0f;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        if (i > 0)
        {
            // 10 px of space, the 1 px line and 10 px more make up the step of 21. The first row
            // has no divider above it.
            plan.dividers.push_back({32.0f, y + 10.0f, rowWidth, 1.0f});
            y += 21.0f;
        }
        const auto titleHeight = add(row.title, 32.0f, y, rowWidth, title, palette::text);
        // Uses the title's own y and height, so the two stand on one line and only the title's
        // height counts towards y.
        addLine(row.status, {32.0f, y, rowWidth, titleHeight}, small, palette::warning,
                juce::Justification::centredRight);
        y += titleHeight + 2.0f;
        y += add(row.detail, 32.0f, y, rowWidth, small, palette::textDim);
        // The note starts 4 px below the detail, and those 4 px have to be added to y as well, or
        // the next row would sit too high.
        if (row.note.isNotEmpty())
            y += add(row.note, 32.0f, y + 4.0f, rowWidth, small, palette::textSoft) + 4.0f;
    }
    // y began 10 px below top, so the upper padding is already in the difference and only the
    // lower one is added. One row with a 17 px title, a 15 px detail and no note gives 10 + 17 + 2
    // + 15 + 10 = 54.
    const float boxHeight = y - top + 10.0f;
    plan.box = {20.0f, top, promptTextWidth, boxHeight};

    // Where the ROMs were looked for, and the question.
    const float lookedY = top + boxHeight + 6.0f;
    const auto lookedHeight =
        add("Looked in " + displayPath(locator.romFolder), 32.0f, lookedY, 708.0f, small, palette::textDim);
    const float questionY = lookedY + lookedHeight + 16.0f;
    const auto questionHeight =
        add("How do you want to continue?", 20.0f, questionY, promptTextWidth, question, palette::text);

    // The two choice cards.
    const float cardTop = questionY + questionHeight + 10.0f;
    const auto mode = modeText().toLowerCase();

    const auto leftTitleHeight = add("I have the ROM", 34.0f, cardTop + 14.0f, cardTextWidth, question, palette::text);
    const auto pickHeight =
        add("Pick the file, a zip with it in (MAME's sets work as they are), or the folder you keep your "
            "ROMs in. "
                + updates::productId + " checks it and starts the full " + info.name + ".",
            34.0f, cardTop + 14.0f + leftTitleHeight + 8.0f, cardTextWidth, body, palette::textSoft);

    // This is a y position, the next free line in the right-hand card, and not an edge. The left
    // card needs none, having just a title and one paragraph.
    float right = cardTop + 14.0f;
    right += add("Use " + mode, 400.0f, right, cardTextWidth, question, palette::text) + 8.0f;
    const auto withoutHeight = add("Without it, the " + info.name + " runs in " + mode + ":", 400.0f, right,
                                   cardTextWidth, body, palette::textSoft);
    right += withoutHeight + 8.0f;

    // Losses are pooled over all missing ROMs, whereas the list of what is kept comes from the
    // first alone. The first ROM's single sentence stands in only when it has neither list.
    juce::StringArray lost(rom.fallbackLacks);
    if (rom.fallbackHas.isEmpty() && rom.fallbackLacks.isEmpty())
        lost.add(withFirstCapital(rom.without));
    // Starts at 1 because the first ROM has been dealt with above. A ROM with neither a list nor a
    // sentence adds no line.
    for (size_t i = 1; i < missing.size(); ++i)
    {
        if (!missing[i].fallbackLacks.isEmpty())
            lost.addArray(missing[i].fallbackLacks);
        else if (missing[i].without.isNotEmpty())
            lost.add(withFirstCapital(missing[i].without));
    }
    float listHeight = 0.0f;
    // Draws the mark in a 36 px column and the text beside it. The text's height decides the step,
    // so a wrapped entry pushes the next one down, and listHeight grows by the same amount for the
    // card height below.
    const auto listRow = [&](const juce::String& mark, juce::Colour markColour, const juce::String& text,
                             juce::Colour textColour) {
        addLine(mark, {400.0f, right, 36.0f, 16.0f}, small, markColour, juce::Justification::centredLeft);
        const auto h = add(text, 436.0f, right, listTextWidth, small, textColour);
        right += h + 3.0f;
        listHeight += h + 3.0f;
    };
    for (const auto& kept : rom.fallbackHas)
        listRow(tickMark, palette::ok, kept, palette::text);
    for (const auto& each : lost)
        listRow("[ ]", palette::textDim, each, palette::textSoft);
    const auto laterHeight = add("You can add the " + rom.role + " later from the bar.", 400.0f, right + 5.0f,
                                 cardTextWidth, small, palette::textDim);

    // Both cards take the larger need so that they end level. With a pick text of 64 px the left
    // needs 92; with 32 px of introduction, 54 px of list and 15 px of closing text the right
    // needs 32 + 28 + 8 + 54 + 15 + 5 = 142, so both become 74 + 142 = 216 px high.
    const float leftNeed = pickHeight + 28.0f;
    const float rightNeed = withoutHeight + 28.0f + 8.0f + listHeight + laterHeight + 5.0f;
    const float cardHeight = 74.0f + std::max(leftNeed, rightNeed);
    plan.locateCard = {20.0f, cardTop, 354.0f, cardHeight};
    plan.fallbackCard = {386.0f, cardTop, 354.0f, cardHeight};

    // The pills sit 14 px above the cards' bottom; the fallback pill ends 14 px
    // inside the right card.
    const int pillY = static_cast<int>(std::round(cardTop + cardHeight - 14.0f - static_cast<float>(promptPillHeight)));
    plan.locatePillBounds = {34, pillY, locatePill.naturalWidth(), promptPillHeight};
    const int fallbackWidth = fallbackPill.naturalWidth() + 8;
    // 726 is the right card's edge, 386 + 354 = 740, less 14. A natural width of 120 becomes 128
    // and puts the pill at x = 598.
    plan.fallbackPillBounds = {726 - fallbackWidth, pillY, fallbackWidth, promptPillHeight};

    float end = cardTop + cardHeight;
    // Without a note the card ends below the choices and the 12 px gap is left out too.
    if (note.isNotEmpty())
        end = cardTop + cardHeight + 12.0f
              + add(note, 20.0f, cardTop + cardHeight + 12.0f, promptTextWidth, small, palette::warning);
    // Rounded up so that the last fraction of a pixel is not cut off: an end of 611.3 gives a
    // height of 632.
    plan.height = static_cast<int>(std::ceil(end + 20.0f));
    return plan;
}

int RomPromptBody::layout(juce::Graphics* g)
{
    const auto laidOut = plan();
    // Stored ahead of the early return, because relayout() only measures and resized() then needs
    // the new pill places.
    locateCard = laidOut.locateCard;
    fallbackCard = laidOut.fallbackCard;
    locatePillBounds = laidOut.locatePillBounds;
    fallbackPillBounds = laidOut.fallbackPillBounds;
    if (g == nullptr)
        return laidOut.height;

    // Painted from back to front: frame, box, dividers, choice cards, and the texts last so that
    // no fill covers them.
    overlayFrame::paintCard(*g, *this);

    g->setColour(palette::control);
    g->fillRoundedRectangle(laidOut.box, 8.0f);
    g->setColour(palette::surface);
    for (const auto& divider : laidOut.dividers)
        g->fillRect(divider);

    const auto drawCard = [g](juce::Rectangle<float> card, bool hovered, juce::Colour idleOutline) {
        g->setColour(hovered ? palette::control.withAlpha(static_cast<juce::uint8>(0x80)) : palette::background);
        g->fillRoundedRectangle(card, 8.0f);
        g->setColour(hovered ? palette::accent : idleOutline);
        // A 1 px stroke is centred on its path, so the half-pixel inset keeps it inside the card:
        // at x = 20 and 354 wide the path runs from 20.5 to 373.5 and the stroke covers 20 to 374.
        g->drawRoundedRectangle(card.getX() + 0.5f, card.getY() + 0.5f, card.getWidth() - 1.0f, card.getHeight() - 1.0f,
                                8.0f, 1.0f);
    };
    drawCard(laidOut.locateCard, hover == 1, palette::outline);
    drawCard(laidOut.fallbackCard, hover == 2, palette::selection);

    for (const auto& text : laidOut.texts)
    {
        if (text.oneLine)
        {
            g->setColour(text.colour);
            g->setFont(text.font);
            g->drawText(text.text, text.area, text.justification, false);
        }
        else
        {
            layoutParagraph(text.text, text.font, text.colour, text.area.getWidth()).draw(*g, text.area);
        }
    }
    return laidOut.height;
}

// setBounds() calls resized() only when the size changes, yet the pills may have moved at an
// unchanged height, hence the explicit call. The parent's resized() then fits the card again;
// during construction there is no parent yet.
void RomPromptBody::relayout()
{
    const auto height = layout(nullptr);
    setBounds(getX(), getY(), width, height);
    resized();
    repaint();
    if (auto* parent = getParentComponent())
        parent->resized();
}

// Replaces the previous note; an empty text removes it and shrinks the card again.
void RomPromptBody::showNote(const juce::String& text)
{
    note = text;
    relayout();
}

void RomPromptBody::locate()
{
    locator.locate(*this);
}

void RomPromptBody::useChosen(const juce::FileChooser& finished)
{
    // A cancelled chooser yields an empty File, which is passed on to the locator like any other
    // result.
    useChosenFile(finished.getResult());
}

void RomPromptBody::deliverChosen(const juce::Component::SafePointer<RomPromptBody>& body, const juce::File& picked)
{
    if (auto* target = body.getComponent())
        target->useChosenFile(picked);
}

void RomPromptBody::useChosenFile(const juce::File& picked)
{
    locator.useChosenFile(picked);
}

void RomPromptBody::chooseFallback()
{
    // Recorded before the dismissal, so that whoever asks next whether to prompt already finds
    // this machine answered.
    setRomPromptAnswered(*machine, true);
    if (onDismiss)
        onDismiss();
}

// Returns the same numbers that hover holds. The left card spans x from 20 up to 374 and the right
// one starts at 386, so the gap between them gives 0.
int RomPromptBody::cardAt(juce::Point<float> position) const
{
    // Half-open: the right and bottom edges belong to what lies beyond.
    if (locateCard.contains(position))
        return 1;
    if (fallbackCard.contains(position))
        return 2;
    return 0;
}

void RomPromptBody::setHover(int newHover)
{
    // Every mouse move arrives here, so without this test the card would be repainted on each one.
    if (newHover == hover)
        return;
    hover = newHover;
    setMouseCursor(hover != 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void RomPromptBody::mouseMove(const juce::MouseEvent& event)
{
    setHover(cardAt(event.position));
}

void RomPromptBody::mouseExit(const juce::MouseEvent& event)
{
    // Moving onto a pill leaves the body for the pill, but not the card the pill
    // lies in: that card stays lit.
    const auto position = event.getEventRelativeTo(this).position;
    const auto* under = getComponentAt(position);
    // Whatever else lies under the mouse, or nothing at all, clears the highlight.
    const bool ontoPill = under == &locatePill || under == &fallbackPill;
    setHover(ontoPill ? cardAt(position) : 0);
}

void RomPromptBody::mouseUp(const juce::MouseEvent& event)
{
    // A press that turned into a drag is not taken as a choice.
    if (event.mouseWasDraggedSinceMouseDown())
        return;
    switch (cardAt(event.position))
    {
        case 1: locate(); break;
        case 2: chooseFallback(); break;
        default: break;
    }
}

void RomPromptBody::paint(juce::Graphics& g)
{
    layout(&g);
}

// Only applies what the last layout() stored; it computes no places itself.
void RomPromptBody::resized()
{
    locatePill.setBounds(locatePillBounds);
    fallbackPill.setBounds(fallbackPillBounds);
}

RomPrompt::RomPrompt(KarvoProcessor& processor, std::function<void(const juce::String&)> onMessage,
                     std::function<void()> onDismiss)
    : body(processor, std::move(onMessage), std::move(onDismiss))
{
    // It holds the keyboard while it is open, so that no key plays the panel
    // hidden under it; it uses none itself.
    setWantsKeyboardFocus(true);
    // The body measured itself in its constructor, so it has a size before resized() first fits
    // it.
    addAndMakeVisible(body);
}

RomPrompt::~RomPrompt() = default;

void RomPrompt::paint(juce::Graphics& g)
{
    overlayFrame::paint(g, *this);
}

// Also called directly by the body's relayout(), which is how the card is fitted again when a note
// changes its height.
void RomPrompt::resized()
{
    overlayFrame::fit(*this, body);
}

} // namespace karvo
