// The embedded rear panel holds the machine's layout: every value the drawing and
// the jack positions read, against the tables they were taken from.

#include "view/panel/PanelModel.h"
#include "view/service/RearPanel.h"

#include <gtest/gtest.h>

#include <optional>

namespace vo808 {
namespace {

// Strings and bools are refused, though a var would convert either to a double. The drawing tests
// treat "28.8" given as text as 0, so the stored type matters as much as the value.
bool isNumber(const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

// Both checks are non-fatal, so one bad value doesn't hide the next. A missing key arrives as a
// void var and fails the type check, even where its conversion to 0 would match. The tolerance
// only absorbs floating-point rounding.
void expectNumber(const juce::var& v, double expected, const juce::String& what)
{
    EXPECT_TRUE(isNumber(v)) << what << ": " << juce::JSON::toString(v, true);
    EXPECT_NEAR(static_cast<double>(v), expected, 1.0e-9) << what;
}

TEST(RearDocument, LayoutAndScrews)
{
    const auto& layout = rearPanel()["layout"];
    const std::pair<const char*, double> values[] = {
        {"face_x", 28.8},     {"face_h", 63.0},  {"lip_h", 11.0},   {"box_top", 15.6}, {"box_rule", 22.0},
        {"box_bottom", 50.9}, {"title_y", 18.5}, {"above_y", 24.9}, {"below_y", 47.9},
    };
    for (const auto& [key, value] : values)
        expectNumber(layout[key], value, key);

    // Six edges bound five boxes, one for each group label tested below. Edges are rear
    // millimetres from the left, while item x runs the other way: the jack at 449.9 is drawn at
    // 508 - 449.9 = 58.1, inside the first box, 48.6 to 89.4.
    const double boxX[] = {48.6, 89.4, 295.6, 352.8, 391.7, 447.9};
    ASSERT_TRUE(layout["box_x"].isArray());
    // Fatal, because indexing a var array past its end is not a checked access.
    ASSERT_EQ(layout["box_x"].size(), 6);
    for (int j = 0; j < 6; ++j)
        expectNumber(layout["box_x"][j], boxX[j], "box_x " + juce::String(j));

    // Field order follows the JSON entry: x, y, radius, kind. As with items, the drawn position is
    // (508 - x, y + 56), so the first screw lands at (455.8, 92.9).
    struct Screw
    {
        double x, y, radius;
        const char* kind;
    };
    const Screw screws[] = {
        {52.2, 36.9, 4.0, "chrome"}, {429.7, 56.9, 3.2, "dark"}, {252.2, 56.9, 3.2, "dark"},
        {76.6, 56.9, 3.2, "dark"},   {75.5, 27.2, 1.7, "dark"},  {75.5, 47.0, 1.7, "dark"},
    };
    const auto& list = layout["screws"];
    ASSERT_TRUE(list.isArray());
    ASSERT_EQ(list.size(), 6);
    for (int i = 0; i < 6; ++i)
    {
        const auto& s = list[i];
        const auto what = "screw " + juce::String(i);
        ASSERT_TRUE(s.isArray() && s.size() == 4) << what;
        expectNumber(s[0], screws[i].x, what);
        expectNumber(s[1], screws[i].y, what);
        expectNumber(s[2], screws[i].radius, what);
        // toString would also turn a number into text, so the type is checked separately.
        EXPECT_TRUE(s[3].isString()) << what;
        EXPECT_EQ(s[3].toString(), screws[i].kind) << what;
    }
}

TEST(RearDocument, GroupsItemsAndColours)
{
    const char* groups[] = {"MASTER OUT", "MULTI OUT", "TRIGGER OUT", "PEDAL SW", "SYNC"};
    const auto& groupList = rearPanel()["groups"];
    // A var that is not an array has size 0, so this also stops the test when the key is missing.
    ASSERT_EQ(groupList.size(), 5);
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ(groupList[j]["label"].toString(), groups[j]);

    // Legends: nullptr where the item has no such key.
    struct Item
    {
        const char* id;
        double x, y, w, h;
        const char* below;
        // Set only for the legends that are fitted to a width; the others keep their natural
        // width.
        std::optional<double> belowW;
        const char* above;
    };
    const Item items[] = {
        {"rear_master_out_hi", 449.9, 36.2, 16.0, 16.0, "HI", {}, nullptr},
        {"rear_master_out_lo", 430.8, 36.2, 16.0, 16.0, "LO", {}, nullptr},
        {"rear_out_ch", 409.1, 36.2, 16.0, 16.0, "CH", {}, nullptr},
        {"rear_out_oh", 390.2, 36.2, 16.0, 16.0, "OH", {}, nullptr},
        {"rear_out_cy", 371.1, 36.2, 16.0, 16.0, "CY", {}, nullptr},
        {"rear_out_cb", 352.3, 36.2, 16.0, 16.0, "CB", {}, nullptr},
        {"rear_out_cp", 333.3, 36.2, 16.0, 16.0, "CP", {}, "MA"},
        {"rear_out_rs", 314.8, 36.2, 16.0, 16.0, "RS", {}, "CL"},
        {"rear_out_ht", 296.1, 36.2, 16.0, 16.0, "HT", {}, "HC"},
        {"rear_out_mt", 277.7, 36.2, 16.0, 16.0, "MT", {}, "MC"},
        {"rear_out_lt", 259.3, 36.2, 16.0, 16.0, "LT", {}, "LC"},
        {"rear_out_sd", 240.7, 36.2, 16.0, 16.0, "SD", {}, nullptr},
        {"rear_out_bd", 222.3, 36.2, 16.0, 16.0, "BD", {}, nullptr},
        {"rear_trig_cb", 201.6, 36.2, 16.0, 16.0, "CB", {}, nullptr},
        {"rear_trig_cp", 182.9, 36.2, 16.0, 16.0, "CP", {}, nullptr},
        {"rear_trig_ac", 164.4, 36.2, 16.0, 16.0, "AC", {}, nullptr},
        {"rear_pedal_start_stop", 143.4, 36.2, 16.0, 16.0, "START/STOP", 18.0, nullptr},
        {"rear_pedal_fill_in", 125.1, 36.2, 16.0, 16.0, "FILL-IN", 11.9, nullptr},
        {"rear_sync_din", 97.2, 37.1, 27.9, 15.1, nullptr, {}, nullptr},
        {"rear_sync_switch", 75.5, 36.4, 5.5, 12.4, nullptr, {}, nullptr},
    };
    const auto& itemList = rearPanel()["items"];
    // Entries are matched by index, so order counts too: a new item needs a table row at the same
    // place and both counts of 20 raised.
    ASSERT_EQ(itemList.size(), 20);
    for (int i = 0; i < 20; ++i)
    {
        const auto& item = itemList[i];
        const auto& expected = items[i];
        SCOPED_TRACE(expected.id);
        EXPECT_EQ(item["id"].toString(), expected.id);
        expectNumber(item["x"], expected.x, "x");
        expectNumber(item["y"], expected.y, "y");
        expectNumber(item["w"], expected.w, "w");
        expectNumber(item["h"], expected.h, "h");
        // Presence is compared in both directions, so an unexpected legend fails as well.
        // Comparing text alone would not tell a missing key from an empty string, since both read
        // as "".
        EXPECT_EQ(item.hasProperty("below"), expected.below != nullptr);
        if (expected.below != nullptr)
        {
            EXPECT_EQ(item["below"].toString(), expected.below);
        }
        EXPECT_EQ(item.hasProperty("below_w"), expected.belowW.has_value());
        if (expected.belowW.has_value())
            expectNumber(item["below_w"], *expected.belowW, "below_w");
        EXPECT_EQ(item.hasProperty("above"), expected.above != nullptr);
        if (expected.above != nullptr)
        {
            EXPECT_EQ(item["above"].toString(), expected.above);
        }
    }

    const std::pair<const char*, juce::uint32> colours[] = {
        {"case_black", 0xff141413},
        {"cheek", 0xff1f1f1d},
        {"cheek_edge", 0xff3f3f3d},
        {"print_grey", 0xffa9aaa5},
    };
    // The magenta passed in equals none of the expected colours, so getting it back for a name
    // fails the comparison.
    for (const auto& [name, argb] : colours)
        EXPECT_EQ(panelColour(name, juce::Colour(0xffff00ff)).getARGB(), argb) << name;
}

} // namespace
} // namespace vo808
