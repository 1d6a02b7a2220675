#pragma once

// A first look at XML text from outside (settings files, saved states, the
// user's artwork) before JUCE's XML reader is given it. That reader recurses
// once per nesting level, so a deeply nested document overflows the stack; it
// expands the entities a document type declares, and when the text refers to an
// entity it does not know it reads the file that the declaration's "SYSTEM"
// identifier names (a device, or any file the user can read). The look walks the
// raw text once, without recursion, and measures its size and the nesting of its
// elements and judges its document type declaration; comments, CDATA sections,
// processing instructions and quoted attribute values are stepped over. Two
// more kinds of text would lead JUCE's reader astray: text that is not UTF-8
// (the reader copies text up to its first NUL and steps over a character by the
// length its first byte announces, so a broken character takes it past the end),
// and text that follows a processing instruction inside an element (the reader
// skips the instruction looking for an element, steps back to read the text from
// before it, and meets it again, for ever). A reference that is not one of the
// five predefined entities or a well-formed character reference is refused too:
// the reader steps past the end of the text on a broken one.
//
// A reader that knows the one shape it takes (a saved state is a value tree as
// JUCE writes it) narrows the check further with the limits' last four fields.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace karvo {

// The white space of XML between tags, names and attributes.
inline bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The character a character reference's digits name (the text between "&#" or
// "&#x" and ';'), when every one of them is a digit of its base and the code is
// a character UTF-8 can hold (not 0, not a surrogate, at most U+10FFFF). The
// caller bounds the number of digits.
std::optional<std::uint32_t> characterReferenceCode(std::string_view digits, bool hex);

struct XmlLimits
{
    size_t maxBytes = 1u << 20;
    int maxDepth = 32;
    // Whether a document type declaration may stand at all; when it may, it must
    // still declare nothing (no internal subset, no entity).
    bool doctypeAllowed = false;

    // Only printable ASCII, tab, line feed and carriage return: the text of a writer
    // that escapes everything else.
    bool printableAsciiOnly = false;
    // No control character but tab, line feed and carriage return, neither as a byte
    // nor as a character reference (XML 1.0 allows no other): a reader may then use
    // one to mark what it has changed in the text.
    bool xmlCharactersOnly = false;
    // Only elements: an optional XML declaration first, then one element whose
    // content is elements and white space, and nothing after it; no comment, CDATA
    // section, processing instruction or document type declaration. Names are
    // letters, digits, '_', '-' and '.' (no ':', so no "base64:" attribute, which
    // JUCE's reader decodes into a block of any size it is told); an end tag names
    // the element it closes; an element's attributes are quoted and distinct; a
    // reference is one of the five entities or a character reference of at most
    // six hexadecimal or seven decimal digits, in lower case as a writer writes it.
    bool elementsOnly = false;
    // Elements in the whole document and attributes of one element, counted when
    // elementsOnly is set.
    int maxElements = std::numeric_limits<int>::max();
    int maxAttributes = std::numeric_limits<int>::max();
};

enum class XmlCheck
{
    Passed,
    Empty, // no bytes, or nothing but white space
    TooLarge,
    NotXml, // the first character that is not white space is not '<'
    TooDeep,
    Doctype,              // a document type declaration where none may stand, or one that declares something
    Unterminated,         // a tag that never ends
    NotUtf8,              // a NUL byte, or a character that is broken, cut short, too long or out of range
    TextAfterInstruction, // text follows a processing instruction inside an element
    BadReference,         // an '&' that starts no predefined entity or no character reference UTF-8 can hold
    NotAscii,             // a byte outside printable ASCII where only that may stand
    NotElementsOnly,      // a comment, text, an instruction or a second element where only elements may stand
    Malformed,            // a name, tag, end tag, attribute or reference out of the elements-only form
    TooManyElements,
    TooManyAttributes, // on one element
    ControlCharacter,  // a control character XML does not allow, as a byte or a reference
};

// Checks the raw bytes (UTF-8, an optional byte-order mark) against the limits.
XmlCheck checkXmlText(const void* data, size_t size, const XmlLimits& limits);

// A few words for a message: "nested too deeply", "has a document type declaration".
const char* describe(XmlCheck result);

} // namespace karvo
