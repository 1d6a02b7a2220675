// The view's one classification of pointer positions, in every view: the front
// panel's controls with their margins, the status bar, the REAR jacks, the SERVICE
// scope column and boards; and the SERVICE transform, its zoom and its pan limits,
// and what leaving the SERVICE view switches off.
#include "tests/support/MachineEditorTestSupport.h"

#include "view/panel/PanelModel.h"
#include "view/panel/ViewGeometry.h"
#include "view/panel/ViewStyle.h"
#include "view/service/BoardModel.h"
#include "view/service/RearPanel.h"
#include "view/editor/HardwareViewInsides.h"

#include <cmath>
#include <map>

namespace testkit {
using namespace vo808;
namespace {

// The tests hand points to the hit testing and compare the kind and index that come back. Points
// on the panel are given in millimetres: the front and REAR views scale them by pxPerMm, the
// SERVICE view passes them through boardTransform with its zoom and pan. The ViewHits tests ask a
// real view and must choose its picture first, while the others call the functions beneath it with
// regions or a board model. That fixture also holds a clock set by hand and a count of repaints,
// with which the zoom and view changes are checked.
juce::Point<float> centreOf(const juce::String& id)
{
    return panelElements()[static_cast<size_t>(elementWithId(id))].centre;
}

// The id must be one of the panel's, because the index found for it is used unchecked.
juce::Rectangle<float> boxOf(const juce::String& id)
{
    return panelElements()[static_cast<size_t>(elementWithId(id))].box;
}

// Used in failure messages, where the kind appears as its number in the enumeration. An index of
// -1 goes with kinds that have no numbered parts, such as the status bar's buttons.
std::string describe(const Hit& hit)
{
    return "{" + std::to_string(static_cast<int>(hit.kind)) + ", " + std::to_string(hit.index) + "}";
}

// Counts the repaints asked of a visible component that is on no screen.
struct RepaintCounter : juce::CachedComponentImage
{
    // Refers to a counter outside, because the view owns this object while the test must be able
    // to read the count and set it to 0.
    int& count;
    explicit RepaintCounter(int& c) : count(c) {}
    void paint(juce::Graphics&) override {}
    // JUCE calls this for a repaint of the whole component and invalidate() for a part of it, so
    // both have to count. Returning true lets the repaint go on as usual.
    bool invalidateAll() override
    {
        ++count;
        return true;
    }
    bool invalidate(const juce::Rectangle<int>&) override
    {
        ++count;
        return true;
    }
    void releaseResources() override {}
};

class ViewHits : public ::testing::Test
{
protected:
    ViewHits()
    {
        // JUCE drops the repaints of a component that is not visible, and the count would then
        // stay at 0.
        view.setVisible(true);
        // The view takes ownership of the counter object and deletes it.
        view.setCachedComponentImage(new RepaintCounter(repaints));
    }

    // The view at one of its three pictures.
    void show(int picture)
    {
        // 0 is the front, 1 the REAR and 2 the SERVICE view. Both switches are set each time, so
        // the picture shown before is left whichever it was.
        view.showRear(picture == 1);
        view.showService(picture == 2);
    }

    // Takes pixels of the view's logical size, 1220 x 772, whatever the size of an editor around
    // it.
    Hit at(float x, float y) const { return HardwareViewInsides::hitTest(view, juce::Point<float>{x, y}); }
    // Right for the front and REAR views only, where 100 mm are 240 px. Points on the SERVICE
    // boards must go through boardTransform instead.
    Hit atMm(juce::Point<float> mm) const { return HardwareViewInsides::hitTest(view, mm * pxPerMm); }

    // The order of these members matters: the platform is in place before the processor and the
    // view are made, and members are destroyed in reverse, so it outlives both.
    FakePlatform fake;
    ScopedViewPlatform scoped{fake.platform()};
    std::unique_ptr<VO808Processor> processor = makeProcessor();
    HardwareView view{*processor};
    int repaints = 0;
};

TEST_F(ViewHits, EveryFrontControlsCentreGivesItsKindAndElement)
{
    const std::map<juce::String, HitKind> kinds{
        {"knob", HitKind::Knob},
        {"dial", HitKind::Knob},
        {"rotary_switch", HitKind::RotarySwitch},
        {"slide_switch", HitKind::SlideSwitch},
        {"lever_switch", HitKind::LeverSwitch},
        {"key", HitKind::Key},
    };
    // Counts what was checked, since the loop alone would also pass on a panel from which controls
    // are missing.
    std::map<HitKind, int> found;
    const auto& elements = panelElements();
    for (size_t i = 0; i < elements.size(); ++i)
    {
        const auto& e = elements[i];
        auto kind = kinds.find(e.type);
        // Of the buttons only the one whose parameter is "power" is expected to give a hit here;
        // other buttons and plain artwork are passed over.
        const bool power = e.type == "button" && e.param == "power";
        if (kind == kinds.end() && !power)
            continue;
        // The index of a hit is the element's place in panelElements(), not its number among the
        // controls of its kind.
        const Hit expected{power ? HitKind::Power : kind->second, static_cast<int>(i)};
        EXPECT_EQ(atMm(e.centre), expected) << e.id << " gave " << describe(atMm(e.centre));
        ++found[expected.kind];
    }
    // The TR-808's panel: 24 knobs and the TEMPO dial, 3 rotary, 6 slide and 2 lever
    // switches, 19 keys and POWER.
    EXPECT_EQ(found[HitKind::Knob], 25);
    EXPECT_EQ(found[HitKind::RotarySwitch], 3);
    EXPECT_EQ(found[HitKind::SlideSwitch], 6);
    EXPECT_EQ(found[HitKind::LeverSwitch], 2);
    EXPECT_EQ(found[HitKind::Key], 19);
    EXPECT_EQ(found[HitKind::Power], 1);
}

TEST_F(ViewHits, FrontMarginsAreWhereTheyAreDrawnPlusTheirReach)
{
    // Circles: a point just inside and just outside the reach, in four directions.
    struct Circle
    {
        const char* id;
        HitKind kind;
        // Radius plus margin in millimetres: the BD LEVEL knob is 11 mm across, so 5.5 + 1.5 =
        // 7.0.
        float reach;
    };
    const Circle circles[] = {
        {"knob_bd_level", HitKind::Knob, 5.5f + 1.5f}, // knob_d 11
        {"knob_fine", HitKind::Knob, 6.25f + 1.5f},    // knob_d 12.5, a number with a fraction
        {"knob_volume", HitKind::Knob, 10.5f + 1.5f},
        {"dial_tempo", HitKind::Knob, 20.0f + 1.5f}, // the dial's knob, 40 mm
        {"switch_mode", HitKind::RotarySwitch, 10.5f + 2.0f},
        {"switch_autofill", HitKind::RotarySwitch, 10.5f + 2.0f},
    };
    const juce::Point<float> directions[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& c : circles)
    {
        const Hit expected{c.kind, elementWithId(c.id)};
        for (auto d : directions)
        {
            // 0.04 mm to either side is about a tenth of a pixel. For BD LEVEL the points lie 6.96
            // and 7.04 mm from the centre.
            EXPECT_EQ(atMm(centreOf(c.id) + d * (c.reach - 0.04f)), expected) << c.id;
            // Nothing at all may be hit here, so a control fits this list only if no other one
            // begins right beside it.
            EXPECT_EQ(atMm(centreOf(c.id) + d * (c.reach + 0.04f)), Hit{}) << c.id;
        }
    }

    // Boxes, grown by their margin: just inside and just outside each edge.
    struct Box
    {
        const char* id;
        HitKind kind;
        float margin;
    };
    // Keys have no margin and react just where they are drawn; the switches and POWER are grown on
    // all four sides.
    const Box boxes[] = {
        {"switch_lc_lt", HitKind::SlideSwitch, 1.5f},
        {"switch_prescale", HitKind::SlideSwitch, 1.5f},
        {"lever_basic_variation", HitKind::LeverSwitch, 1.5f},
        {"key_step_1", HitKind::Key, 0.0f},
        {"key_start_stop", HitKind::Key, 0.0f},
        {"key_tap", HitKind::Key, 0.0f},
        {"power_button", HitKind::Power, 1.2f},
    };
    for (const auto& b : boxes)
    {
        const Hit expected{b.kind, elementWithId(b.id)};
        // Each edge is crossed at the middle of the other axis, so every pair of points below
        // differs in one edge alone and a failure names it.
        const auto box = boxOf(b.id).expanded(b.margin);
        const float midX = box.getCentreX(), midY = box.getCentreY();
        const float e = 0.04f;
        EXPECT_EQ(atMm({box.getX() + e, midY}), expected) << b.id;
        EXPECT_EQ(atMm({box.getX() - e, midY}), Hit{}) << b.id;
        EXPECT_EQ(atMm({box.getRight() - e, midY}), expected) << b.id;
        EXPECT_EQ(atMm({box.getRight() + e, midY}), Hit{}) << b.id;
        EXPECT_EQ(atMm({midX, box.getY() + e}), expected) << b.id;
        EXPECT_EQ(atMm({midX, box.getY() - e}), Hit{}) << b.id;
        EXPECT_EQ(atMm({midX, box.getBottom() - e}), expected) << b.id;
        EXPECT_EQ(atMm({midX, box.getBottom() + e}), Hit{}) << b.id;
    }
}

TEST(HitRegions, BoxesAreHalfOpenAndCirclesStrictAndMissingNumbersTakeTheirDefaults)
{
    // A small panel made up for this test. The round controls carry no diameter on purpose, so
    // their hits show the defaults: 11 mm for a knob, 40 mm for the dial and 21 mm for a rotary
    // switch.
    const auto document = juce::JSON::parse(R"([
        { "type": "key", "id": "k", "param": "step3", "bbox": [10, 20, 14, 30] },
        { "type": "slide_switch", "id": "s", "param": "x", "bbox": [40, 20, 42, 30] },
        { "type": "lever_switch", "id": "l", "param": "y", "bbox": [60, 20, 61, 20.5] },
        { "type": "button", "id": "p", "param": "power", "bbox": [80, 20, 80, 20] },
        { "type": "button", "id": "b", "param": "other", "bbox": [90, 20, 99, 30] },
        { "type": "knob", "id": "n", "param": "z", "x": 100, "y": 100 },
        { "type": "dial", "id": "d", "param": "t", "x": 200, "y": 100 },
        { "type": "rotary_switch", "id": "r", "param": "m", "x": 300, "y": 100 },
        { "type": "text", "id": "t", "x": 400, "y": 100 }
    ])");
    std::vector<PanelElement> elements;
    for (const auto& item : *document.getArray())
    {
        PanelElement e;
        e.type = item["type"].toString();
        e.id = item["id"].toString();
        e.param = item["param"].toString();
        if (auto* b = item["bbox"].getArray())
            e.box =
                juce::Rectangle<float>::leftTopRightBottom(static_cast<float>((*b)[0]), static_cast<float>((*b)[1]),
                                                           static_cast<float>((*b)[2]), static_cast<float>((*b)[3]));
        // Items with an x are placed by x and y; the others take the centre of their box. An item
        // without a bbox keeps an empty box.
        e.centre = item.hasProperty("x")
                       ? juce::Point<float>(static_cast<float>(item["x"]), static_cast<float>(item["y"]))
                       : e.box.getCentre();
        e.json = item;
        elements.push_back(e);
    }
    // A region remembers its element's index in this list. The knob is therefore expected as 5,
    // although the plain button before it yields no region.
    const auto regions = buildHitRegions(elements);
    ASSERT_EQ(regions.size(), 7u); // the plain button and the text are no controls

    struct Case
    {
        float x, y;
        // Chooses the layout of the SERVICE boards, where step keys lie lower and knobs have a
        // smaller margin.
        bool boards;
        Hit hit;
    };
    // Traced for the slide switch: its box from 40 to 42 grows to 38.5 to 43.5, so x = 38.5 is
    // inside and x = 43.5 is not. The step key's 20 to 30 becomes 82 to 92 on the boards, which
    // takes in y = 87 but no longer 25. A knob reaches 5.5 + 1.5 = 7.0 mm on the panel and 5.5 +
    // 1.0 = 6.5 mm on the boards.
    const Case cases[] = {
        {10.0f, 20.0f, false, {HitKind::Key, 0}},        // left and top edges inside
        {14.0f, 25.0f, false, {}},                       // right edge outside
        {12.0f, 30.0f, false, {}},                       // bottom edge outside
        {12.0f, 25.0f + 62.0f, true, {HitKind::Key, 0}}, // a step key lies 62 mm lower on the boards
        {12.0f, 25.0f, true, {}},
        {38.5f, 18.5f, false, {HitKind::SlideSwitch, 1}}, // grown by 1.5 mm
        {43.5f, 25.0f, false, {}},
        {60.0f, 19.0f, false, {HitKind::LeverSwitch, 2}},
        {80.0f, 20.0f, false, {HitKind::Power, 3}}, // an empty box grown by 1.2 mm
        {78.8f, 18.8f, false, {HitKind::Power, 3}},
        {81.25f, 20.0f, false, {}},
        {95.0f, 25.0f, false, {}},                           // a button that is not POWER
        {100.0f + 6.99f, 100.0f, false, {HitKind::Knob, 5}}, // knob 11 mm + 1.5
        {100.0f + 7.01f, 100.0f, false, {}},
        {100.0f + 6.49f, 100.0f, true, {HitKind::Knob, 5}}, // + 1.0 on the boards
        {100.0f + 6.51f, 100.0f, true, {}},
        {200.0f + 21.49f, 100.0f, false, {HitKind::Knob, 6}}, // dial 40 mm + 1.5
        {200.0f + 21.51f, 100.0f, false, {}},
        {300.0f + 12.49f, 100.0f, false, {HitKind::RotarySwitch, 7}}, // 21 mm + 2, also on the boards
        {300.0f + 12.49f, 100.0f, true, {HitKind::RotarySwitch, 7}},
        {300.0f + 12.51f, 100.0f, false, {}},
        {400.0f, 100.0f, false, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(panelControlHit(regions, {c.x, c.y}, c.boards), c.hit)
            << c.x << ", " << c.y << (c.boards ? " on the boards" : "");
}

TEST(HitRegions, NoPointOfTheFrontPanelLiesInTwoControls)
{
    // A grid of 0.25 mm, finer than the smallest margin (1.2 mm), over the panel.
    const auto& regions = panelHitRegions();
    // The search ends after five overlaps, because two controls that do overlap would otherwise
    // fail at a great many points.
    int overlaps = 0;
    // 305 mm are 732 px, the height at which the status bar's strip begins. Steps of 0.25 are
    // exact in a float, so the grid does not drift.
    for (float y = 0.0f; y <= 305.0f && overlaps < 5; y += 0.25f)
        for (float x = 0.0f; x <= 508.0f && overlaps < 5; x += 0.25f)
        {
            int inside = 0;
            const HitRegion* first = nullptr;
            for (const auto& r : regions)
                if (regionContains(r, {x, y}, knobMargin, false))
                {
                    // Only the second region found at a point reports, so a point inside three
                    // regions still counts once. At that moment first still names the region found
                    // before it.
                    if (++inside == 2)
                    {
                        ADD_FAILURE() << "elements " << first->element << " and " << r.element << " at " << x << ", "
                                      << y;
                        ++overlaps;
                    }
                    first = &r;
                }
        }
}

TEST_F(ViewHits, TheStatusBarIsNeverAPanelElementAndItsButtonsWorkInEveryView)
{
    struct Case
    {
        float x, y;
        Hit hit;
    };
    // Each button takes in its left and top edges but not its right and bottom ones: SYNC covers
    // 10 to 120 and 739 to 765. The gaps between buttons, such as 120 to 128, and the rest of the
    // strip give no hit.
    const Case cases[] = {
        {10.0f, 739.0f, {HitKind::SyncButton, -1}},
        {119.9f, 764.9f, {HitKind::SyncButton, -1}},
        {120.0f, 750.0f, {}},
        {128.0f, 750.0f, {HitKind::RearButton, -1}},
        {191.9f, 750.0f, {HitKind::RearButton, -1}},
        {200.0f, 750.0f, {HitKind::ServiceButton, -1}},
        {281.9f, 750.0f, {HitKind::ServiceButton, -1}},
        {282.0f, 750.0f, {}},
        {50.0f, 738.9f, {}},
        {50.0f, 765.0f, {}},
        {1176.0f, 739.0f, {HitKind::HelpButton, -1}},
        {1209.9f, 764.9f, {HitKind::HelpButton, -1}},
        {1210.0f, 750.0f, {}},
        {1175.9f, 750.0f, {}},
        {1193.0f, 765.0f, {}},
        {600.0f, 732.0f, {}},
        {5.0f, 771.0f, {}},
        {950.0f, 750.0f, {}}, // below the scope column
        {135.0f, 733.0f, {}}, // just below the front panel's knobs and keys
    };
    // The same table holds for all three pictures, so the bar has to be tested before anything a
    // picture would place there.
    for (int picture = 0; picture < 3; ++picture)
    {
        show(picture);
        // Zoom and pan are set in the front and REAR views as well, where they must make no
        // difference.
        for (float z : {1.0f, 8.0f})
        {
            // Zoomed in on the switch board, controls are drawn down to the bar.
            HardwareViewInsides::showBoardsAt(view, z, limitPan({-200.0f, -2000.0f}, z));
            for (const auto& c : cases)
                EXPECT_EQ(at(c.x, c.y), c.hit) << "view " << picture << " zoom " << z << " at " << c.x << ", " << c.y
                                               << " gave " << describe(at(c.x, c.y));
        }
    }
}

TEST_F(ViewHits, RearJacksAre22PixelCirclesAroundTheirPositions)
{
    show(1);
    // Each jack is tried at its centre, straight above it and on the diagonal, on both sides of
    // the limit.
    for (int jack = 0; jack < rearJackCount; ++jack)
    {
        const auto centre = jackPosition(jack) * pxPerMm;
        EXPECT_EQ(HardwareViewInsides::hitTest(view, centre), (Hit{HitKind::Jack, jack})) << jack;
        EXPECT_EQ(HardwareViewInsides::hitTest(view, centre + juce::Point<float>(0.0f, -21.9f)),
                  (Hit{HitKind::Jack, jack}))
            << jack;
        EXPECT_EQ(HardwareViewInsides::hitTest(view, centre + juce::Point<float>(0.0f, -22.1f)), Hit{}) << jack;
        // The diagonal tells a circle from a square: 15.4 px each way is 21.8 px from the centre
        // and inside, 15.7 px each way is 22.2 px and outside. A square of 22 px to each side
        // would take both.
        EXPECT_EQ(HardwareViewInsides::hitTest(view, centre + juce::Point<float>(15.4f, 15.4f)),
                  (Hit{HitKind::Jack, jack}))
            << jack;
        EXPECT_EQ(HardwareViewInsides::hitTest(view, centre + juce::Point<float>(15.7f, 15.7f)), Hit{}) << jack;
    }
    // The front panel's controls are not there in the REAR view.
    EXPECT_EQ(atMm(centreOf("knob_bd_level")), Hit{});
}

TEST_F(ViewHits, TheScopeColumnsFieldsRowsAndButtons)
{
    show(2);
    struct Case
    {
        float x, y;
        Hit hit;
    };
    // What a point in the column gives when it meets none of the finer parts, so the gaps between
    // rows and fields are still hits.
    const Hit column{HitKind::ScopeColumn, -1};
    // Rows repeat every 36 px and are 33 px high, leaving gaps of 3 px. TRIMMERS row 4 starts at
    // 300 + 4 x 36 = 444 and its SET UP button 3 px lower, at 447. The serial rows start at 554,
    // so row 2 covers 626 to 659.
    const Case cases[] = {
        {916.0f, 400.0f, column},
        {1219.9f, 731.9f, column},
        // caption fields: probe, time base, volts per division, trigger
        {932.0f, 12.0f, {HitKind::ScopeField, 0}},
        {1119.9f, 31.9f, {HitKind::ScopeField, 0}},
        {931.9f, 20.0f, column},
        {1120.0f, 20.0f, column},
        {1000.0f, 11.9f, column},
        {1124.0f, 12.0f, {HitKind::ScopeField, 2}},
        {1203.9f, 31.9f, {HitKind::ScopeField, 2}},
        {1204.0f, 20.0f, column},
        {1130.0f, 34.0f, {HitKind::ScopeField, 3}},
        {1195.9f, 49.9f, {HitKind::ScopeField, 3}},
        {1196.0f, 40.0f, column},
        {1160.0f, 50.0f, column},
        {940.0f, 34.0f, {HitKind::ScopeField, 5}},
        {1049.9f, 49.9f, {HitKind::ScopeField, 5}},
        {1050.0f, 40.0f, column},
        {1000.0f, 33.0f, column},
        // the TRIMMERS rows and their SET UP buttons
        {930.0f, 300.0f, {HitKind::TrimmerRow, 0}},
        {1140.0f, 303.0f, {HitKind::SetUpButton, 0}},
        {1199.9f, 318.9f, {HitKind::SetUpButton, 0}},
        {1140.0f, 302.9f, {HitKind::TrimmerRow, 0}},
        {1140.0f, 319.0f, {HitKind::TrimmerRow, 0}},
        {1200.0f, 310.0f, {HitKind::TrimmerRow, 0}},
        {1205.9f, 332.9f, {HitKind::TrimmerRow, 0}},
        {1206.0f, 310.0f, column},
        {929.9f, 310.0f, column},
        {950.0f, 333.0f, column},
        {950.0f, 336.0f, {HitKind::TrimmerRow, 1}},
        {1150.0f, 447.0f, {HitKind::SetUpButton, 4}},
        {950.0f, 480.0f, {HitKind::TrimmerRow, 5}},
        {1150.0f, 483.0f, {HitKind::SetUpButton, 5}},
        {950.0f, 512.9f, {HitKind::TrimmerRow, 5}},
        {950.0f, 513.0f, column},
        // the three serial rows, nothing below them
        {930.0f, 554.0f, {HitKind::SerialRow, 0}},
        {1205.9f, 586.9f, {HitKind::SerialRow, 0}},
        {1000.0f, 587.0f, column},
        {1000.0f, 590.0f, {HitKind::SerialRow, 1}},
        {1000.0f, 626.0f, {HitKind::SerialRow, 2}},
        {1000.0f, 658.9f, {HitKind::SerialRow, 2}},
        {1000.0f, 662.0f, column}, // where a fourth row would be
        {1000.0f, 670.0f, column},
        {1000.0f, 553.9f, column},
        // EARLY and LATE, 112 px below the first serial row
        {1046.0f, 666.0f, {HitKind::PortionChoice, 0}},
        {1119.9f, 682.9f, {HitKind::PortionChoice, 0}},
        {1045.9f, 670.0f, column},
        {1120.0f, 670.0f, column},
        {1124.0f, 666.0f, {HitKind::PortionChoice, 1}},
        {1197.9f, 682.9f, {HitKind::PortionChoice, 1}},
        {1198.0f, 670.0f, column},
        {1100.0f, 665.9f, column},
        {1100.0f, 683.0f, column},
    };
    for (const auto& c : cases)
        EXPECT_EQ(at(c.x, c.y), c.hit) << c.x << ", " << c.y << " gave " << describe(at(c.x, c.y));
}

TEST(ScopeColumn, TheEarlyLateBandStaysBelowTheFirstRowWhateverTheRowCount)
{
    for (int rows : {1, 2, 3})
    {
        // The choices start at 554 + 112 = 666 even with a single row. If they followed the last
        // row, this point would miss them for one or two rows.
        EXPECT_EQ(scopeColumnHit({1050.0f, 670.0f}, rows), (Hit{HitKind::PortionChoice, 0})) << rows;
        // y = 600 lies in the second row, from 590 to 623, which is there only when the count is
        // above one.
        EXPECT_EQ(scopeColumnHit({1000.0f, 600.0f}, rows),
                  rows > 1 ? (Hit{HitKind::SerialRow, 1}) : (Hit{HitKind::ScopeColumn, -1}))
            << rows;
    }
}

TEST(BoardHits, TrimmersWithin3_6MmComeFirstThenTheControlsAsTheBoardsCarryThem)
{
    const auto& regions = panelHitRegions();
    const int bdLevel = elementWithId("knob_bd_level");
    const auto knob = centreOf("knob_bd_level");

    // A model of four parts, made up so that each rule is met alone. The boards' real parts are
    // tried in a later test.
    BoardModel model;
    PcbPart noPads;
    noPads.trimmer = 1;
    model.parts.push_back(noPads); // never hit
    PcbPart tm4;
    // The hit must carry this trimmer number and not the part's place in the model, which is 1
    // here.
    tm4.trimmer = 3;
    tm4.pads = {{300.0f, 200.0f}, {302.0f, 200.0f}, {301.0f, 203.0f}}; // centre (301, 201)
    model.parts.push_back(tm4);
    PcbPart onKnob; // a trimmer over the BD LEVEL knob wins
    onKnob.trimmer = 0;
    // The pad lies 4 mm from the knob's centre, inside the knob's reach of 6.5 mm, so here both
    // could claim the point. At the knob's own centre the trimmer is 4 mm away, beyond its 3.6 mm,
    // and the knob is hit.
    onKnob.pads = {knob + juce::Point<float>(0.0f, 4.0f)};
    model.parts.push_back(onKnob);
    PcbPart resistor; // no trimmer
    resistor.pads = {{350.0f, 200.0f}};
    model.parts.push_back(resistor);

    // Unlike on the front panel, a point with no control gives the board area and not an empty
    // hit.
    const Hit area{HitKind::BoardArea, -1};
    struct Case
    {
        juce::Point<float> mm;
        Hit hit;
    };
    // The centre on the front panel. On the boards the key is found 62 mm lower and this place
    // itself is bare board.
    const auto step1 = boxOf("key_step_1").getCentre();
    const Case cases[] = {
        {{301.0f, 201.0f}, {HitKind::BoardTrimmer, 3}},
        {{301.0f + 3.55f, 201.0f}, {HitKind::BoardTrimmer, 3}},
        {{301.0f, 201.0f - 3.65f}, area},
        {{350.0f, 200.0f}, area},
        {knob + juce::Point<float>(0.0f, 4.0f), {HitKind::BoardTrimmer, 0}},
        {knob, {HitKind::Knob, bdLevel}},
        {knob + juce::Point<float>(-6.45f, 0.0f), {HitKind::Knob, bdLevel}}, // 1.0 mm margin
        {knob + juce::Point<float>(-6.55f, 0.0f), area},
        {step1 + juce::Point<float>(0.0f, 62.0f), {HitKind::Key, elementWithId("key_step_1")}},
        {step1, area},
        {centreOf("key_tap"), {HitKind::Key, elementWithId("key_tap")}}, // not a step key: in place
        {centreOf("switch_mode"), {HitKind::RotarySwitch, elementWithId("switch_mode")}},
        {{5.0f, 5.0f}, area},
    };
    for (const auto& c : cases)
        EXPECT_EQ(boardHit(model, regions, c.mm), c.hit)
            << c.mm.x << ", " << c.mm.y << " gave " << describe(boardHit(model, regions, c.mm));
}

TEST_F(ViewHits, TheBoardsInTheViewGoThroughTheTransform)
{
    show(2);
    const int bdLevel = elementWithId("knob_bd_level");
    // Where the boards show this step key, 62 mm below its place on the front panel.
    const auto step = boxOf("key_step_5").getCentre() + juce::Point<float>(0.0f, 62.0f);
    for (float z : {1.0f, 3.0f})
    {
        HardwareViewInsides::showBoardsAt(view, z, limitPan({-400.0f, -300.0f}, z));
        // Built from the zoom and pan read back from the view, so that the points below are placed
        // with the values the hit test uses.
        const auto t = boardTransform(HardwareViewInsides::boardZoom(view), HardwareViewInsides::boardPan(view));
        EXPECT_EQ(HardwareViewInsides::hitTest(view, centreOf("knob_bd_level").transformedBy(t)),
                  (Hit{HitKind::Knob, bdLevel}))
            << z;
        // Zoomed in, the key can lie outside the board area, where the scope column or the status
        // bar would answer instead. Such a place is skipped.
        if (step.transformedBy(t).x < boardAreaWidth && step.transformedBy(t).y < 732.0f)
        {
            EXPECT_EQ(HardwareViewInsides::hitTest(view, step.transformedBy(t)),
                      (Hit{HitKind::Key, elementWithId("key_step_5")}))
                << z;
        }
    }
    // The machine's own trimmers, at the centres of their pads.
    HardwareViewInsides::showBoardsAt(view, 1.0f, {});
    const auto t = boardTransform(1.0f, {});
    // Trimmers without pads are left out, as they have no centre to point at.
    for (const auto& part : boardModel().parts)
        if (part.trimmer >= 0 && !part.pads.empty())
        {
            juce::Point<float> sum;
            for (auto p : part.pads)
                sum += p;
            const auto centre = (sum / static_cast<float>(part.pads.size())).transformedBy(t);
            EXPECT_EQ(HardwareViewInsides::hitTest(view, centre), (Hit{HitKind::BoardTrimmer, part.trimmer}))
                << part.ref;
        }
}

TEST_F(ViewHits, ToPanelInvertsTheFrontScaleAndTheServiceTransform)
{
    // The front scale is 2.4 px per mm: 240 / 2.4 = 100 and 480 / 2.4 = 200.
    const auto front = view.toPanel({240.0f, 480.0f});
    EXPECT_FLOAT_EQ(front.x, 100.0f);
    EXPECT_FLOAT_EQ(front.y, 200.0f);

    show(2);
    // These pans are not passed through limitPan, as the way back must be right for any pan and
    // not only for those a user can reach.
    const juce::Point<float> pans[] = {{0.0f, 0.0f}, {-300.0f, 40.0f}, {12.0f, -900.0f}};
    const juce::Point<float> points[] = {{20.0f, 4.0f}, {170.29f, 62.58f}, {490.0f, 350.0f}, {250.0f, 300.0f}};
    for (float z : {1.0f, 2.5f, 8.0f})
        for (auto pan : pans)
        {
            HardwareViewInsides::showBoardsAt(view, z, pan);
            // At zoom 1 the 470 mm of the frame, from x = 20 to 490, fill the 916 px of the board
            // area, about 1.949 px per mm. Its 346 mm of height then take 674.33 px of 732, which
            // leaves 28.834 px above and below. The point (490, 350) is thus drawn at about (916,
            // 703.17).
            const float s = 916.0f / 470.0f * z;
            for (auto p : points)
            {
                // Drawn at (p - (20, 4)) x s + (0, 28.834) + pan.
                const juce::Point<float> pixel{(p.x - 20.0f) * s + pan.x, (p.y - 4.0f) * s + 28.834f + pan.y};
                const auto drawn = p.transformedBy(boardTransform(z, pan));
                EXPECT_NEAR(drawn.x, pixel.x, 0.01f);
                EXPECT_NEAR(drawn.y, pixel.y, 0.01f);
                // The pixel comes from the formula above and not from boardTransform, so an error
                // shared by the transform and its inverse would still show.
                const auto back = view.toPanel(pixel);
                EXPECT_NEAR(back.x, p.x, 0.001f) << z;
                EXPECT_NEAR(back.y, p.y, 0.001f) << z;
            }
        }
}

TEST_F(ViewHits, ZoomAtKeepsThePointUnderThePointerAndHoldsThePan)
{
    show(2);
    const juce::Point<float> pointer{400.0f, 300.0f};
    // The panel point under the pointer before the zoom; the same pixel must give it again
    // afterwards.
    const auto before = view.toPanel(pointer);
    // The clock is set by hand so that the time of the change can be checked exactly.
    fake.now = 5000;
    view.zoomAt(2.0f, pointer);
    EXPECT_FLOAT_EQ(HardwareViewInsides::boardZoom(view), 2.0f);
    const auto after = view.toPanel(pointer);
    EXPECT_NEAR(after.x, before.x, 0.001f);
    EXPECT_NEAR(after.y, before.y, 0.001f);
    EXPECT_EQ(HardwareViewInsides::lastBoardChangeMs(view), 5000u);
    EXPECT_GT(repaints, 0);

    // From zoom 1 fully in at the frame's top-left corner: at most 12 px of
    // background show above the frame, none left of it (the pointer holds its left
    // edge at the area's).
    HardwareViewInsides::showBoardsAt(view, 1.0f, {});
    // At zoom 1 the frame begins 28.834 px below this pointer. Zooming about it alone would make
    // that 230.7 px of background, which the limit cuts to 12.
    view.zoomAt(8.0f, {0.0f, 0.0f});
    EXPECT_FLOAT_EQ(HardwareViewInsides::boardZoom(view), 8.0f);
    auto corner =
        juce::Point<float>(20.0f, 4.0f)
            .transformedBy(boardTransform(HardwareViewInsides::boardZoom(view), HardwareViewInsides::boardPan(view)));
    EXPECT_NEAR(corner.x, 0.0f, 0.01f);
    EXPECT_NEAR(corner.y, 12.0f, 0.01f);
    // And at the bottom-right corner: the frame ends 12 px above the area's bottom.
    HardwareViewInsides::showBoardsAt(view, 1.0f, {});
    // The same limit seen from below: the 28.834 px under the frame would grow eightfold too. The
    // right edge lies under the pointer and stays at 916.
    view.zoomAt(8.0f, {916.0f, 732.0f});
    corner =
        juce::Point<float>(490.0f, 350.0f)
            .transformedBy(boardTransform(HardwareViewInsides::boardZoom(view), HardwareViewInsides::boardPan(view)));
    EXPECT_NEAR(corner.x, 916.0f, 0.05f);
    EXPECT_NEAR(corner.y, 732.0f - 12.0f, 0.05f);
    // Pointers beyond the area's sides: the frame stops 12 px inside either side.
    for (float x : {-100.0f, 1016.0f})
    {
        HardwareViewInsides::showBoardsAt(view, 1.0f, {});
        // With the pointer at -100 the frame's left edge is 100 px away from it and would go to
        // -100 + 800 = 700; the limit brings it back to 12. From 1016 the right edge would go to
        // 216 and is held at 904.
        view.zoomAt(8.0f, {x, 366.0f});
        const auto left = juce::Point<float>(20.0f, 4.0f)
                              .transformedBy(boardTransform(HardwareViewInsides::boardZoom(view),
                                                            HardwareViewInsides::boardPan(view)));
        const auto right = juce::Point<float>(490.0f, 4.0f)
                               .transformedBy(boardTransform(HardwareViewInsides::boardZoom(view),
                                                             HardwareViewInsides::boardPan(view)));
        if (x < 0.0f)
            EXPECT_NEAR(left.x, 12.0f, 0.05f);
        else
            EXPECT_NEAR(right.x, 916.0f - 12.0f, 0.05f);
    }

    // Back to zoom 1: the frame fills the area's width, centred in its height.
    view.zoomAt(0.01f, {100.0f, 100.0f});
    // 8 x 0.01 = 0.08 is held to 1, the smallest zoom. A pan of 0 there means centred, because the
    // transform itself adds the 28.834 px.
    EXPECT_FLOAT_EQ(HardwareViewInsides::boardZoom(view), 1.0f);
    EXPECT_NEAR(HardwareViewInsides::boardPan(view).x, 0.0f, 1.0e-4f);
    EXPECT_NEAR(HardwareViewInsides::boardPan(view).y, 0.0f, 1.0e-4f);
}

TEST_F(ViewHits, AZoomThatDoesNotChangeDoesNothing)
{
    show(2);
    struct Case
    {
        float zoom, factor;
    };
    // Either the factor is 1 or the zoom already stands at a limit: 1 x 0.5 is held to 1 again and
    // 8 x 2 to 8.
    const Case cases[] = {{3.0f, 1.0f}, {1.0f, 0.5f}, {1.0f, 1.0f}, {8.0f, 2.0f}, {8.0f, 1.0f}};
    for (const auto& c : cases)
    {
        // The boards are placed at 7 ms and the zoom is tried at 9000, so a last change still at 7
        // shows that the zoom left it alone.
        fake.now = 7;
        // The pan is limited beforehand; otherwise a zoom that holds the pan again could move it
        // and hide what is tested.
        HardwareViewInsides::showBoardsAt(view, c.zoom, limitPan({-50.0f, -60.0f}, c.zoom));
        const auto pan = HardwareViewInsides::boardPan(view);
        fake.now = 9000;
        // Placing the boards may ask for repaints of its own, which must not count.
        repaints = 0;
        view.zoomAt(c.factor, {300.0f, 200.0f});
        EXPECT_EQ(HardwareViewInsides::boardZoom(view), c.zoom) << c.zoom << " x " << c.factor;
        EXPECT_EQ(HardwareViewInsides::boardPan(view), pan) << c.zoom << " x " << c.factor;
        EXPECT_EQ(HardwareViewInsides::lastBoardChangeMs(view), 7u) << c.zoom << " x " << c.factor;
        EXPECT_EQ(repaints, 0) << c.zoom << " x " << c.factor;
    }
}

TEST_F(ViewHits, LeavingServiceSwitchesTheProbesAndTheSetUpOffAndKeepsZoomAndPan)
{
    view.showService(true);
    EXPECT_TRUE(view.serviceShown());
    // Moves zoom and pan away from their starting values, so that keeping them can be told from
    // resetting them.
    view.zoomAt(3.0f, {500.0f, 400.0f});
    const auto zoom = HardwareViewInsides::boardZoom(view);
    const auto pan = HardwareViewInsides::boardPan(view);

    // A set-up on C.P. OFFSET, and probes chosen from the scope's menu.
    processor->setProbe(0, "tp3");
    processor->setProbe(1, "cp.o19");
    // The set-up state is written straight into the scope. No button is pressed, so the test
    // depends only on what leaving the view clears.
    HardwareViewInsides::scope(view).setUpRow = 2;
    HardwareViewInsides::scope(view).playClap = true;
    HardwareViewInsides::showPointer(view, {HitKind::SetUpButton, 2});
    repaints = 0;

    view.showService(false);
    EXPECT_FALSE(view.serviceShown());
    // Names that come back empty mean that neither channel has a probe.
    juce::String first, second;
    processor->scopeCapture().copyNames(first, second);
    EXPECT_TRUE(first.isEmpty()) << first;
    EXPECT_TRUE(second.isEmpty()) << second;
    // -1 means that no row is being set up, as row 0 is a real one.
    EXPECT_EQ(HardwareViewInsides::scope(view).setUpRow, -1);
    EXPECT_FALSE(HardwareViewInsides::scope(view).playClap);
    EXPECT_EQ(HardwareViewInsides::hovered(view), Hit{});
    EXPECT_EQ(HardwareViewInsides::boardZoom(view), zoom);
    EXPECT_EQ(HardwareViewInsides::boardPan(view), pan);
    EXPECT_GT(repaints, 0);

    // Entering the view must clear the hover as well, because the control last pointed at belongs
    // to the picture that is being left.
    HardwareViewInsides::showPointer(view, {HitKind::Knob, 3});
    view.showService(true);
    EXPECT_EQ(HardwareViewInsides::hovered(view), Hit{});
    EXPECT_EQ(HardwareViewInsides::boardZoom(view), zoom);
    EXPECT_EQ(HardwareViewInsides::boardPan(view), pan);
}

TEST(SerialSteps, OneThenEveryThresholdThatChangesValuesOnce)
{
    // The steps that follow from the machine's own list of changes; the lists below are made up to
    // show the rules one at a time.
    EXPECT_EQ(serialSteps(), (std::vector<int>{1, 300, 10600}));

    // Makes a change that applies below a serial number, either with a part value or with a note
    // alone. Only the first sort may add a step.
    auto mod = [](int below, bool values) {
        ServiceMod m;
        m.belowSerial = below;
        if (values)
            m.values.push_back({"bd", 1.0});
        else
            m.note = "a note only";
        return m;
    };
    EXPECT_EQ(serialStepsOf({}), (std::vector<int>{1}));
    // The second 300 repeats the step before it and is dropped, and 500 has only a note. The last
    // 300 follows 10600 and is kept, so the steps stay in the order of the list and only direct
    // repeats are removed.
    EXPECT_EQ(serialStepsOf({mod(300, true), mod(300, true), mod(500, false), mod(10600, true), mod(300, true)}),
              (std::vector<int>{1, 300, 10600, 300}));
    // A threshold of 1 equals the step every list starts with and adds nothing.
    EXPECT_EQ(serialStepsOf({mod(1, true), mod(800, true)}), (std::vector<int>{1, 800}));
}

} // namespace
} // namespace testkit
