#pragma once

// The panel view's fixed colours and the SERVICE view's fixed layout: plain constants,
// set before any view exists and never changed.

#include <juce_graphics/juce_graphics.h>

namespace vo808 {

// The view's own interface: status bar, bar buttons, hover bubbles and help.
namespace viewPalette {
inline const juce::Colour barFill{0xff1b1d21};         // status bar background
inline const juce::Colour barRule{0xff2a2f37};         // the status bar's top rule
inline const juce::Colour buttonFill{0xff232830};      // bar button
inline const juce::Colour buttonFillHover{0xff2c323b}; // bar button under the pointer
inline const juce::Colour buttonFillOn{0xff2a1e12};    // bar button whose mode is on
inline const juce::Colour panelEdge{0xff2e343d};       // bar button and help panel outlines
inline const juce::Colour accent{0xffff8c1a};          // outline of a button that is on; accented texts
inline const juce::Colour brightText{0xffe9ecf1};      // bar button text; help headings
inline const juce::Colour accentText{0xffffb866};      // text of a button that is on; bubble text
inline const juce::Colour dimText{0xff9aa4b1};         // plain status text
inline const juce::Colour helpFill{0xf01b1f25};        // help panel, slightly translucent
inline const juce::Colour helpText{0xffc8ced6};        // help body text
inline const juce::Colour bubbleFill{0xe8101317};      // hover bubble, translucent
} // namespace viewPalette

// The status bar's buttons, drawn by the bar and found by the view's hit test.
inline constexpr float barButtonHeight = 26.0f;
inline constexpr float helpButtonWidth = 34.0f;
inline constexpr float helpButtonInset = 44.0f; // the ? button's left edge from the bar's right end

// The SERVICE view's boards and scope.
namespace serviceColours {
inline const juce::Colour highlight{0xffff8c1a}; // trimmer under the pointer; a trimmer moved off its setting
inline const juce::Colour selection{0xfff5d742}; // trimmer whose set-up is shown; the test-point marker
inline const juce::Colour legend{0xffe6ece6};    // printed board legends
inline const juce::Colour leadMetal{0xffc9cdd2}; // part leads
inline const juce::Colour atSetting{0xff46c37b}; // a trimmer at its unit's setting
inline const juce::Colour copper[3]{juce::Colour(0xff0f6247), juce::Colour(0xff0a4732), juce::Colour(0xff0c5640)};
} // namespace serviceColours

// SERVICE transform: the frame of the panel plane that holds the boards (panel mm),
// fitted by width into the board area x < 916, y < 732 view pixels and centred by
// height. A panel point p is drawn at (p - frame origin) x boardScale x zoom +
// boardOffset + pan.
inline constexpr float boardAreaWidth = 916.0f;
inline constexpr float boardAreaHeight = 732.0f;
inline const juce::Rectangle<float> boardFrame{20.0f, 4.0f, 470.0f, 346.0f};
inline constexpr float boardScale = 916.0f / 470.0f;
inline const juce::Point<float> boardOffset{0.0f, (732.0f - 346.0f * 916.0f / 470.0f) / 2.0f};

// The scope column right of the board area, in view pixels.
inline const juce::Rectangle<float> scopePanel{924.0f, 8.0f, 288.0f, 192.0f};      // scope with its caption fields
inline const juce::Rectangle<float> scopeScreen{936.0f, 32.0f, 264.0f, 118.0f};    // trace area
inline const juce::Rectangle<float> scopeBoxLeft{924.0f, 208.0f, 140.0f, 56.0f};   // reading box
inline const juce::Rectangle<float> scopeBoxRight{1072.0f, 208.0f, 140.0f, 56.0f}; // the measured reading
inline const juce::Rectangle<float> trimmerPanel{924.0f, 272.0f, 288.0f, 248.0f};  // TRIMMERS with SET UP buttons
inline const juce::Rectangle<float> serialPanel{924.0f, 528.0f, 288.0f, 196.0f};   // serial numbers, EARLY and LATE

} // namespace vo808
