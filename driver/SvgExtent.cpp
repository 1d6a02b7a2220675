/*
 * Decides whether a parsed SVG stays small enough to convert, by adding up magnitudes rather than
 * laying anything out. One Estimate serves one document: its constructor sweeps the whole tree
 * twice, first to learn what a percentage may stand for, then to fix the largest number and the
 * shortest dash. The two recursive walks depend on those figures, one for reach and, when a dash
 * was seen, one for outline length. Both store a result per element, so a target shared by many
 * links is walked once but counted at each link. An estimate that grows infinite ends in a
 * refusal.
 */
#include "driver/SvgExtent.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

namespace karvo {

namespace {

constexpr double infinite = std::numeric_limits<double>::infinity();

// Drops a namespace prefix, so "svg:rect" and "rect" are treated alike; a tag without a colon
// comes back whole.
juce::String localName(const juce::XmlElement& element)
{
    return element.getTagName().fromLastOccurrenceOf(":", false, false);
}

// Attributes the converter reads as geometry or style. Prefixed ones (an editor's
// own, xlink:href, xml:space), namespace declarations and names are not.
bool isGeometryAttribute(const juce::String& name)
{
    return !name.containsChar(':') && !name.startsWith("xmlns") && name != "id" && name != "class" && name != "href";
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isSpaceOrComma(char c)
{
    return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r';
}

bool endsWithIgnoringCase(std::string_view text, std::string_view end)
{
    // Checked first because the sizes are unsigned: with a shorter text the subtraction below
    // would wrap round.
    if (text.size() < end.size())
        return false;
    for (size_t i = 0; i < end.size(); ++i)
    {
        const char a = text[text.size() - end.size() + i];
        const char b = end[i];
        // Setting bit 0x20 turns an ASCII capital into its small letter, so 'S' (0x53) and 's'
        // (0x73) compare equal.
        if ((a | 0x20) != (b | 0x20))
            return false;
    }
    return true;
}

// Calls visit with the magnitude of every number in the text, times its unit's
// factor where it has one ("%" counts as `percentBase` / 100). Colours ("#...")
// are stepped over. A number beyond double's range counts as infinite.
template <typename Visit>
void forEachNumber(std::string_view text, double percentBase, Visit&& visit)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end)
    {
        const char c = *p;
        if (c == '#')
        {
            // The character that ends the colour is left for the next round: in "#102030;5" the
            // digits are skipped, the ';' is then stepped over like any other character, and 5 is
            // read.
            while (p < end && *p != ' ' && *p != ';' && *p != ',' && *p != ')' && *p != '\n')
                ++p;
            continue;
        }
        const char* q = SvgExtent::numberEnd(p, end);
        if (q == p)
        {
            // Path letters, brackets and separators pass one character at a time, and so do unit
            // letters, which are looked at below but not consumed. "M10-5" yields 10 and 5.
            ++p;
            continue;
        }
        // from_chars accepts no leading '+', and only the magnitude is passed on, so either sign
        // is stepped over.
        const char* digits = c == '-' || c == '+' ? p + 1 : p;
        const char* exponent = std::find_if(digits, q, [](char e) { return e == 'e' || e == 'E'; });
        const bool negativeExponent = exponent + 1 < q && exponent[1] == '-';

        double value = 0.0;
        // On a range error from_chars leaves the value untouched, so it has to be chosen here:
        // 1e400 becomes infinite and 1e-400 becomes 0.
        if (std::from_chars(digits, q, value).ec == std::errc::result_out_of_range)
            value = negativeExponent ? 0.0 : infinite;

        double factor = 1.0;
        // Both characters must lie inside the text before they are compared. "2in" gives 192,
        // while "10px" matches nothing and stays 10.
        const auto unitIs = [&](const char* unit) { return q + 1 < end && q[0] == unit[0] && q[1] == unit[1]; };
        if (unitIs("in"))
            factor = 96.0;
        else if (unitIs("mm"))
            factor = 96.0 / 25.4;
        else if (unitIs("cm"))
            factor = 96.0 / 2.54;
        else if (unitIs("pc"))
            factor = 15.0;
        else if (q < end && *q == '%')
            factor = 0.01 * percentBase;
        visit(std::abs(value) * factor);
        p = q;
    }
}

template <typename Visit>
void forEachNumber(const juce::String& text, double percentBase, Visit&& visit)
{
    forEachNumber(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()), percentBase, visit);
}

double largestNumber(const juce::String& text, double percentBase)
{
    double largest = 0.0;
    forEachNumber(text, percentBase, [&](double n) { largest = std::max(largest, n); });
    return largest;
}

// Keeps the order of the numbers, which transforms and view boxes need to tell their values apart.
// Signs are gone: "-3 4" gives 3 and 4.
std::vector<double> numbersOf(std::string_view text, double percentBase)
{
    std::vector<double> numbers;
    forEachNumber(text, percentBase, [&](double n) { numbers.push_back(n); });
    return numbers;
}

// Refers to the caller's id map and keys its stored results by element address, so the map and the
// tree must outlive it and stay unchanged meanwhile.
class Estimate
{
public:
    Estimate(const juce::XmlElement& root, const std::map<juce::String, juce::XmlElement*>& idsToUse) : ids(idsToUse)
    {
        // With width="200" and r="50%", the first sweep reads the percentage as 0.5 and finds 200;
        // the second then reads it as 100. The floor of 1 keeps a document of tiny numbers from
        // shrinking its percentages.
        percentBase = std::max(1.0, sweepLargest(root, 1.0));
        // Turned on only once percentBase is final. A dash of "1%" noted in the first sweep would
        // count as 0.01 instead of 2 at a base of 200, and a minimum cannot rise again.
        notingDashes = true;
        largest = sweepLargest(root, percentBase);
    }

    bool isBounded(const juce::XmlElement& root)
    {
        const double reach = extentOf(root);
        // Negated rather than written as "greater than", so that a NaN is refused too.
        if (!(reach <= SvgExtent::maxExtent))
            return false;
        // A shortestDash still infinite means no dash was seen, and outlines are then not limited.
        // A shortest dash of 2 allows 200,000 units of outline, one of 0.001 only 100.
        return !(shortestDash < infinite) || outlineOf(root) <= shortestDash * SvgExtent::maxDashes;
    }

private:
    // The largest number anywhere the converter reads numbers from, and the
    // shortest dash of any dash array.
    double sweepLargest(const juce::XmlElement& element, double base)
    {
        double result = 0.0;
        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            const auto& name = element.getAttributeName(i);
            if (!isGeometryAttribute(name))
                continue;
            const auto& value = element.getAttributeValue(i);
            result = std::max(result, largestNumber(value, base));
            // A dash attribute hands over its whole value as numbers. The value is also searched
            // as style text, which is how a dash array inside a style attribute is found.
            noteDashes(name == "stroke-dasharray" ? value : juce::String(), value, base);
        }
        if (localName(element) == "style")
        {
            // Numbers in a style sheet enter the estimate only through this sweep, since the later
            // walks give style elements no extent or outline of their own.
            const auto css = element.getAllSubText();
            result = std::max(result, largestNumber(css, base));
            noteDashes({}, css, base);
        }
        for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
            result = std::max(result, sweepLargest(*child, base));
        return result;
    }

    // A dash array given as the attribute's value, or inside style text: the
    // numbers after each "stroke-dasharray" up to the next ";", "}" or
    // "stroke-dasharray", so that each character is read once.
    void noteDashes(const juce::String& attributeValue, const juce::String& styleText, double base)
    {
        if (!notingDashes)
            return;
        // A zero-length dash is drawn as a dot 0.001 long.
        const auto note = [&](std::string_view dashes) {
            forEachNumber(dashes, base, [&](double n) { shortestDash = std::min(shortestDash, std::max(n, 0.001)); });
        };
        if (attributeValue.isNotEmpty())
            note({attributeValue.toRawUTF8(), attributeValue.getNumBytesAsUTF8()});
        const std::string_view text(styleText.toRawUTF8(), styleText.getNumBytesAsUTF8());
        constexpr std::string_view name = "stroke-dasharray";
        // For "stroke-dasharray:4 2;x:1" the piece cut out is ":4 2", so 4 and 2 are noted and the
        // 1 is not.
        for (auto at = text.find(name); at != std::string_view::npos;)
        {
            const auto from = at + name.size();
            const auto next = text.find(name, from);
            auto dashes = text.substr(from, (next == std::string_view::npos ? text.size() : next) - from);
            dashes = dashes.substr(0, dashes.find_first_of(";}"));
            note(dashes);
            at = next;
        }
    }

    // How far the element's drawing can reach in its parent's coordinates.
    double extentOf(const juce::XmlElement& element)
    {
        // A result is stored only when its element is finished, so this lookup does not stop a
        // link cycle: the walk would recurse without end. That is why the document must hold none.
        if (const auto known = extents.find(&element); known != extents.end())
            return known->second;

        const auto tag = localName(element);
        // The element's own numbers add up in own, while inner keeps only the farthest child or
        // link target, as these are placed independently of each other.
        double own = 0.0;
        double factor = 1.0;
        double shift = 0.0;
        double inner = 0.0;
        if (tag != "style")
        {
            for (int i = 0; i < element.getNumAttributes(); ++i)
            {
                const auto& name = element.getAttributeName(i);
                if (!isGeometryAttribute(name))
                    continue;
                const auto& value = element.getAttributeValue(i);
                if (name == "transform" || name == "gradientTransform" || name == "patternTransform")
                    readTransform(value, factor, shift);
                else if (name == "viewBox")
                    readViewBox(element, value, factor, shift);
                else
                    forEachNumber(value, percentBase, [&](double n) { own += n; });
            }
            own += largest; // a stroke as wide as any number allows

            int characters = 0;
            for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
            {
                if (child->isTextElement())
                    characters += child->getText().length();
                else
                    inner = std::max(inner, extentOf(*child));
            }
            // Three characters in a document whose largest number is 40 add 4 * 40 = 160.
            if (tag == "text" || tag == "tspan" || tag == "textPath" || tag == "tref")
                own += largest * (characters + 1);

            if (const auto* target = linkedFrom(element))
                inner = std::max(inner, extentOf(*target));
        }

        // The shift is multiplied too, whatever the order of the transform list. A rect with x 10,
        // y 20, width 30, height 40 and scale(2), 40 being the largest number, reaches 2 * (100 +
        // 40) = 280.
        const double reach = factor * (own + inner + shift);
        // A NaN is stored as infinite because std::max(inner, NaN) in the parent would return
        // inner and lose it.
        extents[&element] = std::isfinite(reach) ? reach : infinite;
        return extents[&element];
    }

    // How long all outlines below the element can be together, each in its own
    // units (where dashes are measured), every "#id" link counting its target
    // again: an outline is no longer than twice the sum of its numbers, an arc or
    // a circle no longer than four times.
    double outlineOf(const juce::XmlElement& element)
    {
        // Stored totals keep the work small while the count still multiplies: with twenty levels
        // that each link twice to the next, the innermost outline counts 1,048,576 times but is
        // walked once.
        if (const auto known = outlines.find(&element); known != outlines.end())
            return known->second;

        double total = 0.0;
        if (localName(element) != "style")
        {
            for (int i = 0; i < element.getNumAttributes(); ++i)
            {
                const auto& name = element.getAttributeName(i);
                // The ending is matched without regard to case, so gradientTransform and
                // patternTransform are left out along with transform.
                if (isGeometryAttribute(name) && !name.endsWithIgnoreCase("transform") && name != "viewBox")
                    forEachNumber(element.getAttributeValue(i), percentBase, [&](double n) { total += 4.0 * n; });
            }
            // Children are summed here, unlike in extentOf, because the dashes of every outline
            // add to the work.
            for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
                if (!child->isTextElement())
                    total += outlineOf(*child);
            if (const auto* target = linkedFrom(element))
                total += outlineOf(*target);
        }
        outlines[&element] = total;
        return total;
    }

    // The element an "#id" link of the element names, if any.
    const juce::XmlElement* linkedFrom(const juce::XmlElement& element) const
    {
        // The prefixed attribute wins when both are present. A link that does not start with '#',
        // or names an id not in the map, gives null and adds nothing.
        auto link = element.getStringAttribute("xlink:href");
        if (link.isEmpty())
            link = element.getStringAttribute("href");
        if (!link.startsWithChar('#'))
            return nullptr;
        const auto target = ids.find(link.substring(1));
        return target != ids.end() ? target->second : nullptr;
    }

    // A transform list: scales, matrices and skews multiply what lies below;
    // translations, rotation centres and anything unknown shift it. Read in one
    // pass: each "name(numbers)" in turn.
    void readTransform(const juce::String& text, double& factor, double& shift) const
    {
        const std::string_view all(text.toRawUTF8(), text.getNumBytesAsUTF8());
        size_t at = 0;
        for (auto open = all.find('(', at); open != std::string_view::npos; open = all.find('(', at))
        {
            // The name includes whatever separators stand before it, hence the comparison by
            // ending: in "translate(10,20) scale(2)" the second name is " scale". That list gives
            // a shift of 30 and a factor of 2.
            auto name = all.substr(at, open - at);
            while (!name.empty() && isSpaceOrComma(name.back()))
                name.remove_suffix(1);
            auto close = all.find(')', open + 1);
            // An unclosed bracket runs to the end of the text, so its numbers still count.
            if (close == std::string_view::npos)
                close = all.size();
            const auto n = numbersOf(all.substr(open + 1, close - open - 1), percentBase);
            at = std::min(close + 1, all.size());
            const auto valueAt = [&](size_t i) { return i < n.size() ? n[i] : 0.0; };
            if (endsWithIgnoringCase(name, "matrix"))
            {
                // The floor of 1 means a shrinking transform does not lower the estimate.
                // "matrix(2 0 0 2 5 5)" gives a factor of 4 and a shift of 10.
                factor *= std::max(1.0, valueAt(0) + valueAt(1) + valueAt(2) + valueAt(3));
                shift += valueAt(4) + valueAt(5);
            }
            else if (endsWithIgnoringCase(name, "scale"))
            {
                // A missing second number reads as 0, so "scale(3)" gives 3.
                factor *= std::max({1.0, valueAt(0), valueAt(1)});
            }
            else if (endsWithIgnoringCase(name, "skewX") || endsWithIgnoringCase(name, "skewY"))
            {
                // "skewX(45)" gives 1 + tan 45° = 2.
                factor *= 1.0 + std::abs(std::tan(juce::degreesToRadians(valueAt(0))));
            }
            else
            {
                // The angle is added along with the centre: "rotate(45 10 20)" shifts by 75.
                for (const auto v : n)
                    shift += v;
            }
            if (close >= all.size())
                break;
        }
    }

    // A view box maps its area onto the element's size: what lies below grows by
    // the size over the box's smaller side.
    void readViewBox(const juce::XmlElement& element, const juce::String& text, double& factor, double& shift) const
    {
        if (localName(element) != "svg")
            return;
        const auto n = numbersOf(std::string_view(text.toRawUTF8(), text.getNumBytesAsUTF8()), percentBase);
        // A box with too few numbers or a zero side leaves factor and shift as they were; the zero
        // side would otherwise be divided by below.
        if (n.size() < 4 || n[2] <= 0.0 || n[3] <= 0.0)
            return;
        // One of the two attributes is enough, since the absent one reads as empty text and gives
        // 0. With neither, the largest number of the document stands in for the size.
        const bool sized = element.hasAttribute("width") || element.hasAttribute("height");
        const double size = sized ? std::max(largestNumber(element.getStringAttribute("width"), percentBase),
                                             largestNumber(element.getStringAttribute("height"), percentBase))
                                  : largest;
        // A size below 100 counts as 100: width 48 over a "0 0 24 24" box gives 100 / 24, about
        // 4.17, not 2.
        factor *= std::max(1.0, std::max(size, 100.0) / std::min(n[2], n[3]));
        shift += n[0] + n[1];
    }

    const std::map<juce::String, juce::XmlElement*>& ids;
    double percentBase = 1.0;
    double largest = 0.0;
    double shortestDash = infinite;
    bool notingDashes = false;
    std::map<const juce::XmlElement*, double> extents;
    std::map<const juce::XmlElement*, double> outlines;
};

} // namespace

// Each call builds its own Estimate, so nothing carries over from one document to the next.
bool SvgExtent::isBounded(const juce::XmlElement& root, const std::map<juce::String, juce::XmlElement*>& ids)
{
    return Estimate(root, ids).isBounded(root);
}

const char* SvgExtent::numberEnd(const char* p, const char* end)
{
    // A lone sign, or a point with no digit after it, starts no number: "-x" and "." both return
    // p.
    const char* q = p < end && (*p == '-' || *p == '+') ? p + 1 : p;
    if (!(q < end && (isDigit(*q) || (*q == '.' && q + 1 < end && isDigit(q[1])))))
        return p;
    while (q < end && isDigit(*q))
        ++q;
    // Only one point is taken, so "1.5.2" reads as 1.5 and then .2, as packed path data needs.
    if (q < end && *q == '.')
        for (++q; q < end && isDigit(*q);)
            ++q;
    // The exponent belongs to the number only if a digit follows: "2e-3" is taken whole, while
    // "1em" ends after the 1.
    if (q < end && (*q == 'e' || *q == 'E'))
    {
        const char* r = q + 1;
        if (r < end && (*r == '-' || *r == '+'))
            ++r;
        if (r < end && isDigit(*r))
            for (q = r; q < end && isDigit(*q);)
                ++q;
    }
    return q;
}

} // namespace karvo
