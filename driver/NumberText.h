#pragma once

#include <juce_core/juce_core.h>

namespace karvo {

// Numbers as texts for the user, with a point for the decimal sign and no grouping
// whatever locale the process has: a host may set a comma locale through the C
// library (which printf follows) or as the global C++ locale (which JUCE's
// juce::String(double, places) follows).

// `value` with `decimals` digits after the point, as "%.*f" writes it in the C locale.
juce::String fixedPointText(double value, int decimals);

// `value` as "%g" writes it in the C locale: six significant digits, trailing zeros
// dropped, an exponent for very large and very small magnitudes.
juce::String generalPointText(double value);

} // namespace karvo
