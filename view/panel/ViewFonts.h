#pragma once

// The panel view's typefaces, all embedded, none asked of the system: IBM Plex Mono in
// three weights for the view's own interface (status bar, bubbles, help, rear tags,
// the SERVICE column), and TeX Gyre Heros, regular and bold, which stands in for the
// "Helvetica Neue" of the printed legends so that pictures come out alike on every
// machine (it has no Medium: the Medium style draws with the regular face).

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace vo808 {

// IBM Plex Mono at the given height: style 1 Medium, 2 SemiBold, any other Regular.
juce::Font viewFont(float height, int style);

// How the status bar and its companions ask for fonts; returns viewFont (height, style).
extern std::function<juce::Font(float height, int style)> viewFontHook;

// The embedded stand-in for the printed legends' face: bold or regular.
juce::Typeface::Ptr legendTypeface(bool bold);

} // namespace vo808
