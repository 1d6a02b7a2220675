#include "driver/SafeXml.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace karvo {

namespace {

bool startsWithAt(const char* text, size_t size, size_t pos, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return pos + n <= size && std::memcmp(text + pos, prefix, n) == 0;
}

// The position of the needle at or after pos, or size when it is not there.
size_t findFrom(const char* text, size_t size, size_t pos, const char* needle)
{
    const size_t n = std::strlen(needle);
    for (size_t i = pos; i + n <= size; ++i)
        if (std::memcmp(text + i, needle, n) == 0)
            return i;
    return size;
}

// The end of the tag that starts at pos (the position of its '>'), quoted
// attribute values skipped; size when it never ends.
size_t tagEnd(const char* text, size_t size, size_t pos)
{
    char quote = 0;
    for (size_t i = pos + 1; i < size; ++i)
    {
        const char c = text[i];
        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '>')
            return i;
    }
    return size;
}

// Whether the bytes are UTF-8 text without a NUL: every character whole, in its
// shortest form, no surrogate, nothing above U+10FFFF. JUCE's reader copies text
// up to its first NUL and steps over a character by the length its first byte
// announces, so anything else can take it past the end of the text.
bool isUtf8Text(const unsigned char* text, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const unsigned char c = text[i];
        if (c == 0)
            return false;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        const size_t extra = c >= 0xc2 && c <= 0xdf ? 1 : c >= 0xe0 && c <= 0xef ? 2 : c >= 0xf0 && c <= 0xf4 ? 3 : 0;
        if (extra == 0 || i + extra >= size)
            return false;
        std::uint32_t code = c & (0x3fu >> extra);
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (text[i + k] & 0x3fu);
        }
        const std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < smallest[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

// Whether text follows the position inside an element once white space, comments
// and processing instructions are stepped over, as JUCE's reader steps over them.
bool textFollows(const char* text, size_t size, size_t pos)
{
    while (pos < size)
    {
        if (isXmlSpace(text[pos]))
            ++pos;
        else if (startsWithAt(text, size, pos, "<!--"))
            pos = findFrom(text, size, pos + 4, "-->") + 3;
        else if (startsWithAt(text, size, pos, "<?"))
            pos = findFrom(text, size, pos + 2, "?>") + 2;
        else
            return text[pos] != '<';
    }
    return false;
}

// Whether a well-formed reference starts at pos (its '&'): one of the five
// entities XML predefines, or a character reference of a character that UTF-8
// can hold. JUCE's reader steps one character past a broken character reference
// ("&#x" at the very end reads past the text) and looks any other name up in a
// document type declaration, so anything else is refused.
bool isReference(const char* text, size_t size, size_t pos)
{
    const size_t semicolon = findFrom(text, std::min(size, pos + 16), pos, ";");
    if (semicolon >= std::min(size, pos + 16))
        return false;
    const std::string name(text + pos + 1, semicolon - pos - 1);
    std::string lower;
    for (const char c : name)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "amp" || lower == "quot" || lower == "apos" || lower == "lt" || lower == "gt")
        return true;
    if (name.size() < 2 || name[0] != '#')
        return false;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const size_t first = hex ? 2 : 1;
    if (name.size() == first || name.size() - first > 7)
        return false;
    return characterReferenceCode(std::string_view(name).substr(first), hex).has_value();
}

// Whether every '&' from pos up to end starts a well-formed reference.
bool referencesWellFormed(const char* text, size_t size, size_t pos, size_t end)
{
    for (size_t i = findFrom(text, end, pos, "&"); i < end; i = findFrom(text, end, i + 1, "&"))
        if (!isReference(text, size, i))
            return false;
    return true;
}

} // namespace

std::optional<std::uint32_t> characterReferenceCode(std::string_view digits, bool hex)
{
    std::uint32_t code = 0;
    for (const char c : digits)
    {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        code = code * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit);
    }
    if (digits.empty() || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return std::nullopt;
    return code;
}

XmlCheck checkXmlText(const void* data, size_t size, const XmlLimits& limits)
{
    if (data == nullptr || size == 0)
        return XmlCheck::empty;
    if (size > limits.maxBytes)
        return XmlCheck::tooLarge;
    const auto* text = static_cast<const char*>(data);
    if (!isUtf8Text(static_cast<const unsigned char*>(data), size))
        return XmlCheck::notUtf8;

    size_t pos = startsWithAt(text, size, 0, "\xef\xbb\xbf") ? 3 : 0;
    while (pos < size && isXmlSpace(text[pos]))
        ++pos;
    if (pos == size)
        return XmlCheck::empty;
    if (text[pos] != '<')
        return XmlCheck::notXml;

    int depth = 0;
    while (pos < size)
    {
        if (text[pos] != '<')
        {
            if (text[pos] == '&' && !isReference(text, size, pos))
                return XmlCheck::badReference;
            ++pos;
            continue;
        }
        if (startsWithAt(text, size, pos, "<!--"))
        {
            pos = findFrom(text, size, pos + 4, "-->") + 3;
            continue;
        }
        if (startsWithAt(text, size, pos, "<![CDATA["))
        {
            pos = findFrom(text, size, pos + 9, "]]>") + 3;
            continue;
        }
        if (startsWithAt(text, size, pos, "<?"))
        {
            pos = findFrom(text, size, pos + 2, "?>") + 2;
            if (depth > 0 && textFollows(text, size, pos))
                return XmlCheck::textAfterInstruction;
            continue;
        }
        if (startsWithAt(text, size, pos, "<!"))
        {
            // A document type declaration (or another declaration, which XML
            // allows only inside one): refused, or allowed bare, declaring nothing.
            const size_t end = findFrom(text, size, pos, ">");
            if (!limits.doctypeAllowed || findFrom(text, end, pos, "ENTITY") < end
                || findFrom(text, end, pos, "[") < end)
                return XmlCheck::doctype;
            pos = end + 1;
            continue;
        }
        const size_t end = tagEnd(text, size, pos);
        if (end >= size)
            return XmlCheck::unterminated;
        // A '<' before the tag's '>' (where XML allows none, not even quoted) means
        // JUCE's reader, which ends a tag at the first character it cannot take,
        // would see a different tag from here; an instruction hidden in there
        // could then lead it round in circles as text after an instruction does.
        if (findFrom(text, end, pos + 1, "<") < end)
            return XmlCheck::unterminated;
        if (!referencesWellFormed(text, size, pos, end))
            return XmlCheck::badReference;
        if (text[pos + 1] == '/')
            --depth;
        else if (text[end - 1] != '/' && ++depth > limits.maxDepth)
            return XmlCheck::tooDeep;
        pos = end + 1;
    }
    return XmlCheck::passed;
}

const char* describe(XmlCheck result)
{
    switch (result)
    {
        case XmlCheck::passed: return "is readable";
        case XmlCheck::empty: return "is empty";
        case XmlCheck::tooLarge: return "is too large";
        case XmlCheck::notXml: return "is not XML";
        case XmlCheck::tooDeep: return "is nested too deeply";
        case XmlCheck::doctype: return "has a document type declaration";
        case XmlCheck::unterminated: return "ends inside a tag";
        case XmlCheck::notUtf8: return "is not UTF-8 text";
        case XmlCheck::textAfterInstruction: return "has text after a processing instruction";
        case XmlCheck::badReference: return "has a broken character or entity reference";
    }
    return "cannot be read";
}

} // namespace karvo
