#include "driver/SafeSvg.h"

#include "driver/Picture.h"
#include "driver/SafeXml.h"
#include "driver/SvgExtent.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace karvo {

namespace {

// What the converter's work is counted in: about the cost of looking at one
// element while searching the document for an id (some 25 ns).
namespace cost {
// Inherited properties a drawn element looks up (fill, stroke, their opacities,
// widths, joins, caps, dashes, rules, display, clip-path, font...), each walking
// up to the document's root when no element on the way gives it.
constexpr double lookupsPerElement = 16.0;
// A step up to the parent during such a look-up.
constexpr double stepUp = 0.1;
// One character of the style text, scanned once per look-up at every element on
// the way that has a class.
constexpr double styleCharacter = 0.05;
// One character of a transform list, copied once per function in it.
constexpr double transformCharacter = 0.07;
// One character of text, laid out as a glyph.
constexpr double glyph = 4.0;
// Handling one element (a drawable made, its attributes read).
constexpr double element = 20.0;
// A drawable added to a group re-fits the group's bounds over every child before
// it.
constexpr double earlierSibling = 0.25;
// A shape made and drawn twice to measure it: a filled one, and a stroked one (its
// outline stroked into a path that may cover much of the measuring picture).
constexpr double filledShape = 800.0;
constexpr double strokedShape = 12000.0;
} // namespace cost

juce::String linkOf(const juce::XmlElement& element)
{
    auto link = element.getStringAttribute("xlink:href");
    if (link.isEmpty())
        link = element.getStringAttribute("href");
    return link;
}

bool isReferenceProperty(std::string_view name)
{
    return name == "clip-path" || name == "mask" || name == "filter" || name == "marker" || name == "marker-start"
           || name == "marker-mid" || name == "marker-end" || name == "fill" || name == "stroke";
}

// Elements that the converter draws or that hold what it draws: they resolve the
// references they are given or inherit.
bool isDrawn(const juce::String& tag)
{
    static const char* const tags[] = {"svg",      "g",        "path",   "rect",   "circle",  "ellipse", "line",
                                       "polyline", "polygon",  "use",    "text",   "tspan",   "image",   "switch",
                                       "a",        "textPath", "symbol", "marker", "pattern", "mask"};
    for (const auto* t : tags)
        if (tag == t)
            return true;
    return false;
}

bool isShape(const juce::String& tag)
{
    return tag == "path" || tag == "rect" || tag == "circle" || tag == "ellipse" || tag == "line" || tag == "polyline"
           || tag == "polygon" || tag == "use" || tag == "image";
}

bool isTrimmedSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isTrimmedSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isTrimmedSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Where "url" starts at or after `from`, in any case; npos when nowhere.
size_t findUrl(std::string_view text, size_t from)
{
    for (size_t at = from; at + 3 <= text.size(); ++at)
        if ((text[at] | 0x20) == 'u' && (text[at + 1] | 0x20) == 'r' && (text[at + 2] | 0x20) == 'l')
            return at;
    return std::string_view::npos;
}

// Calls found with the id of every reference in the text. The converter reads a
// value that starts with "url" in any case as a reference to the id from its first
// "#" up to its last ")" (or its end), trimmed; a style list holds several, each
// read from its "#" to the next ")". Both readings are followed.
template <typename Found>
void forEachUrl(std::string_view text, Found&& found)
{
    if (findUrl(text, 0) == 0)
        if (const auto hash = text.find('#'); hash != std::string_view::npos)
        {
            auto id = text.substr(hash + 1);
            if (const auto close = id.rfind(')'); close != std::string_view::npos)
                id = id.substr(0, close);
            found(trimmed(id));
        }
    for (size_t at = 0;;)
    {
        at = findUrl(text, at);
        if (at == std::string_view::npos)
            return;
        at += 3;
        const auto hash = text.find('#', at);
        if (hash == std::string_view::npos)
            return;
        const auto close = text.find(')', hash);
        const auto end = close == std::string_view::npos ? text.size() : close;
        found(trimmed(text.substr(hash + 1, end - hash - 1)));
        at = end;
    }
}

std::string_view viewOf(const juce::String& s)
{
    return {s.toRawUTF8(), s.getNumBytesAsUTF8()};
}

// Calls counted for every number in the text, with the command letter before it
// (0 before any), and for every other letter.
template <typename Counted>
void forEachPathNumber(std::string_view text, Counted&& counted)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    char command = 0;
    while (p < end)
    {
        if (const char* q = SvgExtent::numberEnd(p, end); q != p)
        {
            counted(command, true);
            p = q;
            continue;
        }
        if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))
        {
            command = *p;
            counted(command, false);
        }
        ++p;
    }
}

// A stroke's outline runs along both sides of its path, with a join at every
// point: the points of a stroked shape count this many times.
constexpr double strokedPoints = 4.0;

// The points of the outline the converter makes of a shape element. A path's
// lines, curves and closes count a point per pair of numbers (each h or v step
// one); an arc is made of a line every 0.05 radians, up to 127 points.
double pointsOf(const juce::XmlElement& element, const juce::String& tag)
{
    if (tag == "path")
    {
        double points = 0.0;
        const auto d = element.getStringAttribute("d");
        forEachPathNumber(viewOf(d), [&](char command, bool number) {
            if (!number)
                points += command == 'z' || command == 'Z' ? 1.0 : 0.0;
            else if (command == 'a' || command == 'A')
                points += 127.0 / 7.0;
            else if (command == 'h' || command == 'H' || command == 'v' || command == 'V')
                points += 1.0;
            else
                points += 0.5;
        });
        return points;
    }
    if (tag == "polyline" || tag == "polygon")
    {
        double numbers = 0.0;
        forEachPathNumber(viewOf(element.getStringAttribute("points")),
                          [&](char, bool number) { numbers += number ? 1.0 : 0.0; });
        return numbers / 2.0 + 1.0;
    }
    if (tag == "rect" || tag == "circle" || tag == "ellipse")
        return 17.0; // at most four lines and four curves
    if (tag == "line")
        return 2.0;
    return 0.0;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The bodies of the class rules the converter applies to an element of the
// class: every "." followed by the class (case ignored), white space and "{" (or
// "," and then the next "{"), up to the next "}".
template <typename Body>
void forEachClassRule(std::string_view css, std::string_view name, Body&& body)
{
    if (name.empty())
        return;
    for (size_t i = 0; i < css.size(); ++i)
    {
        if (css[i] != '.' || css.size() - i - 1 < name.size())
            continue;
        size_t k = 0;
        while (k < name.size() && lower(css[i + 1 + k]) == lower(name[k]))
            ++k;
        if (k < name.size())
            continue;
        size_t after = i + 1 + k;
        while (after < css.size() && isXmlSpace(css[after]))
            ++after;
        if (after >= css.size() || (css[after] != '{' && css[after] != ','))
            continue;
        const auto open = css.find('{', after);
        if (open == std::string_view::npos)
            return;
        const auto close = css.find('}', open);
        if (close == std::string_view::npos)
            return;
        body(css.substr(open + 1, close - open - 1));
    }
}

// The pixels each embedded picture costs at every visit: the decoded picture and
// the copy scaled to the size it is drawn at.
using ImageCosts = std::map<const juce::XmlElement*, double>;

bool isXmlSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The bytes that base64 text stands for, read straight from the text with white
// space anywhere and padding only at its end, up to maxBytes of them; empty when
// it holds anything else before that. (JUCE's reader, and the copy without white
// space it needs, took most of a second over a picture of 16 MiB.)
juce::MemoryBlock fromBase64(std::string_view text, size_t maxBytes)
{
    static const auto values = [] {
        std::array<signed char, 256> table{};
        table.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return table;
    }();

    juce::MemoryBlock bytes(std::min(text.size() / 4 * 3 + 3, maxBytes));
    auto* out = static_cast<unsigned char*>(bytes.getData());
    size_t written = 0;
    std::uint32_t pending = 0;
    int bits = 0;
    bool padded = false;
    for (const char character : text)
    {
        const auto c = static_cast<unsigned char>(character);
        if (isXmlSpace(c))
            continue;
        const int value = values[c];
        if (c == '=')
            padded = true;
        else if (value < 0 || padded)
            return {};
        else
        {
            pending = ((pending << 6) | static_cast<std::uint32_t>(value)) & 0xffff;
            bits += 6;
            if (bits >= 8)
            {
                bits -= 8;
                out[written++] = static_cast<unsigned char>(pending >> bits);
                if (written == maxBytes)
                    break;
            }
        }
    }
    bytes.setSize(written);
    return bytes;
}

// Whether the text before the first comma of a link is that of an embedded PNG
// or JPEG picture, white space left out and case ignored.
bool isPictureHeader(std::string_view header)
{
    std::string compact;
    for (const char c : header)
        if (!isXmlSpace(static_cast<unsigned char>(c)))
            compact += lower(c);
    return compact == "data:image/png;base64" || compact == "data:image/jpeg;base64"
           || compact == "data:image/jpg;base64";
}

// The base64 text of every picture embedded in a document, taken out of the text
// before JUCE's XML reader sees it: a picture may fill nearly all of an artwork
// file's 16 MiB, and the reader copies so long an attribute twice over, in every
// one of the readings a file has at start-up. In the text the reader gets, each is
// replaced by a mark: a control character that the document may not hold (the
// check before refuses it, as a byte and as a reference), then its number here.
struct EmbeddedPictures
{
    static constexpr char mark = '\x01';
    std::string text;                   // the document, with marks
    std::vector<std::string_view> data; // the base64 text of each, in the original
};

bool isBase64Text(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'
           || c == '=' || isXmlSpace(static_cast<unsigned char>(c));
}

bool isNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

// The name of the attribute whose quoted value opens at `quote`: the name before
// the '=' before it.
std::string_view attributeNameBefore(std::string_view document, size_t quote)
{
    size_t end = quote;
    while (end > 0 && isXmlSpace(static_cast<unsigned char>(document[end - 1])))
        --end;
    if (end == 0 || document[end - 1] != '=')
        return {};
    --end;
    while (end > 0 && isXmlSpace(static_cast<unsigned char>(document[end - 1])))
        --end;
    size_t begin = end;
    while (begin > 0 && isNameCharacter(document[begin - 1]))
        --begin;
    return document.substr(begin, end - begin);
}

// Takes out the base64 text of every link (an "href" or "xlink:href" attribute
// of a tag) that embeds a PNG or JPEG picture and holds nothing but base64 and
// white space after its first comma. Nothing else is changed: not text between
// tags, nor other attributes, nor comments, CDATA sections, instructions and
// declarations, which are stepped over as the check before steps over them.
EmbeddedPictures takeOutPictures(std::string_view document)
{
    constexpr auto npos = std::string_view::npos;
    EmbeddedPictures pictures;
    size_t copied = 0;
    const auto skipTo = [&](size_t from, std::string_view end) {
        const auto at = document.find(end, from);
        return at == npos ? document.size() : at + end.size();
    };
    for (size_t pos = document.find('<'); pos < document.size(); pos = document.find('<', pos))
    {
        const auto rest = document.substr(pos);
        if (rest.substr(0, 4) == "<!--")
            pos = skipTo(pos + 4, "-->");
        else if (rest.substr(0, 9) == "<![CDATA[")
            pos = skipTo(pos + 9, "]]>");
        else if (rest.substr(0, 2) == "<?")
            pos = skipTo(pos + 2, "?>");
        else if (rest.substr(0, 2) == "<!")
            pos = skipTo(pos + 2, ">");
        else
            // A tag, up to its '>', its quoted values stepped over whole.
            for (++pos; pos < document.size() && document[pos] != '>'; ++pos)
            {
                if (document[pos] != '"' && document[pos] != '\'')
                    continue;
                const auto close = document.find(document[pos], pos + 1);
                if (close == npos)
                    return {std::string(document), {}};
                const auto name = attributeNameBefore(document, pos);
                const auto value = document.substr(pos + 1, close - pos - 1);
                const auto comma = value.find(',');
                if ((name == "href" || name == "xlink:href") && comma != npos && isPictureHeader(value.substr(0, comma))
                    && std::all_of(value.begin() + static_cast<std::ptrdiff_t>(comma) + 1, value.end(), isBase64Text))
                {
                    const size_t begin = pos + 1 + comma + 1;
                    pictures.text.append(document.substr(copied, begin - copied));
                    pictures.text += EmbeddedPictures::mark;
                    pictures.text += std::to_string(pictures.data.size());
                    pictures.data.push_back(document.substr(begin, close - begin));
                    copied = close;
                }
                pos = close;
            }
    }
    pictures.text.append(document.substr(copied));
    return pictures;
}

// A document only checked judges its pictures by their headers, read from this
// much of each picture's start: a PNG's lies in its first 33 bytes, a JPEG's after
// what metadata it carries first.
constexpr size_t checkedPictureBytes = 1 << 20;

// The bytes of the picture an image element embeds, when it is a PNG or JPEG in
// base64 (in the attribute, or marked there and taken out), up to maxBytes.
juce::MemoryBlock embeddedBytes(const juce::XmlElement& image, const std::vector<std::string_view>& takenOut,
                                size_t maxBytes)
{
    const auto link = linkOf(image);
    const char* text = link.toRawUTF8();
    const char* comma = std::strchr(text, ',');
    if (comma == nullptr)
        return {};
    if (!isPictureHeader({text, static_cast<size_t>(comma - text)}))
        return {};
    if (comma[1] != EmbeddedPictures::mark)
        return fromBase64(comma + 1, maxBytes);
    char* end = nullptr;
    const auto index = std::strtoul(comma + 2, &end, 10);
    return *end == 0 && end != comma + 2 && index < takenOut.size() ? fromBase64(takenOut[index], maxBytes)
                                                                    : juce::MemoryBlock();
}

// Replaces every embedded PNG or JPEG picture by the same picture as a PNG written
// here, so that the converter's own decoders only ever read well-formed files,
// and removes every other image element. The pictures decoded, and the sizes the
// kept ones are drawn at, share maxImagePixels. A picture is decoded only when its
// header shows that it will be kept, drawn at a size, within what is left; once
// decoded, it has used its pixels even when it turns out damaged. Nothing more is
// decoded once the deadline has passed. A document only checked keeps its image
// elements and judges their pictures by their headers alone: what the check
// needs is their sizes, and the document is decoded in full only when it is
// drawn, so that every picture is decoded once.
void embedImages(juce::XmlElement& element, const std::vector<std::string_view>& takenOut, DecodeBudget& budget,
                 ImageCosts& costs, SafeSvg::Use use)
{
    for (auto* child = element.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (SafeSvg::localTag(*child) != "image")
        {
            embedImages(*child, takenOut, budget, costs, use);
            child = next;
            continue;
        }

        // The converter scales the picture to the width and height it reads as
        // plain numbers, the picture's own where none is given.
        double drawn = 0.0;
        const auto drawnPixels = [&](int ownWidth, int ownHeight) -> std::int64_t {
            const auto side = [&](const char* name, int own) {
                return std::floor(child->hasAttribute(name)
                                      ? static_cast<double>(child->getStringAttribute(name).getFloatValue())
                                      : static_cast<double>(own));
            };
            const double width = side("width", ownWidth);
            const double height = side("height", ownHeight);
            if (!(width >= 1.0 && height >= 1.0 && width <= Picture::maxPngSide && height <= Picture::maxPngSide))
                return -1;
            drawn = width * height;
            return static_cast<std::int64_t>(drawn);
        };
        // At the least the picture is a pixel a side: one that its own width or
        // height keeps from being drawn, or that cannot be drawn within what is
        // left, is not even read out of its text.
        const auto least = drawnPixels(1, 1);
        const auto bytes = least < 0 || 1 + least > budget.pixelsLeft
                               ? juce::MemoryBlock()
                               : embeddedBytes(*child, takenOut,
                                               use == SafeSvg::Use::CheckOnly ? checkedPictureBytes
                                                                              : std::numeric_limits<size_t>::max());
        juce::Rectangle<int> kept;
        if (use == SafeSvg::Use::CheckOnly)
        {
            kept = checkImageHeader(bytes.getData(), bytes.getSize(), budget, drawnPixels);
        }
        else if (const auto picture = decodeCheckedImage(bytes.getData(), bytes.getSize(), budget, drawnPixels);
                 picture.isValid())
        {
            juce::MemoryOutputStream png;
            if (juce::PNGImageFormat().writeImageToStream(picture, png))
            {
                child->removeAttribute("href");
                child->setAttribute("xlink:href", "data:image/png;base64,"
                                                      + juce::Base64::toBase64(png.getData(), png.getDataSize()));
                kept = picture.getBounds();
            }
        }
        if (kept.isEmpty())
            element.removeChildElement(child, true);
        else
            costs[child] = static_cast<double>(kept.getWidth()) * kept.getHeight() + drawn;
        child = next;
    }
}

// Whether a byte of a path's data belongs to a character that the converter can
// only skip. It reads the data as ASCII letters, digits, signs and points, with
// commas and white space between them, and takes white space to be whatever
// iswspace says: for a character beyond ASCII that depends on the locale the
// host runs under (U+3000, U+2003 or U+2028 are white space under a UTF-8 locale,
// not under "C"), and a locale may count control characters too. Every byte of a
// character beyond ASCII is 0x80 or above.
bool isOnlySkipped(unsigned char c)
{
    return c == ',' || c <= ' ' || c >= 0x7f;
}

// The converter reads a path's data up to its end, but after an H or V command
// whose number is missing it steps one character on without looking: when only
// white space and commas (or nothing) follow that command, it reads past the end
// of the text. Such a command draws nothing, so it is cut off the end, with what
// follows it, until the data ends otherwise. What follows is cut by the widest
// reading of white space, whatever the locale: a character the converter can
// only skip draws nothing at the end either.
juce::String withoutOpenLineAtEnd(const juce::String& d)
{
    const auto text = viewOf(d);
    size_t end = text.size();
    for (;;)
    {
        while (end > 0 && isOnlySkipped(static_cast<unsigned char>(text[end - 1])))
            --end;
        const char last = end > 0 ? text[end - 1] : 0;
        if (last != 'h' && last != 'H' && last != 'v' && last != 'V')
            break;
        --end;
    }
    return end == text.size() ? d : juce::String::fromUTF8(text.data(), static_cast<int>(end));
}

void closePathEnds(juce::XmlElement& element)
{
    if (SafeSvg::localTag(element) == "path" && element.hasAttribute("d"))
    {
        const auto d = element.getStringAttribute("d");
        if (const auto cut = withoutOpenLineAtEnd(d); cut.getNumBytesAsUTF8() != d.getNumBytesAsUTF8())
            element.setAttribute("d", cut);
    }
    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        closePathEnds(*child);
}

// The document as the converter walks it: the elements in document order, and
// for each the elements it goes on to (its children, what it links to, what its
// references and inherited references name).
class ConverterWalk
{
public:
    ConverterWalk(juce::XmlElement& root, const ImageCosts& imageCostsToUse, const Deadline& deadlineToUse)
        : imageCosts(imageCostsToUse), deadline(deadlineToUse)
    {
        collect(root, -1, 0);
    }

    const std::map<juce::String, juce::XmlElement*>& ids() const { return idMap; }

    bool isAcceptable() { return !late() && linkEverything() && !late() && measure(); }

private:
    struct Node
    {
        const juce::XmlElement* element = nullptr; // null for an inherited-reference node
        int parent = -1;
        int depth = 0;
        int edgesBegin = 0;
        int edgesEnd = 0;
        double weight = 0.0; // work each visit costs
        double pixels = 0.0; // pixels of an embedded picture each visit costs
        double points = 0.0; // points of the outline each visit draws
        bool shape = false;
        bool stroked = false;
    };

    bool late() const { return deadline.passed(); }

    void collect(juce::XmlElement& element, int parent, int depth)
    {
        const int index = static_cast<int>(nodes.size());
        Node node;
        node.element = &element;
        node.parent = parent;
        node.depth = depth;
        nodes.push_back(node);
        const auto tag = SafeSvg::localTag(element);
        const auto id = element.getStringAttribute("id");
        if (id.isNotEmpty() && tag != "defs" && idMap.find(id) == idMap.end())
        {
            idMap[id] = &element;
            idIndex[id.toStdString()] = index;
        }
        if (tag == "style")
            css += element.getAllSubText().toStdString() + "\n";
        for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
            if (!child->isTextElement())
                collect(*child, index, depth + 1);
    }

    // The targets of the references the element gives itself, and the number of
    // them (found or not: each costs the converter a search).
    int ownReferences(const juce::XmlElement& element, std::vector<int>& targets)
    {
        int count = 0;
        auto note = [&](std::string_view id) {
            ++count;
            if (const auto t = idIndex.find(std::string(id)); t != idIndex.end())
                targets.push_back(t->second);
        };
        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            const auto name = viewOf(element.getAttributeName(i));
            if (isReferenceProperty(name) || name == "style")
                forEachUrl(viewOf(element.getAttributeValue(i)), note);
        }
        const auto classes = element.getStringAttribute("class");
        if (classes.isNotEmpty())
        {
            auto known = classRules.find(classes.toStdString());
            if (known == classRules.end())
            {
                std::vector<std::string> ids;
                forEachClassRule(css, viewOf(classes), [&](std::string_view body) {
                    forEachUrl(body, [&](std::string_view id) { ids.emplace_back(id); });
                });
                known = classRules.emplace(classes.toStdString(), std::move(ids)).first;
            }
            for (const auto& id : known->second)
                note(id);
        }
        return count;
    }

    // Edges, the inherited-reference nodes and each element's weight.
    bool linkEverything()
    {
        const int elementCount = static_cast<int>(nodes.size());
        const double documentSize = elementCount;
        const double cssSize = static_cast<double>(css.size());

        // The style text is scanned at every element with a class, per look-up, and
        // once here per distinct class: refuse before doing either too often.
        double classScans = 0.0;
        for (const auto& node : nodes)
            if (node.element->hasAttribute("class"))
                classScans += 1.0;
        if (classScans * cssSize * cost::styleCharacter * cost::lookupsPerElement > SafeSvg::maxConverterWork)
            return false;

        std::vector<int> inherited(elementCount, -1);       // the inherited-reference node of each element
        std::vector<int> referenceCount(elementCount, 0);   // references in force at each element
        std::vector<int> classChain(elementCount, 0);       // elements with a class from the root down
        std::vector<double> lookupChain(elementCount, 0.0); // attributes and style lists from the root down
        std::vector<int> drawnChildren(elementCount, 0);    // drawn children met so far
        std::vector<char> strokeGiven(elementCount, 0);
        const bool cssStrokes = css.find("stroke") != std::string::npos;
        std::vector<std::pair<int, int>> edges;
        std::vector<int> targets;
        for (int e = 0; e < elementCount; ++e)
        {
            if ((e & 1023) == 0 && late())
                return false;
            const auto& element = *nodes[e].element;
            const int parent = nodes[e].parent;
            const auto tag = SafeSvg::localTag(element);

            targets.clear();
            const int own = ownReferences(element, targets);
            referenceCount[e] = std::min(own + (parent >= 0 ? referenceCount[parent] : 0), 1 << 20);
            classChain[e] = (parent >= 0 ? classChain[parent] : 0) + (element.hasAttribute("class") ? 1 : 0);
            // A look-up reads each element's attributes on its way up, and its style
            // list; a transform list is read once, copied anew for each function.
            double transformWork = 0.0;
            double ownLookup = 1.0 + element.getNumAttributes();
            for (int i = 0; i < element.getNumAttributes(); ++i)
            {
                const auto& name = element.getAttributeName(i);
                const auto& value = element.getAttributeValue(i);
                if (name == "style")
                    ownLookup += value.getNumBytesAsUTF8() * cost::styleCharacter / cost::stepUp;
                else if (name.endsWithIgnoreCase("transform"))
                    transformWork += (1.0
                                      + static_cast<double>(std::count(
                                          value.toRawUTF8(), value.toRawUTF8() + value.getNumBytesAsUTF8(), '(')))
                                     * static_cast<double>(value.getNumBytesAsUTF8()) * cost::transformCharacter;
            }
            lookupChain[e] = (parent >= 0 ? lookupChain[parent] : 0.0) + ownLookup;
            inherited[e] = parent >= 0 ? inherited[parent] : -1;
            if (!targets.empty())
            {
                Node v;
                v.parent = e;
                const int index = static_cast<int>(nodes.size());
                nodes.push_back(v);
                for (const int t : targets)
                    edges.emplace_back(index, t);
                if (inherited[e] >= 0)
                    edges.emplace_back(index, inherited[e]);
                inherited[e] = index;
            }

            const bool drawn = isDrawn(tag);
            if (drawn && inherited[e] >= 0)
                edges.emplace_back(e, inherited[e]);
            const auto link = linkOf(element);
            int searches = drawn ? std::min(referenceCount[e], 3) : 0;
            if (link.startsWithChar('#'))
            {
                ++searches;
                if (const auto t = idIndex.find(link.substring(1).toStdString()); t != idIndex.end())
                    edges.emplace_back(e, t->second);
            }
            auto& node = nodes[e];
            node.shape = isShape(tag);
            // A stroke given here or above, in any of the ways a property is given.
            strokeGiven[e] = (parent >= 0 && strokeGiven[parent]) || element.hasAttribute("stroke")
                             || element.getStringAttribute("style").contains("stroke")
                             || (cssStrokes && element.hasAttribute("class"));
            node.stroked = node.shape && strokeGiven[e];
            node.points = pointsOf(element, tag);
            const int sibling = drawn && parent >= 0 ? drawnChildren[parent]++ : 0;
            node.weight =
                cost::element + searches * documentSize + transformWork
                + (node.shape ? (node.stroked ? cost::strokedShape : cost::filledShape) : 0.0)
                + (drawn ? sibling * cost::earlierSibling : 0.0)
                + (drawn ? cost::lookupsPerElement
                               * (lookupChain[e] * cost::stepUp + classChain[e] * cssSize * cost::styleCharacter)
                         : 0.0);
            if (const auto image = imageCosts.find(&element); image != imageCosts.end())
                node.pixels = image->second;
            if (tag == "text" || tag == "tspan" || tag == "textPath")
                for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
                    if (child->isTextElement())
                        node.weight += cost::glyph * child->getText().length();
        }
        for (int e = 1; e < elementCount; ++e)
            edges.emplace_back(nodes[e].parent, e);

        // Edges grouped by their source, children in document order.
        // (A sort by source with the position as the tie-break: std::stable_sort's
        // temporary buffer trips AddressSanitizer's new/free check in libstdc++ 12.)
        {
            std::vector<size_t> order(edges.size());
            std::iota(order.begin(), order.end(), size_t{0});
            std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                return edges[a].first != edges[b].first ? edges[a].first < edges[b].first : a < b;
            });
            std::vector<std::pair<int, int>> sorted;
            sorted.reserve(edges.size());
            for (const size_t i : order)
                sorted.push_back(edges[i]);
            edges.swap(sorted);
        }
        targetsOf.resize(edges.size());
        size_t at = 0;
        for (int n = 0; n < static_cast<int>(nodes.size()); ++n)
        {
            nodes[n].edgesBegin = static_cast<int>(at);
            while (at < edges.size() && edges[at].first == n)
            {
                targetsOf[at] = edges[at].second;
                ++at;
            }
            nodes[n].edgesEnd = static_cast<int>(at);
        }
        return true;
    }

    // Refuses cycles, then counts the visits of every element (the number of ways
    // the walk reaches it) and sums their work.
    bool measure()
    {
        const int count = static_cast<int>(nodes.size());
        enum : char
        {
            Unseen,
            Open,
            Done
        };
        std::vector<char> state(count, Unseen);
        std::vector<int> order; // finishing order
        order.reserve(count);
        std::vector<std::pair<int, int>> stack; // node, next edge
        state[0] = Open;
        stack.emplace_back(0, nodes[0].edgesBegin);
        while (!stack.empty())
        {
            auto& [n, next] = stack.back();
            if (next < nodes[n].edgesEnd)
            {
                const int t = targetsOf[next++];
                if (state[t] == Open)
                    return false; // a reference cycle
                if (state[t] == Unseen)
                {
                    state[t] = Open;
                    stack.emplace_back(t, nodes[t].edgesBegin);
                }
                continue;
            }
            state[n] = Done;
            order.push_back(n);
            stack.pop_back();
        }
        if (late())
            return false;

        // Visits flow from the root along the edges, in topological order.
        // The longest way down also bounds how deep the converter recurses.
        std::vector<double> visits(count, 0.0);
        std::vector<int> levels(count, 0);
        visits[0] = 1.0;
        double elements = 0.0;
        double work = 0.0;
        double drawn = 0.0;
        double pixels = 0.0;
        double points = 0.0;
        for (auto it = order.rbegin(); it != order.rend(); ++it)
        {
            const int n = *it;
            const double v = std::min(visits[n], 1.0e15);
            const auto& node = nodes[n];
            if (node.element != nullptr)
            {
                elements += v;
                work += v * node.weight;
                pixels += v * node.pixels;
                if (node.shape)
                    drawn += v * (node.stroked ? 2.0 : 1.0);
                points += v * node.points * (node.stroked ? strokedPoints : 1.0);
            }
            if (levels[n] > SafeSvg::maxDepth)
                return false;
            for (int k = node.edgesBegin; k < node.edgesEnd; ++k)
            {
                const int t = targetsOf[k];
                visits[t] += v;
                levels[t] = std::max(levels[t], levels[n] + (nodes[t].element != nullptr ? 1 : 0));
            }
        }
        return elements <= static_cast<double>(SafeSvg::maxExpandedElements) && work <= SafeSvg::maxConverterWork
               && drawn <= static_cast<double>(SafeSvg::maxDrawnShapes)
               && points <= static_cast<double>(SafeSvg::maxDrawnPoints)
               && pixels <= static_cast<double>(SafeSvg::maxImagePixels);
    }

    const ImageCosts& imageCosts;
    const Deadline deadline;
    std::vector<Node> nodes;
    std::vector<int> targetsOf;
    std::map<juce::String, juce::XmlElement*> idMap;
    std::unordered_map<std::string, int> idIndex;
    std::unordered_map<std::string, std::vector<std::string>> classRules;
    std::string css;
};

} // namespace

juce::String SafeSvg::localTag(const juce::XmlElement& element)
{
    return element.getTagName().fromLastOccurrenceOf(":", false, false);
}

std::unique_ptr<juce::XmlElement> SafeSvg::parse(const void* data, size_t size, const Deadline& deadline, Use use)
{
    XmlLimits limits;
    limits.maxBytes = maxBytes;
    limits.maxDepth = maxDepth;
    limits.doctypeAllowed = true;    // a bare one, as SVG editors write it
    limits.xmlCharactersOnly = true; // so that the marks of pictures taken out are ours
    if (checkXmlText(data, size, limits) != XmlCheck::Passed)
        return nullptr;
    const auto embedded = takeOutPictures({static_cast<const char*>(data), size});

    auto root =
        juce::XmlDocument::parse(juce::String::fromUTF8(embedded.text.data(), static_cast<int>(embedded.text.size())));
    if (root == nullptr || deadline.passed())
        return nullptr;

    DecodeBudget pictures{maxImagePixels, deadline};
    ImageCosts imageCosts;
    embedImages(*root, embedded.data, pictures, imageCosts, use);
    if (deadline.passed())
        return nullptr;

    ConverterWalk walk(*root, imageCosts, deadline);
    if (!walk.isAcceptable() || !SvgExtent::isBounded(*root, walk.ids()))
        return nullptr;
    closePathEnds(*root); // nested no deeper than maxDepth
    return root;
}

} // namespace karvo
