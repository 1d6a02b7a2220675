#pragma once

// The machine picker: what the editor shows while no machine runs. It lists every
// machine of the driver registry with whether it can run, lets the user search
// the list, shows the selected machine's files (ROM dumps and artwork) with what
// is found and what is missing, points at the ROM folder (Show, Change…,
// Rescan) and loads the chosen machine.

#include "driver/MachineInfo.h"
#include "host/editor/KarvoEditor.h"
#include "host/editor/KarvoLook.h"
#include "host/editor/TextFunctions.h"
#include "host/editor/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace karvo {

class KarvoProcessor;

// One machine of the registry as the picker shows it.
struct MachineEntry
{
    const MachineInfo* info = nullptr; // the machine's record in the driver registry
    std::vector<RomInfo> missing;      // its ROMs not found in its ROM folder
    bool artworkFound = false;         // it has artwork and the scan found a base or a per-place picture

    // Every missing ROM is optional: the machine can be created.
    bool loadable() const;
    // Nothing is missing.
    bool complete() const { return missing.empty(); }
};

// A text with the colour it is drawn in.
struct ColouredText
{
    juce::String text;
    juce::Colour colour;
};

// The year of a description that ends in a bracketed four-digit year ("(1980)"),
// else empty.
juce::String machineYear(const juce::String& description);

// The state column of a machine's row: ready, running without an optional ROM,
// or needing a ROM.
ColouredText machineState(const MachineEntry& entry);

// The search box. The up and down keys (without Shift, Ctrl or Alt) move the
// selection through `onMove` (-1 or +1); every other key edits the text.
class SearchField : public juce::TextEditor
{
public:
    bool keyPressed(const juce::KeyPress& key) override;

    std::function<void(int)> onMove;
};

// The rows of the machines the search shows, 32 px each, inside a viewport. A
// press on a row selects it; a double click opens the selection.
class MachineList : public juce::Component
{
public:
    static constexpr int rowHeight = 32;

    // The x ranges of a row's three columns in a list of the given width.
    struct Columns
    {
        juce::Range<int> name, year, state;
    };
    static Columns columnsFor(int width);

    // The row under a y position, or -1.
    int rowAt(int y) const;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    std::function<void(int)> onSelect; // called with a row index
    std::function<void()> onOpen;
    std::vector<const MachineEntry*> rows;
    int selected = -1;
    int hover = -1;
};

class KarvoEditor::Picker : public juce::Component, public juce::TextEditor::Listener
{
public:
    // The picker's areas, worked out from its size; shared by resized and paint.
    struct Layout
    {
        juce::Rectangle<int> heading, counts, search, footer, label, buttons, path, notice, detail, message, columns,
            list;
    };

    // Reads the ROM folder, the pending machine and every machine's ROM and
    // artwork state once; `onRetry` is the editor's rescan (it rebuilds the view).
    Picker(KarvoProcessor& processor, std::function<void()> onRetry);
    ~Picker() override;

    // Rebuilds `shown` from the search text; the caller selects next.
    void refilter();
    // Selects a row of `shown`, clamped into it (-1 when nothing is shown).
    void select(int index);
    // Loads the selected machine when it can run.
    void loadSelected();
    // Opens the system's folder chooser; a chosen folder goes to useChosenFolder.
    void chooseFolder();
    // Makes the folder every machine's ROM folder, removes the untouched artwork
    // template from each machine's old folder, and rescans. Anything that is not
    // an existing folder changes nothing.
    void useChosenFolder(const juce::File& folder);
    // Creates the ROM folder when it is missing and opens it in the file manager.
    void showRomFolder();

    Layout layout() const;
    static juce::String countsText(const std::vector<MachineEntry>& entries);

    // Draws one file card at the running y, `width` wide, and moves y below it.
    static void drawFileCard(juce::Graphics& g, float x, float width, float& y, const juce::String& title,
                             const juce::String& status, const juce::String& detail, const juce::String& note,
                             juce::Colour statusColour);

    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void textEditorTextChanged(juce::TextEditor& editor) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;

    KarvoProcessor& processor;
    std::function<void()> onRetry;
    std::shared_ptr<KarvoLook> look;
    juce::String message;              // why no machine runs; empty when there is nothing to say
    std::vector<MachineEntry> entries; // every machine of the registry, in its order
    std::vector<const MachineEntry*> shown;
    int selected = -1; // index into shown, or -1
    juce::File romFolder;
    SearchField search;
    juce::Viewport viewport;
    MachineList list;
    Pill loadPill;
    Pill showPill;
    Pill changePill;
    Pill rescanPill;
    std::unique_ptr<juce::FileChooser> chooser;

private:
    void paintDetail(juce::Graphics& g, juce::Rectangle<int> area) const;
    void paintFooter(juce::Graphics& g, const Layout& areas) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Picker)
};

} // namespace karvo
