#pragma once

// The about box: which program and version runs, which machine it emulates,
// where the machine's ROM folder is, what the machine lacks without the files
// that are missing, and the trademark notice; under the text, the link that
// shows the ROM folder, links to the maker's pages and the switch of the daily
// release check. A build without a web site has neither: one line says so.

#include "driver/MachineInfo.h"
#include "host/editor/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace karvo {

class KarvoLook;

class AboutBox : public juce::Component
{
public:
    static constexpr int width = 408;
    static constexpr int linkHeight = 22;

    // `notes`: what the machine does without its missing optional ROMs or
    // artwork, as paragraphs; empty when nothing is missing.
    AboutBox(const MachineInfo& machine, const juce::String& notes);
    ~AboutBox() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // What a build without a web site says in place of the maker's links and the
    // update check.
    static const juce::String noSiteText;

    std::shared_ptr<KarvoLook> look;
    juce::String text;
    // The links carry no address of their own: their clicks go through the
    // opener, which opens only the maker's site and existing folders.
    juce::HyperlinkButton showRomFolder, userGuide, site, support, forum, credits, source;
    std::vector<juce::HyperlinkButton*> links;         // the links shown, in order: all seven, or only showRomFolder
    Check updateCheck{"Check for updates once a day"}; // shown only with a web site
    juce::String siteNote;                             // noSiteText without a web site, else empty
    juce::Rectangle<int> siteNoteArea;                 // where siteNote is drawn, in the check's place
    int textHeight = 0;
};

} // namespace karvo
