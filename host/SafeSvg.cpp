/*
 * Turns SVG bytes into an XML tree, or null, by a chain of steps whose order counts. parse has the
 * raw text checked before JUCE reads it, removes image elements, maps ids to the elements left,
 * and then has Expansion walk the tree with its links followed. Images go before the map is made
 * because it holds bare pointers, which would dangle if an element were deleted after it was
 * entered.
 */
#include "host/SafeSvg.h"

#include "host/SafeXml.h"
#include "host/SvgExtent.h"

#include <map>
#include <set>

namespace karvo
{

namespace
{

juce::String linkOf(const juce::XmlElement& element)
{
    auto link = element.getStringAttribute("xlink:href");
    if (link.isEmpty())
        link = element.getStringAttribute("href");
    return link;
}

void removeImages(juce::XmlElement& element)
{
    for (auto* child = element.getFirstChildElement(); child != nullptr;)
    {
        // The sibling is fetched first, since removal deletes the child and all below it.
        auto* next = child->getNextElement();
        if (SafeSvg::localTag(*child) == "image")
            element.removeChildElement(child, true);
        else
            removeImages(*child);
        child = next;
    }
}

void indexIds(juce::XmlElement& element, std::map<juce::String, juce::XmlElement*>& ids)
{
    for (auto* child : element.getChildIterator())
    {
        const auto id = child->getStringAttribute("id");
        // The first element in document order keeps a repeated id.
        if (id.isNotEmpty() && ids.find(id) == ids.end())
            ids[id] = child;
        indexIds(*child, ids);
    }
}

// Counts the elements the SVG converter would visit with every "#id" link
// followed, and how deep it would go, refusing cycles, overly deep chains and
// overly large expansions.
class Expansion
{
public:
    explicit Expansion(std::map<juce::String, juce::XmlElement*> idsToUse) : ids(std::move(idsToUse)) {}

    bool check(const juce::XmlElement& root)
    {
        Measure m;
        return measure(root, 0, m) && m.elements <= SafeSvg::maxExpandedElements && m.height <= SafeSvg::maxDepth;
    }

private:
    struct Measure
    {
        std::int64_t elements = 0;
        int height = 0; // levels below the element, links included
    };

    bool measure(const juce::XmlElement& element, int depth, Measure& result)
    {
        if (depth > SafeSvg::maxDepth)
            return false;
        // A linked element is walked once and its result reused, yet counted in full at each link,
        // so the walk stays short even where the expansion doubles from level to level. The depth
        // test above does not see the levels below a reused result; height carries them to the
        // caller.
        if (auto known = measures.find(&element); known != measures.end())
        {
            result = known->second;
            return true;
        }
        if (!visiting.insert(&element).second)
            return false; // a link cycle

        Measure m;
        m.elements = 1;
        bool ok = true;
        // Adds what one child or link target brings. A use element that links to a group of three
        // shapes measures 5 elements (itself, the group, the shapes) and a height of 2. Testing
        // after each addition stops the sums long before they could overflow.
        auto addBelow = [&](const juce::XmlElement& below) {
            Measure b;
            ok = measure(below, depth + 1, b);
            m.elements += b.elements;
            m.height = juce::jmax(m.height, b.height + 1);
            ok = ok && m.elements <= SafeSvg::maxExpandedElements && m.height <= SafeSvg::maxDepth;
        };
        const auto link = linkOf(element);
        if (link.startsWithChar('#'))
            if (auto target = ids.find(link.substring(1)); target != ids.end())
                addBelow(*target->second);
        for (auto* child = element.getFirstChildElement(); ok && child != nullptr; child = child->getNextElement())
            addBelow(*child);

        visiting.erase(&element);
        if (!ok)
            return false;
        measures[&element] = m;
        result = m;
        return true;
    }

    std::map<juce::String, juce::XmlElement*> ids;
    std::map<const juce::XmlElement*, Measure> measures;
    std::set<const juce::XmlElement*> visiting;
};

} // namespace

juce::String SafeSvg::localTag(const juce::XmlElement& element)
{
    return element.getTagName().fromLastOccurrenceOf(":", false, false);
}

std::unique_ptr<juce::XmlElement> SafeSvg::parse(const void* data, size_t size)
{
    XmlLimits limits;
    limits.maxBytes = maxBytes;
    limits.maxDepth = maxDepth;
    limits.doctypeAllowed = true; // a bare one, as SVG editors write it
    if (checkXmlText(data, size, limits) != XmlCheck::passed)
        return nullptr;
    const auto* text = static_cast<const char*>(data);

    // The size fits an int because the check above has held it to maxBytes, 16 MiB.
    auto root = juce::XmlDocument::parse(juce::String::fromUTF8(text, (int) size));
    if (root == nullptr)
        return nullptr;

    removeImages(*root);

    std::map<juce::String, juce::XmlElement*> ids;
    indexIds(*root, ids);
    // isBounded runs after the expansion check has passed, so its tree has no link cycles.
    if (!Expansion(ids).check(*root) || !SvgExtent::isBounded(*root, ids))
        return nullptr;
    return root;
}

} // namespace karvo
