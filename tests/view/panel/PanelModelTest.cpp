// The panel model's readers on small documents made here.

#include "view/panel/PanelModel.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Stops nothing when the text fails to parse: the expectation records a failure with the text, and
// the void document still goes back to the caller, whose own checks then run on it. Texts that are
// meant to fail therefore go straight to parsePanelDocument instead.
juce::var parse(const char* text)
{
    const auto document = vo808::parsePanelDocument(text);
    EXPECT_FALSE(document.isVoid()) << text;
    return document;
}

} // namespace

TEST(PanelReader, ElementFields)
{
    const auto document = parse(R"({"elements": [
        {"id": "a", "type": "knob", "label": "L", "param": "p", "param_hint": "h", "bbox": [1, 2, 11, 22], "x": 5.5, "y": 6},
        {"id": "b", "type": "led", "param_hint": "variation", "bbox": [10, 20, 14, 30]},
        {"id": "c", "type": "text", "bbox": [0, 0, 4, 8], "x": 3},
        {"id": "d", "type": "text", "bbox": [0, 0, 4, 8], "y": "7", "x": true},
        {"id": 7, "type": "line", "bbox": [1, "2", 3]},
        {"type": "fill", "bbox": {"x": 1}}
    ]})");
    const auto elements = vo808::buildPanelElements(document);
    // Has to be fatal: the loop below indexes the want table by element number, so a longer list
    // would read past its end.
    ASSERT_EQ(elements.size(), 6u);

    struct Want
    {
        const char* id;
        const char* type;
        const char* param;
        const char* label;
        // Held as x, y, width and height, while the JSON bbox gives left, top, right and bottom:
        // [1, 2, 11, 22] becomes {1, 2, 10, 20}.
        juce::Rectangle<float> box;
        juce::Point<float> centre;
    };
    // Rows follow the order of the JSON list. In row b the centre is 10 + 4 / 2 = 12 and 20 + 10 /
    // 2 = 25. In row 7 the text "2" and the absent fourth entry both count 0, so left 1, top 0,
    // right 3 and bottom 0 give a box 2 wide and 0 high.
    const Want want[]{
        {"a", "knob", "p", "L", {1, 2, 10, 20}, {5.5f, 6}},       // param wins over param_hint
        {"b", "led", "variation", "", {10, 20, 4, 10}, {12, 25}}, // param from param_hint; centre of the box
        {"c", "text", "", "", {0, 0, 4, 8}, {3, 4}},              // x given, y from the box
        {"d", "text", "", "", {0, 0, 4, 8}, {2, 4}},              // non-numbers count as absent
        {"7", "line", "", "", {1, 0, 2, 0}, {2, 0}},              // text form of a number; short bbox counts 0
        {"", "fill", "", "", {}, {}},                             // no id, bbox not an array
    };
    for (size_t i = 0; i < elements.size(); ++i)
    {
        const auto& e = elements[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.id, want[i].id);
        EXPECT_EQ(e.type, want[i].type);
        EXPECT_EQ(e.param, want[i].param);
        EXPECT_EQ(e.label, want[i].label);
        EXPECT_EQ(e.box, want[i].box);
        EXPECT_EQ(e.centre, want[i].centre);
    }
    // The element keeps its own object, shared with the document.
    EXPECT_EQ(elements[0].json.getDynamicObject(), document["elements"][0].getDynamicObject());
}

TEST(PanelReader, DocumentsWithoutElements)
{
    // Three ways to have no list: elements is an object, the key is absent, or the document itself
    // is not an object. Each must end in an empty result.
    for (const char* text : {R"({"elements": {}})", R"({"colours": {}})", "[1, 2]", "3"})
        EXPECT_TRUE(vo808::buildPanelElements(vo808::parsePanelDocument(text)).empty()) << text;
    // A text that does not parse gives a void document and no elements.
    for (const char* text : {"", "{", R"({"elements": [)", "not json"})
    {
        const auto document = vo808::parsePanelDocument(text);
        EXPECT_TRUE(document.isVoid()) << text;
        EXPECT_TRUE(vo808::buildPanelElements(document).empty()) << text;
    }
}

TEST(PanelReader, JsonNumber)
{
    // A juce::var holding true or "3" would convert to a number if asked, so the reader has to
    // decide by the stored type. The fallback of -1 differs from what such a conversion would
    // give.
    EXPECT_EQ(vo808::jsonNumber(true, -1.0f), -1.0f);
    EXPECT_EQ(vo808::jsonNumber("3", -1.0f), -1.0f);
    EXPECT_EQ(vo808::jsonNumber(3, -1.0f), 3.0f);
    // An integer stored in 64 bits is read as well; 2 to the 19th is 524288, inside the limit and
    // exact in a float.
    EXPECT_EQ(vo808::jsonNumber(juce::int64(1) << 19, -1.0f), 524288.0f);
    EXPECT_EQ(vo808::jsonNumber(2.5, -1.0f), 2.5f);
    EXPECT_EQ(vo808::jsonNumber({}, -1.0f), -1.0f);
    EXPECT_EQ(vo808::jsonNumber(juce::Array<juce::var>{1}, -1.0f), -1.0f);
    EXPECT_EQ(vo808::jsonNumber(parse(R"({"a": 1})"), -1.0f), -1.0f);
    // A number beyond a kilometre is no length of the panel, and no float holds 1e39.
    EXPECT_EQ(vo808::jsonNumber(-1.0e6, -1.0f), -1.0e6f);
    // The limit applies to the magnitude and is inclusive: -1.0e6 passes above, 1.0e6 + 1 does
    // not. NaN compares false with every bound, so it must fall out of the range test rather than
    // slip through it.
    for (const juce::var& far :
         {juce::var(1.0e6 + 1.0), juce::var(-2.0e6), juce::var(static_cast<juce::int64>(1) << 40), juce::var(1.0e39),
          juce::var(std::numeric_limits<double>::infinity()), juce::var(std::numeric_limits<double>::quiet_NaN())})
        EXPECT_EQ(vo808::jsonNumber(far, -1.0f), -1.0f) << juce::JSON::toString(far);
}

TEST(PanelReader, JsonPathAndPair)
{
    struct Step
    {
        juce::Path::Iterator::PathElementType type;
        float x, y;
    };
    // The iterator overwrites its fields at each next(), so every element is copied out before the
    // following step. For closePath only the type is compared below, as it brings no point of its
    // own.
    const auto steps = [](const juce::Path& path) {
        std::vector<Step> out;
        juce::Path::Iterator it(path);
        while (it.next())
            out.push_back({it.elementType, it.x1, it.y1});
        return out;
    };
    using T = juce::Path::Iterator;

    const auto triangle = parse("[[0, 0], [4, 0], [0, 3]]");
    auto path = steps(vo808::jsonPath(triangle, true));
    // Three points give one start and two lines, and the true argument adds the closing element;
    // with false, three elements remain.
    ASSERT_EQ(path.size(), 4u);
    EXPECT_EQ(path[0].type, T::startNewSubPath);
    EXPECT_EQ(path[1].type, T::lineTo);
    EXPECT_EQ(path[1].x, 4.0f);
    EXPECT_EQ(path[2].type, T::lineTo);
    EXPECT_EQ(path[2].y, 3.0f);
    EXPECT_EQ(path[3].type, T::closePath);
    EXPECT_EQ(steps(vo808::jsonPath(triangle, false)).size(), 3u);

    const auto one = parse("[[2, 5]]");
    path = steps(vo808::jsonPath(one, true));
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(path[0].type, T::startNewSubPath);
    EXPECT_EQ(path[0].x, 2.0f);
    EXPECT_EQ(path[0].y, 5.0f);
    EXPECT_EQ(path[1].type, T::closePath);
    EXPECT_EQ(steps(vo808::jsonPath(one, false)).size(), 1u);

    // With no points there is nothing to close, so the path stays empty even though closing is
    // asked for.
    for (const auto& notPoints : {parse(R"({"x": 1})"), parse("[]"), juce::var(7), juce::var("a"), juce::var()})
        EXPECT_TRUE(steps(vo808::jsonPath(notPoints, true)).empty()) << juce::JSON::toString(notPoints);

    // A pair reads what it can; whatever is missing or not a number counts 0.
    struct PairCase
    {
        juce::var value;
        juce::Point<float> point;
    };
    // Position alone decides: entries after the second are ignored, and an object with x and y
    // keys is not read as a point.
    const PairCase pairs[]{
        {parse("[1.5, -2]"), {1.5f, -2.0f}},
        {parse(R"(["1", null])"), {}},
        {parse("[7]"), {7.0f, 0.0f}},
        {parse("[]"), {}},
        {parse("[1, 2, 3]"), {1.0f, 2.0f}},
        {parse(R"({"x": 1, "y": 2})"), {}},
        {juce::var(3), {}},
        {juce::var("1, 2"), {}},
        {juce::var(), {}},
    };
    for (const auto& c : pairs)
        EXPECT_EQ(vo808::jsonPair(c.value), c.point) << juce::JSON::toString(c.value);

    // So does every point of a path.
    path = steps(vo808::jsonPath(parse(R"([[1, 2], 5, [3], "x"])"), false));
    // An unreadable entry is kept as a point at 0, 0 instead of being dropped, so four entries
    // make four elements and later points keep their index.
    ASSERT_EQ(path.size(), 4u);
    EXPECT_EQ(path[1].x, 0.0f);
    EXPECT_EQ(path[2].x, 3.0f);
    EXPECT_EQ(path[2].y, 0.0f);
}

TEST(PanelReader, JsonAt)
{
    const juce::var items[]{1, "two", 3.0};
    EXPECT_EQ(vo808::jsonAt(items, 3, 0), juce::var(1));
    EXPECT_EQ(vo808::jsonAt(items, 3, 2), juce::var(3.0));
    // An index equal to the count is already outside, and a negative one does not count from the
    // end.
    EXPECT_TRUE(vo808::jsonAt(items, 3, 3).isVoid());
    EXPECT_TRUE(vo808::jsonAt(items, 3, -1).isVoid());
    EXPECT_TRUE(vo808::jsonAt(nullptr, 0, 0).isVoid());

    const auto list = parse(R"([1, "two"])");
    EXPECT_EQ(vo808::jsonItem(list, 1), juce::var("two"));
    // The object with the key "0" shows that an index is not looked up as a property name.
    for (const auto& [value, index] : {std::pair{list, 2}, std::pair{list, -1}, std::pair{juce::var(5), 0},
                                       std::pair{parse(R"({"0": 1})"), 0}, std::pair{juce::var(), 0}})
        EXPECT_TRUE(vo808::jsonItem(value, index).isVoid()) << juce::JSON::toString(value) << " " << index;
}

TEST(PanelReader, JsonCount)
{
    struct Case
    {
        juce::var value;
        int count;
    };
    // Fractions are cut off, negatives and NaN give 0, and non-numbers give the fallback 6, even
    // the text "12". Clamping has to come before narrowing to int: the low 32 bits of 2 to the
    // 40th are all zero, and converting 1.0e300 to int is undefined. 2.0e9 would fit an int and is
    // capped all the same.
    const Case cases[]{
        {11, 11},
        {11.9, 11},
        {-3, 0},
        {0, 0},
        {static_cast<juce::int64>(1) << 40, vo808::largestJsonCount},
        {2.0e9, vo808::largestJsonCount},
        {1.0e300, vo808::largestJsonCount},
        {-1.0e300, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {"12", 6},
        {juce::var(), 6},
        {true, 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vo808::jsonCount(c.value, 6), c.count) << juce::JSON::toString(c.value);
}

TEST(PanelReader, PanelColour)
{
    const auto document = parse(R"({"colours": {
        "wine": {"hex": "#3A1010"},
        "plain": "#3A1010",
        "list": ["#3A1010"],
        "stray": {"hex": "#3A-10 1g0"},
        "long": {"hex": "#123456789"},
        "lower": {"hex": "#a0b0c0"}
    }})");
    // Opaque green matches no entry of the table, so a fallback cannot pass for a colour that was
    // read.
    const juce::Colour fallback(0xff00ff00);
    struct Case
    {
        juce::var name;
        juce::uint32 argb;
    };
    // Six digits get full alpha, so 3A1010 becomes 0xff3a1010. "#3A-10 1g0" leaves those same six
    // once the strays are gone. "#123456789" loses its leading 1, and the 23 that follows becomes
    // the alpha.
    const Case cases[]{
        {"wine", 0xff3a1010},      {"lower", 0xffa0b0c0},
        {"stray", 0xff3a1010},                              // characters that are not hexadecimal digits are skipped
        {"long", 0x23456789},                               // of more than eight digits the last eight count
        {"plain", 0xff00ff00},                              // an entry that is not an object
        {"list", 0xff00ff00},      {"unknown", 0xff00ff00}, // a name the table lacks
        {"", 0xff00ff00},          {3, 0xff00ff00},         // not a string
        {juce::var(), 0xff00ff00},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vo808::panelColourIn(document, c.name, fallback).getARGB(), c.argb) << c.name.toString();
    // A colours value of the wrong kind and a void document both lead to the fallback, so callers
    // need not check the document first.
    EXPECT_EQ(vo808::panelColourIn(parse(R"({"colours": []})"), "wine", fallback), fallback);
    EXPECT_EQ(vo808::panelColourIn({}, "wine", fallback), fallback);

    // The embedded table.
    EXPECT_EQ(vo808::panelColour("led_unlit", fallback).getARGB(), 0xff3a0508u);
    EXPECT_EQ(vo808::panelColour("no_such_colour", juce::Colours::magenta), juce::Colours::magenta);
}
