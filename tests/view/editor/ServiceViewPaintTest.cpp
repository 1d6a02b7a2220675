// The SERVICE view as painted by the view on a real processor: when its board
// pictures are rendered (pixel scale, serial number, zoom and pan kept still on the
// platform layer's clock), which picture reaches the screen, the panel's controls and
// the trimmers over the boards, the test-point marker, and its goldens.
#include "tests/support/MachineEditorTestSupport.h"

#include "tests/support/GoldenImage.h"
#include "tests/support/RecordingContext.h"
#include "view/panel/ViewGeometry.h"
#include "view/panel/ViewStyle.h"
#include "view/service/BoardModel.h"
#include "view/service/BoardOverlay.h"
#include "view/service/Trimmers.h"
#include "view/editor/HardwareViewInsides.h"

namespace testkit {
using namespace vo808;
namespace {

using testkit::DrawOp;
using testkit::RecordingContext;

class ServiceView : public ProcessorWithEditor
{
protected:
    ServiceView()
    {
        view.stopTimer();
        view.showService(true);
    }

    // One paint as the screen sees it, recorded: its operations.
    std::vector<DrawOp> recordPaint(float scale = 1.0f)
    {
        RecordingContext context(scale);
        {
            juce::Graphics g(context);
            view.paint(g);
        }
        return context.ops;
    }

    // Whether a recorded paint drew this picture.
    static bool drew(const std::vector<DrawOp>& ops, const juce::Image& picture)
    {
        return picture.isValid() && std::any_of(ops.begin(), ops.end(), [&](const DrawOp& op) {
                   return op.kind == DrawOp::Kind::Image && op.image == picture;
               });
    }

    juce::Image painted(float scale) { return paintedAt(view, scale); }
};

TEST_F(ServiceView, TheBoardPictureIsRenderedOncePerPixelScaleAndSerialNumber)
{
    // Below 1 the pictures keep the scale 1.
    struct Step
    {
        float scale;
        int renders;
        float pictureScale;
    };
    const Step steps[] = {{1.0f, 1, 1.0f}, {1.0f, 1, 1.0f}, {1.009f, 1, 1.0f}, {0.5f, 1, 1.0f},
                          {2.0f, 2, 2.0f}, {2.0f, 2, 2.0f}, {1.5f, 3, 1.5f}};
    for (const auto& step : steps)
    {
        recordPaint(step.scale);
        EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Boards).renders, step.renders)
            << step.scale;
        EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Boards).scale, step.pictureScale)
            << step.scale;
        EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Boards).image.getWidth(),
                  juce::roundToInt(916.0f * step.pictureScale));
        EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Boards).image.getHeight(),
                  juce::roundToInt(732.0f * step.pictureScale));
    }

    // The parts show the unit's values: a new serial number draws the boards again,
    // on the next paint, whether or not the timer has dropped the picture yet.
    processor->changeUnit(300, processor->copyUnit().portion, false);
    recordPaint(1.5f);
    EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Boards).renders, 4);
    EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Boards).serial, 300);
    recordPaint(1.5f);
    EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Boards).renders, 4);
    processor->changeUnit(103852, processor->copyUnit().portion, false);
    view.timerCallback();
    view.stopTimer();
    recordPaint(1.5f);
    EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Boards).renders, 5);
}

TEST_F(ServiceView, AtZoomOneNoZoomedPictureIsEverBuilt)
{
    for (int paint = 0; paint < 4; ++paint)
    {
        const auto ops = recordPaint();
        EXPECT_TRUE(drew(ops, HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Boards).image));
        fake.now += 1000;
    }
    view.zoomAt(1.0005f, {400.0f, 300.0f}); // within a hair of 1 counts as 1
    fake.now += 1000;
    recordPaint();
    EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::ZoomedBoards).renders, 0);
    EXPECT_TRUE(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::ZoomedBoards).image.isNull());
}

TEST_F(ServiceView, TheSharpZoomedPictureFollowsOnce150MillisecondsPassStill)
{
    recordPaint();
    // The wheel over the boards away from any control zooms.
    juce::Point<float> pointer{300.0f, 380.0f};
    while (HardwareViewInsides::hitTest(view, pointer).kind != HitKind::BoardArea && pointer.x < 900.0f)
        pointer.x += 5.0f;
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 0.5f; // 2^(2 x 0.5): twice the zoom
    view.mouseWheelMove(mouseEventOn(view, pointer, {}, pointer), wheel);
    ASSERT_EQ(HardwareViewInsides::boardZoom(view), 2.0f);

    // While the view moves the zoom-1 picture is shown magnified, at medium quality.
    fake.now += 149;
    auto ops = recordPaint();
    EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::ZoomedBoards).renders, 0);
    ASSERT_TRUE(drew(ops, HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Boards).image));
    for (const auto& op : ops)
        if (op.kind == DrawOp::Kind::Image
            && op.image == HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Boards).image)
        {
            EXPECT_EQ(op.quality, juce::Graphics::mediumResamplingQuality);
            // Magnified twice about the board frame's corner, which moves with the pan.
            const auto corner = boardOffset.transformedBy(op.transform);
            EXPECT_NEAR(corner.x, (boardOffset + HardwareViewInsides::boardPan(view)).x, 1.0e-3f);
            EXPECT_NEAR(corner.y, (boardOffset + HardwareViewInsides::boardPan(view)).y, 1.0e-3f);
            EXPECT_NEAR(op.deviceBounds().getWidth(), 2.0f * 916.0f, 0.01f);
        }

    fake.now += 1;
    ops = recordPaint();
    EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::ZoomedBoards).renders, 1);
    EXPECT_TRUE(drew(ops, HardwareViewInsides::picture(view, HardwareViewInsides::Picture::ZoomedBoards).image));
    EXPECT_FALSE(drew(ops, HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Boards).image));
    recordPaint();
    EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::ZoomedBoards).renders, 1)
        << "kept while nothing moves";

    // A pan drag: never rendered while it lasts, however long it keeps still.
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
    const auto moved = pointer + juce::Point<float>(40.0f, 20.0f);
    view.mouseDown(mouseEventOn(view, pointer, left, pointer));
    view.mouseDrag(mouseEventOn(view, moved, left, pointer));
    ASSERT_TRUE(HardwareViewInsides::isPanning(view));
    fake.now += 5000;
    ops = recordPaint();
    EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::ZoomedBoards).renders, 1);
    EXPECT_TRUE(drew(ops, HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Boards).image));
    EXPECT_FALSE(drew(ops, HardwareViewInsides::picture(view, HardwareViewInsides::Picture::ZoomedBoards).image));

    view.mouseUp(mouseEventOn(view, moved, left, pointer));
    fake.now += 149;
    recordPaint();
    EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::ZoomedBoards).renders, 1)
        << "the release is a change too";
    fake.now += 1;
    ops = recordPaint();
    EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::ZoomedBoards).renders, 2);
    EXPECT_TRUE(drew(ops, HardwareViewInsides::picture(view, HardwareViewInsides::Picture::ZoomedBoards).image));
}

TEST_F(ServiceView, TheTestPointMarkerOfTheActiveSetUpSitsOnItsPart)
{
    // The embedded boards have every set-up's test point: the dot lands on its first pad.
    const auto& model = boardModel();
    for (int row = 0; row < trimmerCount; ++row)
    {
        HardwareViewInsides::scope(view).setUpRow = row;
        const int part = testPointPart(model, row);
        ASSERT_GE(part, 0) << row;
        EXPECT_EQ(model.parts[static_cast<size_t>(part)].ref, trimmerSetups[static_cast<size_t>(row)].testPoint);
        const auto pad = model.parts[static_cast<size_t>(part)].pads.front().transformedBy(
            boardTransform(HardwareViewInsides::boardZoom(view), HardwareViewInsides::boardPan(view)));
        const auto ops = recordPaint();
        const bool marked = std::any_of(ops.begin(), ops.end(), [&](const DrawOp& op) {
            return op.isColour(serviceColours::selection) && op.deviceBounds().getCentre().getDistanceFrom(pad) < 0.01f
                   && std::abs(op.deviceBounds().getWidth() - 2.2f * boardScale) < 0.01f;
        });
        EXPECT_TRUE(marked) << row;
    }
    HardwareViewInsides::scope(view).setUpRow = -1;
    const auto ops = recordPaint();
    EXPECT_TRUE(std::none_of(ops.begin(), ops.end(), [](const DrawOp& op) {
        return op.isColour(serviceColours::selection) && op.deviceBounds().getX() < boardAreaWidth;
    })) << "no marker and no set-up ring on the boards";
}

TEST_F(ServiceView, TheStepKeysAndLampsSit62MillimetresLowerThanOnThePanel)
{
    const auto& elements = panelElements();
    auto element = [&elements](const juce::String& type, const juce::String& name) -> const PanelElement& {
        for (const auto& e : elements)
            if (e.type == type && (e.param == name || e.id == name))
                return e;
        ADD_FAILURE() << "no " << type << " " << name;
        return elements.front();
    };
    view.zoomAt(2.0f, {450.0f, 400.0f});
    const auto toView = boardTransform(HardwareViewInsides::boardZoom(view), HardwareViewInsides::boardPan(view));
    const auto ops = recordPaint();

    // A key's shadow is its box moved by (0.4, 0.7) mm; a lamp is centred on its place.
    auto keyShadowAt = [&ops, &toView](juce::Rectangle<float> box) {
        const auto expected = box.translated(0.4f, 0.7f).transformedBy(toView);
        return std::any_of(ops.begin(), ops.end(), [&expected](const DrawOp& op) {
            const auto b = op.deviceBounds();
            return std::abs(b.getX() - expected.getX()) < 0.05f && std::abs(b.getY() - expected.getY()) < 0.05f
                   && std::abs(b.getRight() - expected.getRight()) < 0.05f
                   && std::abs(b.getBottom() - expected.getBottom()) < 0.05f;
        });
    };
    auto centredAt = [&ops, &toView](juce::Point<float> mm) {
        const auto expected = mm.transformedBy(toView);
        return std::any_of(ops.begin(), ops.end(), [&expected](const DrawOp& op) {
            return op.deviceBounds().getCentre().getDistanceFrom(expected) < 0.05f;
        });
    };
    const juce::Point<float> drop{0.0f, stepKeyBoardDrop};

    for (const char* step : {"step1", "step9", "step16"})
    {
        const auto& key = element("key", step);
        EXPECT_TRUE(keyShadowAt(key.box.translated(0.0f, drop.y))) << step;
        EXPECT_FALSE(keyShadowAt(key.box)) << step;
    }
    for (const char* lamp : {"led_step_1", "led_step_16"})
    {
        const auto& led = element("led", lamp);
        EXPECT_TRUE(centredAt(led.centre + drop)) << lamp;
        EXPECT_FALSE(centredAt(led.centre)) << lamp;
    }
    // Every other control keeps its panel place.
    const auto& tap = element("key", "tap");
    EXPECT_TRUE(keyShadowAt(tap.box));
    EXPECT_TRUE(centredAt(element("led", "led_variation_a").centre));
    EXPECT_TRUE(centredAt(element("knob", "bd_level").centre));
}

TEST_F(ServiceView, GoldensAtZoomOneAndZoomedInAfterTheStillTime)
{
    // The W.N. LEVEL set-up is active (its ring and test-point marker) and the pointer
    // is on the voicing board's TM1.
    view.applySetUp(3);
    HardwareViewInsides::showPointer(view, {HitKind::BoardTrimmer, 4});
    EXPECT_TRUE(testkit::matchesGolden(painted(1.0f), "service_view_zoom1_x1"));
    EXPECT_TRUE(testkit::matchesGolden(painted(2.0f), "service_view_zoom1_x2"));
    EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::ZoomedBoards).renders, 0);

    view.zoomAt(2.0f, {150.0f, 290.0f}); // about TM4 and its test point
    fake.now += 150;
    EXPECT_TRUE(testkit::matchesGolden(painted(1.0f), "service_view_zoom2_x1"));
    EXPECT_TRUE(testkit::matchesGolden(painted(2.0f), "service_view_zoom2_x2"));
    EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::ZoomedBoards).renders, 2);
}

} // namespace

// ---- The board overlay on a board model of the test's own -------------------------

namespace {

PcbPart part(const juce::String& ref, int board, std::vector<juce::Point<float>> pads, int trimmer = -1)
{
    PcbPart p;
    p.ref = ref;
    p.kind = static_cast<int>(partKindOf(ref));
    p.board = board;
    p.pads = std::move(pads);
    p.trimmer = trimmer;
    return p;
}

// A main board with TM4 and the noise IC but no TP4, a voicing board with its TM1,
// and a TP4 on the voicing board, which is not the W.N. LEVEL one.
BoardModel testModel()
{
    BoardModel model;
    for (const char* id : {"main", "voicing"})
    {
        PcbBoard board;
        board.id = id;
        model.boards.push_back(board);
    }
    model.parts.push_back(part("TM4", 0, {{10.0f, 10.0f}, {14.0f, 10.0f}, {12.0f, 14.0f}}, 3));
    model.parts.push_back(part("IC24", 0, {{40.0f, 20.0f}, {42.54f, 20.0f}}));
    model.parts.push_back(part("TM1", 1, {{60.0f, 30.0f}, {64.0f, 30.0f}}, 4));
    model.parts.push_back(part("TP4", 1, {{70.0f, 40.0f}}));
    model.parts.push_back(part("TM9", 1, {}, -1));
    return model;
}

TEST(BoardOverlay, TheWnLevelMarkerFallsBackToIc24WhenItsBoardHasNoTp4)
{
    auto model = testModel();
    EXPECT_EQ(testPointPart(model, 3), 1) << "IC24 stands in";
    EXPECT_EQ(testPointPart(model, 4), -1) << "no TP6 anywhere";
    EXPECT_EQ(testPointPart(model, -1), -1);
    EXPECT_EQ(testPointPart(model, 6), -1);
    model.parts.push_back(part("TP4", 0, {{50.0f, 50.0f}}));
    EXPECT_EQ(testPointPart(model, 3), 5) << "the main board's own TP4";

    RecordingContext context;
    {
        juce::Graphics g(context);
        drawTestPointMark(g, {40.0f, 20.0f});
    }
    const auto marks = context.opsIn(serviceColours::selection);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_NEAR(marks[0].deviceBounds().getCentreX(), 40.0f, 1.0e-4f);
    EXPECT_NEAR(marks[0].deviceBounds().getCentreY(), 20.0f, 1.0e-4f);
    EXPECT_NEAR(marks[0].deviceBounds().getWidth(), 2.2f, 1.0e-4f);
    // The lead: 0.6 thick from the pad up to the right by (6, -9).
    EXPECT_NEAR(marks[1].deviceBounds().getRight(), 46.0f + 0.3f * 9.0f / std::hypot(6.0f, 9.0f), 0.01f);
    EXPECT_NEAR(marks[1].deviceBounds().getY(), 11.0f - 0.3f * 6.0f / std::hypot(6.0f, 9.0f), 0.01f);
}

TEST(BoardOverlay, TrimmerRings)
{
    const Hit none;
    struct Case
    {
        Hit hover, down;
        int setUpRow;
        std::optional<juce::Colour> ring;
    };
    const Case cases[] = {
        {none, none, -1, std::nullopt},
        {{HitKind::BoardTrimmer, 2}, none, -1, serviceColours::highlight},
        {{HitKind::TrimmerRow, 2}, none, 2, serviceColours::highlight},    // the pointer wins over the set-up
        {none, {HitKind::BoardTrimmer, 2}, -1, serviceColours::highlight}, // the trimmer being dragged
        {none, {HitKind::TrimmerRow, 2}, 4, serviceColours::highlight},
        {none, none, 2, serviceColours::selection},
        {{HitKind::BoardTrimmer, 3}, none, 2, serviceColours::selection},
        {{HitKind::SetUpButton, 2}, none, -1, std::nullopt},
        {{HitKind::Knob, 2}, {HitKind::TrimmerRow, 5}, -1, std::nullopt}, // another kind's index 2 is no trimmer
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimmerRingColour(2, c.hover, c.down, c.setUpRow), c.ring)
            << static_cast<int>(c.hover.kind) << "/" << c.hover.index << " " << static_cast<int>(c.down.kind) << "/"
            << c.down.index << " row " << c.setUpRow;
}

TEST(BoardOverlay, TrimmersSitAtTheMeanOfTheirPadsWithLabelsAndRings)
{
    const auto model = testModel();
    RecordingContext context;
    {
        juce::Graphics g(context);
        drawBoardTrimmers(g, model, {0.0f, 0.0f, 0.0f, 0.25f, 1.0f, 0.0f}, {HitKind::BoardTrimmer, 4}, {}, 3);
    }
    const juce::Point<float> tm4{12.0f, 34.0f / 3.0f};
    const juce::Point<float> tm1{62.0f, 30.0f};

    // Each body: the circle of radius 3 about the centre.
    auto bodyAt = [&context](juce::Point<float> c) {
        return std::any_of(context.ops.begin(), context.ops.end(), [c](const DrawOp& op) {
            return op.fill.isGradient() && op.deviceBounds().getCentre().getDistanceFrom(c) < 1.0e-3f
                   && std::abs(op.deviceBounds().getWidth() - 6.0f) < 0.02f;
        });
    };
    EXPECT_TRUE(bodyAt(tm4));
    EXPECT_TRUE(bodyAt(tm1));

    // The rings: TM1 (trimmer 4) under the pointer, TM4 (trimmer 3) the active set-up.
    auto ringAt = [&context](juce::Colour colour, juce::Point<float> c) {
        const auto ops = context.opsIn(colour);
        return std::any_of(ops.begin(), ops.end(), [c](const DrawOp& op) {
            return op.deviceBounds().getCentre().getDistanceFrom(c) < 1.0e-3f
                   && std::abs(op.deviceBounds().getWidth() - 8.45f) < 0.02f;
        });
    };
    EXPECT_TRUE(ringAt(serviceColours::highlight, tm1));
    EXPECT_TRUE(ringAt(serviceColours::selection, tm4));
    EXPECT_EQ(context.opsIn(serviceColours::highlight).size() + context.opsIn(serviceColours::selection).size(), 2u);

    // The labels above each centre, in the legend colour: "TM4" and "TM1", three glyphs each.
    const auto labels = context.opsIn(serviceColours::legend);
    ASSERT_EQ(labels.size(), 6u);
    for (size_t i = 0; i < labels.size(); ++i)
    {
        const auto c = i < 3 ? tm4 : tm1;
        const auto box = labels[i].deviceBounds();
        EXPECT_GT(box.getX(), c.x - 4.0f);
        EXPECT_LT(box.getRight(), c.x + 4.0f);
        EXPECT_GT(box.getY(), c.y - 5.8f);
        EXPECT_LT(box.getBottom(), c.y - 3.0f);
    }
}

} // namespace
} // namespace testkit
