#pragma once

// Numbers as texts, with a point for the decimal sign and no grouping whatever
// locale the process has: a host may set a comma locale through the C library
// (which printf follows) or as the global C++ locale (which JUCE's
// juce::String(double, places) follows).

#include <juce_core/juce_core.h>

#include <optional>

namespace karvo {

// `value` with `decimals` digits after the point, as "%.*f" writes it in the C locale.
juce::String fixedPointText(double value, int decimals);

// `value` as "%g" writes it in the C locale: six significant digits, trailing zeros
// dropped, an exponent for very large and very small magnitudes.
juce::String generalPointText(double value);

// A text that is one number and nothing else (blanks around it allowed), read in
// the C notation: an optional sign, digits with an optional point, an optional
// exponent; "inf" and "nan" are read as such. None for anything else (an empty
// text, a hexadecimal number, trailing characters) and for a number past the
// range of a double.
std::optional<double> readNumber(const juce::String& text);

} // namespace karvo
