#include "driver/SafeXml.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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
// document type declaration, so anything else is refused. `asWritten` takes only
// what a writer writes: the entities' names and the 'x' in lower case, and at most
// six hexadecimal digits.
bool isReference(const char* text, size_t size, size_t pos, bool asWritten = false)
{
    const size_t semicolon = findFrom(text, std::min(size, pos + 16), pos, ";");
    if (semicolon >= std::min(size, pos + 16))
        return false;
    const std::string name(text + pos + 1, semicolon - pos - 1);
    std::string lower;
    for (const char c : name)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' && !asWritten ? c - 'A' + 'a' : c);
    if (lower == "amp" || lower == "quot" || lower == "apos" || lower == "lt" || lower == "gt")
        return true;
    if (name.size() < 2 || name[0] != '#')
        return false;
    const bool hex = name[1] == 'x' || (name[1] == 'X' && !asWritten);
    const size_t first = hex ? 2 : 1;
    if (name.size() == first || name.size() - first > (hex && asWritten ? 6 : 7))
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

// Whether every byte is printable ASCII, a tab, a line feed or a carriage return.
bool isPrintableAscii(const char* text, size_t size)
{
    return std::all_of(text, text + size,
                       [](char c) { return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7e); });
}

// Whether the text holds a control character other than tab, line feed and
// carriage return, as a byte or as a well-formed character reference (anywhere:
// in comments and CDATA sections too, where XML allows none either).
bool hasControlCharacter(const char* text, size_t size)
{
    const auto isControl = [](std::uint32_t c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; };
    if (std::any_of(text, text + size, [&](char c) { return isControl(static_cast<unsigned char>(c)); }))
        return true;
    for (size_t i = findFrom(text, size, 0, "&#"); i < size; i = findFrom(text, size, i + 2, "&#"))
    {
        const bool hex = i + 2 < size && (text[i + 2] == 'x' || text[i + 2] == 'X');
        const size_t first = i + (hex ? 3 : 2);
        const size_t semicolon = findFrom(text, std::min(size, first + 8), first, ";");
        if (semicolon >= std::min(size, first + 8))
            continue;
        const auto code = characterReferenceCode({text + first, semicolon - first}, hex);
        if (code.has_value() && isControl(*code))
            return true;
    }
    return false;
}

// The walk of XmlLimits::elementsOnly: a tag grammar of its own, narrower than
// what the general walk steps over, for a reader that knows the one shape it takes.
class ElementsOnlyWalk
{
public:
    ElementsOnlyWalk(std::string_view xml, const XmlLimits& limits) : text(xml), limits(limits) {}

    XmlCheck run()
    {
        skipSpace();
        if (at("<?xml"))
        {
            const auto close = text.find("?>", pos);
            if (close == std::string_view::npos
                || text.substr(pos + 2, close - pos - 2).find_first_of("<>") != std::string_view::npos)
                return XmlCheck::Malformed;
            pos = close + 2;
            skipSpace();
        }

        std::vector<std::string_view> open; // the names of the elements open, outermost first
        int elements = 0;
        do
        {
            if (!open.empty() && at("</"))
            {
                pos += 2;
                if (name() != open.back())
                    return XmlCheck::Malformed;
                skipSpace();
                if (!at(">"))
                    return XmlCheck::Malformed;
                ++pos;
                open.pop_back();
            }
            else
            {
                if (!at("<") || at("<!") || at("<?"))
                    return XmlCheck::NotElementsOnly;
                if (static_cast<int>(open.size()) >= limits.maxDepth)
                    return XmlCheck::TooDeep;
                if (++elements > limits.maxElements)
                    return XmlCheck::TooManyElements;
                ++pos;
                const std::string_view tag = name();
                if (tag.empty())
                    return XmlCheck::Malformed;
                if (const auto check = attributes(); check != XmlCheck::Passed)
                    return check;
                if (at("/>"))
                    pos += 2;
                else if (at(">"))
                {
                    ++pos;
                    open.push_back(tag);
                }
                else
                    return XmlCheck::Malformed;
            }
            skipSpace();
        } while (!open.empty());
        return pos == text.size() ? XmlCheck::Passed : XmlCheck::NotElementsOnly;
    }

private:
    bool at(std::string_view s) const { return text.substr(pos, s.size()) == s; }

    static bool isNameChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == '.';
    }

    void skipSpace()
    {
        while (pos < text.size() && isXmlSpace(text[pos]))
            ++pos;
    }

    std::string_view name()
    {
        const size_t start = pos;
        while (pos < text.size() && isNameChar(text[pos]))
            ++pos;
        return text.substr(start, pos - start);
    }

    // The attributes of an open tag, up to its "/>" or ">".
    XmlCheck attributes()
    {
        names.clear();
        for (;;)
        {
            const size_t before = pos;
            skipSpace();
            if (at("/>") || at(">"))
                break;
            if (pos == before)
                return XmlCheck::Malformed;
            if (static_cast<int>(names.size()) >= limits.maxAttributes)
                return XmlCheck::TooManyAttributes;
            const std::string_view attribute = name();
            if (attribute.empty())
                return XmlCheck::Malformed;
            names.push_back(attribute);
            skipSpace();
            if (!at("="))
                return XmlCheck::Malformed;
            ++pos;
            skipSpace();
            if (const auto check = quotedValue(); check != XmlCheck::Passed)
                return check;
        }
        std::sort(names.begin(), names.end());
        return std::adjacent_find(names.begin(), names.end()) == names.end() ? XmlCheck::Passed : XmlCheck::Malformed;
    }

    XmlCheck quotedValue()
    {
        if (!at("\"") && !at("'"))
            return XmlCheck::Malformed;
        const char quote = text[pos++];
        while (pos < text.size())
        {
            const char c = text[pos];
            if (c == quote)
            {
                ++pos;
                return XmlCheck::Passed;
            }
            if (c == '<')
                return XmlCheck::Malformed;
            if (c == '&' && !isReference(text.data(), text.size(), pos, true))
                return XmlCheck::BadReference;
            ++pos;
        }
        return XmlCheck::Unterminated;
    }

    std::string_view text;
    const XmlLimits& limits;
    size_t pos = 0;
    std::vector<std::string_view> names; // the attributes of the tag being read
};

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
        return XmlCheck::Empty;
    if (size > limits.maxBytes)
        return XmlCheck::TooLarge;
    const auto* text = static_cast<const char*>(data);
    if (!isUtf8Text(static_cast<const unsigned char*>(data), size))
        return XmlCheck::NotUtf8;
    if (limits.printableAsciiOnly && !isPrintableAscii(text, size))
        return XmlCheck::NotAscii;
    if (limits.xmlCharactersOnly && hasControlCharacter(text, size))
        return XmlCheck::ControlCharacter;

    size_t pos = startsWithAt(text, size, 0, "\xef\xbb\xbf") ? 3 : 0;
    while (pos < size && isXmlSpace(text[pos]))
        ++pos;
    if (pos == size)
        return XmlCheck::Empty;
    if (text[pos] != '<')
        return XmlCheck::NotXml;

    int depth = 0;
    while (pos < size)
    {
        if (text[pos] != '<')
        {
            if (text[pos] == '&' && !isReference(text, size, pos))
                return XmlCheck::BadReference;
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
                return XmlCheck::TextAfterInstruction;
            continue;
        }
        if (startsWithAt(text, size, pos, "<!"))
        {
            // A document type declaration (or another declaration, which XML
            // allows only inside one): refused, or allowed bare, declaring nothing.
            const size_t end = findFrom(text, size, pos, ">");
            if (!limits.doctypeAllowed || findFrom(text, end, pos, "ENTITY") < end
                || findFrom(text, end, pos, "[") < end)
                return XmlCheck::Doctype;
            pos = end + 1;
            continue;
        }
        const size_t end = tagEnd(text, size, pos);
        if (end >= size)
            return XmlCheck::Unterminated;
        // A '<' before the tag's '>' (where XML allows none, not even quoted) means
        // JUCE's reader, which ends a tag at the first character it cannot take,
        // would see a different tag from here; an instruction hidden in there
        // could then lead it round in circles as text after an instruction does.
        if (findFrom(text, end, pos + 1, "<") < end)
            return XmlCheck::Unterminated;
        if (!referencesWellFormed(text, size, pos, end))
            return XmlCheck::BadReference;
        if (text[pos + 1] == '/')
            --depth;
        else if (text[end - 1] != '/' && ++depth > limits.maxDepth)
            return XmlCheck::TooDeep;
        pos = end + 1;
    }
    return limits.elementsOnly ? ElementsOnlyWalk({text, size}, limits).run() : XmlCheck::Passed;
}

const char* describe(XmlCheck result)
{
    switch (result)
    {
        case XmlCheck::Passed: return "is readable";
        case XmlCheck::Empty: return "is empty";
        case XmlCheck::TooLarge: return "is too large";
        case XmlCheck::NotXml: return "is not XML";
        case XmlCheck::TooDeep: return "is nested too deeply";
        case XmlCheck::Doctype: return "has a document type declaration";
        case XmlCheck::Unterminated: return "ends inside a tag";
        case XmlCheck::NotUtf8: return "is not UTF-8 text";
        case XmlCheck::TextAfterInstruction: return "has text after a processing instruction";
        case XmlCheck::BadReference: return "has a broken character or entity reference";
        case XmlCheck::NotAscii: return "has a character outside printable ASCII";
        case XmlCheck::NotElementsOnly: return "holds more than elements";
        case XmlCheck::Malformed: return "has a malformed tag";
        case XmlCheck::TooManyElements: return "has too many elements";
        case XmlCheck::TooManyAttributes: return "has an element with too many attributes";
        case XmlCheck::ControlCharacter: return "has a control character";
    }
    return "cannot be read";
}

} // namespace karvo
