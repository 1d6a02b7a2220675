// The view's mouse and keyboard input, driven by events made the way JUCE makes them
// and handed to the view's own handlers, on a view over a real processor: what the
// parameters, the processor's key queue, its flags, probes and serial number show
// afterwards.
#include "tests/support/MachineEditorTestSupport.h"

#include "tests/support/PanelTestSupport.h"
#include "view/editor/HardwareView.h"
#include "view/panel/ParamValue.h"
#include "view/panel/ViewGeometry.h"
#include "view/service/RearPanel.h"
#include "view/service/Trimmers.h"
#include "machine/VO808ProcessorInsides.h"
#include "view/editor/HardwareViewInsides.h"

#include <cmath>
#include <vector>

namespace testkit {
using namespace vo808;
namespace {

// JUCE keeps the mouse button and the shift key in one set of flags, so a shift-drag has to carry
// both; shift alone would describe a move with no button down.
const juce::ModifierKeys left{juce::ModifierKeys::leftButtonModifier};
const juce::ModifierKeys right{juce::ModifierKeys::rightButtonModifier};
const juce::ModifierKeys shiftLeft{juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier};

using testkit::panelElement;

// Panel elements are measured in millimetres and the view's handlers take pixels, so a centre is
// scaled by pxPerMm before it goes into an event.
juce::Point<float> pixelsOf(const juce::String& id)
{
    return panelElement(id).centre * pxPerMm;
}

// Counts a parameter's change gestures and the changes made inside and outside one.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    // A value change is counted by the state of open at that moment, so a change sent before the
    // gesture begins or after it ends lands in outside.
    int begun = 0, ended = 0, inside = 0, outside = 0;
    bool open = false;
    void parameterValueChanged(int, float) override { ++(open ? inside : outside); }
    void parameterGestureChanged(int, bool starting) override
    {
        // The flag follows the gesture itself: the start opens it and the end closes it, so
        // changes between the two count as inside.
        open = starting;
        ++(starting ? begun : ended);
    }
};

class Input : public ::testing::Test
{
protected:
    // A JUCE component starts out invisible. The view is shown without a parent or a window, as
    // the tests call its handlers directly.
    Input() { view.setVisible(true); }

    // Builds an event that carries both its own place and the place of the last press, so a
    // handler can tell how far a drag has come. The cast is needed because this helper is const
    // while mouseEventOn takes a view it may change.
    juce::MouseEvent event(juce::Point<float> at, juce::ModifierKeys mods, int clicks = 1) const
    {
        return mouseEventOn(const_cast<HardwareView&>(view), at, mods, downAt, clicks);
    }

    void down(juce::Point<float> at, juce::ModifierKeys mods = left)
    {
        // The press position has to be stored before the event is built, or the press would carry
        // the place of the press before it.
        downAt = at;
        view.mouseDown(event(at, mods));
    }
    // A drag leaves downAt alone, so a series of drags is measured from one press: at + 50 and
    // then at + 100 are 50 and 100 px from it, not 50 and 50.
    void drag(juce::Point<float> at, juce::ModifierKeys mods = left) { view.mouseDrag(event(at, mods)); }
    void up(juce::Point<float> at, juce::ModifierKeys mods = left) { view.mouseUp(event(at, mods)); }
    void click(juce::Point<float> at, juce::ModifierKeys mods = left)
    {
        down(at, mods);
        up(at, mods);
    }
    // One whole click comes first, so whatever a single click does to the element has already
    // happened when the double-click arrives with its click count of 2.
    void doubleClick(juce::Point<float> at)
    {
        click(at);
        view.mouseDoubleClick(event(at, left, 2));
    }
    void wheel(juce::Point<float> at, float deltaY, juce::ModifierKeys mods = {})
    {
        // The braces zero the other fields, so a test steers the wheel by deltaY alone; a deltaY
        // of 0 stands for a purely sideways scroll.
        juce::MouseWheelDetails details{};
        details.deltaY = deltaY;
        view.mouseWheelMove(event(at, mods), details);
    }
    // Returns whether the view used the key. It does not touch fake.keysDown, so a test that needs
    // the key to count as physically held has to set that itself.
    bool key(int code, juce::ModifierKeys mods = {}, juce::juce_wchar text = 0)
    {
        return view.keyPressed(juce::KeyPress(code, mods, text));
    }

    // The key events queued for the machine since the last call, as "code+" / "code-".
    juce::String takeKeys()
    {
        juce::StringArray texts;
        for (const auto& k : VO808ProcessorInsides::takeQueuedKeys(*processor))
            texts.add(juce::String(k.code) + (k.down ? "+" : "-"));
        // The order of the queue is kept, so "0+ 1+" also checks which key came first, and an
        // empty queue gives the empty string that stands for "no event".
        return texts.joinIntoString(" ");
    }

    float value(const juce::String& id) const { return paramValue(*processor, id); }
    int choice(const juce::String& id) const { return choiceIndex(*processor, id); }

    // A failed ASSERT returns from this helper only, not from the test that called it; the caller
    // would then go on outside the SERVICE view.
    void service()
    {
        view.showService(true);
        ASSERT_TRUE(view.serviceShown());
    }

    // The order of these members matters. They are built downwards and destroyed upwards: the fake
    // platform is in place before the view is made, and the view goes before the processor it
    // refers to and before the platform is put back.
    FakePlatform fake;
    ScopedViewPlatform scoped{fake.platform()};
    std::unique_ptr<VO808Processor> processor = makeProcessor();
    HardwareView view{*processor};
    // Starts at the origin, so an event sent before the first press, such as a hover, carries (0,
    // 0) as its press position.
    juce::Point<float> downAt;
};

// The plain scale is 240 px for the whole range, and 1200 px with shift. So 600 px with shift is
// again half the range, 0.2 + 0.5 = 0.7, while 120 px with shift is a tenth, 0.2 + 0.1 = 0.3.
TEST_F(Input, KnobDragsVerticallyWithShiftFinerAndStopsAtItsEnds)
{
    struct Case
    {
        float start;
        float dx;
        float dy;
        juce::ModifierKeys mods;
        float expected;
    };
    const Case cases[] = {
        {0.2f, 0.0f, -120.0f, left, 0.7f},                                        // 120 px up: half the range
        {0.2f, 0.0f, -600.0f, shiftLeft, 0.7f},                                   // with shift five times as far
        {0.2f, 0.0f, -120.0f, shiftLeft, 0.3f}, {0.2f, 300.0f, 0.0f, left, 0.2f}, // sideways does nothing
        {0.2f, 0.0f, 200.0f, left, 0.0f},                                         // down past the end
        {0.9f, 0.0f, -500.0f, left, 1.0f},                                        // up past the end
    };
    const auto at = pixelsOf("knob_bd_tone");
    // The hover is checked in both directions: moving onto the knob sets it, and leaving the view
    // puts back the default Hit, with nothing left under the pointer.
    view.mouseMove(event(at, {}));
    EXPECT_EQ(HardwareViewInsides::hovered(view).kind, HitKind::Knob);
    view.mouseExit(event(at, {}));
    EXPECT_EQ(HardwareViewInsides::hovered(view), Hit{});
    for (const auto& c : cases)
    {
        // Setting the start value before the press makes each case independent of where the one
        // before it ended.
        setParamValue(*processor, "bd_tone", c.start);
        // The press is a plain left one even in the shift cases, so the finer scale has to come
        // from the modifiers of the drag events.
        down(at);
        // Going there in two drags shows that movement is not counted twice. In the first case,
        // adding both offsets would give 0.2 + 0.25 + 0.5 = 0.95 instead of 0.7.
        drag(at + juce::Point<float>{c.dx * 0.5f, c.dy * 0.5f}, c.mods);
        drag(at + juce::Point<float>{c.dx, c.dy}, c.mods);
        up(at + juce::Point<float>{c.dx, c.dy}, c.mods);
        EXPECT_NEAR(value("bd_tone"), c.expected, 1e-4f) << c.start << " dy " << c.dy;
    }

    // A double-click puts it back at its default; the wheel steps by a tenth, a
    // sideways scroll (deltaY 0) by nothing.
    doubleClick(at);
    // Read from the parameter rather than written out, so a new default does not break the test.
    // The last check does need a default of at least 0.1, as the knob stops at 0.
    const float fallback = processor->parameter("bd_tone")->getDefaultValue();
    EXPECT_FLOAT_EQ(value("bd_tone"), fallback);
    wheel(at, 0.0f);
    EXPECT_FLOAT_EQ(value("bd_tone"), fallback);
    wheel(at, -1.0f);
    EXPECT_NEAR(value("bd_tone"), fallback - 0.1f, 1e-5f);
}

// Clicks wrap round at both ends, 5 to 0 and 0 to 5 with the right button, but the wheel stops:
// one step down from 0 stays at 0.
TEST_F(Input, RotarySwitchStepsWrapsJumpsToDotsAndDrags)
{
    // MODE: six positions, PATTERN CLEAR (0) to COMPOSE (5).
    const auto& mode = panelElement("switch_mode");
    const auto knob = mode.centre * pxPerMm;
    // The printed dots lie 13.5 mm out, past the switch's reach (12.5 mm): a press
    // counts for a dot within 3 mm of it. Towards dot 1, at 11.5 mm and at 10.48 mm,
    // the edge of the knob itself, where the release would step again.
    const auto towardsDot1 = (jsonPair(mode.json["positions"][1]["dot"]) - mode.centre).toFloat();
    // Divides the direction to dot 1 by its own length and multiplies by mm, which gives a point
    // that far from the switch's centre on the line to the dot. At 11.5 mm that is 2 mm short of
    // the dot.
    const auto nearDot = [&](float mm) {
        return (mode.centre + towardsDot1 * (mm / towardsDot1.getDistanceFromOrigin())) * pxPerMm;
    };
    struct Case
    {
        int start;
        const char* gesture;
        int expected;
    };
    // A drag of 44 px moves two positions, so 3 goes to 5 or to 1. The release must not add a
    // click's step: 5 would wrap to 0, and 1 would become 2.
    const Case cases[] = {
        {3, "click", 4},      {3, "right click", 2}, {5, "click", 0},   {0, "right click", 5}, {4, "dot 1", 1},
        {4, "dot 1 edge", 1}, {3, "right 44", 5},    {3, "up 44", 5},   {3, "left 44", 1},     {3, "nudge 3", 4},
        {3, "wheel 0", 3},    {3, "wheel +", 4},     {0, "wheel -", 0},
    };
    for (const auto& c : cases)
    {
        // Each gesture starts from a position set here, so the cases can be reordered or added to
        // freely.
        setChoice(*processor, "mode", c.start);
        const juce::String g(c.gesture);
        if (g == "click")
            click(knob);
        else if (g == "right click")
            click(knob, right);
        else if (g.startsWith("dot 1"))
        {
            const auto at = nearDot(g.endsWith("edge") ? 10.48f : 11.5f);
            down(at);
            // The jump is made by the press. The check after the branches then shows that the
            // release leaves it at 1 and does not step on to 2.
            EXPECT_EQ(choice("mode"), 1) << "at the press";
            up(at);
        }
        else if (g == "nudge 3")
        {
            // Under 4 px is still a click.
            down(knob);
            // This small drag must neither turn the switch by itself nor cancel the click, so the
            // release still steps from 3 to 4.
            drag(knob + juce::Point<float>{3.0f, 0.0f});
            up(knob + juce::Point<float>{3.0f, 0.0f});
        }
        else if (g.startsWith("wheel"))
            wheel(knob, g.endsWith("+") ? 1.0f : g.endsWith("-") ? -1.0f : 0.0f);
        else
        {
            // Up is negative y and raises the position just as right does. A gesture name that no
            // branch above knows ends up here as a drag to the left.
            const juce::Point<float> move = g.startsWith("right") ? juce::Point<float>{44.0f, 0.0f}
                                            : g.startsWith("up")  ? juce::Point<float>{0.0f, -44.0f}
                                                                  : juce::Point<float>{-44.0f, 0.0f};
            down(knob);
            drag(knob + move * 0.5f);
            drag(knob + move);
            up(knob + move);
        }
        EXPECT_EQ(choice("mode"), c.expected) << c.gesture << " from " << c.start;
    }
}

// The numbering does not run the same way on each switch: the upper half of the LC/LT switch is 1,
// while the top position of prescale is 0. The lever counts from left to right.
TEST_F(Input, SlideAndLeverSwitchesTakeTheNearestPosition)
{
    const auto& lc = panelElement("switch_lc_lt");
    const auto& prescale = panelElement("switch_prescale");
    const auto& variation = panelElement("lever_basic_variation");
    struct Case
    {
        const PanelElement& e;
        const char* param;
        juce::Point<float> mm;
        // The position's index, held as a float; choice() is cast to match when the two are
        // compared.
        float expected;
    };
    // From one case to the next on the same switch the expected position changes, so a click that
    // did nothing would show up. For prescale, 1 mm above and 1 mm below the centre fall on
    // different positions, 1 and 2.
    const Case cases[] = {
        {lc, "lc", lc.centre - juce::Point<float>{0.0f, 2.0f}, 1.0f}, // upper half: LC
        {lc, "lc", lc.centre + juce::Point<float>{0.0f, 2.0f}, 0.0f}, // lower half: LT
        {prescale, "prescale", prescale.centre + juce::Point<float>{0.0f, -6.0f}, 0.0f},
        {prescale, "prescale", prescale.centre + juce::Point<float>{0.0f, -1.0f}, 1.0f},
        {prescale, "prescale", prescale.centre + juce::Point<float>{0.0f, 1.0f}, 2.0f},
        {prescale, "prescale", prescale.centre + juce::Point<float>{0.0f, 8.0f}, 3.0f},
        {variation, "variation", variation.centre + juce::Point<float>{7.0f, 0.0f}, 2.0f},
        {variation, "variation", variation.centre + juce::Point<float>{-6.0f, 0.0f}, 0.0f},
        {variation, "variation", variation.centre, 1.0f},
    };
    for (const auto& c : cases)
    {
        // A press and release without movement is enough: the position comes from where the
        // pointer is, not from stepping on from the last one.
        click(c.mm * pxPerMm);
        EXPECT_EQ(static_cast<float>(choice(c.param)), c.expected) << c.param << " at " << c.mm.toString();
    }
}

// The key codes in the queue count from 0, so step key 1 is code 0; START/STOP is 17.
TEST_F(Input, PanelKeysAreHeldLatchedAndReleasedByTheMouse)
{
    const auto step1 = pixelsOf("key_step_1");
    const auto start = pixelsOf("key_start_stop");
    struct Case
    {
        const char* gesture;
        juce::Point<float> at;
        const char* keys;
    };
    // One running sequence, not separate cases: each gesture starts from the latch the earlier
    // ones left behind, so a row cannot be moved or removed alone.
    const Case cases[] = {
        {"down", step1, "0+"},                                    // the mouse holds it ...
        {"up", step1, "0-"},                                      // ... until it lets go
        {"right down", step1, "0+"},                              // a right click latches it
        {"right up", step1, ""},     {"right down", step1, "0-"}, // a second click of either button releases it
        {"right up", step1, ""},     {"right down", step1, "0+"},  {"up", step1, ""}, {"down", step1, "0-"},
        {"up", step1, ""},           {"right down", start, "17+"}, // START/STOP never latches
        {"right up", start, "17-"},
    };
    for (const auto& c : cases)
    {
        const juce::String g(c.gesture);
        // Only gestures named "right ..." use the right button. A plain "up" after a "right down"
        // is therefore a release with the left button's flags, and the latched key must stay down
        // through that as well.
        const auto mods = g.startsWith("right") ? right : left;
        if (g.endsWith("down"))
            down(c.at, mods);
        else
            up(c.at, mods);
        // Taking the queue after each gesture ties the events to that gesture; an event that came
        // late would show up under the next one.
        EXPECT_EQ(takeKeys(), juce::String(c.keys)) << c.gesture;
    }

    // Escape lets go of latched keys; losing the focus does not.
    click(step1, right);
    // Two keys are latched to show that Escape releases them all, not just the last, in the order
    // 0 and then 1.
    click(pixelsOf("key_step_2"), right);
    EXPECT_EQ(takeKeys(), "0+ 1+");
    view.focusLost(juce::Component::focusChangedDirectly);
    EXPECT_EQ(takeKeys(), "");
    EXPECT_TRUE(key(juce::KeyPress::escapeKey));
    EXPECT_EQ(takeKeys(), "0- 1-");
}

TEST_F(Input, ComputerKeysPlayThePanelKeysUntilTheyComeUp)
{
    // Auto-repeat does nothing after the first press; the panel key comes up on the
    // key-state change that finds the computer key up, not before.
    fake.keysDown = {'1'};
    EXPECT_TRUE(key('1', {}, '1'));
    EXPECT_TRUE(key('1', {}, '1'));
    EXPECT_EQ(takeKeys(), "0+");
    // This stands for another key changing while "1" is still down: nothing is released, and the
    // false says the view made no use of the change.
    EXPECT_FALSE(view.keyStateChanged(true));
    EXPECT_EQ(takeKeys(), "");
    fake.keysDown.clear();
    EXPECT_TRUE(view.keyStateChanged(false));
    EXPECT_EQ(takeKeys(), "0-");

    struct Case
    {
        int code;
        juce::juce_wchar text;
        const char* keys;
    };
    const Case cases[] = {
        {'8', '8', "7+ 7-"},
        {'Q', 'q', "8+ 8-"},
        {'I', 'I', "15+ 15-"},
        {juce::KeyPress::backspaceKey, 0, "16+ 16-"},
        {juce::KeyPress::deleteKey, 0, "16+ 16-"},
        {juce::KeyPress::returnKey, 0, "18+ 18-"},
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE(key(c.code, {}, c.text));
        // The fake keyboard holds nothing down here, so the first key-state change already finds
        // the key up and queues its release.
        view.keyStateChanged(false);
        EXPECT_EQ(takeKeys(), juce::String(c.keys)) << c.code;
    }
    // Keys without a use must return false: JUCE then offers them to the parent components, and a
    // plugin must not swallow keys it does nothing with.
    EXPECT_FALSE(key('9', {}, '9'));
    EXPECT_FALSE(key('/', {}, '/'));

    // A key held by the keyboard goes when the focus does.
    fake.keysDown = {'2'};
    key('2', {}, '2');
    // "2" is still down in the fake, so the release comes from the loss of focus alone. Without it
    // the panel key could stick, as a component without the focus is not told when the key comes
    // up.
    view.focusLost(juce::Component::focusChangedDirectly);
    EXPECT_EQ(takeKeys(), "1+ 1-");
}

// Anywhere but in the standalone program the space bar must come back unused, with nothing queued,
// so that it stays free for the host.
TEST_F(Input, SpaceIsStartStopOnlyInTheStandaloneProgram)
{
    // This test program is no standalone application, as JUCE itself says.
    EXPECT_FALSE(systemViewPlatform().isStandaloneApp());

    EXPECT_FALSE(key(juce::KeyPress::spaceKey, {}, ' '));
    EXPECT_EQ(takeKeys(), "");

    fake.standalone = true;
    // The fake keyboard has to list the space bar too, as its release is found the same way as
    // that of the other keys.
    fake.keysDown = {juce::KeyPress::spaceKey};
    EXPECT_TRUE(key(juce::KeyPress::spaceKey, {}, ' '));
    fake.keysDown.clear();
    view.keyStateChanged(false);
    EXPECT_EQ(takeKeys(), "17+ 17-");
}

TEST_F(Input, FunctionKeysChooseTheModeAndTheHelpTogglesAndSwallowsAClick)
{
    // The place in this array is the mode's index, so F1 gives 0 and F6 gives 5.
    const int functionKeys[] = {juce::KeyPress::F1Key, juce::KeyPress::F2Key, juce::KeyPress::F3Key,
                                juce::KeyPress::F4Key, juce::KeyPress::F5Key, juce::KeyPress::F6Key};
    // Counting down leaves the mode at 0, which the last check of this test relies on.
    for (int mode = 5; mode >= 0; --mode)
    {
        EXPECT_TRUE(key(functionKeys[mode]));
        EXPECT_EQ(choice("mode"), mode);
    }

    EXPECT_TRUE(key('/', juce::ModifierKeys::shiftModifier, '?'));
    EXPECT_TRUE(view.helpShown());
    EXPECT_TRUE(key('/', juce::ModifierKeys::shiftModifier, 0)); // shift "/" without its text
    EXPECT_FALSE(view.helpShown());
    EXPECT_TRUE(key('?', {}, '?'));
    EXPECT_TRUE(view.helpShown());

    // A click while the help shows only closes it, even on a key or a switch.
    down(pixelsOf("key_step_1"));
    up(pixelsOf("key_step_1"));
    EXPECT_FALSE(view.helpShown());
    EXPECT_EQ(takeKeys(), "");
    key('?', {}, '?');
    click(panelElement("switch_mode").centre * pxPerMm);
    EXPECT_FALSE(view.helpShown());
    // The mode was 0 before the click, so a click that also reached the switch would have stepped
    // it to 1.
    EXPECT_EQ(choice("mode"), 0);
}

TEST_F(Input, BarButtonsPowerAndCablesToggle)
{
    // The button's rectangle is looked up on each call, so the click goes to where the bar has the
    // button at that moment, whichever view is shown.
    const auto centreOf = [this](int button) {
        const auto& b = HardwareViewInsides::barButtons(view)[static_cast<size_t>(button)];
        return juce::Point<float>{b.x + b.w / 2, b.y + b.h / 2};
    };
    // Compared with the value found at the start, so the test holds whether sync begins on or off;
    // the second click has to bring back exactly that value.
    const float sync = value("sync");
    click(centreOf(HardwareViewInsides::syncButton));
    EXPECT_NE(value("sync"), sync);
    click(centreOf(HardwareViewInsides::syncButton));
    EXPECT_EQ(value("sync"), sync);

    const bool power = processor->powerOn();
    click(pixelsOf("power_button"));
    EXPECT_NE(processor->powerOn(), power);

    click(centreOf(HardwareViewInsides::rearButton));
    ASSERT_TRUE(view.rearShown());
    const auto jackAt = [](int jack) { return jackPosition(jack) * pxPerMm; };
    // Jack 3 is clicked before the master jack, so the check after both shows that the cable went
    // in and that the click on jack 11 left it alone.
    click(jackAt(3));
    click(jackAt(11)); // the master jacks take no cable
    EXPECT_TRUE(processor->cablePlugged(3));
    click(jackAt(3));
    EXPECT_FALSE(processor->cablePlugged(3));

    // The rear panel and the SERVICE view exclude each other: opening either from the bar has to
    // close the other, which is checked in both directions.
    click(centreOf(HardwareViewInsides::serviceButton));
    EXPECT_TRUE(view.serviceShown());
    EXPECT_FALSE(view.rearShown());
    click(centreOf(HardwareViewInsides::rearButton));
    EXPECT_TRUE(view.rearShown());
    EXPECT_FALSE(view.serviceShown());
}

TEST_F(Input, APressHoldsOnlyWhatItDragsOrReleasesAndEveryReleaseLetsGo)
{
    // What the press holds decides which element the drag and the release reach, and
    // while it holds a bar button no hint bubble shows. Controls and the buttons that
    // stay where they are (SYNC, ?, POWER) are held; what a click switches to another
    // view or applies at once is not; an empty place of the SERVICE view holds the
    // boards for a pan.
    const auto barCentre = [this](int button) {
        const auto& b = HardwareViewInsides::barButtons(view)[static_cast<size_t>(button)];
        return juce::Point<float>{b.x + b.w / 2, b.y + b.h / 2};
    };
    enum Place
    {
        Front,
        Rear,
        ServiceView
    };
    struct Case
    {
        Place place;
        juce::Point<float> at;
        HitKind kind;
        HitKind held;
    };
    // The table is filled while the front is showing, before the loop changes the view. The ASSERT
    // in the loop confirms that each point still hits the intended element in the view its case
    // asks for.
    const Case cases[] = {
        {Front, pixelsOf("knob_bd_tone"), HitKind::Knob, HitKind::Knob},
        {Front, pixelsOf("switch_mode"), HitKind::RotarySwitch, HitKind::RotarySwitch},
        {Front, pixelsOf("switch_lc_lt"), HitKind::SlideSwitch, HitKind::SlideSwitch},
        {Front, pixelsOf("lever_basic_variation"), HitKind::LeverSwitch, HitKind::LeverSwitch},
        {Front, pixelsOf("key_step_1"), HitKind::Key, HitKind::Key},
        {Front, pixelsOf("power_button"), HitKind::Power, HitKind::Power},
        {Front, {5.0f, 5.0f}, HitKind::None, HitKind::None},
        {Front, barCentre(HardwareViewInsides::syncButton), HitKind::SyncButton, HitKind::SyncButton},
        {Front, HardwareViewInsides::barLayout(view).helpButton.getCentre(), HitKind::HelpButton, HitKind::HelpButton},
        {Front, barCentre(HardwareViewInsides::rearButton), HitKind::RearButton, HitKind::None},
        {Rear, jackPosition(3) * pxPerMm, HitKind::Jack, HitKind::None},
        {Rear, {600.0f, 760.0f}, HitKind::None, HitKind::None},
        {Rear, barCentre(HardwareViewInsides::serviceButton), HitKind::ServiceButton, HitKind::None},
        {ServiceView, {460.0f, 20.0f}, HitKind::BoardArea, HitKind::BoardArea},
        {ServiceView, {600.0f, 760.0f}, HitKind::None, HitKind::BoardArea},
        {ServiceView, {1100.0f, 250.0f}, HitKind::ScopeColumn, HitKind::ScopeColumn},
        {ServiceView, trimmerRowArea(1).getCentre(), HitKind::TrimmerRow, HitKind::TrimmerRow},
        {ServiceView, setUpButtonArea(1).getCentre(), HitKind::SetUpButton, HitKind::None},
        {ServiceView, serialRowArea(1).getCentre(), HitKind::SerialRow, HitKind::None},
        {ServiceView, portionButtonArea(0).getCentre(), HitKind::PortionChoice, HitKind::None},
    };
    for (const auto& c : cases)
    {
        // Puts the view into a known state, because some presses switch views. The help is closed
        // too: the click on the help button can leave it open, and it would then swallow the next
        // case's press.
        view.showService(c.place == ServiceView);
        view.showRear(c.place == Rear);
        view.showHelp(false);
        ASSERT_EQ(HardwareViewInsides::hitTest(view, c.at).kind, c.kind) << c.at.toString();

        // Hovering first matters for the bubble check: it puts the pointer on the button, so a
        // missing bubble can be put down to the press.
        view.mouseMove(event(c.at, {}));
        down(c.at);
        EXPECT_EQ(HardwareViewInsides::pressed(view).kind, c.held) << c.at.toString();
        EXPECT_EQ(HardwareViewInsides::isPanning(view), c.held == HitKind::BoardArea) << c.at.toString();
        // The range comparison relies on the bar buttons standing together in HitKind, from
        // SyncButton to ServiceButton. A bar button added outside that range would miss this check
        // without any failure.
        if (c.held == c.kind && c.kind >= HitKind::SyncButton && c.kind <= HitKind::ServiceButton)
        {
            EXPECT_FALSE(HardwareViewInsides::hintBubble(view)) << "no bubble while the button is held";
        }
        up(c.at);
        // Holds as well when the press itself changed the view, so that the release falls on a
        // different picture from the one that was pressed.
        EXPECT_EQ(HardwareViewInsides::pressed(view), Hit{}) << c.at.toString();
        EXPECT_FALSE(HardwareViewInsides::isPanning(view));
    }
}

TEST_F(Input, AnEmptyPlaceOutsideTheServiceViewTakesNoPanNorZoom)
{
    // The empty places share their handler with the SERVICE boards, which only pan
    // and zoom while the boards are shown.
    for (const bool rearShown : {false, true})
    {
        view.showRear(rearShown);
        const juce::Point<float> at{600.0f, 760.0f};
        ASSERT_EQ(HardwareViewInsides::hitTest(view, at).kind, HitKind::None);
        // Moves the clock to a time not used before. Had any of the input below changed the
        // boards, the recorded time would equal this one.
        fake.now += 50;
        down(at);
        // The same movement pans the boards in the SERVICE view, so here it must leave both the
        // pan and the recorded time untouched.
        drag(at + juce::Point<float>{-40.0f, -30.0f});
        up(at + juce::Point<float>{-40.0f, -30.0f});
        wheel(at, 1.0f);
        doubleClick({5.0f, 5.0f});
        EXPECT_FALSE(HardwareViewInsides::isPanning(view));
        EXPECT_FLOAT_EQ(HardwareViewInsides::boardZoom(view), 1.0f);
        EXPECT_EQ(HardwareViewInsides::boardPan(view), juce::Point<float>());
        EXPECT_NE(HardwareViewInsides::lastBoardChangeMs(view), fake.now) << "rear " << rearShown;
    }
}

TEST_F(Input, ServiceStatusBarPansAndZoomsButADoubleClickThereKeepsTheZoom)
{
    service();
    const juce::Point<float> bar{600.0f, 760.0f};
    ASSERT_EQ(HardwareViewInsides::hitTest(view, bar).kind, HitKind::None);

    wheel(bar, 0.5f); // 2^(2 x 0.5): twice the zoom, about the pointer
    EXPECT_FLOAT_EQ(HardwareViewInsides::boardZoom(view), 2.0f);
    wheel(bar, 0.0f);
    EXPECT_FLOAT_EQ(HardwareViewInsides::boardZoom(view), 2.0f);

    // Taken after the zoom, since zooming about the pointer can itself move the boards.
    const auto before = HardwareViewInsides::boardPan(view);
    fake.now += 50;
    down(bar);
    EXPECT_TRUE(HardwareViewInsides::isPanning(view));
    EXPECT_EQ(HardwareViewInsides::pressed(view).kind, HitKind::BoardArea);
    drag(bar + juce::Point<float>{-40.0f, -30.0f});
    // The pan is the old one plus the drag, (-40, -30), held within the limits for zoom 2. The
    // next check makes sure those limits did not cancel the whole movement, which would let this
    // one pass without a pan.
    EXPECT_EQ(HardwareViewInsides::boardPan(view), limitPan(before + juce::Point<float>{-40.0f, -30.0f}, 2.0f));
    EXPECT_NE(HardwareViewInsides::boardPan(view), before);
    up(bar + juce::Point<float>{-40.0f, -30.0f});
    EXPECT_FALSE(HardwareViewInsides::isPanning(view));
    EXPECT_EQ(HardwareViewInsides::lastBoardChangeMs(view), fake.now);

    doubleClick(bar);
    EXPECT_FLOAT_EQ(HardwareViewInsides::boardZoom(view), 2.0f);

    // On the boards themselves a double-click shows them whole again.
    const juce::Point<float> board{460.0f, 20.0f};
    // Confirms that the point lies on the boards, because the same double-click on the status bar
    // has just kept the zoom.
    ASSERT_EQ(HardwareViewInsides::hitTest(view, board).kind, HitKind::BoardArea);
    doubleClick(board);
    EXPECT_FLOAT_EQ(HardwareViewInsides::boardZoom(view), 1.0f);
    EXPECT_EQ(HardwareViewInsides::boardPan(view), juce::Point<float>());

    // A pinch zooms over the boards only.
    view.mouseMagnify(event(bar, {}), 2.0f);
    EXPECT_FLOAT_EQ(HardwareViewInsides::boardZoom(view), 1.0f);
    // The double-click left the zoom at 1, so a pinch by a factor of 2 gives exactly 2.
    view.mouseMagnify(event(board, {}), 2.0f);
    EXPECT_FLOAT_EQ(HardwareViewInsides::boardZoom(view), 2.0f);
}

TEST_F(Input, TrimmerDragsInOneGestureAndDoubleClickReturnsToTheUnitsTrim)
{
    service();
    const auto row = trimmerRowArea(0);
    const juce::Point<float> at{row.getX() + 20.0f, row.getCentreY()};
    ASSERT_EQ(HardwareViewInsides::hitTest(view, at), (Hit{HitKind::TrimmerRow, 0}));

    auto* parameter = processor->parameter("tm_int");
    // Set to 0 before the listener is added, so this change is not counted and the distances below
    // convert directly: 100 of 200 px is 0.5.
    view.setTrimmer(0, 0.0f);
    GestureCounter counter;
    parameter->addListener(&counter);

    // 200 px cover the range; with shift held 2000 px do, within the same gesture.
    down(at);
    drag(at + juce::Point<float>{100.0f, 40.0f});
    EXPECT_NEAR(parameter->getValue(), 0.5f, 1e-5f);
    // Each drag is worked out afresh from the press: 1000 of 2000 px is 0.5. Adding the step from
    // the last drag would give 0.5 + 900 / 2000 = 0.95.
    drag(at + juce::Point<float>{1000.0f, 0.0f}, shiftLeft);
    EXPECT_NEAR(parameter->getValue(), 0.5f, 1e-5f);
    drag(at + juce::Point<float>{2000.0f, 0.0f}, shiftLeft);
    EXPECT_FLOAT_EQ(parameter->getValue(), 1.0f);
    drag(at + juce::Point<float>{200.0f, 0.0f});
    EXPECT_FLOAT_EQ(parameter->getValue(), 1.0f);
    // 300 px to the left would be -1.5, which stops at 0.
    drag(at + juce::Point<float>{-300.0f, 0.0f});
    EXPECT_FLOAT_EQ(parameter->getValue(), 0.0f);
    up(at);
    EXPECT_EQ(counter.begun, 1);
    EXPECT_EQ(counter.ended, 1);
    // The value changes at least three times, to 0.5, 1 and 0. Drags that leave it where it was
    // may or may not notify, hence no exact count.
    EXPECT_GE(counter.inside, 3);
    EXPECT_EQ(counter.outside, 0);

    // Comes after the counts are checked, as its own press and reset would add to them.
    doubleClick(at);
    EXPECT_FLOAT_EQ(parameter->getValue(), static_cast<float>(processor->copyUnit().unitTrims.positions[0]));

    const float trimmed = parameter->getValue();
    wheel(at, 0.0f);
    EXPECT_FLOAT_EQ(parameter->getValue(), trimmed);
    wheel(at, 1.0f);
    EXPECT_NEAR(parameter->getValue(), trimmed + 0.03f, 1e-5f);
    // The counter lives on the stack and the processor outlives it, so it has to be taken off
    // before the test returns.
    parameter->removeListener(&counter);
}

TEST_F(Input, SetUpButtonSetsTheScopeAndTheClapTogglesOnTheSameRow)
{
    service();
    const auto setUp = [this](int row) { click(setUpButtonArea(row).getCentre()); };
    // Joins both probe names with a bar, so "cp.o19|" shows two things at once: the first probe is
    // set and the second is empty.
    const auto probe = [this] {
        juce::String first, second;
        processor->scopeCapture().copyNames(first, second);
        return first + "|" + second;
    };

    setUp(2);
    EXPECT_EQ(probe(), "cp.o19|");
    EXPECT_EQ(HardwareViewInsides::scope(view).caption, "TP5  C.P. OFFSET");
    EXPECT_EQ(HardwareViewInsides::scope(view).timeBaseIndex, 6);
    EXPECT_EQ(HardwareViewInsides::scope(view).voltsIndex, 4);
    EXPECT_EQ(HardwareViewInsides::scope(view).trigger, 6);
    EXPECT_EQ(HardwareViewInsides::scope(view).setUpRow, 2);
    EXPECT_TRUE(HardwareViewInsides::scope(view).playClap);

    // A click on the row whose clap is playing is a stop, not a new set-up, so the row and the
    // probe stay as they were.
    setUp(2); // the second click stops only the clap
    EXPECT_FALSE(HardwareViewInsides::scope(view).playClap);
    EXPECT_EQ(HardwareViewInsides::scope(view).setUpRow, 2);
    EXPECT_EQ(probe(), "cp.o19|");

    setUp(2); // a third sets up again
    EXPECT_TRUE(HardwareViewInsides::scope(view).playClap);

    // Stopping is tied to the row that is playing. On any other row the click must do its own
    // set-up, probe and caption included.
    setUp(0); // another row while the clap plays: that row, and the clap stops
    EXPECT_EQ(HardwareViewInsides::scope(view).setUpRow, 0);
    EXPECT_FALSE(HardwareViewInsides::scope(view).playClap);
    EXPECT_EQ(probe(), "tp2|");
    EXPECT_EQ(HardwareViewInsides::scope(view).caption, "TP2  INT CLOCK");
}

TEST_F(Input, SerialRowsAndPortionApplyOnlyOnAChange)
{
    service();
    // applySerial with its trimmer reset is seen by a trimmer moved off the unit's trim.
    const auto offTrim = [this] { view.setTrimmer(3, 0.01f); };
    // An exact comparison of floats works because applying the unit puts the trimmer at this very
    // value; the trimmer left at 0.01 shows that nothing was applied.
    const auto wasApplied = [this] {
        return paramValue(*processor, "tm_noise") == static_cast<float>(processor->copyUnit().unitTrims.positions[3]);
    };
    const auto steps = serialSteps();
    ASSERT_EQ(steps.size(), 3u);
    const int last = static_cast<int>(steps.size()) - 1;

    struct Case
    {
        bool portion;
        int row;
        int serialBefore;
        int serialAfter;
        bool applied;
    };
    // A row whose range already holds the serial number leaves it alone: 250 stays 250 on row 0.
    // Otherwise the row's own number is taken: 1 on row 0, 300 on row 1.
    const Case cases[] = {
        {false, last, 103852, 103852, false}, // the range already holds it
        {false, 0, 103852, 1, true},          {false, 0, 250, 250, false},
        {false, 1, 250, 300, true},           {false, last, 300, 103852, true},
    };
    for (const auto& c : cases)
    {
        processor->changeUnit(c.serialBefore, processor->copyUnit().portion, false);
        // Has to follow changeUnit, so that the trimmer is off the trim of the unit now in place
        // and a match afterwards can only come from the click.
        offTrim();
        click(serialRowArea(c.row).getCentre());
        EXPECT_EQ(processor->copyUnit().serial, c.serialAfter) << "row " << c.row;
        EXPECT_EQ(wasApplied(), c.applied) << "row " << c.row;
    }

    // EARLY (0) and LATE (1): applied only when the portion changes.
    const struct
    {
        int choice;
        bool portionBefore;
        bool applied;
    } choices[] = {
        {1, true, false},
        {0, true, true},
        {0, false, false},
        {1, false, true},
    };
    for (const auto& c : choices)
    {
        // Only the portion is set here; the serial number is passed back unchanged, so whether the
        // click applies anything depends on the portion alone.
        processor->changeUnit(processor->copyUnit().serial, c.portionBefore, false);
        offTrim();
        click(portionButtonArea(c.choice).getCentre());
        EXPECT_EQ(processor->copyUnit().portion, c.choice == 1);
        EXPECT_EQ(wasApplied(), c.applied) << "choice " << c.choice;
    }
}

TEST_F(Input, ARightClickOnStepKeyOneReachesTheMachineAndStaysDown)
{
    processor->prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(processor->getTotalNumOutputChannels(), 64);
    juce::MidiBuffer midi;
    // Renders one block of 64 samples. The view only queues key events, so the machine's stepKeys
    // are read after a block has been processed.
    const auto render = [&] {
        buffer.clear();
        processor->processBlock(buffer, midi);
    };
    const auto step1 = pixelsOf("key_step_1");

    down(step1, right);
    // The button is already up again before the first block, so a key that is down in the machine
    // is held by the latch and not by the mouse.
    up(step1, right);
    render();
    EXPECT_EQ(VO808ProcessorInsides::machineCore(*processor).stepKeys[0], 1);
    // A second block with no new key events shows that the key stays down and was not just a pulse
    // of one block.
    render();
    EXPECT_EQ(VO808ProcessorInsides::machineCore(*processor).stepKeys[0], 1);
    // A left click ends the latch at its press, and its release must not queue anything that puts
    // the key down again.
    click(step1);
    render();
    EXPECT_EQ(VO808ProcessorInsides::machineCore(*processor).stepKeys[0], 0);
}

} // namespace
} // namespace testkit
