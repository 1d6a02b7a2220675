#pragma once

// Text from outside (a netlist line, a hit file, an argument) made safe to show on
// a terminal: printable ASCII and well-formed UTF-8 stay as they are, every other
// byte (control characters, escape sequences, stray bytes of a binary file) is
// written as \xNN, and the text is cut after a bounded length.

#include <cstddef>
#include <string>
#include <string_view>

namespace vo808::tools {

// The length of the well-formed UTF-8 sequence of a printable character (not a C1
// control) at the start of text, or 0.
inline std::size_t printableUtf8Length(std::string_view text)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned long code = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, code = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, code = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, code = lead & 0x07u;
    else
        return 0;
    if (text.size() < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k)
    {
        if ((byte(k) & 0xC0u) != 0x80u)
            return 0;
        code = (code << 6) | (byte(k) & 0x3Fu);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool invalid = code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || (code >= 0x80 && code <= 0x9F);
    return overlong || invalid ? 0 : length;
}

// At most limit characters of text (an escape counts as one), then "..." when cut.
inline std::string printable(std::string_view text, std::size_t limit = 300)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string shown;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++characters)
    {
        if (characters == limit)
            return shown + "...";
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7F)
        {
            shown += static_cast<char>(c);
            ++at;
        }
        else if (const std::size_t length = printableUtf8Length(text.substr(at)); length > 0)
        {
            shown.append(text.substr(at, length));
            at += length;
        }
        else
        {
            shown += "\\x";
            shown += digits[c >> 4];
            shown += digits[c & 0xF];
            ++at;
        }
    }
    return shown;
}

} // namespace vo808::tools
