/*
 * Converts doubles to text and back with std::to_chars and std::from_chars, which ignore every
 * locale; both writers share one helper that turns the buffer into a string.
 */
#include "driver/NumberText.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace karvo {

namespace {

// Room for the largest double in fixed notation (309 digits) with the most decimals.
constexpr int maxDecimals = 64;
// The longest text is a sign, 309 digits, a point and 64 decimals: 375 characters.
constexpr size_t textRoom = 400;

juce::String written(const char* begin, std::to_chars_result result)
{
    if (result.ec != std::errc())
        return "?";
    // to_chars writes no terminating zero, so the length comes from its end pointer.
    return juce::String(begin, static_cast<size_t>(result.ptr - begin));
}

} // namespace

juce::String fixedPointText(double value, int decimals)
{
    char text[textRoom];
    return written(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                       std::clamp(decimals, 0, maxDecimals)));
}

juce::String generalPointText(double value)
{
    char text[textRoom];
    return written(text, std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6));
}

std::optional<double> readNumber(const juce::String& text)
{
    std::string digits = text.trim().toStdString();
    // from_chars refuses a leading plus, so one is removed first.
    if (!digits.empty() && digits.front() == '+')
        digits.erase(0, 1);
    if (digits.empty() || digits.front() == '+' || digits.front() == ' ')
        return std::nullopt;
    double value = 0.0;
    const auto* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    // "1.5x" stops at the x, short of the end, and is refused.
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

} // namespace karvo
