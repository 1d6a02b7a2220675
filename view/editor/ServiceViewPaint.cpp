// The SERVICE view's paint: the boards from a cached picture at zoom 1 (magnified
// while the zoom or pan moves) or from a sharp picture at the current zoom and pan
// once the view has been still for a moment, the panel's live controls over the boards,
// the trimmers, the test-point marker of the active set-up, and the scope column.
#include "view/editor/HardwareView.h"

#include "view/panel/ParamValue.h"
#include "view/panel/PictureRenderer.h"
#include "view/panel/ViewPlatform.h"
#include "view/panel/ViewStyle.h"
#include "view/service/BoardDrawing.h"
#include "view/service/BoardModel.h"
#include "view/service/BoardOverlay.h"
#include "view/service/ProbeMenus.h"
#include "view/service/RearPanel.h"
#include "view/service/ScopeColumn.h"
#include "view/service/Trimmers.h"

#include <cmath>

namespace vo808 {

namespace {

// How long the zoom and pan must stay put before the sharp zoomed picture is drawn.
constexpr std::uint32_t stillBeforeSharpMs = 150;
constexpr float unzoomed = 1.001f;

juce::Image boardAreaImage(float scale)
{
    return {juce::Image::RGB, juce::roundToInt(boardAreaWidth * scale), juce::roundToInt(boardAreaHeight * scale),
            true};
}

} // namespace

// ---- The service view's functions on this view's state -----------------------------

ServiceInput HardwareView::serviceInput()
{
    return {processor, oscilloscope, hover, pointerGesture.pressed, processor.copyUnit()};
}

void HardwareView::drawRear(juce::Graphics& g)
{
    vo808::drawRear(g, rearPanel());
}

void HardwareView::drawBoards(juce::Graphics& g, const juce::AffineTransform& transform) const
{
    drawBoardPicture(g, transform, processor.copyUnit().serial);
}

void HardwareView::drawScope(juce::Graphics& g)
{
    vo808::drawScope(serviceInput(), g);
}

juce::PopupMenu HardwareView::buildScopeMenu(int which)
{
    return vo808::buildScopeMenu(serviceInput(), which);
}

void HardwareView::applyScopeChoice(int which, int id)
{
    auto in = serviceInput();
    if (vo808::applyScopeChoice(in, which, id))
        repaint();
}

juce::PopupMenu::Options HardwareView::scopeMenuOptions(int which)
{
    const auto field = scopeFieldArea(which);
    const auto area = field.isEmpty() ? juce::Rectangle<int>() : localAreaToGlobal(field).getSmallestIntegerContainer();
    return juce::PopupMenu::Options().withTargetComponent(this).withTargetScreenArea(area);
}

std::function<void(int)> HardwareView::scopeMenuCallback(int which)
{
    return [view = juce::Component::SafePointer<HardwareView>(this), which](int id) {
        if (auto* v = view.getComponent())
            v->applyScopeChoice(which, id);
    };
}

void HardwareView::openScopeMenu(int which)
{
    buildScopeMenu(which).showMenuAsync(scopeMenuOptions(which), scopeMenuCallback(which));
}

void HardwareView::applySetUp(int row)
{
    auto in = serviceInput();
    vo808::applySetUp(in, row);
    repaint();
}

void HardwareView::paintService(juce::Graphics& g)
{
    const float scale = std::max(g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);

    // The boards at zoom 1: once per pixel scale and serial number (the parts show
    // the values of the unit's serial number).
    const int serial = processor.copyUnit().serial;
    if (boardPicture.image.isNull() || std::abs(scale - boardPicture.scale) > 0.01f || boardPicture.serial != serial)
    {
        boardPicture.scale = scale;
        boardPicture.serial = serial;
        boardPicture.image = boardAreaImage(scale);
        {
            PictureRenderer renderer(boardPicture.image);
            juce::Graphics pictureContext(renderer);
            drawBoards(pictureContext, boardTransform(1.0f, {}).scaled(scale));
        }
        ++boardPicture.renders;
        zoomedPicture.zoom = 0.0f;
    }

    {
        // Everything on the boards stays inside the board area, left of the scope column.
        const juce::Graphics::ScopedSaveState boardArea(g);
        g.reduceClipRegion(0, 0, static_cast<int>(boardAreaWidth), static_cast<int>(boardAreaHeight));
        paintBoardArea(g, scale);
    }
    drawScope(g);
    drawBar(g);
    if (shown.help)
        drawHelp(g);
}

void HardwareView::paintBoardArea(juce::Graphics& g, float scale)
{
    const std::uint32_t quiet = viewPlatform().milliseconds() - boards.changedMs;
    const float zoom = boards.zoom;
    const auto pan = boards.pan;

    // The sharp picture at the current zoom and pan, once the view has kept still.
    const bool zoomedIn = zoom > unzoomed;
    const bool zoomedStale =
        zoomedPicture.zoom != zoom || zoomedPicture.pan != pan || std::abs(zoomedPicture.scale - scale) > 0.01f;
    if (zoomedIn && quiet >= stillBeforeSharpMs && !boards.panning && zoomedStale)
    {
        zoomedPicture.zoom = zoom;
        zoomedPicture.pan = pan;
        zoomedPicture.scale = scale;
        zoomedPicture.image = boardAreaImage(scale);
        {
            PictureRenderer renderer(zoomedPicture.image);
            juce::Graphics pictureContext(renderer);
            drawBoards(pictureContext, boardTransform(zoom, pan).scaled(scale));
        }
        ++zoomedPicture.renders;
    }

    if (zoomedIn && zoomedPicture.image.isValid() && zoomedPicture.zoom == zoom && zoomedPicture.pan == pan)
    {
        g.drawImage(zoomedPicture.image, {0.0f, 0.0f, boardAreaWidth, boardAreaHeight},
                    juce::RectanglePlacement::stretchToFit);
    }
    else if (boardPicture.image.isValid())
    {
        // The zoom-1 picture magnified about the board frame's corner: a quick, blurred
        // preview while the zoom or pan moves.
        g.setImageResamplingQuality(juce::Graphics::mediumResamplingQuality);
        g.drawImageTransformed(boardPicture.image, juce::AffineTransform::scale(1.0f / boardPicture.scale)
                                                       .translated(-boardOffset)
                                                       .scaled(zoom)
                                                       .translated(boardOffset + pan));
    }

    const auto toView = boardTransform(zoom, pan);
    // The panel's controls as the boards carry them: the step keys and their lamps
    // with the switch board, 62 mm nearer the front.
    drawLiveControls(g, toView, true);

    {
        const juce::Graphics::ScopedSaveState boards(g);
        g.addTransform(toView);

        std::array<float, trimmerCount> positions{};
        for (int t = 0; t < trimmerCount; ++t)
            positions[static_cast<size_t>(t)] = paramValue(processor, trimmerParamIds[t]);
        const auto& model = boardModel();
        drawBoardTrimmers(g, model, positions, hover, pointerGesture.pressed, oscilloscope.setUpRow);

        const int marked = testPointPart(model, oscilloscope.setUpRow);
        if (marked >= 0 && !model.parts[static_cast<size_t>(marked)].pads.empty())
            drawTestPointMark(g, model.parts[static_cast<size_t>(marked)].pads.front());
    }
}

} // namespace vo808
