/*
 * Checks how the editor's widgets look and behave by drawing them off screen. The pill and check
 * tests put a widget into a state, take a snapshot and compare chosen pixels with palette colours,
 * or whole images with each other. The scroller and popover tests look at bounds, parents and
 * lifetime instead of pixels. Last, a sheet holding the widgets side by side in their states is
 * compared with a stored picture, so a change in drawing shows up there even where no single pixel
 * is probed.
 */
#include "host/editor/KarvoLook.h"
#include "host/editor/Palette.h"
#include "host/editor/TextFunctions.h"
#include "host/editor/Widgets.h"

#include "tests/host/editor/HostEditorTestSupport.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

namespace karvo {
namespace {

// The largest difference in one channel, alpha included, and not a sum: colours 3 apart in red and
// 5 apart in blue have distance 5. The channel values are promoted to int before the subtraction,
// so a negative difference reaches std::abs intact.
int distance(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
}

bool sameImage(const juce::Image& a, const juce::Image& b)
{
    // Comparing the bounds first keeps the loops below inside both images.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// The pixel of the label area least like the fill: inside a glyph's stroke.
juce::Colour strongestLabelPixel(const juce::Image& image, juce::Colour fill, juce::Rectangle<int> area)
{
    // Starting from the fill means distance 0, so an area without a label returns the fill itself.
    // The strict comparison keeps the first of equally distant pixels, row by row from the top.
    juce::Colour strongest = fill;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (distance(image.getPixelAt(x, y), fill) > distance(strongest, fill))
                strongest = image.getPixelAt(x, y);
    return strongest;
}

TEST(Pill, PrimaryPillShadesItsAccentWhenHighlightedOrDown)
{
    // One wide letter in a large font gives strokes thick enough to hold pixels of the pure label
    // colour, not only edge pixels blended with the fill.
    Pill pill("W", Pill::primary, palette::accent);
    pill.fontSize = 40.0f;
    pill.setSize(200, 60);

    const struct
    {
        juce::Button::ButtonState state;
        juce::Colour fill;
    } cases[] = {{juce::Button::buttonNormal, palette::accent},
                 {juce::Button::buttonOver, palette::accent.brighter(0.12f)},
                 {juce::Button::buttonDown, palette::accent.darker(0.2f)}};
    for (const auto& c : cases)
    {
        pill.setState(c.state);
        const auto image = testkit::snapshot(pill);
        // The point (12, 30) is at half height near the left end, well away from the label
        // searched at x 80 to 119, so it shows the bare fill and can be compared exactly.
        EXPECT_EQ(image.getPixelAt(12, 30), c.fill) << c.state;
        // The label colour must stay the same while the fill changes with the state. A distance of
        // up to 2 leaves room for rounding when the glyph is blended onto the fill.
        EXPECT_LE(distance(strongestLabelPixel(image, c.fill, {80, 5, 40, 50}), palette::onAccent), 2) << c.state;
    }
}

TEST(Pill, DisabledPrimaryPillIsControlColouredWithADimLabelInEveryState)
{
    juce::Component parent;
    Pill pill("W", Pill::primary, palette::accent);
    pill.fontSize = 40.0f;
    parent.setSize(200, 60);
    pill.setBounds(parent.getLocalBounds());
    parent.addAndMakeVisible(pill);
    parent.setEnabled(false); // a disabled parent disables the pill

    pill.setState(juce::Button::buttonNormal);
    // This picture is the reference for the other two states as well, so its fill and label are
    // checked before it is compared with them.
    const auto normal = testkit::snapshot(pill);
    EXPECT_EQ(normal.getPixelAt(12, 30), palette::control);
    EXPECT_LE(distance(strongestLabelPixel(normal, palette::control, {80, 5, 40, 50}), palette::textDim), 2);

    for (const auto state : {juce::Button::buttonOver, juce::Button::buttonDown})
    {
        pill.setState(state);
        // Hovering over or pressing a disabled pill must not change a single pixel.
        EXPECT_TRUE(sameImage(testkit::snapshot(pill), normal)) << "state " << state;
    }
}

TEST(Check, LabelTakesTheRoomRightOfTheBox)
{
    // The label starts at height + 4 = 30 and gets what is left of the width, 200 - 30 = 170. In
    // the two narrower cases the width stops at 0 and does not go negative.
    EXPECT_EQ(Check::labelArea(200, 26), juce::Rectangle<int>(30, 0, 170, 26));
    EXPECT_EQ(Check::labelArea(30, 26), juce::Rectangle<int>(30, 0, 0, 26)); // exactly height + 4
    EXPECT_EQ(Check::labelArea(20, 26), juce::Rectangle<int>(30, 0, 0, 26)); // narrower: no label area

    // A narrow check paints its box and nothing of its label.
    Check check("Check for updates once a day");
    check.setSize(20, 26);
    const auto image = testkit::snapshot(check);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            EXPECT_NE(image.getPixelAt(x, y), palette::textSoft);
}

// A component whose size the test changes.
struct Body : juce::Component
{
};

TEST(Scroller, FollowsItsContentUpToTheMaximumHeight)
{
    // The scroller takes over the body, so a plain pointer is kept to resize it later. It stays
    // valid as long as the scroller keeps its content.
    auto body = std::make_unique<Body>();
    auto* content = body.get();
    content->setSize(400, 300);
    Scroller scroller(std::move(body), 200);
    scroller.setTopLeftPosition(7, 9);

    // The content is 300 high and the limit 200, so the height is cut to 200 and the width grows
    // from 400 to 408 to make room for the bar.
    EXPECT_EQ(scroller.getBounds(), juce::Rectangle<int>(7, 9, 408, 200)); // scrolls: a bar 8 px wide
    EXPECT_EQ(scroller.viewport.getBounds(), scroller.getLocalBounds());
    EXPECT_EQ(scroller.viewport.getViewedComponent(), content);

    // Resizing the content alone must resize the scroller. At 150 it fits below the limit, so the
    // extra 8 px go away again, and the position (7, 9) is kept.
    content->setSize(400, 150);
    EXPECT_EQ(scroller.getBounds(), juce::Rectangle<int>(7, 9, 400, 150));

    content->setTopLeftPosition(0, -20); // moves alone change nothing
    EXPECT_EQ(scroller.getBounds(), juce::Rectangle<int>(7, 9, 400, 150));
}

TEST(ShowPopover, OpensAModalBoxInTheTopLevelComponentWithTheLook)
{
    const auto look = KarvoLook::shared();
    juce::Component window;
    juce::Component bar;
    juce::Component anchor;
    window.setSize(600, 400);
    bar.setBounds(0, 0, 600, 32);
    anchor.setBounds(500, 4, 60, 24);
    // The anchor sits in the bar and the bar in the window, so the popover has to climb past its
    // immediate parent to find the top-level component.
    window.addAndMakeVisible(bar);
    bar.addAndMakeVisible(anchor);

    auto body = std::make_unique<Body>();
    body->setSize(300, 120);
    // A SafePointer turns null when its component is deleted. It is taken before the body is moved
    // away, and lets the end of the test see whether the body is gone.
    juce::Component::SafePointer<juce::Component> content(body.get());
    auto& box = showPopover(bar, std::move(body), anchor, *look);
    juce::Component::SafePointer<juce::Component> shown(&box);

    EXPECT_EQ(box.getParentComponent(), &window);
    EXPECT_EQ(&box.getLookAndFeel(), look.get());
    EXPECT_TRUE(box.isCurrentlyModal());
    EXPECT_TRUE(box.isParentOf(content.getComponent()));
    EXPECT_GT(box.getBounds().getCentreY(), anchor.getBottom()); // below the anchor, pointing up at it

    box.dismiss();
    // The box is deleted only once the posted messages have been delivered. From here on the
    // reference to it may dangle, so only the two SafePointers are looked at.
    testkit::deliverPostedMessages();
    EXPECT_EQ(shown.getComponent(), nullptr);
    EXPECT_EQ(content.getComponent(), nullptr); // the box deleted its content
}

// A popover body: a paragraph on the call-out box.
struct Paragraph : juce::Component
{
    void paint(juce::Graphics& g) override
    {
        layoutParagraph("A popover body on the call-out box background, wrapped at word boundaries.",
                        uiFont(12.0f, false), palette::textSoft, static_cast<float>(getWidth()))
            .draw(g, getLocalBounds().toFloat());
    }
};

// Every widget as the editor draws it, on the colour of the bar and the popovers.
class WidgetSheet : public juce::Component
{
public:
    WidgetSheet()
    {
        setSize(560, 340);
        // Set on the sheet, the look is inherited by the children that have none of their own.
        setLookAndFeel(look.get());

        const juce::String labels[] = {"About", "Download", juce::String::fromUTF8("Add CPU ROM\u2026")};
        const int kinds[] = {Pill::plain, Pill::primary, Pill::tinted};
        const juce::Colour colours[] = {palette::accent, palette::accent, palette::warning};
        const juce::Button::ButtonState states[] = {juce::Button::buttonNormal, juce::Button::buttonOver,
                                                    juce::Button::buttonDown, juce::Button::buttonNormal};
        for (int row = 0; row < 3; ++row)
        {
            for (int column = 0; column < 4; ++column)
            {
                auto& pill = *pills.add(new Pill(labels[row], kinds[row], colours[row]));
                // Columns are 136 px apart and rows 32, leaving gaps of 12 and 8 px. The pill in
                // row 1, column 2 is at x = 16 + 2 * 136 = 288, y = 36 + 32 = 68.
                pill.setBounds(16 + column * 136, 36 + row * 32, 124, 24);
                pill.setState(states[column]);
                // The last column shows the disabled pill; its button state is the normal one.
                pill.setEnabled(column != 3);
                addAndMakeVisible(pill);
            }
        }

        const juce::Button::ButtonState checkStates[] = {juce::Button::buttonNormal, juce::Button::buttonNormal,
                                                         juce::Button::buttonOver};
        for (int column = 0; column < 3; ++column)
        {
            auto& check = *checks.add(new Check("Check for updates"));
            check.setClickingTogglesState(true);
            check.setToggleState(column == 0, juce::dontSendNotification);
            check.setState(checkStates[column]);
            check.setBounds(16 + column * 180, 164, 172, 26);
            addAndMakeVisible(check);
        }

        // A call-out box pointing up at a spot under its heading; it draws its
        // background through the sheet's look.
        paragraph.setSize(260, 50);
        // The box only refers to the paragraph, which therefore has to be sized before and to
        // outlive it. With the sheet as parent, the target rectangle is in the sheet's
        // coordinates.
        box = std::make_unique<juce::CallOutBox>(paragraph, juce::Rectangle<int>(90, 222, 20, 4), this);
    }

    ~WidgetSheet() override
    {
        // The box goes first, while the paragraph and the sheet it belongs to are still whole. The
        // look is then detached before the member holding it is released.
        box.reset();
        setLookAndFeel(nullptr);
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(palette::surface);
        const char* const columns[] = {"Normal", "Highlighted", "Down", "Disabled"};
        for (int column = 0; column < 4; ++column)
            drawHeadingText(g, columns[column], {16.0f + static_cast<float>(column) * 136.0f, 10.0f, 124.0f, 16.0f},
                            palette::textDim);
        drawHeadingText(g, "Checks: on, off, highlighted", {16.0f, 138.0f, 500.0f, 16.0f}, palette::textDim);
        drawHeadingText(g, "Call-out box", {16.0f, 204.0f, 300.0f, 16.0f}, palette::textDim);

        drawHeadingText(g, "Text field", {380.0f, 204.0f, 160.0f, 16.0f}, palette::textDim);
        g.saveState();
        // The background is drawn from the origin, so the origin is moved to the field's place and
        // restored afterwards. The text editor is only handed to the look and is not a child of
        // the sheet.
        g.setOrigin(380, 236);
        look->fillTextEditorBackground(g, 160, 26, field);
        g.restoreState();
    }

private:
    // Declared first, so it is ready when the constructor sets it and is released after the
    // widgets.
    std::shared_ptr<KarvoLook> look = KarvoLook::shared();
    juce::OwnedArray<Pill> pills;
    juce::OwnedArray<Check> checks;
    juce::TextEditor field;
    Paragraph paragraph;
    std::unique_ptr<juce::CallOutBox> box;
};

TEST(WidgetSheet, MatchesTheGoldenPicture)
{
    WidgetSheet sheet;
    EXPECT_TRUE(testkit::matchesGolden(testkit::snapshot(sheet), "host_editor_widgets"));
}

} // namespace
} // namespace karvo
