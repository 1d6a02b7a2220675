// The front panel's painting: the printed picture cached per pixel scale, the live
// controls and lamps drawn over it on every paint, and the bubble of the control under
// the pointer. The SERVICE view draws the same live controls over its boards.

#include "view/editor/HardwareView.h"

#include "view/panel/LiveControls.h"
#include "view/panel/PanelModel.h"
#include "view/panel/ParamValue.h"
#include "view/panel/ViewGeometry.h"

#include <cmath>

namespace vo808 {

namespace {

// A hit that names a panel element (a control on the front or on the boards).
bool isElementHit(const Hit& hit)
{
    return hit.kind >= HitKind::Knob && hit.kind <= HitKind::Power;
}

bool isStepControl(const PanelElement& e)
{
    return (e.type == "key" && e.param.startsWith("step")) || (e.type == "led" && e.id.startsWith("led_step_"));
}

} // namespace

float HardwareView::ledLevel(const PanelElement& e) const
{
    return vo808::ledLevel(machineState, e.id);
}

void HardwareView::drawLiveControls(juce::Graphics& g, const juce::AffineTransform& transform, bool stepsLowered)
{
    const auto& elements = panelElements();
    const auto highlighted = [this](int i) {
        const auto& held = pointerGesture.pressed;
        return (isElementHit(hover) && hover.index == i) || (isElementHit(held) && held.index == i);
    };

    // One pass draws the controls, then the lamps over them (a step lamp lies on its key).
    const auto pass = [&](const juce::AffineTransform& t, int steps) {
        juce::Graphics::ScopedSaveState state(g);
        g.addTransform(t);
        const auto wanted = [&](const PanelElement& e) { return steps < 0 || isStepControl(e) == (steps == 1); };

        for (size_t n = 0; n < elements.size(); ++n)
        {
            const auto& e = elements[n];
            if (!wanted(e))
                continue;
            const int i = static_cast<int>(n);
            const bool highlight = highlighted(i);
            if (e.type == "knob")
                drawKnob(g, e, paramValue(processor, e.param), highlight);
            else if (e.type == "dial")
                drawTempoDial(g, e, paramValue(processor, e.param), highlight);
            else if (e.type == "rotary_switch" || e.type == "lever_switch")
                (e.type == "rotary_switch" ? drawRotarySwitch : drawLeverSwitch)(g, e, choiceIndex(processor, e.param),
                                                                                 highlight);
            else if (e.type == "slide_switch")
                // An on/off switch that is on sits at its first position.
                drawSlideSwitch(g, e,
                                e.param == "prescale" ? choiceIndex(processor, e.param)
                                                      : (paramValue(processor, e.param) <= 0.5f ? 1 : 0),
                                highlight);
            else if (e.type == "key")
                drawKey(g, e, heldKeys.isDown(i), highlight);
            else if (e.type == "button" && e.param == "power")
                drawPowerButton(g, e, processor.powerOn(), highlight);
        }

        for (const auto& e : elements)
            if (e.type == "led" && wanted(e))
                drawLed(g, e, ledLevel(e));
    };

    if (!stepsLowered)
    {
        pass(transform, -1);
        return;
    }
    pass(transform, 0);
    pass(juce::AffineTransform::translation(0.0f, stepKeyBoardDrop).followedBy(transform), 1);
}

std::optional<HintBubble> HardwareView::controlBubble() const
{
    const auto& hit = pointerGesture.pressed.kind != HitKind::None ? pointerGesture.pressed : hover;
    const auto& elements = panelElements();
    if (!isElementHit(hit) || hit.kind == HitKind::Key || hit.index < 0
        || hit.index >= static_cast<int>(elements.size()))
        return std::nullopt;

    const auto& e = elements[static_cast<size_t>(hit.index)];
    const auto id = e.param.endsWith("_switch") ? e.param.upToLastOccurrenceOf("_", false, false) : e.param;
    const auto* parameter = processor.parameter(id);
    if (parameter == nullptr)
        return std::nullopt;

    HintBubble bubble;
    bubble.text = parameter->getName(40) + "  " + parameter->getCurrentValueAsText();
    const juce::Point<float> anchor(e.box.getCentreX() * panelPixelsPerMm, e.box.getBottom() * panelPixelsPerMm + 4.0f);
    bubble.area =
        bubbleArea(bubble.text, anchor, {0.0f, 0.0f, static_cast<float>(viewWidth), static_cast<float>(panelHeight)});
    return bubble;
}

void HardwareView::paintFront(juce::Graphics& g)
{
    // The printed panel is rendered once per physical pixel scale and only blitted after.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (frontPicture.image.isNull() || std::abs(scale - frontPicture.scale) > 0.01f)
    {
        frontPicture.image = renderFrontPicture(places, scale);
        frontPicture.scale = scale;
        ++frontPicture.renders;
    }
    g.drawImage(frontPicture.image, {0.0f, 0.0f, static_cast<float>(viewWidth), static_cast<float>(panelHeight)});

    drawLiveControls(g, juce::AffineTransform::scale(panelPixelsPerMm), false);
    drawBar(g);

    // Drawn where controlBubble placed it: that area already lies inside the panel.
    if (const auto bubble = controlBubble())
        drawBubble(g, bubble->text, {bubble->area.getCentreX(), bubble->area.getY()},
                   {0.0f, 0.0f, static_cast<float>(viewWidth), static_cast<float>(panelHeight)});
}

} // namespace vo808
