/*
 * Connects the panel view to the processor. The constructor fills the artwork places, the held-key
 * table and the bar buttons before it starts the timer; from then on each tick copies the
 * machine's state into machineState and repaints, and paint picks the picture to draw. Key changes
 * run the other way, from heldKeys through panelKeyChanged to the processor. Cached pictures are
 * marked stale here by an empty image or a zoom of 0, and drawn anew when painted.
 */
#include "view/editor/HardwareView.h"

#include "view/panel/PanelArtwork.h"
#include "view/panel/PanelModel.h"
#include "view/panel/ViewPlatform.h"
#include "view/panel/ViewStyle.h"

#include <cmath>
#include <utility>

namespace vo808 {

HardwareView::HardwareView(VO808Processor& p) : processor(p)
{
    // A later place with an id already seen replaces the earlier one's values.
    for (const auto& place : processor.panelArtwork().places)
    {
        auto& kept = places[place.id];
        kept.id = place.id;
        kept.outline = place.outline;
        kept.picture = place.picture;
    }

    setSize(viewWidth, viewHeight);
    setWantsKeyboardFocus(true);
    setOpaque(true);

    heldKeys.reset(static_cast<int>(panelElements().size()),
                   [this](int element, bool isDown) { panelKeyChanged(element, isDown); });

    [[maybe_unused]] const int sync =
        addBarButton(110.0f, "OFF: the 808's own clock. HOST: run from the DAW's transport (DIN sync)");
    [[maybe_unused]] const int rear = addBarButton(64.0f, "The rear panel: the MULTI OUT jacks");
    [[maybe_unused]] const int service = addBarButton(82.0f, serviceButtonHint(false));
    // The index constants hold only while the buttons are added in this order.
    jassert(sync == syncButton && rear == rearButton && service == serviceButton);

    machineState = processor.copySnapshot();
    startTimer(timerIntervalMs);
}

HardwareView::~HardwareView()
{
    // The releases come back through panelKeyChanged, so they run here, while the view's members
    // still exist.
    heldKeys.releaseAll();
    processor.setProbe(0, {});
    processor.setProbe(1, {});
}

int HardwareView::addBarButton(float width, const juce::String& hint)
{
    BarButton button;
    // With widths 110, 64 and 82 the buttons start at x 10, 128 (10 + 110 + 8) and 200 (128 + 64 +
    // 8).
    button.x = buttons.empty() ? 10.0f : buttons.back().x + buttons.back().w + 8.0f;
    button.y = buttonTop;
    button.w = width;
    button.h = 26.0f;
    button.hint = hint;
    buttons.push_back(button);
    return static_cast<int>(buttons.size()) - 1;
}

void HardwareView::panelKeyChanged(int element, bool isDown)
{
    const auto& elements = panelElements();
    if (element >= 0 && element < static_cast<int>(elements.size()))
    {
        const int code = keyCodeForElement(elements[static_cast<size_t>(element)]);
        // A negative code means the element has no key to play: nothing is sent, but the view
        // still repaints.
        if (code >= 0)
            processor.pressKey(code, isDown);
    }
    repaint();
}

void HardwareView::paint(juce::Graphics& g)
{
    // SERVICE wins over REAR when both flags are set.
    if (shown.service)
        return paintService(g);
    if (shown.rear)
        return paintRear(g);

    // Each view ends with the status bar; the help overlay goes over whichever is shown.
    paintFront(g);
    if (shown.help)
        drawHelp(g);
}

void HardwareView::timerCallback()
{
    machineState = processor.copySnapshot();

    if (shown.service)
    {
        const UnitSnapshot unit = processor.copyUnit();
        // A new serial number changes part values: the boards are drawn again.
        if (unit.serial != boardPicture.serial)
        {
            boardPicture.serial = unit.serial;
            boardPicture.image = {};
            // Shown zooms run from 1 to 8, so 0 matches none of them and the zoomed picture is
            // stale too.
            zoomedPicture.zoom = 0.0f;
        }

        ScopeInputs inputs;
        inputs.capture = &processor.scopeCapture();
        inputs.writeCount = processor.scopeCapture().writeCount.load(std::memory_order_acquire);
        inputs.rate = unit.internalRate;
        juce::String second;
        processor.scopeCapture().copyNames(inputs.probe, second);
        inputs.nowMs = viewPlatform().milliseconds();
        // A true result from scopeTick asks for the set-up clap, which is queued as a note.
        if (scopeTick(oscilloscope, inputs))
            processor.queueNote(setUpClapNote, setUpClapVelocity);
    }

    repaint();
}

void HardwareView::showSnapshot(const PanelSnapshot& state)
{
    machineState = state;
    repaint();
}

void HardwareView::showPointer(Hit over, Hit held)
{
    hover = over;
    pointerGesture.pressed = held;
    repaint();
}

const HardwareView::CachedPicture& HardwareView::picture(Picture which) const
{
    switch (which)
    {
        case Picture::Rear: return rearPicture;
        case Picture::Boards: return boardPicture;
        case Picture::ZoomedBoards: return zoomedPicture;
        case Picture::Front: break;
    }
    return frontPicture;
}

void HardwareView::dropPicture(Picture which)
{
    // The one picture of that name, through the lookup that reads it.
    auto& dropped = const_cast<CachedPicture&>(std::as_const(*this).picture(which));
    // Scale and serial stay as they were; for the front picture the empty image alone makes
    // paintFront render again.
    dropped.image = {};
    dropped.zoom = 0.0f;
    repaint();
}

} // namespace vo808
