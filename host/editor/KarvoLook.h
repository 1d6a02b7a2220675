#pragma once

// The host editor's look: one look-and-feel shared by every editor of the
// process, and the embedded interface typeface (JetBrains Mono, Regular and
// Bold) through which all of the editor's text is drawn.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace karvo {

// The embedded typeface, Bold when asked, else Regular. Each face is parsed once,
// on first use, and lives until the process ends.
juce::Typeface::Ptr uiTypeface(bool bold);

// The embedded typeface at a point height.
juce::Font uiFont(float size, bool bold);

// The editor's look-and-feel: JUCE's dark scheme with the editor's colours, every
// font resolved to the embedded typeface, pill-shaped text fields and call-out
// boxes without a shadow. Never installed as JUCE's default: each component that
// wants it holds a share of `shared` and sets it on itself.
class KarvoLook : public juce::LookAndFeel_V4
{
public:
    KarvoLook();

    // The process-wide instance, made on first use and kept while anyone holds
    // it; when the last holder lets go it is destroyed, and the next call makes a
    // new one. Safe to call from any thread.
    static std::shared_ptr<KarvoLook> shared();

    // Bold face when the font's style holds the word "Bold" (any letter case),
    // else the Regular face, whatever family the font names.
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

    void fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawCallOutBoxBackground(juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path,
                                  juce::Image& cachedImage) override;
};

} // namespace karvo
