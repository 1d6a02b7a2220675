/*
 * Runs the machine selection screen: a search field, a list, a detail panel with the Load button,
 * and a footer for the ROM folder. The constructor reads the state of each machine into `entries`
 * once; `shown` then holds pointers into `entries` for those that match the search, and the list
 * paints from a copy of `shown`. A change of the search runs refilter() and then select(), in that
 * order, because refilter() clears the list's selection and select() sets it again along with the
 * Load button. layout() turns the component's size into rectangles, and both resized() and paint()
 * take theirs from it, so child components and drawn parts stay aligned. A new folder or a rescan
 * is handed to the retry callback.
 */
#include "host/editor/MachinePicker.h"

#include "driver/ArtworkScan.h"
#include "host/DriverRegistry.h"
#include "host/KarvoProcessor.h"
#include "host/Settings.h"
#include "host/editor/Launcher.h"
#include "host/editor/Palette.h"
#include "host/editor/TextFunctions.h"

#include <algorithm>
#include <cmath>

namespace karvo {

namespace {

// Built with fromUTF8 because juce::String's plain char constructor expects ASCII. The spaces are
// part of the string, so callers join texts with it directly.
const juce::String middleDot = juce::String::fromUTF8(" \xc2\xb7 ");

// Rounds up to whole pixels: a text 40.2 wide gives 41, so a box of this width is not narrower
// than the text.
int textWidth(const juce::String& text, const juce::Font& font)
{
    return static_cast<int>(std::ceil(font.getStringWidthFloat(text)));
}

// Draws a wrapped paragraph at the running y, `width` wide, and moves y below it
// by its height and the gap.
void drawParagraph(juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour, float x,
                   float width, float& y, float gap)
{
    const auto paragraph = layoutParagraph(text, font, colour, width);
    paragraph.draw(g, {x, y, width, paragraph.getHeight()});
    y += paragraph.getHeight() + gap;
}

} // namespace

// True also when nothing is missing, since all_of holds for an empty list. One missing ROM that is
// not optional makes it false.
bool MachineEntry::loadable() const
{
    return std::all_of(missing.begin(), missing.end(), [](const RomInfo& rom) { return rom.optional; });
}

// Takes the four digits in front of a closing bracket at the end of the description: "Synth
// (1984)" gives "1984". Anything else there, such as "(rev B)", gives an empty string, and the
// year column stays blank.
juce::String machineYear(const juce::String& description)
{
    const auto text = description.trim();
    // Six characters is the shortest text that can match, "(1984)"; the check also keeps the start
    // index below from going negative.
    if (!text.endsWithChar(')') || text.length() < 6)
        return {};
    const auto year = text.substring(text.length() - 5, text.length() - 1);
    return year.containsOnly("0123456789") ? year : juce::String();
}

// The cases run from best to worst, and the order matters: a complete entry is loadable too, so it
// has to be caught first.
ColouredText machineState(const MachineEntry& entry)
{
    if (entry.complete())
        return {juce::String::fromUTF8("[\xe2\x9c\x93] ready"), palette::ok};
    if (entry.loadable())
    {
        // Reading front() relies on complete() having answered true for an entry that misses
        // nothing. When several optional ROMs are missing, the first one's wording stands for them
        // all.
        const auto& rom = entry.missing.front();
        // A fallback mode "Mono" shows as "[~] mono"; without one, a missing a.bin shows as "[~]
        // without a.bin".
        const auto mode = rom.fallbackMode.isNotEmpty() ? rom.fallbackMode.toLowerCase() : "without " + rom.file;
        return {"[~] " + mode, palette::warning};
    }
    return {"[ ] needs ROM", palette::textDim};
}

//==============================================================================
bool SearchField::keyPressed(const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    const bool plain = !modifiers.isShiftDown() && !modifiers.isCtrlDown() && !modifiers.isAltDown();
    const int code = key.getKeyCode();
    // Plain Up and Down step through the machines while the focus stays in the search field. With
    // Shift, Ctrl or Alt held they go on to the text editor as usual.
    if (plain && (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey))
    {
        if (onMove)
            onMove(code == juce::KeyPress::upKey ? -1 : 1);
        // Counts as handled even without a handler, so the editor does not move its caret for the
        // same key.
        return true;
    }
    return juce::TextEditor::keyPressed(key);
}

//==============================================================================
MachineList::Columns MachineList::columnsFor(int width)
{
    // From the right inside (20, 40 px narrower than the list): the state, a gap,
    // the year, a gap, and the name in what is left. Each cut stops at 0.
    const int inner = std::max(width - 40, 0);
    // For a width of 632, inner is 592: the state spans 442 to 612, the year 374 to 430 and the
    // name 20 to 362, with 12 px between them. At a width of 200 the state takes all 160 px, and
    // the year and name become empty ranges instead of negative ones.
    int rest = inner - std::min(inner, 170);
    Columns columns;
    columns.state = {20 + rest, 20 + inner};
    rest -= std::min(rest, 12);
    const int year = std::min(rest, 56);
    columns.year = {20 + rest - year, 20 + rest};
    rest -= year;
    rest -= std::min(rest, 12);
    columns.name = {20, 20 + rest};
    return columns;
}

int MachineList::rowAt(int y) const
{
    // Needs its own check: integer division rounds towards zero, so a y just above the list would
    // otherwise count as row 0.
    if (y < 0)
        return -1;
    const int row = y / rowHeight;
    // The space below the last row belongs to no row.
    return row < static_cast<int>(rows.size()) ? row : -1;
}

void MachineList::mouseMove(const juce::MouseEvent& event)
{
    const int row = rowAt(event.y);
    // Mouse moves within one row change nothing on screen, so they cause no repaint.
    if (row != hover)
    {
        hover = row;
        repaint();
    }
}

void MachineList::mouseExit(const juce::MouseEvent&)
{
    if (hover != -1)
    {
        hover = -1;
        repaint();
    }
}

void MachineList::mouseDown(const juce::MouseEvent& event)
{
    const int row = rowAt(event.y);
    // A press on empty space leaves the selection as it was.
    if (row >= 0 && onSelect)
        onSelect(row);
}

void MachineList::mouseDoubleClick(const juce::MouseEvent& event)
{
    // The double click's first press has already selected the row.
    if (rowAt(event.y) >= 0 && onOpen)
        onOpen();
}

void MachineList::paint(juce::Graphics& g)
{
    const int w = getWidth();
    if (rows.empty())
    {
        // refilter() keeps the list at least one row high, which gives this text its room.
        g.setColour(palette::textDim);
        g.setFont(uiFont(14.0f, false));
        g.drawText("No machine matches.", juce::Rectangle<int>(20, 0, std::max(w - 20, 0), getHeight()),
                   juce::Justification::centredLeft, false);
        return;
    }

    const auto columns = columnsFor(w);
    const auto cell = [](juce::Range<int> column, int y) {
        return juce::Rectangle<int>(column.getStart(), y, column.getLength(), rowHeight);
    };
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
    {
        const auto& entry = *rows[static_cast<size_t>(i)];
        const auto& machine = *entry.info;
        const bool loadable = entry.loadable();
        const int y = rowHeight * i;

        if (i == selected || i == hover)
        {
            // The selection colour wins when the pointer is over the selected row. The hover shade
            // is the text colour at an alpha of 15 out of 255.
            g.setColour(i == selected ? palette::selection : palette::text.withAlpha(static_cast<juce::uint8>(0x0f)));
            g.fillRoundedRectangle(8.0f, static_cast<float>(y), static_cast<float>(std::max(w - 16, 0)),
                                   static_cast<float>(rowHeight), 6.0f);
        }

        g.setColour(loadable ? palette::text : palette::textSoft);
        g.setFont(uiFont(14.0f, i == selected));
        g.drawText(machine.name, cell(columns.name, y), juce::Justification::centredLeft, true);

        g.setFont(uiFont(14.0f, false));
        g.setColour(loadable ? palette::textSoft : palette::textDim);
        g.drawText(machineYear(machine.description), cell(columns.year, y), juce::Justification::centredLeft, false);

        const auto state = machineState(entry);
        g.setColour(state.colour);
        g.drawText(state.text, cell(columns.state, y), juce::Justification::centredLeft, true);
    }
}

//==============================================================================
KarvoEditor::Picker::Picker(KarvoProcessor& processorToUse, std::function<void()> retry)
    : processor(processorToUse), onRetry(std::move(retry)), look(KarvoLook::shared()),
      loadPill("Load", Pill::primary, palette::accent), showPill("Show", Pill::plain, palette::accent),
      changePill(juce::String::fromUTF8("Change\xe2\x80\xa6"), Pill::plain, palette::accent),
      rescanPill("Rescan", Pill::plain, palette::accent)
{
    loadPill.fontSize = 14.0f;

    {
        // The inner block ends the life of the settings handle here, before the ROM folders are
        // looked up and scanned below.
        const auto settings = openSettings();
        romFolder = globalRomFolder(*settings);
    }

    // A refused state is reported ahead of a pending machine. For a pending id, one that the
    // registry knows means its ROMs are lacking, and an unknown one means this build has no such
    // machine.
    const auto pending = processor.pendingMachineId;
    if (processor.refusalReason.isNotEmpty())
        message = "This session's state isn't loaded: " + processor.refusalReason
                  + ". It is kept as it came until you pick a machine.";
    else if (pending.isNotEmpty())
    {
        if (const auto* known = drivers::find(pending))
            message = "This session uses the " + known->name
                      + ", but its ROMs aren't in your ROM folder. Its settings are kept: add them and Rescan.";
        else
            message = "This session uses a machine this build doesn't have (\"" + pending
                      + "\"). Its settings are kept until you pick another.";
    }

    // Every machine's ROM and artwork state is read once, here: searching,
    // selecting and painting use what is stored.
    const auto& machines = drivers::all();
    // `shown` keeps the addresses of these entries, so nothing may be added to or removed from
    // `entries` once refilter() has run.
    entries.reserve(machines.size());
    for (const auto& info : machines)
    {
        MachineEntry entry;
        // Points into the registry's own list, which is why the loop takes `info` by reference:
        // the address of a per-turn copy would dangle.
        entry.info = &info;
        entry.missing = listMissingRoms(info);
        if (info.artwork.baseFile.isNotEmpty())
        {
            const auto scan = scanArtwork(romFolderFor(info), info.artwork);
            // Either a base drawing or a single artwork file is enough to count as found.
            entry.artworkFound = !scan.baseSvg.isEmpty() || !scan.files.empty();
        }
        entries.push_back(std::move(entry));
    }

    search.setFont(uiFont(14.0f, false));
    search.applyFontToAllText(uiFont(14.0f, false));
    search.setIndents(14, 0);
    search.setJustification(juce::Justification::centredLeft);
    search.setTextToShowWhenEmpty("Search machines", palette::textDim);
    search.addListener(this);
    // The target may fall outside the list; select() clamps it, so Up on the first row stays there
    // and Down on the last does too.
    search.onMove = [this](int step) {
        if (!shown.empty())
            select(selected + step);
    };
    addAndMakeVisible(search);

    list.onSelect = [this](int index) { select(index); };
    list.onOpen = [this] { loadSelected(); };
    // False leaves ownership with the picker: the viewport shows the list but must not delete it.
    viewport.setViewedComponent(&list, false);
    viewport.setScrollBarsShown(true, false);
    viewport.setScrollBarThickness(8);
    addAndMakeVisible(viewport);

    loadPill.onClick = [this] { loadSelected(); };
    showPill.onClick = [this] { showRomFolder(); };
    changePill.onClick = [this] { chooseFolder(); };
    rescanPill.onClick = [this] {
        if (onRetry)
            onRetry();
    };
    for (auto* pill : {&loadPill, &showPill, &changePill, &rescanPill})
    {
        pill->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible(*pill);
    }
    setLookAndFeel(look.get());

    // Has to come before the first select(), which works on `shown`.
    refilter();
    int first = 0;
    const auto at = [this](auto predicate) {
        const auto found = std::find_if(shown.begin(), shown.end(), predicate);
        return found != shown.end() ? static_cast<int>(found - shown.begin()) : 0;
    };
    // Starts on the machine the session is waiting for, otherwise on the first that can load. With
    // no match this is 0, which select() turns into -1 if the list is empty.
    if (pending.isNotEmpty())
        first = at([&pending](const MachineEntry* entry) { return entry->info->id == pending; });
    else
        first = at([](const MachineEntry* entry) { return entry->loadable(); });
    select(first);
}

// Undoes the links between components before the members go: the look and feel is detached while
// it still exists, and the viewport lets go of the list it does not own.
KarvoEditor::Picker::~Picker()
{
    setLookAndFeel(nullptr);
    // An open chooser goes first: its completion then never runs.
    chooser.reset();
    viewport.setViewedComponent(nullptr, false);
}

// Rebuilds `shown` from the entries whose name, description or id contains the trimmed query,
// ignoring case; an empty query keeps them all. `selected` still holds its old index afterwards,
// which may now mean another row, so callers follow up with select().
void KarvoEditor::Picker::refilter()
{
    const auto query = search.getText().trim();
    shown.clear();
    for (const auto& entry : entries)
    {
        const auto& machine = *entry.info;
        if (query.isEmpty() || machine.name.containsIgnoreCase(query) || machine.description.containsIgnoreCase(query)
            || machine.id.containsIgnoreCase(query))
            shown.push_back(&entry);
    }
    list.rows = shown;
    list.selected = -1;
    list.setSize(list.getWidth(),
                 std::max(MachineList::rowHeight * static_cast<int>(shown.size()), MachineList::rowHeight));
    list.repaint();
}

// Accepts any index and clamps it: with three rows, 5 selects row 2 and -1 selects row 0. With no
// rows the result is -1, meaning no selection.
void KarvoEditor::Picker::select(int index)
{
    const int n = static_cast<int>(shown.size());
    const int chosen = n == 0 ? -1 : juce::jlimit(0, n - 1, index);
    selected = chosen;
    list.selected = chosen;
    list.repaint();

    if (chosen != -1)
    {
        // Scrolls by no more than it takes to show the whole row. If rows were 30 px high and the
        // view covered 0 to 100, row 4 (120 to 150) would move the view to 50, while a row already
        // in full view moves nothing.
        const int top = MachineList::rowHeight * chosen;
        const int v = viewport.getViewPositionY();
        const int h = viewport.getViewHeight();
        if (top < v)
            viewport.setViewPosition(viewport.getViewPositionX(), top);
        else if (top + MachineList::rowHeight > v + h)
            viewport.setViewPosition(viewport.getViewPositionX(), top + MachineList::rowHeight - h);
    }

    loadPill.setVisible(chosen != -1);
    if (chosen != -1)
    {
        const auto& entry = *shown[static_cast<size_t>(chosen)];
        if (entry.loadable())
        {
            loadPill.setEnabled(true);
            loadPill.setButtonText("Load " + entry.info->name);
        }
        else
        {
            // Always finds one: an entry that is not loadable misses at least one ROM that is not
            // optional, so the iterator can be dereferenced below.
            const auto required = std::find_if(entry.missing.begin(), entry.missing.end(),
                                               [](const RomInfo& rom) { return !rom.optional; });
            loadPill.setEnabled(false);
            loadPill.setButtonText("Needs its " + required->role);
        }
    }
    repaint();
}

// Shared by the Load button, a double click and the Return key. The last two bypass the disabled
// button, so the selection and loadable() are checked here again.
void KarvoEditor::Picker::loadSelected()
{
    if (selected < 0 || selected >= static_cast<int>(shown.size()))
        return;
    const auto& entry = *shown[static_cast<size_t>(selected)];
    if (entry.loadable())
        processor.switchMachine(entry.info->id);
}

void KarvoEditor::Picker::chooseFolder()
{
    const auto initial =
        romFolder.isDirectory() ? romFolder : juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    // The dialog runs asynchronously, so the chooser is kept in a member; a local one would be
    // destroyed on return and take the dialog with it.
    chooser = std::make_unique<juce::FileChooser>("Choose your ROM folder", initial, juce::String(), true);
    // Turns null when the picker is deleted, so a late completion does not touch a dead object.
    const juce::Component::SafePointer<Picker> self(this);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                         [self](const juce::FileChooser& finished) {
                             if (auto* picker = self.getComponent())
                                 picker->useChosenFolder(finished.getResult());
                         });
}

void KarvoEditor::Picker::useChosenFolder(const juce::File& folder)
{
    // A cancelled chooser gives no file; neither it nor a file changes anything.
    if (folder == juce::File() || !folder.isDirectory())
        return;
    for (const auto& info : drivers::all())
    {
        // The old folder must be read before setRomFolder() replaces it. The template is removed
        // only if the folder really changed; otherwise it would vanish from the folder just
        // chosen.
        const auto old = romFolderFor(info);
        setRomFolder(info, folder);
        if (old != folder)
            removeUnchangedTemplate(old, info.artwork);
    }
    if (onRetry)
        onRetry();
}

void KarvoEditor::Picker::showRomFolder()
{
    // openFolder() refuses a folder that does not exist, so it is created first.
    if (!romFolder.exists())
        romFolder.createDirectory();
    openFolder(romFolder);
}

// Hands out the space piece by piece, each cut limited to what is left, so a tiny window gives
// empty areas and not negative sizes. It depends on the size, the message, the entry counts and
// the pills' natural widths.
KarvoEditor::Picker::Layout KarvoEditor::Picker::layout() const
{
    const auto nonNegative = [](int value) { return std::max(value, 0); };
    const int W = getWidth();
    const int H = getHeight();
    const int e = nonNegative(W - 40);
    const int T = std::min(H, 64);
    const int headerRow = nonNegative(T - 32);

    Layout areas;
    const int h = std::min(e, textWidth("kestrum", uiFont(16.0f, true)) + 4);
    areas.heading = {20, 16, h, headerRow};
    const int r = e - h;
    const int g = std::min(r, 16);
    // With e = 860, h = 60 and c = 150, the search field runs from 96 to 714 and the counts from
    // 730 to 880, which leaves 16 px on either side of the field.
    const int rest = r - g;
    const int c = std::min(rest, textWidth(countsText(entries), uiFont(12.0f, false)) + 4);
    areas.counts = {20 + e - c, 16, c, headerRow};
    areas.search = {20 + h + g, 16, (rest - c) - std::min(rest - c, 16), headerRow};

    const int t = H - T;
    // Of the full 80 px, 44 go to the row with label, path and buttons, and 30 to the notice below
    // it.
    const int f = std::min(t, 80);
    areas.footer = {0, H - f, W, f};
    const int R = std::min(f, 44);
    const int labelWidth = std::min(e, 90);
    areas.label = {20, H - f, labelWidth, R};
    const int G = e - labelWidth;
    // resized() uses 16 of the extra 24 px for the two gaps between the pills; the other 8 stay
    // free to the left of them.
    const int P = std::min(G, showPill.naturalWidth() + changePill.naturalWidth() + rescanPill.naturalWidth() + 24);
    areas.buttons = {20 + labelWidth + G - P, H - f, P, R};
    areas.path = {20 + labelWidth, H - f, nonNegative(G - P - 12), R};
    areas.notice = {20, H - f + R, e, nonNegative(std::min(f - R, 30))};

    // The height left between header and footer. The detail panel takes it whole before the
    // message cuts into it, so a long message shortens the list but not the panel.
    int b = t - f;
    const int D = std::min(W, 330);
    areas.detail = {W - D, T, D, b};
    int top = T;
    if (message.isNotEmpty())
    {
        // Two lines take 44 pixels; a longer message (the reason a state was
        // refused) takes what it needs.
        const int width = nonNegative(W - D - 40);
        const auto lines =
            layoutParagraph(message, uiFont(12.0f, false), palette::warning, static_cast<float>(width)).getHeight();
        // The added 12 px are 6 above and 6 below the text; paint() draws it 6 px down to match. A
        // text 40 px high gets 52.
        const int m = std::min(b, std::max(44, static_cast<int>(std::ceil(lines)) + 12));
        areas.message = {20, T, width, m};
        b -= m;
        top += m;
    }
    const int s = std::min(b, 8);
    // With b = 400, 8 px of space and 32 px of captions leave the list 352, after 8 more are kept
    // free below it.
    areas.columns = {0, top + s, W - D, nonNegative(std::min(b - s, 32))};
    areas.list = {0, areas.columns.getBottom(), W - D, nonNegative(b - s - areas.columns.getHeight() - 8)};
    return areas;
}

// Gives, for example, "12 machines", or the same followed by a middle dot and "3 need ROMs". A
// machine that lacks just optional ROMs is not counted as needing one.
juce::String KarvoEditor::Picker::countsText(const std::vector<MachineEntry>& machines)
{
    const int n = static_cast<int>(machines.size());
    const int k = static_cast<int>(
        std::count_if(machines.begin(), machines.end(), [](const MachineEntry& entry) { return !entry.loadable(); }));
    auto text = n == 1 ? juce::String("1 machine") : juce::String(n) + " machines";
    if (k >= 1)
        text += middleDot + juce::String(k) + (k == 1 ? " needs a ROM" : " need ROMs");
    return text;
}

void KarvoEditor::Picker::resized()
{
    const auto areas = layout();
    search.setBounds(areas.search);
    viewport.setBounds(areas.list);
    // The 8 px taken off are the scroll bar's thickness set in the constructor. The height is
    // kept, as refilter() derives it from the number of rows.
    list.setBounds(list.getX(), list.getY(), std::max(areas.list.getWidth() - 8, 0), list.getHeight());

    // Load sits 20 px above the detail panel's bottom, 40 high where there is room.
    const auto& detail = areas.detail;
    // A panel 400 high gives d = 360, so the button sits from 340 to 380, measured from the
    // panel's top.
    const int d = std::max(detail.getHeight() - 40, 0);
    loadPill.setBounds(detail.getX() + 20, detail.getY() + d - std::min(d, 40) + 20,
                       std::max(detail.getWidth() - 40, 0), std::min(d, 40));

    // The footer pills from the right: each slot is the pill's width cut to the
    // room left, and a cut pill stays centred on its slot.
    const auto& buttons = areas.buttons;
    // A pill 70 wide with 50 px left gets a slot of 50 and starts 10 px before it, sticking out
    // equally on both sides. The width itself is never reduced.
    int room = buttons.getWidth();
    for (auto* pill : {&rescanPill, &changePill, &showPill})
    {
        const int w = pill->naturalWidth();
        const int slot = std::min(room, w);
        room -= slot;
        pill->setBounds(buttons.getX() + room + (slot - w) / 2, buttons.getY() + (buttons.getHeight() - 26) / 2, w, 26);
        room -= std::min(room, 8);
    }
}

void KarvoEditor::Picker::visibilityChanged()
{
    // This is also called when the picker is hidden, and a component can take the keyboard focus
    // only while it is on screen.
    if (isShowing())
        search.grabKeyboardFocus();
}

void KarvoEditor::Picker::textEditorTextChanged(juce::TextEditor&)
{
    // Remembered as a pointer to the entry because refilter() renumbers the rows. The entries
    // themselves do not move, so the same machine is found again at its new index; if it was
    // filtered out, the first row is selected.
    const MachineEntry* remembered =
        selected >= 0 && selected < static_cast<int>(shown.size()) ? shown[static_cast<size_t>(selected)] : nullptr;
    refilter();
    if (shown.empty())
    {
        select(-1);
        return;
    }
    const auto found = std::find(shown.begin(), shown.end(), remembered);
    select(found != shown.end() ? static_cast<int>(found - shown.begin()) : 0);
}

void KarvoEditor::Picker::textEditorReturnKeyPressed(juce::TextEditor&)
{
    loadSelected();
}

void KarvoEditor::Picker::paint(juce::Graphics& g)
{
    const auto areas = layout();
    g.fillAll(palette::background);

    g.setColour(palette::accentBright);
    g.setFont(uiFont(16.0f, true));
    g.drawText("kestrum", areas.heading, juce::Justification::centredLeft, false);
    g.setColour(palette::textDim);
    g.setFont(uiFont(12.0f, false));
    g.drawText(countsText(entries), areas.counts, juce::Justification::centredRight, true);

    g.setColour(palette::outline);
    // The last pixel row of the 64 px header.
    g.fillRect(0, 63, getWidth(), 1);

    const auto& box = areas.message;
    // Without a message, layout() leaves this rectangle empty.
    if (box.getWidth() > 0 && box.getHeight() > 0)
    {
        const auto paragraph =
            layoutParagraph(message, uiFont(12.0f, false), palette::warning, static_cast<float>(box.getWidth()));
        paragraph.draw(g, {static_cast<float>(box.getX()), static_cast<float>(box.getY()) + 6.0f,
                           static_cast<float>(box.getWidth()), paragraph.getHeight()});
    }

    // Must be the same width that resized() gives the list, or the captions would not line up with
    // the cells.
    const auto columns = MachineList::columnsFor(std::max(areas.list.getWidth() - 8, 0));
    const auto caption = [&](const juce::String& text, juce::Range<int> column) {
        drawHeadingText(g, text,
                        juce::Rectangle<int>(areas.columns.getX() + column.getStart(), areas.columns.getY(),
                                             column.getLength(), areas.columns.getHeight())
                            .toFloat(),
                        palette::textDim);
    };
    caption("Machine", columns.name);
    caption("Year", columns.year);
    caption("ROMs", columns.state);

    g.setColour(palette::surface);
    g.fillRect(areas.detail);
    // paintDetail() indexes `shown` without a check of its own, so it may run only with a valid
    // selection.
    if (selected >= 0 && selected < static_cast<int>(shown.size()))
    {
        // The cards can be taller than the panel, so they are clipped to it. The saved state ends
        // with this block, which lets the footer paint unclipped.
        const juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(areas.detail);
        paintDetail(g, areas.detail);
    }

    paintFooter(g, areas);
}

void KarvoEditor::Picker::paintDetail(juce::Graphics& g, juce::Rectangle<int> area) const
{
    const auto& entry = *shown[static_cast<size_t>(selected)];
    const auto& machine = *entry.info;
    const float x = static_cast<float>(area.getX()) + 20.0f;
    const float w = static_cast<float>(std::max(area.getWidth() - 40, 0));
    float y = static_cast<float>(area.getY()) + 20.0f;

    drawParagraph(g, machine.name, uiFont(16.0f, true), palette::text, x, w, y, 4.0f);
    drawParagraph(g, machine.description, uiFont(13.0f, false), palette::textSoft, x, w, y, 18.0f);
    drawHeadingText(g, "Files", {x, y, w, 16.0f}, palette::textDim);
    y += 24.0f;

    for (const auto& rom : machine.roms)
    {
        auto detail = rom.role + middleDot + romSizeText(rom.size) + middleDot + "CRC " + rom.crc32;
        if (rom.optional)
            detail += middleDot + "optional";
        // A ROM counts as found when no missing one has its file name, going by the state read in
        // the constructor and not by the disk as it is now.
        const bool found = std::none_of(entry.missing.begin(), entry.missing.end(),
                                        [&rom](const RomInfo& missing) { return missing.file == rom.file; });
        if (found)
            drawFileCard(g, x, w, y, rom.file, "found", detail, {}, palette::ok);
        else
            drawFileCard(g, x, w, y, rom.file, "not found", detail,
                         rom.optional ? "Without it: " + rom.without + "." : "Needed to load the " + machine.name + ".",
                         palette::warning);
    }

    const auto& artwork = machine.artwork;
    if (artwork.baseFile.isNotEmpty())
    {
        // Artwork without places is one pack, titled with its file name; artwork with places
        // belongs to the user and gets a general title.
        const bool pack = artwork.places.empty();
        drawFileCard(g, x, w, y, pack ? artwork.baseFile : juce::String("Artwork"),
                     entry.artworkFound ? "found" : "not found",
                     pack ? "Artwork pack" + middleDot + "optional" : "Your own, per place" + middleDot + "optional",
                     {}, entry.artworkFound ? palette::ok : palette::textDim);
    }

    if (machine.roms.empty() && artwork.baseFile.isEmpty())
        drawParagraph(g, "No ROMs needed.", uiFont(13.0f, false), palette::textSoft, x, w, y, 0.0f);
}

// Draws one card at the running y and moves y past it and an 8 px gap, so calls in a row stack
// downwards. Both texts are laid out first, because the background needs their height before
// anything is drawn on it.
void KarvoEditor::Picker::drawFileCard(juce::Graphics& g, float x, float width, float& y, const juce::String& title,
                                       const juce::String& status, const juce::String& detail, const juce::String& note,
                                       juce::Colour statusColour)
{
    const float inner = std::max(width - 24.0f, 0.0f);
    const auto detailText = layoutParagraph(detail, uiFont(12.0f, false), palette::textDim, inner);
    const auto noteText = layoutParagraph(note, uiFont(12.5f, false), palette::textSoft, inner);
    const float d = detailText.getHeight();
    const float n = noteText.getHeight();
    const float notePart = note.isNotEmpty() ? n + 6.0f : 0.0f;
    // The title row takes the first 32 px and the bottom margin 10. A detail text of 15 makes the
    // card 57 high; a note of 16 adds 22 with its gap, for 79.
    const juce::Rectangle<float> card(x, y, width, d + 32.0f + notePart + 10.0f);

    g.setColour(palette::control);
    g.fillRoundedRectangle(card, 8.0f);

    const auto statusFont = uiFont(13.0f, false);
    // The status is measured first and keeps its full width; the title gets what is left, less 8
    // px, and ends in an ellipsis if it is too long.
    const float s = std::ceil(statusFont.getStringWidthFloat(status)) + 2.0f;
    g.setFont(statusFont);
    g.setColour(statusColour);
    g.drawText(status, juce::Rectangle<float>(x + 12.0f + inner - s, y + 10.0f, s, 20.0f),
               juce::Justification::centredRight, false);
    g.setColour(palette::text);
    g.drawText(title, juce::Rectangle<float>(x + 12.0f, y + 10.0f, std::max(inner - s - 8.0f, 0.0f), 20.0f),
               juce::Justification::centredLeft, true);

    detailText.draw(g, {x + 12.0f, y + 32.0f, inner, d});
    if (note.isNotEmpty())
        noteText.draw(g, {x + 12.0f, y + 32.0f + d + 6.0f, inner, n});
    y += card.getHeight() + 8.0f;
}

void KarvoEditor::Picker::paintFooter(juce::Graphics& g, const Layout& areas) const
{
    const auto& footer = areas.footer;
    g.setColour(palette::surface);
    g.fillRect(footer);
    g.setColour(palette::outline);
    g.fillRect(footer.getX(), footer.getY(), footer.getWidth(), 1);

    g.setFont(uiFont(12.0f, false));
    g.setColour(palette::textDim);
    g.drawText("ROM folder", areas.label, juce::Justification::centredLeft, false);
    g.setColour(palette::textSoft);
    g.drawText(displayPath(romFolder), areas.path, juce::Justification::centredLeft, true);

    g.setFont(uiFont(11.0f, false));
    g.setColour(palette::textDim);
    // At most two lines, and the scale of 1.0 keeps the letters from being squeezed to fit.
    g.drawFittedText(trademarkNotice, areas.notice, juce::Justification::topLeft, 2, 1.0f);
}

} // namespace karvo
