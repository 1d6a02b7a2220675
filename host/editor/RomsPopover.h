#pragma once

// The bar's "ROMs" popover: the machine's ROM folder with "Show", "Change…" and
// "Rescan", each ROM dump the machine needs with its size and where it was found
// (or the checksums to look for), with "Locate ROM…" while the machine lacks one,
// the machine's artwork (the pack, or each brand-mark place with the file that
// serves it) and the result of the last rescan. The user's one place to see why a
// ROM or a logo is not used, to add a missing ROM and to read the folder again
// after adding files.

#include "host/editor/LocateRom.h"
#include "host/editor/Palette.h"
#include "host/editor/RomsText.h"
#include "host/editor/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace karvo {

class KarvoLook;
class KarvoProcessor;

class RomsPopover : public juce::Component
{
public:
    using Row = romsText::Row;
    using MessageHandler = std::function<void(const juce::String&)>;

    static constexpr int width = 632;

    // Built for the processor's running machine; results of a ROM reload go to
    // onMessage (the bar's). The artwork is not read here: open() does that.
    RomsPopover(KarvoProcessor& processor, MessageHandler onMessage);
    ~RomsPopover() override;

    // The highest the scroller around the popover may be, given the height of the
    // window that holds the bar and the bar's own height: the room under the bar
    // less 60, but never below 160.
    static int scrollerHeightLimit(int windowHeight, int barHeight);

    // The bar's "ROMs" action: has the processor read the artwork again, builds
    // the popover and shows it in a scroller in a call-out box pointing at the
    // anchor (the bar's button). The bar is the component whose top-level
    // component holds it; onMessage receives the reload results.
    static juce::CallOutBox& open(juce::Component& bar, KarvoProcessor& processor, juce::Component& anchor,
                                  MessageHandler onMessage);

    // Recomputes the rows from the ROM folder as it is now, measures, sizes the
    // popover and places the pills.
    void rebuild();

    // Draws the body when given graphics; in any case records the rows of the
    // buttons and returns the body's height.
    int layout(juce::Graphics* g);

    void paint(juce::Graphics& g) override;
    void resized() override;

    // "Rescan": reloads the machine when a missing ROM has arrived (the bar is
    // told and the call-out box closes), else reads the artwork again and shows
    // what changed.
    void rescan();

    // "Change…": opens the folder chooser (virtual: the tests put a recorder in
    // place of the system's chooser). Its completion calls useChosenFolder.
    virtual void chooseFolder();

    // What the chooser's completion calls: an existing folder becomes the
    // machine's ROM folder (an untouched blank template left in a different old
    // folder is removed), then the folder is read again. Anything else (a
    // cancelled chooser, a file, a missing folder) does nothing.
    void useChosenFolder(const juce::File& folder);

    // "Show": opens the ROM folder in the file manager; a missing default folder
    // is created first, a missing other folder is left alone. When nothing opens
    // it (the folder is missing, or the opener does not start), the message line
    // gives the folder's full path.
    void showRomFolder();

    // "Show its folder": opens the folder where the place files go, or says
    // where it is as "Show" does.
    void showArtworkFolder();

    // "Locate ROM…", shown while the running machine lacks a ROM: the ROM prompt's
    // chooser and checks (RomLocator). A reload that took is told to the bar and
    // closes the call-out box; every other outcome is the note under the ROMs.
    void locate();
    void useChosenFile(const juce::File& picked);

    KarvoProcessor& processor;
    const MachineInfo* info;
    MessageHandler onMessage;
    std::shared_ptr<KarvoLook> look;
    std::vector<Row> romRows;
    std::vector<Row> artworkRows;
    bool romMissing = false;
    Pill showPill{"Show", Pill::plain, palette::accent};
    Pill changePill{juce::String::fromUTF8("Change\xe2\x80\xa6"), Pill::plain, palette::accent};
    Pill rescanPill{"Rescan", Pill::primary, palette::accent};
    Pill showFolderPill{"Show its folder", Pill::plain, palette::accent};
    Pill locatePill{romsText::locateLabel, Pill::plain, palette::accent};
    int romFolderRowY = 0;
    int artworkRowY = 0;
    int romsRowY = 0; // the "ROMs" heading row, which holds "Locate ROM…"
    juce::String message;
    bool messageIsWarning = false;
    juce::String locateNote; // the last locate attempt that did not reload, under the ROMs
    std::unique_ptr<juce::FileChooser> chooser;
    // Last, so it goes first: an open chooser of its own then never completes.
    RomLocator locator;

private:
    // One pass of layout: the context (none when only measuring) and the
    // running y.
    struct Pass
    {
        juce::Graphics* g;
        float y;
    };

    // The machine's record, or an empty one when no machine runs.
    const MachineInfo& machine() const;

    // Opens the folder in the file manager, or else shows its full path in the
    // message line with the reason.
    void openOrSayWhere(const juce::File& folder);
    // After a reload that took: tells the bar and closes the call-out box.
    void closeWith(const juce::String& text);
    // A locate attempt that did not reload: its note under the ROMs.
    void showLocateNote(const juce::String& text);
    // A handler for the locator that calls one of the two above.
    RomLocator::TextHandler calling(void (RomsPopover::*member)(const juce::String&));
    juce::File romFolder() const;

    // The ROM folder as the last rebuild read it from the settings: what the
    // body shows, so that painting reads no file.
    juce::File shownFolder;

    // A paragraph at x = 16 and the pass's y in the given width; returns its height.
    static float paragraph(Pass& pass, const juce::String& text, const juce::Font& font, juce::Colour colour,
                           float x = 16.0f, float width = 600.0f);

    // A separator and the upper-cased title; with a row member, the row of
    // buttons beside the title is recorded in it.
    void paintHeading(Pass& pass, const juce::String& title, int* rowY);
    static void paintRows(Pass& pass, const std::vector<Row>& rows);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RomsPopover)
};

} // namespace karvo
