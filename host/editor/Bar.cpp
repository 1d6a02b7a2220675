#include "host/editor/Bar.h"

#include "host/KarvoProcessor.h"
#include "host/Settings.h"
#include "host/editor/AboutBox.h"
#include "host/editor/KarvoLook.h"
#include "host/editor/Palette.h"
#include "host/editor/ProgramWarning.h"
#include "host/editor/RomsPopover.h"
#include "host/editor/RomsText.h"
#include "host/editor/StatePopover.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace karvo {

namespace bar {

namespace {

int widthOf(const juce::Font& font, const juce::String& text)
{
    return static_cast<int>(std::ceil(font.getStringWidthFloat(text)));
}

} // namespace

juce::Font productFont()
{
    return uiFont(13.0f, true);
}

juce::Font tagFont()
{
    return uiFont(10.0f, true).withExtraKerningFactor(0.08f);
}

juce::Font machineFont(float size)
{
    return uiFont(size, false);
}

juce::Font badgeFont()
{
    return uiFont(11.0f, true).withExtraKerningFactor(0.08f);
}

juce::Font lineFont()
{
    return uiFont(12.0f, false);
}

PillPlan planPills(int width, int height, const std::vector<int>& pillWidths)
{
    PillPlan result;
    juce::Rectangle<int> area(outerMargin, 0, std::max(width - 2 * outerMargin, 0), std::max(height, 0));
    for (const int w : pillWidths)
    {
        if (w < 0)
        {
            result.bounds.emplace_back();
            continue;
        }
        const int slot = std::min(area.getWidth(), w);
        area.setWidth(area.getWidth() - slot);
        // A pill wider than its slot is centred on it (the division rounds toward zero).
        result.bounds.emplace_back(area.getX() + area.getWidth() + (slot - w) / 2,
                                   area.getY() + (area.getHeight() - pillHeight) / 2, w, pillHeight);
        area.setWidth(area.getWidth() - std::min(area.getWidth(), pillGap));
    }
    result.textRight = area.getX() + area.getWidth();
    return result;
}

Plan planBar(int width, int height, int textRight, const Texts& texts)
{
    juce::ignoreUnused(width);
    Plan plan;
    int avail = std::max(textRight - 2 * textMargin, 0);
    int x = std::min(textRight, 2 * textMargin) - textMargin;

    // The badge comes first: it is the mode the machine runs in, so it keeps its
    // room at every size the window takes, whole, and the texts around it give
    // way. Past the text area it would lie over the pills, so where even the
    // badge alone does not fit (narrower than any window) it is left out.
    const int badgeText = texts.badge.isEmpty() ? 0 : widthOf(badgeFont(), texts.badge);
    const bool badge = texts.badge.isNotEmpty() && badgeText + 18 <= avail;
    // A notice is wanted whole too: for its few seconds it comes before the
    // product name and the machine line. The explanation after the badge only
    // takes what is left.
    const bool notice = texts.notice.isNotEmpty();
    int reserved = badge ? badgeText + 18 : 0;
    if (notice)
        reserved += (badge ? 12 : 0) + widthOf(lineFont(), (texts.noticeIsWarning ? "" : noticeMark) + texts.notice);
    const int room = std::max(avail - reserved, 0);

    const int productWidth = widthOf(productFont(), updates::productId);
    const auto tag = releaseTag.toUpperCase();
    const int tagWidth = tag.isEmpty() ? 0 : widthOf(tagFont(), tag);
    const int badgeWidth = tag.isEmpty() ? 0 : tagWidth + 14;
    const int tagRoom = tag.isEmpty() ? 4 : tagWidth + 26;
    const int productRoom = productWidth + 8;

    // First to go is " emulation".
    plan.machineLine = texts.machineName + " emulation";
    if (tagRoom + productRoom + widthOf(machineFont(13.0f), plan.machineLine) + 14 > room)
        plan.machineLine = texts.machineName;
    const int lineWidth = widthOf(machineFont(13.0f), plan.machineLine);

    int left = room; // what the product name and the machine line may take
    if (tagRoom + productRoom + 14 + lineWidth > room)
    {
        // Then the product name and the tag; last the line drops to 11 pt.
        plan.compact = true;
        plan.machineSize = lineWidth + 14 > room ? 11.0f : 13.0f;
    }
    else
    {
        const int n = std::min(avail, tagRoom + productRoom);
        plan.product = {x, 0, std::min(n, productRoom), height};
        if (tag.isNotEmpty())
            plan.tagBadge = {x + std::min(n, productRoom), height / 2 - 9, badgeWidth, 18};
        avail -= n;
        left -= n;
        x += n;
    }

    // The machine's name whole or not at all: cut, it names nothing.
    const int wanted = widthOf(machineFont(plan.machineSize), plan.machineLine) + 14;
    const int m = wanted <= left ? wanted : 0;
    plan.machine = {x, 0, m, height};
    x += m;
    avail -= m;

    if (badge)
    {
        plan.warningBadge = {x, height / 2 - 11, badgeText + 18, 22};
        const int u = std::min(avail, badgeText + 30);
        x += u;
        avail -= u;
    }
    if (notice)
    {
        plan.notice = {x, 0, avail, height};
    }
    else if (badge && texts.warning.isNotEmpty() && 3 * avail >= widthOf(lineFont(), texts.warning))
    {
        // Cut to less than a third it would say nothing: then it is left out.
        plan.warningText = {x, 0, avail, height};
    }
    return plan;
}

} // namespace bar

namespace {

// A rounded badge: a faint wash of the colour, a 1-px outline just inside its
// edge and the text centred on it. The corners are half the badge's height.
void drawBadge(juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour, const juce::Font& font,
               const juce::String& text)
{
    const auto badge = area.toFloat();
    const float corner = badge.getHeight() * 0.5f;
    g.setColour(colour.withAlpha(static_cast<juce::uint8>(0x1f)));
    g.fillRoundedRectangle(badge, corner);
    g.setColour(colour.withAlpha(static_cast<juce::uint8>(0x99)));
    g.drawRoundedRectangle(badge.getX() + 0.5f, badge.getY() + 0.5f, std::max(badge.getWidth() - 1.0f, 0.0f),
                           badge.getHeight() - 1.0f, corner, 1.0f);
    g.setColour(colour);
    g.setFont(font);
    g.drawText(text, area, juce::Justification::centred, false);
}

// What the About box adds to its fixed text: the notes on the optional ROMs that
// are missing, then what the artwork in use is, each left out when blank.
juce::String aboutNotes(const KarvoProcessor& processor)
{
    juce::StringArray notes;
    for (const auto& note : {processor.romNotes, processor.artworkStatus})
        if (note.trim().isNotEmpty())
            notes.add(note);
    return notes.joinIntoString("\n\n");
}

} // namespace

KarvoEditor::Bar::Bar(KarvoProcessor& processorToUse, const juce::String& noticeText, int noticeRemainingMs,
                      std::function<void(const juce::String&)> onMessageToUse, std::function<void()> onWhatsNewToUse)
    : processor(processorToUse), machine(processorToUse.machineInfo), missing(processorToUse.missingRoms),
      notice(noticeText), onMessage(std::move(onMessageToUse)), onWhatsNew(std::move(onWhatsNewToUse)),
      look(KarvoLook::shared()), checker(updates::Checker::shared())
{
    for (auto* pill : {&aboutPill, &statePill, &romsPill, &updatePill})
    {
        pill->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        pill->fontSize = 12.0f;
        // The keys belong to the machine's panel: a click on the Bar leaves them there.
        pill->setWantsKeyboardFocus(false);
    }

    aboutPill.onClick = [this] {
        if (machine != nullptr)
            showPopover(*this, std::make_unique<AboutBox>(*machine, aboutNotes(processor)), aboutPill, *look);
    };
    statePill.onClick = [this] { StatePopover::open(*this, processor, statePill); };
    romsPill.onClick = [this] { RomsPopover::open(*this, processor, romsPill, onMessage); };
    updatePill.onClick = [this] {
        if (onWhatsNew)
            onWhatsNew();
    };

    addAndMakeVisible(aboutPill);
    addAndMakeVisible(statePill);
    addChildComponent(romsPill);
    romsPill.setVisible(machine != nullptr && (!machine->roms.empty() || machine->artwork.baseFile.isNotEmpty()));
    romsPill.setButtonText(romsText::romsButtonLabel(missing));
    if (!missing.empty())
    {
        romsPill.kind = Pill::tinted;
        romsPill.colour = palette::warning;
    }
    addChildComponent(updatePill);
    updateNotice();

    checker->addChangeListener(this);

    // The day's release check; the rule stores the time before the thread starts,
    // so a failed check is not retried that day.
    updates::startDailyCheck(*checker);

    if (notice.isNotEmpty())
        startTimer(noticeRemainingMs);

    writeWatch.seen = lastSettingsWriteFailure().generation;
    writeWatch.seenProgramWarning = programWarning().generation;
    writeWatch.onChange = [this] { repaint(); };
    writeWatch.startTimer(500);
}

void KarvoEditor::Bar::WriteWatch::timerCallback()
{
    const int now = lastSettingsWriteFailure().generation;
    const int nowProgramWarning = programWarning().generation;
    if (now == seen && nowProgramWarning == seenProgramWarning)
        return;
    seen = now;
    seenProgramWarning = nowProgramWarning;
    if (onChange)
        onChange();
}

KarvoEditor::Bar::~Bar()
{
    checker->removeChangeListener(this);
}

void KarvoEditor::Bar::updateNotice()
{
    release = updates::pendingRelease();
    const auto label = updates::productId + " " + release.version + " is out";
    if (updatePill.getButtonText() != label)
    {
        updatePill.setButtonText(label);
        updatePill.repaint();
    }
    updatePill.setVisible(release.version.isNotEmpty());
    resized();
    repaint();
}

void KarvoEditor::Bar::resized()
{
    std::vector<int> widths;
    const std::array<Pill*, 4> pills{&aboutPill, &statePill, &romsPill, &updatePill};
    for (auto* pill : pills)
        widths.push_back(pill->isVisible() ? pill->naturalWidth() : -1);
    const auto placed = bar::planPills(getWidth(), getHeight(), widths);
    for (size_t i = 0; i < pills.size(); ++i)
        if (pills[i]->isVisible())
            pills[i]->setBounds(placed.bounds[i]);
    textRight = placed.textRight;
}

bar::Texts KarvoEditor::Bar::texts() const
{
    bar::Texts result;
    result.machineName = machine != nullptr ? machine->name : juce::String();
    result.notice = notice;
    // The program's standing warning takes the notice's place while none shows.
    if (result.notice.isEmpty())
    {
        result.notice = programWarning().text;
        result.noticeIsWarning = result.notice.isNotEmpty();
    }
    // Settings that could not be written come first: what the user changes is lost.
    if (const auto failure = lastSettingsWriteFailure(); failure.reason.isNotEmpty())
    {
        result.badge = "NOT SAVED";
        result.warning =
            failure.file.getFileName() + " can't be written (" + failure.reason + "): settings changed now aren't kept";
    }
    else if (!missing.empty())
    {
        const auto& rom = missing.front();
        result.badge = (rom.fallbackMode.isNotEmpty() ? rom.fallbackMode : "Without " + rom.file).toUpperCase();
        result.warning = "Without its " + rom.role + ": " + rom.without;
    }
    return result;
}

bar::Plan KarvoEditor::Bar::plan() const
{
    return bar::planBar(getWidth(), getHeight(), textRight, texts());
}

void KarvoEditor::Bar::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.fillAll(palette::surface);
    g.setColour(palette::outline);
    g.fillRect(0, h - 1, w, 1);

    const auto words = texts();
    const auto laid = bar::planBar(w, h, textRight, words);

    if (!laid.compact)
    {
        g.setColour(palette::accentBright);
        g.setFont(bar::productFont());
        g.drawText(updates::productId, laid.product, juce::Justification::centredLeft, false);
        if (!laid.tagBadge.isEmpty())
            drawBadge(g, laid.tagBadge, palette::accent, bar::tagFont(), bar::releaseTag.toUpperCase());
    }

    g.setColour(palette::text);
    g.setFont(bar::machineFont(laid.machineSize));
    g.drawText(laid.machineLine, laid.machine, juce::Justification::centredLeft, true);

    if (words.notice.isNotEmpty())
    {
        g.setColour(words.noticeIsWarning ? palette::warning : palette::ok);
        g.setFont(bar::lineFont());
        g.drawText(words.noticeIsWarning ? words.notice : bar::noticeMark + words.notice, laid.notice,
                   juce::Justification::centredLeft, true);
    }
    if (!laid.warningBadge.isEmpty())
        drawBadge(g, laid.warningBadge, palette::warning, bar::badgeFont(), words.badge);
    if (!laid.warningText.isEmpty())
    {
        g.setColour(palette::textDim);
        g.setFont(bar::lineFont());
        g.drawText(words.warning, laid.warningText, juce::Justification::centredLeft, true);
    }
}

void KarvoEditor::Bar::changeListenerCallback(juce::ChangeBroadcaster*)
{
    updateNotice();
    if (updates::shouldPopUp(release) && onWhatsNew)
        onWhatsNew();
}

void KarvoEditor::Bar::timerCallback()
{
    stopTimer();
    notice.clear();
    repaint();
}

} // namespace karvo
