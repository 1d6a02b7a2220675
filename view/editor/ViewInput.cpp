// The view's mouse and keyboard input: every pointer event is classified by the hit
// test (or by what the press took) and handed to the handler of that kind of element
// (PointerInput.h); computer keys play the panel keys through the held-key table.
// Message thread only: the machine is reached through parameters, the processor's
// key queue, its atomic power and cable flags, its probes and its serial number.
#include "view/editor/HardwareView.h"

#include "view/editor/PointerInput.h"
#include "view/panel/PanelModel.h"
#include "view/panel/ParamValue.h"
#include "view/panel/ViewPlatform.h"
#include "view/panel/ViewStyle.h"
#include "view/service/Trimmers.h"

namespace vo808 {

namespace {

// The key element a computer key plays: 1-8 the step keys 1 to 8, Q W E R T Y U I
// the step keys 9 to 16, Backspace or Delete CLEAR, Return TAP, Space START/STOP
// (only in the standalone program: in a plug-in the space bar is the host's).
juce::String keyParamFor(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code >= '1' && code <= '8')
        return "step" + juce::String(code - '0');
    const auto upper = juce::CharacterFunctions::toUpperCase(static_cast<juce::juce_wchar>(code));
    const int letter = code > ' ' && code < 0x80 ? juce::String("QWERTYUI").indexOfChar(upper) : -1;
    if (letter >= 0)
        return "step" + juce::String(9 + letter);
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
        return "clear";
    if (code == juce::KeyPress::returnKey)
        return "tap";
    if (code == juce::KeyPress::spaceKey && viewPlatform().isStandaloneApp && viewPlatform().isStandaloneApp())
        return "start";
    return {};
}

int keyElement(const juce::String& param)
{
    const auto& elements = panelElements();
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].type == "key" && elements[i].param == param)
            return static_cast<int>(i);
    return -1;
}

} // namespace

void HardwareView::setTrimmer(int trimmer, float v)
{
    setParamValue(processor, VO808Processor::trimmerIds[juce::jlimit(0, trimmerCount - 1, trimmer)], v);
    repaint();
}

// ---- Pointer tracking ------------------------------------------------------------

void HardwareView::mouseMove(const juce::MouseEvent& e)
{
    const auto hit = hitTest(e.position);
    if (hit != hover)
    {
        hover = hit;
        repaint();
    }
}

void HardwareView::mouseExit(const juce::MouseEvent&)
{
    hover = {};
    repaint();
}

// ---- Press, drag and release -----------------------------------------------------

void HardwareView::mouseDown(const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    if (shown.help)
    {
        // While the help is shown a click only closes it, wherever it lands.
        showHelp(false);
        return;
    }

    const auto hit = hitTest(e.position);
    pointerGesture.pressed = hit;
    pointerGesture.start = e.position;
    pointerGesture.pressed = pointerInputFor(hit.kind).press(*this, hit, e);
    repaint();
}

void HardwareView::mouseDrag(const juce::MouseEvent& e)
{
    pointerInputFor(pointerGesture.pressed.kind).drag(*this, e);
}

void HardwareView::mouseUp(const juce::MouseEvent& e)
{
    // Any release ends a pan.
    if (boards.panning)
    {
        boards.panning = false;
        boards.changedMs = viewPlatform().milliseconds();
    }

    pointerInputFor(pointerGesture.pressed.kind).release(*this, e);
    pointerGesture.pressed = {};
    repaint();
}

void HardwareView::mouseDoubleClick(const juce::MouseEvent& e)
{
    const auto hit = hitTest(e.position);
    pointerInputFor(hit.kind).doubleClick(*this, hit, e);
}

// ---- Wheel and pinch -------------------------------------------------------------

void HardwareView::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A sideways scroll has no vertical part: it must not step a switch back.
    if (wheel.deltaY == 0.0f)
        return;
    const auto hit = hitTest(e.position);
    pointerInputFor(hit.kind).wheel(*this, hit, e, wheel.deltaY);
}

void HardwareView::mouseMagnify(const juce::MouseEvent& e, float scaleFactor)
{
    if (shown.service && e.position.x < boardAreaWidth && e.position.y < boardAreaHeight)
        zoomAt(scaleFactor, e.position);
}

// ---- Keyboard ----------------------------------------------------------------------

bool HardwareView::keyPressed(const juce::KeyPress& key)
{
    const bool help = key.getTextCharacter() == '?' || (key.getKeyCode() == '/' && key.getModifiers().isShiftDown());
    if (help)
    {
        showHelp(!shown.help);
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        heldKeys.releaseAll();
        showHelp(false);
        return true;
    }

    static const int modeKeys[] = {juce::KeyPress::F1Key, juce::KeyPress::F2Key, juce::KeyPress::F3Key,
                                   juce::KeyPress::F4Key, juce::KeyPress::F5Key, juce::KeyPress::F6Key};
    for (int mode = 0; mode < 6; ++mode)
        if (key.getKeyCode() == modeKeys[mode])
        {
            setChoice(processor, "mode", mode);
            return true;
        }

    const auto param = keyParamFor(key);
    if (param.isEmpty())
        return false;
    const int element = keyElement(param);
    if (element < 0)
        return false;
    heldKeys.press(key.getKeyCode(), element);
    return true;
}

bool HardwareView::keyStateChanged(bool)
{
    // The computer keys now up let go of their panel key (unless it is latched).
    return heldKeys.releaseKeysUp(viewPlatform().keyIsDown);
}

void HardwareView::focusLost(FocusChangeType)
{
    heldKeys.releaseUnlatched();
}

} // namespace vo808
