/*
 * Builds the popover that lists the ROM folder, the machine's ROMs and its artwork, and carries
 * out the actions of its buttons. rebuild() reads the rows from the folder and measures; layout()
 * goes through the same sequence for measuring and painting, moving one y down through Pass and
 * leaving the button rows' positions in members for resized(). A reload that succeeds reports to
 * the bar and closes through closeWith(). An action that has something to say here sets the
 * message or the locate note and calls rebuild(), so that the popover grows to hold it.
 */
#include "host/editor/RomsPopover.h"

#include "driver/ArtworkScan.h"
#include "host/KarvoProcessor.h"
#include "host/Settings.h"
#include "host/editor/KarvoLook.h"
#include "host/editor/Launcher.h"
#include "host/editor/TextFunctions.h"

#include <algorithm>
#include <cmath>

namespace karvo {

namespace {

// Texts run from x = 16 to 616, and the right-hand buttons end at that same edge.
constexpr float left = 16.0f;
constexpr float romsTextWidth = 600.0f;
constexpr int romsPillHeight = 28;
constexpr int pillGap = 8;

} // namespace

RomsPopover::RomsPopover(KarvoProcessor& processorToUse, MessageHandler onMessageToUse)
    : processor(processorToUse), info(processorToUse.machineInfo), onMessage(std::move(onMessageToUse)),
      look(KarvoLook::shared()),
      locator(processorToUse, calling(&RomsPopover::closeWith), calling(&RomsPopover::showLocateNote))
{
    setLookAndFeel(look.get());
    for (auto* pill : {&showPill, &changePill, &rescanPill, &showFolderPill, &locatePill})
    {
        pill->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        // Added hidden; the lines below decide which of them show.
        addChildComponent(*pill);
    }
    showPill.setVisible(true);
    changePill.setVisible(true);
    rescanPill.setVisible(true);
    showFolderPill.setVisible(!machine().artwork.places.empty());
    // layout() asks whether this pill is visible to choose the heading's form and the advice under
    // the rows, so visibility has to be settled before rebuild().
    locatePill.setVisible(info != nullptr && !locator.missing.empty());

    showPill.onClick = [this] { showRomFolder(); };
    changePill.onClick = [this] { chooseFolder(); };
    rescanPill.onClick = [this] { rescan(); };
    showFolderPill.onClick = [this] { showArtworkFolder(); };
    locatePill.onClick = [this] { locate(); };

    rebuild();
}

RomsPopover::~RomsPopover()
{
    // The component must let go of the look before the look can be destroyed. Dropping the chooser
    // next ends a dialog that is still open.
    setLookAndFeel(nullptr);
    chooser.reset();
}

// The floor of 220 applies before the 60 is taken off: a window of 700 with a bar of 40 gives 660
// - 60 = 600, while a window of 200 gives 220 - 60 = 160.
int RomsPopover::scrollerHeightLimit(int windowHeight, int barHeight)
{
    return std::max(220, windowHeight - barHeight) - 60;
}

juce::CallOutBox& RomsPopover::open(juce::Component& bar, KarvoProcessor& processor, juce::Component& anchor,
                                    MessageHandler onMessage)
{
    // Comes before the construction, whose rebuild() reads the artwork rows, so that both reflect
    // the folder as it is now.
    processor.reloadArtwork();
    auto popover = std::make_unique<RomsPopover>(processor, std::move(onMessage));
    // Taken now because popover is empty once it has been moved into the scroller.
    auto sharedLook = popover->look;
    const auto* window = bar.getTopLevelComponent();
    auto scroller =
        std::make_unique<Scroller>(std::move(popover), scrollerHeightLimit(window->getHeight(), bar.getHeight()));
    return showPopover(bar, std::move(scroller), anchor, *sharedLook);
}

// Without a machine an empty record stands in, so the layout needs no null checks. It is static
// because a reference to it is returned.
const MachineInfo& RomsPopover::machine() const
{
    static const MachineInfo none;
    return info != nullptr ? *info : none;
}

juce::File RomsPopover::romFolder() const
{
    return info != nullptr ? romFolderFor(*info) : defaultRomFolder();
}

void RomsPopover::rebuild()
{
    // Kept in a member so that the rows and the path painted later speak of the same folder.
    shownFolder = romFolder();
    romRows = romsText::romRows(machine(), shownFolder, romMissing);
    artworkRows = romsText::artworkRows(machine(), shownFolder);

    // The measuring pass comes first since it also records the button rows. setSize() calls
    // resized() only on a change of size, so the else branch places the buttons when the height
    // happens to stay the same.
    const auto height = layout(nullptr);
    if (getWidth() != width || getHeight() != height)
        setSize(width, height);
    else
        resized();
    repaint();
}

// Returns the height and leaves pass.y alone; the caller adds it together with the gap it wants.
float RomsPopover::paragraph(Pass& pass, const juce::String& text, const juce::Font& font, juce::Colour colour, float x,
                             float areaWidth)
{
    const auto laidOut = layoutParagraph(text, font, colour, areaWidth);
    if (pass.g != nullptr)
        laidOut.draw(*pass.g, {x, pass.y, areaWidth, laidOut.getHeight()});
    return laidOut.getHeight();
}

void RomsPopover::paintHeading(Pass& pass, const juce::String& title, int* rowY)
{
    if (pass.g != nullptr)
    {
        pass.g->setColour(palette::outline);
        pass.g->fillRect(left, pass.y, romsTextWidth, 1.0f);
    }
    pass.y += 12.0f;

    const auto laidOut = layoutParagraph(title.toUpperCase(), uiFont(11.0f, true).withExtraKerningFactor(0.08f),
                                         palette::textDim, romsTextWidth);
    // With rowY the heading shares its line with buttons: the line's y is noted for resized(), the
    // text drops 7 px, and the step of 38 covers a 28 px pill and the same 10 px gap that a plain
    // heading has.
    if (rowY != nullptr)
    {
        *rowY = static_cast<int>(pass.y);
        if (pass.g != nullptr)
            laidOut.draw(*pass.g, {left, pass.y + 7.0f, romsTextWidth, laidOut.getHeight()});
        pass.y += 7.0f + 31.0f;
    }
    else
    {
        if (pass.g != nullptr)
            laidOut.draw(*pass.g, {left, pass.y, romsTextWidth, laidOut.getHeight()});
        pass.y += laidOut.getHeight() + 10.0f;
    }
}

// A row without a detail closes up. Heights of 17, 15 and 15 advance y by 17 + 2 + 15 + 2 + 15 +
// 12 = 63.
void RomsPopover::paintRows(Pass& pass, const std::vector<Row>& rows)
{
    for (const auto& row : rows)
    {
        pass.y += paragraph(pass, row.title, uiFont(13.0f, true), palette::text) + 2.0f;
        if (row.detail.isNotEmpty())
            pass.y += paragraph(pass, row.detail, uiFont(12.0f, false), palette::textDim) + 2.0f;
        pass.y += paragraph(pass, row.status, uiFont(12.0f, false), row.colour) + 12.0f;
    }
}

// Every step of pass.y has to happen whether or not g is null; one made only while painting would
// leave the measured height too small.
int RomsPopover::layout(juce::Graphics* g)
{
    const auto& record = machine();
    Pass pass{g, 16.0f};

    pass.y +=
        paragraph(pass, romsText::heading(record, processor.missingRoms), uiFont(15.0f, true), palette::text) + 6.0f;
    pass.y +=
        paragraph(pass, romsText::introduction(record, processor.missingRoms), uiFont(13.0f, false), palette::textSoft)
        + 14.0f;

    // The ROM folder: its heading row holds the three buttons, then the path in a box.
    paintHeading(pass, "ROM folder", &romFolderRowY);
    // The path wraps 12 px inside the box on either side, and the box adds 7 px above and below: a
    // path 15 px high gives a box of 29.
    const auto path =
        layoutParagraph(displayPath(shownFolder), uiFont(12.0f, false), palette::text, romsTextWidth - 24.0f);
    const auto boxHeight = path.getHeight() + 14.0f;
    if (g != nullptr)
    {
        g->setColour(palette::control);
        g->fillRoundedRectangle(left, pass.y, romsTextWidth, boxHeight, 8.0f);
        path.draw(*g, {left + 12.0f, pass.y + 7.0f, romsTextWidth - 24.0f, path.getHeight()});
    }
    pass.y += boxHeight + 16.0f;

    if (!romRows.empty())
    {
        // With the pill hidden the heading takes its plain, lower form and romsRowY is left as it
        // was.
        paintHeading(pass, "ROMs", locatePill.isVisible() ? &romsRowY : nullptr);
        paintRows(pass, romRows);
        if (romMissing)
            pass.y += paragraph(pass,
                                locatePill.isVisible()
                                    ? romsText::locateLabel
                                          + " takes the file, a zip with it in (MAME's sets work as they are) or the "
                                            "folder you keep your ROMs in, and checks it. Or put it in your ROM "
                                            "folder, loose or in a zip, under any name, and Rescan."
                                    : juce::String("Put it in your ROM folder, loose or in a zip (MAME's sets work as "
                                                   "they are). Any file name will do."),
                                uiFont(12.0f, false), palette::textSoft)
                      + 14.0f;
        if (locateNote.isNotEmpty())
            pass.y += paragraph(pass, locateNote, uiFont(12.0f, false), palette::warning) + 14.0f;
    }

    if (record.artwork.baseFile.isNotEmpty())
    {
        // The same condition on places decides whether the folder button is visible, so the taller
        // heading appears just when there is a button to hold.
        paintHeading(pass, "Artwork", record.artwork.places.empty() ? nullptr : &artworkRowY);
        pass.y +=
            paragraph(pass, romsText::artworkParagraph(record, shownFolder), uiFont(12.0f, false), palette::textSoft)
            + 12.0f;
        paintRows(pass, artworkRows);
    }

    if (message.isNotEmpty())
        pass.y +=
            paragraph(pass, message, uiFont(12.0f, false), messageIsWarning ? palette::warning : palette::ok) + 4.0f;

    // Rounded up before the 8 px foot is added: 400.2 gives 409.
    return static_cast<int>(std::ceil(pass.y)) + 8;
}

void RomsPopover::paint(juce::Graphics& g)
{
    layout(&g);
}

// The three folder buttons are placed from the right, each limited to the room that is left and
// never below zero. Natural widths of 80, 90 and 200 put Rescan at 536, leave 512 and put the next
// at 438, then leave 414 and put the last at 230.
void RomsPopover::resized()
{
    const int right = static_cast<int>(left + romsTextWidth);
    const int inner = static_cast<int>(romsTextWidth);

    const int w1 = std::min(rescanPill.naturalWidth(), inner);
    rescanPill.setBounds(right - w1, romFolderRowY, w1, romsPillHeight);

    int room = std::max(0, inner - w1 - pillGap);
    const int w2 = std::min(room, changePill.naturalWidth());
    changePill.setBounds(rescanPill.getX() - pillGap - w2, romFolderRowY, w2, romsPillHeight);

    room = std::max(0, room - w2 - pillGap);
    const int w3 = std::min(room, showPill.naturalWidth());
    showPill.setBounds(changePill.getX() - pillGap - w3, romFolderRowY, w3, romsPillHeight);

    const int w4 = showFolderPill.naturalWidth();
    // Set even while the pill is hidden; artworkRowY then has no current value, which does not
    // show.
    showFolderPill.setBounds(right - w4, artworkRowY, w4, romsPillHeight);

    const int w5 = std::min(locatePill.naturalWidth(), inner);
    locatePill.setBounds(right - w5, romsRowY, w5, romsPillHeight);
}

void RomsPopover::rescan()
{
    locateNote.clear();
    // A copy, because a reload changes the processor's list and the report compares the state
    // before with the one after.
    const auto missing = processor.missingRoms;
    juce::String refusal;
    // The reload is tried only while something is missing. On success the popover is about to
    // close, so neither the artwork nor the rows are refreshed here.
    if (!missing.empty() && processor.reloadRoms(&refusal))
    {
        if (processor.machineInfo != nullptr)
            closeWith(romsText::reloadedText(*processor.machineInfo, missing, processor.missingRoms));
        return;
    }

    const bool artworkChanged = processor.reloadArtwork();
    // A refusal can only come from reloadRoms(), which ran only with a non-empty list, so
    // missing.front() below is valid.
    if (refusal.isNotEmpty() && info != nullptr)
    {
        // Found, but the rebuilt machine refused the running one's state: that
        // one runs on as it was.
        message = romsText::reloadRefused(*info, missing.front().role + " found", refusal);
        messageIsWarning = true;
    }
    else
    {
        message = romsText::rescanResult(missing, artworkChanged, messageIsWarning);
    }
    rebuild();
}

void RomsPopover::chooseFolder()
{
    const auto current = romFolder();
    const auto start = current.isDirectory() ? current : juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    // Held in a member because launchAsync() returns at once and the chooser has to live until the
    // user is done.
    chooser = std::make_unique<juce::FileChooser>("Choose your ROM folder", start, juce::String());
    juce::Component::SafePointer<RomsPopover> self(this);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                         [self](const juce::FileChooser& used) {
                             if (self != nullptr)
                                 self->useChosenFolder(used.getResult());
                         });
}

void RomsPopover::useChosenFolder(const juce::File& folder)
{
    // A cancelled chooser gives an empty path and ends here with nothing changed.
    if (info == nullptr || folder.getFullPathName().isEmpty() || !folder.isDirectory())
        return;
    // Read before setRomFolder(), after which the lookup would no longer give the old folder.
    const auto old = romFolderFor(*info);
    setRomFolder(*info, folder);
    // Picking the same folder again leaves its template in place.
    if (old.getFullPathName() != folder.getFullPathName())
        removeUnchangedTemplate(old, info->artwork);
    rescan();
}

// Binds a member function to this object by plain pointer, so the handler must not outlive the
// popover; the locator that holds two of them is a member.
RomLocator::TextHandler RomsPopover::calling(void (RomsPopover::*member)(const juce::String&))
{
    return [this, member](const juce::String& text) { (this->*member)(text); };
}

void RomsPopover::closeWith(const juce::String& text)
{
    // The machine was rebuilt with the ROMs it lacked: tell the bar and close.
    if (onMessage)
        onMessage(text);
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss(); // posted: the box and the popover go once this click is handled
}

void RomsPopover::showLocateNote(const juce::String& text)
{
    locateNote = text;
    rebuild();
}

void RomsPopover::locate()
{
    locator.locate(*this);
}

void RomsPopover::useChosenFile(const juce::File& picked)
{
    locator.useChosenFile(picked);
}

void RomsPopover::openOrSayWhere(const juce::File& folder)
{
    // If the folder opens, nothing is reported and the message line stays as it was.
    if (folder.isDirectory() && openFolder(folder))
        return;
    // Nothing opened it: the message line gives the full path, so that the user
    // can go there by other means.
    const auto path = folder.getFullPathName();
    message = folder.isDirectory() ? "Couldn't open a file manager: the folder is " + path + "."
                                   : "There's no folder at " + path + ".";
    messageIsWarning = true;
    // Has to come before the scrolling, which needs the height with the new line included.
    rebuild();
    // The line is at the foot, far below the buttons of a popover taller than
    // its scroller: it is scrolled into view.
    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
        viewport->setViewPosition(viewport->getViewPositionX(), getHeight() - viewport->getViewHeight());
}

void RomsPopover::showRomFolder()
{
    const auto folder = romFolder();
    // Only the default folder is created on demand. A chosen folder that has gone is reported
    // instead of being silently made anew.
    if (!folder.isDirectory() && folder == defaultRomFolder())
        folder.createDirectory();
    openOrSayWhere(folder);
}

void RomsPopover::showArtworkFolder()
{
    const auto folder = romFolder();
    const auto artwork = artworkFolder(folder, machine().artwork);
    // A machine with a product name can take its artwork straight from the ROM folder, so without
    // a separate artwork folder that one is opened.
    if (machine().artwork.product.isNotEmpty() && !artwork.isDirectory())
    {
        showRomFolder();
        return;
    }
    // createDirectory() also creates missing parents, so without this check a chosen ROM folder
    // that has vanished would be brought back empty.
    if (!folder.isDirectory() && folder != defaultRomFolder())
    {
        openOrSayWhere(folder);
        return;
    }
    artwork.createDirectory();
    openOrSayWhere(artwork);
}

} // namespace karvo
