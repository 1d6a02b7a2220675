#pragma once

// The about box: which program and version runs, which machine it emulates,
// where the machine's ROM folder is, what the machine lacks without the files
// that are missing, and the trademark notice; under the text, links to the
// maker's pages and the switch of the daily release check.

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

    std::shared_ptr<KarvoLook> look;
    juce::String text;
    // The links carry no address of their own: their clicks go through the
    // opener, which opens only the maker's site and existing folders.
    juce::HyperlinkButton showRomFolder, userGuide, site, support, forum, credits, source;
    std::vector<juce::HyperlinkButton*> links;
    Check updateCheck{"Check for updates once a day"};
    int textHeight = 0;
};

} // namespace karvo
