#pragma once

// A sample rate as every tool reads it from its command line: a number with the
// netlists' SPICE suffixes ("96k", "44.1k", "1meg"), whatever the process locale.
// The suffixes are SPICE's, so "1MHz" is one millihertz (m is milli, mega is
// "meg"); messages about a rate say what its text was read as.

#include "engine/circuit/Netlist.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace vo808::tools {

// A number as the netlists read it (a rate in hertz, a value, a time), or nothing
// when the text is no finite number.
inline std::optional<double> readNumber(const std::string& text)
{
    try
    {
        return vo808::circuit::parseNumber(text);
    }
    catch (const std::runtime_error&)
    {
        return std::nullopt;
    }
}

// The text as the user wrote it, and what it was read as when a suffix changed
// it: "48000", "96k (read as 96000 Hz)", "1MHz (read as 0.001 Hz: m is milli,
// mega is meg)".
inline std::string rateAsRead(const std::string& text, double hertz)
{
    double plain = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, plain);
    if (error == std::errc() && last == end)
        return text;

    char number[32];
    const auto written = std::to_chars(number, number + sizeof number, hertz, std::chars_format::general, 6);
    std::string result = text + " (read as " + std::string(number, written.ptr) + " Hz";
    // The suffix starts after the number's last digit, point or exponent.
    std::string suffix = text.substr(std::min(text.find_first_not_of("0123456789.+-eE "), text.size()));
    for (char& c : suffix)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool milli =
        !suffix.empty() && suffix[0] == 'm' && suffix.rfind("meg", 0) != 0 && suffix.rfind("mil", 0) != 0;
    if (milli)
        result += ": m is milli, mega is meg";
    return result + ")";
}

// A hint for a rate below the lowest one allowed that reads as a usual rate once
// taken as kilohertz (8 to 768): " (for 96 kHz write 96k)", else nothing. Only a
// plain number gets it: "96" is likely kilohertz written as hertz, "96m" is not.
inline std::string kilohertzHint(const std::string& text, double hertz, double lowest)
{
    double plain = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, plain);
    if (error != std::errc() || last != end || !(hertz < lowest) || hertz * 1000 < lowest || hertz > 768)
        return {};
    return " (for " + text + " kHz write " + text + "k)";
}

} // namespace vo808::tools
