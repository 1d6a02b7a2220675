/*
 * Scans raw XML bytes once, front to back and without building a tree, to decide whether they keep
 * within the caller's limits. checkXmlText steps from one '<' to the next, jumps over comments,
 * CDATA and processing instructions, restricts declarations, and counts nesting from start and end
 * tags.
 */
#include "host/SafeXml.h"

#include <cstring>

namespace karvo
{

namespace
{

bool startsWithAt(const char* text, size_t size, size_t pos, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return pos + n <= size && std::memcmp(text + pos, prefix, n) == 0;
}

// The position of the needle at or after pos, or size when it is not there.
size_t findFrom(const char* text, size_t size, size_t pos, const char* needle)
{
    // The sum i + n is compared below, since size - n would wrap round for a needle longer than
    // the text.
    const size_t n = std::strlen(needle);
    for (size_t i = pos; i + n <= size; ++i)
        if (std::memcmp(text + i, needle, n) == 0)
            return i;
    return size;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The end of the tag that starts at pos (the position of its '>'), quoted
// attribute values skipped; size when it never ends.
size_t tagEnd(const char* text, size_t size, size_t pos)
{
    // Holds the open quote character, or 0 outside a value. In title="a>'b" neither the '>' nor
    // the single quote ends anything.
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

} // namespace

XmlCheck checkXmlText(const void* data, size_t size, const XmlLimits& limits)
{
    if (data == nullptr || size == 0)
        return XmlCheck::empty;
    if (size > limits.maxBytes)
        return XmlCheck::tooLarge;
    const auto* text = static_cast<const char*>(data);

    size_t pos = startsWithAt(text, size, 0, "\xef\xbb\xbf") ? 3 : 0;
    while (pos < size && isSpace(text[pos]))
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
            ++pos;
            continue;
        }
        // Comments and CDATA are tested before the plain "<!" below, which their openings also
        // match. Markup inside them is text and adds no depth.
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
            continue;
        }
        if (startsWithAt(text, size, pos, "<!"))
        {
            // A document type declaration (or another declaration, which XML
            // allows only inside one): refused, or allowed bare, declaring nothing.
            const size_t end = findFrom(text, size, pos, ">");
            // The inner searches take end as the text's size, so a result below end means that the
            // word or bracket stands inside the declaration.
            if (!limits.doctypeAllowed || findFrom(text, end, pos, "ENTITY") < end || findFrom(text, end, pos, "[") < end)
                return XmlCheck::doctype;
            pos = end + 1;
            continue;
        }
        const size_t end = tagEnd(text, size, pos);
        if (end >= size)
            return XmlCheck::unterminated;
        // tagEnd starts at pos + 1, so both characters read here lie inside the text. With
        // maxDepth 2, a third nested start tag fails, while a self-closing one in its place
        // passes, since it adds no level.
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
    }
    // Reached for a value that no case names.
    return "cannot be read";
}

} // namespace karvo
