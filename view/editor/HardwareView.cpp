#include "view/editor/HardwareView.h"

#include "view/panel/PanelArtwork.h"
#include "view/panel/PanelModel.h"
#include "view/panel/ViewPlatform.h"
#include "view/panel/ViewStyle.h"

#include <cmath>

namespace vo808 {

HardwareView::HardwareView(VO808Processor& p) : processor(p)
{
    // A later place with an id already seen replaces the earlier one's values.
    for (const auto& place : processor.artwork.places)
    {
        auto& kept = places[place.id];
        kept.id = place.id;
        kept.outline = place.outline;
        kept.picture = place.picture;
    }

    setSize(viewWidth, viewHeight);
    setWantsKeyboardFocus(true);
    setOpaque(true);

    heldKeys.reset(static_cast<int>(panelElements().size()));
    heldKeys.onChange = [this](int element, bool isDown) { panelKeyChanged(element, isDown); };

    syncButton = addBarButton(110.0f, "OFF: the 808's own clock. HOST: run from the DAW's transport (DIN sync)");
    rearButton = addBarButton(64.0f, "The rear panel: the MULTI OUT jacks");
    serviceButton = addBarButton(82.0f, {});

    snapshot = processor.copySnapshot();
    startTimer(timerIntervalMs);
}

HardwareView::~HardwareView()
{
    heldKeys.releaseAll();
    processor.setProbe(0, {});
    processor.setProbe(1, {});
}

int HardwareView::addBarButton(float width, const juce::String& hint)
{
    BarButton button;
    button.x = barButtons.empty() ? 10.0f : barButtons.back().x + barButtons.back().w + 8.0f;
    button.y = buttonTop;
    button.w = width;
    button.h = 26.0f;
    button.hint = hint;
    barButtons.push_back(button);
    return static_cast<int>(barButtons.size()) - 1;
}

void HardwareView::panelKeyChanged(int element, bool isDown)
{
    const auto& elements = panelElements();
    if (element >= 0 && element < static_cast<int>(elements.size()))
    {
        const int code = keyCodeForElement(elements[static_cast<size_t>(element)]);
        if (code >= 0)
            processor.pressKey(code, isDown);
    }
    repaint();
}

void HardwareView::paint(juce::Graphics& g)
{
    if (showService)
        return paintService(g);
    if (showRear)
        return paintRear(g);

    // Each view ends with the status bar; the help overlay goes over whichever is shown.
    paintFront(g);
    if (showHelp)
        drawHelp(g);
}

void HardwareView::timerCallback()
{
    snapshot = processor.copySnapshot();

    if (showService)
    {
        const UnitSnapshot unit = processor.copyUnit();
        // A new serial number changes part values: the boards are drawn again.
        if (unit.serial != boardImageSerial)
        {
            boardImageSerial = unit.serial;
            boardImage = {};
            zoomedImageZoom = 0.0f;
        }

        ScopeInputs inputs;
        inputs.capture = &processor.scope;
        inputs.writeCount = processor.scope.writeCount.load(std::memory_order_acquire);
        inputs.rate = unit.internalRate;
        juce::String second;
        processor.scope.copyNames(inputs.probe, second);
        inputs.nowMs = viewPlatform().milliseconds();
        if (scopeTick(scope, inputs))
            processor.queueNote(setUpClapNote, setUpClapVelocity);
    }

    repaint();
}

} // namespace vo808
