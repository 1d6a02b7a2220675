// The held-key table: one press and one release per key reach the machine, however
// the key is held (computer keys, the mouse, a right-click latch).
#include "tests/support/PanelTestSupport.h"

#include "view/panel/HeldKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

namespace testkit {
namespace {

struct RecordedKeys
{
    vo808::HeldKeys keys;
    std::vector<std::pair<int, bool>> changes;

    explicit RecordedKeys(int elements = 8)
    {
        keys.reset(elements, [this](int element, bool down) { changes.emplace_back(element, down); });
    }
    std::vector<std::pair<int, bool>> take() { return std::exchange(changes, {}); }
};

using Changes = std::vector<std::pair<int, bool>>;

const juce::ModifierKeys leftClick{juce::ModifierKeys::leftButtonModifier};
const juce::ModifierKeys rightClick{juce::ModifierKeys::rightButtonModifier};

TEST(HeldKeys, ComputerKeysSwallowRepeatsAndReleaseOnlyWhenTheTableIsEmptied)
{
    RecordedKeys r;
    r.keys.press('a', 3);
    r.keys.press('a', 3); // auto-repeat
    r.keys.press('b', 3); // a second key on the same element
    EXPECT_EQ(r.take(), (Changes{{3, true}}));
    EXPECT_EQ(r.keys.computerKeysHeld(), 2);

    r.keys.press('c', 8); // out of range
    r.keys.press('d', -1);
    EXPECT_TRUE(r.take().empty());
    EXPECT_EQ(r.keys.computerKeysHeld(), 2);

    r.keys.releaseUnlatched();
    EXPECT_EQ(r.take(), (Changes{{3, false}}));
    EXPECT_EQ(r.keys.computerKeysHeld(), 0);
    r.keys.releaseUnlatched();
    EXPECT_TRUE(r.take().empty());
}

TEST(HeldKeys, TheMouseHoldsLatchesAndUnlatches)
{
    RecordedKeys r;
    // A left click holds the key until the mouse lets go.
    EXPECT_TRUE(r.keys.mousePress(1, leftClick, true));
    r.keys.mouseRelease(1);
    EXPECT_EQ(r.take(), (Changes{{1, true}, {1, false}}));

    // A right click latches a latchable key; the next click of either button releases it.
    EXPECT_FALSE(r.keys.mousePress(2, rightClick, true));
    r.keys.mouseRelease(2);
    EXPECT_TRUE(r.keys.isLatched(2));
    EXPECT_EQ(r.take(), (Changes{{2, true}}));
    EXPECT_FALSE(r.keys.mousePress(2, leftClick, true));
    EXPECT_FALSE(r.keys.isLatched(2));
    EXPECT_EQ(r.take(), (Changes{{2, false}}));

    // A key that cannot be latched takes a right click as a plain press.
    EXPECT_TRUE(r.keys.mousePress(4, rightClick, false));
    EXPECT_FALSE(r.keys.isLatched(4));
    r.keys.mouseRelease(4);
    EXPECT_EQ(r.take(), (Changes{{4, true}, {4, false}}));

    // A latched key that a computer key also holds goes down once and stays down
    // when the keyboard lets go; releaseAll ends both.
    EXPECT_FALSE(r.keys.mousePress(5, rightClick, true));
    r.keys.press('x', 5);
    r.keys.releaseUnlatched();
    EXPECT_TRUE(r.keys.isDown(5));
    EXPECT_EQ(r.take(), (Changes{{5, true}}));
    r.keys.mousePress(6, leftClick, true);
    r.keys.releaseAll();
    EXPECT_EQ(r.take(), (Changes{{6, true}, {5, false}, {6, false}}));
    EXPECT_FALSE(r.keys.isLatched(5));

    EXPECT_FALSE(r.keys.mousePress(9, leftClick, true));
    r.keys.mouseRelease(-1);
    EXPECT_TRUE(r.take().empty());
}

TEST(HeldKeys, KeyCodesOfThePanelKeys)
{
    const std::pair<const char*, int> cases[] = {
        {"step1", 0},  {"step9", 8},   {"step16", 15}, {"clear", 16},  {"start", 17}, {"tap", 18},      {"step", -1},
        {"step0", -1}, {"step17", -1}, {"stepx", -1},  {"step 1", -1}, {"Step1", -1}, {"bd_level", -1}, {"", -1},
    };
    for (const auto& [param, code] : cases)
    {
        vo808::PanelElement element;
        element.param = param;
        EXPECT_EQ(vo808::keyCodeForElement(element), code) << param;
    }
    // Every key element of the panel has a code, and the codes are the 19 keys.
    std::vector<int> codes;
    for (const auto& e : vo808::panelElements())
        if (e.type == "key")
            codes.push_back(vo808::keyCodeForElement(e));
    std::sort(codes.begin(), codes.end());
    std::vector<int> expected(19);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(codes, expected);
}

} // namespace
} // namespace testkit
