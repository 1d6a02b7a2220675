/*
 * Holds the view's hit testing and coordinate arithmetic, without any state beyond one cached list
 * of regions. Panel elements become HitRegions, which panelControlHit searches in millimetres; the
 * scope column is searched in view pixels through small rectangle functions. boardTransform and
 * boardToPanel convert between the two spaces for the boards, with limitPan bounding the pan they
 * are given. Both searches return the first match, so the order of regions and tests decides any
 * overlap.
 */
#include "view/panel/ViewGeometry.h"

#include "view/panel/ViewStyle.h"

namespace vo808 {

namespace {

// Default drawn diameters when an element has no number for them.
constexpr float defaultKnobDiameter = 11.0f;
constexpr float defaultDialDiameter = 40.0f;
constexpr float defaultRotaryDiameter = 21.0f;

// A box grown by m on every side; a box that stays negative is empty.
juce::Rectangle<float> grown(juce::Rectangle<float> box, float m)
{
    return {box.getX() - m, box.getY() - m, box.getWidth() + 2.0f * m, box.getHeight() + 2.0f * m};
}

// Left and top edges inside, right and bottom outside; a negative size holds nothing.
bool halfOpenContains(juce::Rectangle<float> box, juce::Point<float> p)
{
    return p.x >= box.getX() && p.x < box.getX() + box.getWidth() && p.y >= box.getY()
           && p.y < box.getY() + box.getHeight();
}

// How far past the frame's edges the background may show when the frame is larger
// than the board area, in view pixels.
constexpr float panSlack = 12.0f;

float limitPanAxis(float pan, float frameSize, float areaSize, float offset)
{
    // A frame that fits ignores the requested pan. The offset is subtracted because the transform
    // adds it back.
    if (frameSize <= areaSize)
        return areaSize / 2.0f - frameSize / 2.0f - offset;
    // The frame's near edge lies at offset + pan and its far edge one frameSize further. With an
    // area of 900, a frame of 1800 and offset 0, the pan is held to -912 .. 12.
    return juce::jlimit(areaSize - frameSize - offset - panSlack, panSlack - offset, pan);
}

} // namespace

std::vector<HitRegion> buildHitRegions(const std::vector<PanelElement>& elements)
{
    std::vector<HitRegion> regions;
    for (size_t i = 0; i < elements.size(); ++i)
    {
        const auto& e = elements[i];
        HitRegion r;
        // Elements that are no controls are skipped, so a region's position in the result differs
        // from its element index. Hits must report this stored index.
        r.element = static_cast<int>(i);
        r.centre = e.centre;
        if (e.type == "knob" || e.type == "dial")
        {
            const float d = e.type == "knob" ? jsonNumber(e.json["knob_d"], defaultKnobDiameter)
                                             : jsonNumber(e.json["knob"]["knob_d"], defaultDialDiameter);
            r.kind = HitKind::Knob;
            // The radius leaves out the margin because it differs between front and boards;
            // regionContains adds it. An 11 mm knob is stored as 5.5 and reacts within 7.0 mm on
            // the front, 6.5 mm on the boards.
            r.circle = true;
            r.radius = d / 2.0f;
        }
        else if (e.type == "rotary_switch")
        {
            r.kind = HitKind::RotarySwitch;
            r.circle = true;
            // The margin is the same in both views, so it is included here: 21 mm gives 10.5 + 2 =
            // 12.5.
            r.radius = jsonNumber(e.json["knob_d"], defaultRotaryDiameter) / 2.0f + rotarySwitchMargin;
        }
        else if (e.type == "slide_switch")
        {
            r.kind = HitKind::SlideSwitch;
            r.box = grown(e.box, switchBoxMargin);
        }
        else if (e.type == "lever_switch")
        {
            r.kind = HitKind::LeverSwitch;
            r.box = grown(e.box, switchBoxMargin);
        }
        else if (e.type == "key")
        {
            r.kind = HitKind::Key;
            r.box = e.box;
            r.stepKey = e.param.startsWith("step");
        }
        else if (e.type == "button" && e.param == "power")
        {
            r.kind = HitKind::Power;
            r.box = grown(e.box, powerBoxMargin);
        }
        else
        {
            // Buttons other than POWER end here too and get no region.
            continue;
        }
        regions.push_back(r);
    }
    return regions;
}

const std::vector<HitRegion>& panelHitRegions()
{
    static const std::vector<HitRegion> regions = buildHitRegions(panelElements());
    return regions;
}

bool regionContains(const HitRegion& region, juce::Point<float> mm, float knobExtra, bool onBoards)
{
    if (region.circle)
    {
        const float r = region.radius + (region.kind == HitKind::Knob ? knobExtra : 0.0f);
        return mm.getDistanceFrom(region.centre) < r;
    }
    // Moves the point up instead of the box down: a click at y = 162 is tested at y = 100. The
    // point is a copy, so the caller's is untouched.
    if (onBoards && region.stepKey)
        mm.y -= stepKeyBoardDrop;
    return halfOpenContains(region.box, mm);
}

Hit panelControlHit(const std::vector<HitRegion>& regions, juce::Point<float> mm, bool onBoards)
{
    const float knobExtra = onBoards ? boardKnobMargin : knobMargin;
    for (const auto& region : regions)
        if (regionContains(region, mm, knobExtra, onBoards))
            return {region.kind, region.element};
    return {};
}

juce::Rectangle<float> scopeFieldArea(int type)
{
    switch (type)
    {
        case 0: return {scopePanel.getX() + 8.0f, scopePanel.getY() + 4.0f, scopePanel.getWidth() - 100.0f, 20.0f};
        case 2: return {scopePanel.getRight() - 88.0f, scopePanel.getY() + 4.0f, 80.0f, 20.0f};
        case 3: return {scopeScreen.getRight() - 70.0f, scopeScreen.getY() + 2.0f, 66.0f, 16.0f};
        case 5: return {scopeScreen.getX() + 4.0f, scopeScreen.getY() + 2.0f, 110.0f, 16.0f};
        // A rectangle of zero size contains no point under the half-open test, so an unknown type
        // can never be hit.
        default: return {};
    }
}

juce::Rectangle<float> trimmerRowArea(int row)
{
    // Rows are 36 px apart but 33 px high; a click in the 3 px gap falls through to the column
    // itself.
    return {trimmerPanel.getX() + 6.0f, trimmerPanel.getY() + 28.0f + 36.0f * static_cast<float>(row),
            trimmerPanel.getWidth() - 12.0f, 33.0f};
}

juce::Rectangle<float> setUpButtonArea(int row)
{
    const auto r = trimmerRowArea(row);
    return {r.getRight() - 66.0f, r.getY() + 3.0f, 60.0f, 16.0f};
}

juce::Rectangle<float> serialRowArea(int row)
{
    return {serialPanel.getX() + 6.0f, serialPanel.getY() + 26.0f + 36.0f * static_cast<float>(row),
            serialPanel.getWidth() - 12.0f, 33.0f};
}

juce::Rectangle<float> portionButtonArea(int choice)
{
    const auto first = serialRowArea(0);
    const float right = first.getRight() - 4.0f;
    // Measured from row 0 alone. Three rows end 105 px below its top, and the buttons begin at
    // 112. EARLY ends 82 px before `right` and LATE starts 78 px before it, leaving 4 px between
    // them.
    return {right - (choice == 0 ? 156.0f : 78.0f), first.getY() + 112.0f, 74.0f, 17.0f};
}

Hit scopeColumnHit(juce::Point<float> p, int serialRows)
{
    for (int type : {0, 2, 3, 5})
        if (halfOpenContains(scopeFieldArea(type), p))
            return {HitKind::ScopeField, type};
    for (int row = 0; row < 6; ++row)
    {
        // The button lies inside its trimmer row, so it must be tested first or the row would take
        // its clicks.
        if (halfOpenContains(setUpButtonArea(row), p))
            return {HitKind::SetUpButton, row};
        if (halfOpenContains(trimmerRowArea(row), p))
            return {HitKind::TrimmerRow, row};
    }
    for (int row = 0; row < serialRows; ++row)
        if (halfOpenContains(serialRowArea(row), p))
            return {HitKind::SerialRow, row};
    for (int choice : {0, 1})
        if (halfOpenContains(portionButtonArea(choice), p))
            return {HitKind::PortionChoice, choice};
    return {HitKind::ScopeColumn, -1};
}

juce::AffineTransform boardTransform(float zoom, juce::Point<float> pan)
{
    // The order matters: moving the frame's corner to the origin first makes the scale act about
    // that corner, and adding the pan last keeps it in view pixels at any zoom. boardToPanel
    // undoes these steps in reverse, so the two must change together.
    return juce::AffineTransform::translation(-boardFrame.getX(), -boardFrame.getY())
        .scaled(boardScale * zoom)
        .translated(boardOffset + pan);
}

juce::Point<float> boardToPanel(juce::Point<float> position, float zoom, juce::Point<float> pan)
{
    const float s = boardScale * zoom;
    return (position - boardOffset - pan) / s + boardFrame.getPosition();
}

juce::Point<float> limitPan(juce::Point<float> pan, float zoom)
{
    // The frame's width is the board area's times the zoom by the choice of
    // boardScale; taken so, it fits exactly at zoom 1 without a rounding error.
    const float frameWidth = boardAreaWidth * zoom;
    const float frameHeight = boardFrame.getHeight() * boardScale * zoom;
    // Each axis is limited on its own, so one may be centred while the other still pans.
    return {limitPanAxis(pan.x, frameWidth, boardAreaWidth, boardOffset.x),
            limitPanAxis(pan.y, frameHeight, boardAreaHeight, boardOffset.y)};
}

std::vector<int> serialStepsOf(const std::vector<ServiceMod>& mods)
{
    // Starting with 1 means back() always has an entry to read. Only the last value taken is
    // compared: thresholds 300, 300, 10600 give 1, 300, 10600, but a value that returns after a
    // different one is added again. Nothing is sorted, so ascending rows depend on the table's
    // order.
    std::vector<int> steps{1};
    for (const auto& mod : mods)
        if (!mod.values.empty() && mod.belowSerial != steps.back())
            steps.push_back(mod.belowSerial);
    return steps;
}

std::vector<int> serialSteps()
{
    return serialStepsOf(serviceMods());
}

} // namespace vo808
