/*
 * Loads the panel document from the embedded resource, turns its entries into element records and
 * reads colours, points, boxes and numbers out of its JSON. The first call of panelLayout parses
 * the document and the first call of panelElements builds the list from it; both results then stay
 * fixed for the life of the program. The readers are tolerant: a missing or mistyped value becomes
 * a fallback, a zero or an empty result, so a document that fails to load yields no elements and
 * fallback colours.
 */
#include "view/panel/PanelModel.h"

#include "view/panel/ViewResources.h"

#include <cmath>

namespace vo808 {

namespace {

juce::String textOf(const juce::var& object, const juce::Identifier& key)
{
    const auto* properties = object.getDynamicObject();
    if (properties == nullptr || !properties->hasProperty(key))
        return {};
    return properties->getProperty(key).toString();
}

bool isNumber(const juce::var& value)
{
    // Numeric strings and booleans do not count as numbers, so "12" in quotes leads to the
    // fallback.
    return value.isInt() || value.isInt64() || value.isDouble();
}

// An entry that is not an object still gives a record, with empty texts and a zero box.
PanelElement elementOf(const juce::var& object)
{
    PanelElement e;
    e.type = textOf(object, "type");
    e.id = textOf(object, "id");
    e.label = textOf(object, "label");
    // The presence of "param" decides, not its content: an empty one still hides the hint.
    e.param = object.hasProperty("param") ? textOf(object, "param") : textOf(object, "param_hint");

    // Every element carries a four-number "bbox"; anything missing counts 0.
    e.box = jsonBox(object["bbox"]);

    const auto& x = object["x"];
    const auto& y = object["y"];
    // Each coordinate falls back separately, so an element with only "x" takes its y from the
    // middle of its box.
    e.centre = {isNumber(x) ? jsonNumber(x, 0.0f) : e.box.getCentreX(),
                isNumber(y) ? jsonNumber(y, 0.0f) : e.box.getCentreY()};
    e.json = object;
    return e;
}

} // namespace

juce::var parsePanelDocument(const juce::String& text)
{
    juce::var document;
    // Text that does not parse gives a void value, on which the lookups in this code simply find
    // nothing.
    if (juce::JSON::parse(text, document).failed())
        return {};
    return document;
}

const juce::var& panelLayout()
{
    static const juce::var document = [] {
        const auto* resource = resources::findResource("panel_json");
        if (resource == nullptr)
            return juce::var();
        return parsePanelDocument(juce::String::fromUTF8(resource->data, resource->size));
    }();
    return document;
}

std::vector<PanelElement> buildPanelElements(const juce::var& document)
{
    std::vector<PanelElement> elements;
    const auto* entries = document["elements"].getArray();
    if (entries == nullptr)
        return elements;
    elements.reserve(static_cast<size_t>(entries->size()));
    // One record for each entry, in document order, which the drawing passes rely on for overlaps.
    for (const auto& entry : *entries)
        elements.push_back(elementOf(entry));
    return elements;
}

const std::vector<PanelElement>& panelElements()
{
    static const std::vector<PanelElement> elements = buildPanelElements(panelLayout());
    return elements;
}

juce::Colour panelColourIn(const juce::var& document, const juce::var& name, juce::Colour fallback)
{
    // The emptiness test also guards the Identifier below, which may not be empty.
    if (!name.isString() || name.toString().isEmpty())
        return fallback;
    const auto* colours = document["colours"].getDynamicObject();
    if (colours == nullptr)
        return fallback;
    const juce::Identifier key(name.toString());
    if (!colours->hasProperty(key))
        return fallback;
    const auto& entry = colours->getProperty(key);
    if (entry.getDynamicObject() == nullptr)
        return fallback;
    // The prefix is the alpha byte: "#1a2b3c" becomes "ff1a2b3c", an opaque colour.
    const auto hex = "ff" + entry["hex"].toString().removeCharacters("#");
    return juce::Colour(static_cast<juce::uint32>(hex.getHexValue32()));
}

juce::Colour panelColour(const juce::var& name, juce::Colour fallback)
{
    return panelColourIn(panelLayout(), name, fallback);
}

juce::Path jsonPath(const juce::var& points, bool closed)
{
    juce::Path path;
    const auto* list = points.getArray();
    if (list == nullptr || list->isEmpty())
        return path;
    // A coordinate missing from a pair counts as 0, so the point stays in the path instead of
    // being dropped.
    path.startNewSubPath(jsonPair(list->getReference(0)));
    for (int i = 1; i < list->size(); ++i)
        path.lineTo(jsonPair(list->getReference(i)));
    // A single point still gets its close marker (JUCE counts a lone start as empty).
    if (closed)
        path.closeSubPath();
    return path;
}

juce::Rectangle<float> jsonBox(const juce::var& corners)
{
    const float x0 = jsonNumber(jsonItem(corners, 0), 0.0f);
    const float y0 = jsonNumber(jsonItem(corners, 1), 0.0f);
    const float x1 = jsonNumber(jsonItem(corners, 2), 0.0f);
    const float y1 = jsonNumber(jsonItem(corners, 3), 0.0f);
    // The JSON holds two corners, not a size: [10, 20, 30, 25] becomes x 10, y 20, width 20,
    // height 5.
    return {x0, y0, x1 - x0, y1 - y0};
}

juce::Point<float> jsonPair(const juce::var& pair)
{
    return {jsonNumber(jsonItem(pair, 0), 0.0f), jsonNumber(jsonItem(pair, 1), 0.0f)};
}

float jsonNumber(const juce::var& value, float fallback)
{
    if (!isNumber(value))
        return fallback;
    const auto number = static_cast<double>(value);
    // A NaN fails this comparison too and so gives the fallback, as does a number beyond the
    // limit.
    return std::abs(number) <= largestJsonNumber ? static_cast<float>(number) : fallback;
}

juce::var jsonAt(const juce::var* items, int count, int index)
{
    // Tests both ends of the range, so a short list yields void items, which the number readers
    // turn into their fallbacks.
    if (items == nullptr || index < 0 || index >= count)
        return {};
    return items[index];
}

juce::var jsonItem(const juce::var& list, int index)
{
    // JUCE's own var[index] asserts and reads out of bounds instead.
    const auto* items = list.getArray();
    return items != nullptr ? jsonAt(items->begin(), items->size(), index) : juce::var();
}

int jsonCount(const juce::var& value, int fallback)
{
    if (!(value.isInt() || value.isInt64() || value.isDouble()))
        return fallback;
    // Held before the conversion: a double beyond int's range has no int value.
    const auto count = static_cast<double>(value);
    // Written as a negated comparison so that NaN gives 0 along with zero and negative counts.
    if (!(count > 0.0))
        return 0;
    // Fractions are cut off, 3.9 to 3, and the upper limit bounds the loops that draw ticks and
    // dots.
    return count < largestJsonCount ? static_cast<int>(count) : largestJsonCount;
}

} // namespace vo808
