// Where the rear panel's output jacks are: the embedded positions seen from behind,
// their order left to right, and the item lookup on small documents written here.

#include "view/service/RearPanel.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

namespace vo808 {
namespace {

juce::var document(const char* json)
{
    juce::var parsed;
    EXPECT_TRUE(juce::JSON::parse(json, parsed).wasOk()) << json;
    return parsed;
}

void expectAt(juce::Point<float> actual, float x, float y, const juce::String& what)
{
    EXPECT_NEAR(actual.x, x, 1.0e-4f) << what;
    EXPECT_NEAR(actual.y, y, 1.0e-4f) << what;
}

TEST(RearJacks, EveryJackSitsWhereItsItemIsSeenFromBehind)
{
    // Seen from behind: x = 508 - the item's x, y = the item's y + 56.
    struct Case
    {
        int jack;
        float x, y;
    };
    const Case cases[] = {
        {0, 285.7f, 92.2f},  {1, 267.3f, 92.2f},     {2, 248.7f, 92.2f}, {3, 230.3f, 92.2f},
        {4, 211.9f, 92.2f},  {5, 193.2f, 92.2f},     {6, 174.7f, 92.2f}, {7, 155.7f, 92.2f},
        {8, 136.9f, 92.2f},  {9, 117.8f, 92.2f},     {10, 98.9f, 92.2f}, {11, 58.1f, 92.2f},
        {12, 77.2f, 92.2f},  {13, 77.2f, 92.2f},     {99, 77.2f, 92.2f}, // past the last: MASTER OUT LO
        {-1, 508.0f, 56.0f}, {-1000, 508.0f, 56.0f},                     // no jack: a missing item's place
    };
    for (const auto& c : cases)
        expectAt(jackPosition(c.jack), c.x, c.y, "jack " + juce::String(c.jack));
}

TEST(RearJacks, MultiOutJacksOrderedLeftToRightAsSeenFromBehind)
{
    std::array<int, 11> jacks{};
    std::iota(jacks.begin(), jacks.end(), 0);
    orderJacksByX(jacks);
    EXPECT_EQ(jacks, (std::array<int, 11>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));

    // Only x decides, and the order follows the document it is given.
    const auto swapped = document(R"({"items": [{"id": "rear_out_bd", "x": 10}, {"id": "rear_out_sd", "x": 300},
                                                  {"id": "rear_master_out_hi", "x": 100, "y": 500}]})");
    std::array<int, 3> some{0, 11, 1};
    orderJacksByX(swapped, some);
    EXPECT_EQ(some, (std::array<int, 3>{1, 11, 0}));
}

TEST(RearJacks, ItemsAreFoundByTheirExactId)
{
    const auto rear = document(R"({"items": [
        7, {"x": 1},
        {"id": "rear_out_bd", "x": 100, "y": 20},
        {"id": "rear_out_bd", "x": 200, "y": 30},
        {"id": 12, "x": 300},
        {"id": "Rear_Out_SD", "x": 400}
    ]})");
    EXPECT_EQ(static_cast<int>(findRearItem(rear, "rear_out_bd")["x"]), 100); // the first of two
    EXPECT_EQ(static_cast<int>(findRearItem(rear, "12")["x"]), 300);          // the id read as text
    EXPECT_TRUE(findRearItem(rear, "rear_out_sd").isVoid());                  // case counts
    EXPECT_TRUE(findRearItem(rear, "rear_out_b").isVoid());
    EXPECT_TRUE(findRearItem(rear, "rear_out_bd ").isVoid());

    for (const char* notAnArray : {R"({"items": {"id": "rear_out_bd"}})", R"({"items": "rear_out_bd"})", "{}", "[]"})
        EXPECT_TRUE(findRearItem(document(notAnArray), "rear_out_bd").isVoid()) << notAnArray;
    EXPECT_TRUE(findRearItem(juce::var(), "rear_out_bd").isVoid());

    // The embedded document: a copy of the item, with its own values.
    EXPECT_EQ(findRearItem("rear_sync_din")["w"].toString(), "27.9");
    EXPECT_TRUE(findRearItem("REAR_OUT_BD").isVoid());
}

TEST(RearJacks, CoordinatesThatAreMissingOrNotNumbersCountZero)
{
    expectAt(rearItemXY({}), 508.0f, 56.0f, "void item");
    expectAt(rearItemXY(document(R"({"x": "12", "y": true})")), 508.0f, 56.0f, "text and boolean");
    expectAt(rearItemXY(document(R"({"x": 8, "y": 4.5})")), 500.0f, 60.5f, "integer and floating");
    expectAt(rearItemXY(document(R"({"x": 5000000000, "y": -6})")), 508.0f, 50.0f, "beyond any panel");

    // A jack whose item the document lacks sits at (508, 56).
    const auto rear = document(R"({"items": [{"id": "rear_out_bd", "x": 222.3, "y": 36.2}]})");
    expectAt(jackPosition(rear, 0), 285.7f, 92.2f, "present");
    expectAt(jackPosition(rear, 1), 508.0f, 56.0f, "missing");
    expectAt(jackPosition(rear, 12), 508.0f, 56.0f, "missing master");
}

} // namespace
} // namespace vo808
