/*
 * Lays live markings over the board picture by walking the model's parts and picking out those
 * that carry a trimmer number. padCentre places a trimmer, and trimmerRingColour turns the pointer
 * and set-up state into an optional ring, which drawBoardTrimmers strokes last. testPointPart
 * works from a set-up row to a part index, from which a caller can take the pad for
 * drawTestPointMark. Nothing is kept between calls.
 */
#include "view/service/BoardOverlay.h"

#include "view/panel/PanelArtwork.h"
#include "view/panel/ViewStyle.h"

namespace vo808 {

namespace {

// An index means a trimmer only together with one of these two kinds, so the kind is tested with
// it.
bool onTrimmer(Hit hit, int t)
{
    return (hit.kind == HitKind::TrimmerRow || hit.kind == HitKind::BoardTrimmer) && hit.index == t;
}

} // namespace

juce::Point<float> padCentre(const PcbPart& part)
{
    juce::Point<float> sum;
    for (const auto& pad : part.pads)
        sum += pad;
    return part.pads.empty() ? sum : sum / static_cast<float>(part.pads.size());
}

std::optional<juce::Colour> trimmerRingColour(int t, Hit hover, Hit downHit, int setUpRow)
{
    // Tested before the set-up, so the active trimmer still changes colour under the pointer.
    if (onTrimmer(hover, t) || onTrimmer(downHit, t))
        return serviceColours::highlight;
    if (setUpRow == t)
        return serviceColours::selection;
    return std::nullopt;
}

void drawBoardTrimmers(juce::Graphics& g, const BoardModel& model, const std::array<float, trimmerCount>& positions,
                       Hit hover, Hit downHit, int setUpRow)
{
    // The printed reference: the legend face, bold, 1.8 mm high.
    const auto labelFont = legendFont("bold", 1.8f * legendCapRatio);
    for (const auto& part : model.parts)
    {
        const int t = part.trimmer;
        // Skips the parts that are no trimmer (-1) and keeps t within positions.
        if (t < 0 || t >= trimmerCount)
            continue;
        const auto c = padCentre(part);
        drawTrimmer(g, c, boardTrimmerRadius, positions[static_cast<size_t>(t)]);

        g.setColour(serviceColours::legend);
        g.setFont(labelFont);
        // The box runs from 5.5 to 3.3 mm above the centre, clear of the 3 mm trimmer radius.
        g.drawText(part.ref, juce::Rectangle<float>{c.x - 4.0f, c.y - 5.5f, 8.0f, 2.2f}, juce::Justification::centred,
                   false);

        if (const auto ring = trimmerRingColour(t, hover, downHit, setUpRow))
        {
            g.setColour(*ring);
            g.drawEllipse(c.x - 4.0f, c.y - 4.0f, 8.0f, 8.0f, 0.45f);
        }
    }
}

int testPointPart(const BoardModel& model, int row)
{
    if (row < 0 || row >= trimmerCount)
        return -1;
    const auto& setUp = trimmerSetups[static_cast<size_t>(row)];
    // References such as TP1 can occur on several boards, so the board's id must match too; the
    // index is range-checked before it is used.
    auto find = [&model, &setUp](const juce::String& ref) {
        for (size_t i = 0; i < model.parts.size(); ++i)
        {
            const auto& part = model.parts[i];
            if (part.ref == ref && part.board >= 0 && part.board < static_cast<int>(model.boards.size())
                && model.boards[static_cast<size_t>(part.board)].id == setUp.board)
                return static_cast<int>(i);
        }
        return -1;
    };
    const juce::String testPoint = setUp.testPoint;
    const int found = find(testPoint);
    // The W.N. LEVEL test point is not on every board drawing: the noise IC's output
    // stands in for it.
    if (found < 0 && testPoint == "TP4")
        return find("IC24");
    return found;
}

void drawTestPointMark(juce::Graphics& g, juce::Point<float> pad)
{
    g.setColour(serviceColours::selection);
    g.fillEllipse(juce::Rectangle<float>(2.2f, 2.2f).withCentre(pad));
    // y grows towards the front, so subtracting 9 leads the line up.
    g.drawLine(pad.x, pad.y, pad.x + 6.0f, pad.y - 9.0f, 0.6f);
}

} // namespace vo808
