#pragma once

// The host editor's colours (ARGB) and its process-wide texts. Everything the
// editor draws around the machine's own editor takes its colours from here.

#include <juce_graphics/juce_graphics.h>

namespace karvo {

namespace palette {

inline const juce::Colour background{0xff1a1b26u};   // behind the machine editor and the picker
inline const juce::Colour surface{0xff16161eu};      // the bar, call-out boxes, overlay cards
inline const juce::Colour control{0xff292e42u};      // text fields, plain pills, check boxes, thumbs
inline const juce::Colour selection{0xff33467cu};    // selected text
inline const juce::Colour text{0xffc0caf5u};         // primary text
inline const juce::Colour textSoft{0xffa9b1d6u};     // body copy, check-box labels
inline const juce::Colour textDim{0xff737aa2u};      // foot notes, disabled labels and ticks
inline const juce::Colour outline{0x73565f89u};      // 1-px outlines and separators
inline const juce::Colour accent{0xff7aa2f7u};       // caret, ticks, links, primary pills
inline const juce::Colour accentBright{0xffa9c1ffu}; // the product name
inline const juce::Colour onAccent{0xff16161eu};     // text and ticks on an accent fill
inline const juce::Colour warning{0xffe0af68u};      // warnings
inline const juce::Colour ok{0xff9ece6au};           // success marks

} // namespace palette

// The trademark line that the about box and the picker show under their texts.
inline const juce::String trademarkNotice{};

} // namespace karvo
