// The view's mouse and keyboard input: every pointer event is classified by the hit
// test and dispatched on its kind; computer keys play the panel keys through the
// held-key table. Message thread only: the machine is reached through parameters,
// the processor's key queue, its atomic power and cable flags, its probes and its
// serial number.
#include "view/editor/HardwareView.h"

#include "view/panel/PanelModel.h"
#include "view/panel/ParamValue.h"
#include "view/panel/ViewGeometry.h"
#include "view/panel/ViewPlatform.h"
#include "view/panel/ViewStyle.h"
#include "view/service/Trimmers.h"

#include <cmath>
#include <limits>

namespace vo808 {

namespace {

// Knobs: a full turn per 240 px of vertical drag, 1200 px with shift.
constexpr float knobDragRange = 240.0f;
constexpr float knobFineDragRange = 1200.0f;
// Trimmers: a full turn per 200 px of horizontal drag, 2000 px with shift.
constexpr float trimmerDragPerPixel = 0.005f;
constexpr float trimmerFineDragPerPixel = 0.0005f;
// Rotary switches: one position per 22 px of drag, once 4 px away from the press.
constexpr float rotaryDragStep = 22.0f;
constexpr float rotaryDragThreshold = 4.0f;
// A position dot takes a press within this distance (mm).
constexpr float dotReach = 3.0f;
// A rotary knob's radius when its element gives no "knob_d" (mm).
constexpr float defaultRotaryRadius = 10.5f;
// Wheel steps per unit of deltaY.
constexpr float knobWheelStep = 0.1f;
constexpr float knobFineWheelStep = 0.02f;
constexpr float trimmerWheelStep = 0.03f;
constexpr float trimmerFineWheelStep = 0.005f;
// The last serial row selects the late board's serial number.
constexpr int lateBoardSerial = 103852;
constexpr int highestSerial = 999999;

const PanelElement* elementAt(int index)
{
    const auto& elements = panelElements();
    if (index < 0 || index >= static_cast<int>(elements.size()))
        return nullptr;
    return &elements[static_cast<size_t>(index)];
}

juce::String paramOf(int index)
{
    const auto* element = elementAt(index);
    return element != nullptr ? element->param : juce::String();
}

juce::RangedAudioParameter* trimmerParameter(VO808Processor& processor, int trimmer)
{
    return processor.parameters.getParameter(VO808Processor::trimmerIds[juce::jlimit(0, trimmerCount - 1, trimmer)]);
}

bool isTrimmer(HitKind kind)
{
    return kind == HitKind::TrimmerRow || kind == HitKind::BoardTrimmer;
}

void toggle(std::atomic<bool>& flag)
{
    flag.exchange(!flag.load());
}

// The position whose "dot" lies nearest the point (mm), under 3 mm; -1 when none.
int dotAt(const PanelElement& element, juce::Point<float> mm)
{
    const auto* positions = element.json["positions"].getArray();
    if (positions == nullptr)
        return -1;
    int nearest = -1;
    float nearestDistance = dotReach;
    for (int i = 0; i < positions->size(); ++i)
    {
        const auto& dot = (*positions)[i]["dot"];
        if (!dot.isArray())
            continue;
        const float distance = mm.getDistanceFrom(jsonPair(dot));
        if (distance < nearestDistance)
        {
            nearest = i;
            nearestDistance = distance;
        }
    }
    return nearest;
}

// The slide or lever position nearest the point (mm) along the switch's axis; 0 for a
// switch without positions.
int nearestPosition(const PanelElement& element, juce::Point<float> mm)
{
    const bool lever = element.type == "lever_switch";
    const bool alongX = lever || element.json["orientation"].toString() == "horizontal";
    const float pointer = alongX ? mm.x : mm.y;
    const float centre = alongX ? element.centre.x : element.centre.y;
    const auto* positions = element.json["positions"].getArray();
    if (positions == nullptr)
        return 0;
    int nearest = 0;
    float nearestDistance = std::numeric_limits<float>::max();
    for (int i = 0; i < positions->size(); ++i)
    {
        const float at = centre + jsonNumber((*positions)[i][lever ? "dx" : "offset"], 0.0f);
        const float distance = std::abs(pointer - at);
        if (distance < nearestDistance)
        {
            nearest = i;
            nearestDistance = distance;
        }
    }
    return nearest;
}

// Whether a point (mm) lies on a rotary switch's knob rather than its ring of dots.
bool onRotaryKnob(const PanelElement& element, juce::Point<float> mm)
{
    const auto& diameter = element.json["knob_d"];
    const float radius = diameter.isInt() || diameter.isInt64() || diameter.isDouble()
                             ? static_cast<float>(static_cast<double>(diameter)) * 0.5f
                             : defaultRotaryRadius;
    return mm.getDistanceFrom(element.centre) < radius;
}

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

// ---- Mouse down --------------------------------------------------------------------

void HardwareView::mouseDown(const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    if (showHelp)
    {
        // While the help is shown a click only closes it, wherever it lands.
        showHelp = false;
        repaint();
        return;
    }

    downHit = hitTest(e.position);
    downPoint = e.position;
    const int index = downHit.index;

    switch (downHit.kind)
    {
        case HitKind::SyncButton:
            setParamValue(processor, "sync", paramValue(processor, "sync") > 0.5f ? 0.0f : 1.0f);
            break;

        case HitKind::HelpButton: showHelp = !showHelp; break;

        case HitKind::RearButton:
        {
            const bool rear = !showRear;
            if (showService)
                setServiceMode(false);
            showRear = rear;
            downHit = {};
            break;
        }

        case HitKind::ServiceButton:
            showRear = false;
            setServiceMode(!showService);
            downHit = {};
            break;

        case HitKind::Jack:
            // The MULTI OUT jacks BD .. CH take a cable; the master jacks have none.
            if (index >= 0 && index < VO808Processor::voiceCount)
                toggle(processor.cables[index]);
            downHit = {};
            break;

        case HitKind::Power: toggle(processor.power); break;

        case HitKind::SetUpButton:
            applySetUp(*this, index);
            downHit = {};
            break;

        case HitKind::ScopeField:
            scopeMenu(index);
            downHit = {};
            break;

        case HitKind::BoardArea:
        case HitKind::None:
            // In the SERVICE view any empty place, the status bar's included, pans.
            if (downHit.kind == HitKind::BoardArea || showService)
            {
                panning = true;
                downHit = {HitKind::BoardArea, -1};
                panStart = pan;
            }
            break;

        case HitKind::ScopeColumn: break;

        case HitKind::PortionChoice:
            // Index 1 is LATE, the changed portion; a click on the current one does nothing.
            if (processor.portion != (index == 1))
            {
                processor.portion = index == 1;
                processor.applySerial(true);
            }
            downHit = {};
            break;

        case HitKind::SerialRow:
        {
            const auto steps = serialSteps();
            const int rows = static_cast<int>(steps.size());
            if (index >= 0 && index < rows)
            {
                const bool last = index == rows - 1;
                const int lowest = steps[static_cast<size_t>(index)];
                const int highest = last ? highestSerial : steps[static_cast<size_t>(index + 1)] - 1;
                if (processor.serial < lowest || processor.serial > highest)
                {
                    processor.serial = last ? lateBoardSerial : juce::jmax(1, lowest);
                    processor.applySerial(true);
                }
            }
            downHit = {};
            break;
        }

        case HitKind::TrimmerRow:
        case HitKind::BoardTrimmer:
        {
            auto* parameter = trimmerParameter(processor, index);
            parameter->beginChangeGesture();
            dragStartValue = parameter->getValue();
            break;
        }

        case HitKind::Knob: dragStartValue = paramValue(processor, paramOf(index)); break;

        case HitKind::RotarySwitch:
            if (const auto* element = elementAt(index))
            {
                dragStartValue = static_cast<float>(choiceIndex(processor, element->param));
                const int dot = dotAt(*element, toPanel(e.position));
                if (dot >= 0)
                    setChoice(processor, element->param, dot);
            }
            break;

        case HitKind::SlideSwitch:
        case HitKind::LeverSwitch:
            if (const auto* element = elementAt(index))
            {
                const int position = nearestPosition(*element, toPanel(e.position));
                if (element->type == "lever_switch" || element->param == "prescale")
                    setChoice(processor, element->param, position);
                else
                    // Two-position switches on a plain parameter: position 0 (LC, the
                    // upper one) sets it.
                    setParamValue(processor, element->param, position == 0 ? 1.0f : 0.0f);
            }
            break;

        case HitKind::Key:
        {
            const auto* element = elementAt(index);
            const int code = element != nullptr ? keyCodeForElement(*element) : -1;
            // The mouse holds the key until mouseUp, unless the press latched or unlatched it.
            if (code < 0 || !heldKeys.mousePress(index, e.mods, code != PanelKeyEvent::startStopKeyCode))
                downHit = {};
            break;
        }
    }

    repaint();
}

// ---- Drag and release --------------------------------------------------------------

void HardwareView::mouseDrag(const juce::MouseEvent& e)
{
    if (downHit.kind == HitKind::BoardArea && panning)
    {
        pan = limitPan(panStart + (e.position - downPoint), zoom);
        lastViewChangeMs = viewPlatform().milliseconds();
        repaint();
        return;
    }

    if (isTrimmer(downHit.kind))
    {
        // Only horizontal motion counts.
        const float perPixel = e.mods.isShiftDown() ? trimmerFineDragPerPixel : trimmerDragPerPixel;
        setTrimmer(downHit.index, dragStartValue + (e.position.x - downPoint.x) * perPixel);
        return;
    }

    if (downHit.index < 0)
        return;

    if (downHit.kind == HitKind::Knob)
    {
        // Up is more; horizontal motion is ignored.
        const float range = e.mods.isShiftDown() ? knobFineDragRange : knobDragRange;
        setParamValue(processor, paramOf(downHit.index), dragStartValue + (downPoint.y - e.position.y) / range);
    }
    else if (downHit.kind == HitKind::RotarySwitch)
    {
        if (e.position.getDistanceFrom(downPoint) <= rotaryDragThreshold)
            return;
        // Right or up is forward.
        const float moved = (e.position.x - downPoint.x) + (downPoint.y - e.position.y);
        setChoice(processor, paramOf(downHit.index),
                  static_cast<int>(dragStartValue) + juce::roundToInt(moved / rotaryDragStep));
    }
}

void HardwareView::mouseUp(const juce::MouseEvent& e)
{
    if (panning)
    {
        panning = false;
        lastViewChangeMs = viewPlatform().milliseconds();
    }

    if (isTrimmer(downHit.kind))
        trimmerParameter(processor, downHit.index)->endChangeGesture();

    if (downHit.kind == HitKind::RotarySwitch && e.position.getDistanceFrom(downPoint) < rotaryDragThreshold)
    {
        // A click on the knob steps one position (a right click back), wrapping; a
        // press that already took a position through its dot does not step again.
        const auto* element = elementAt(downHit.index);
        const int start = static_cast<int>(dragStartValue);
        if (element != nullptr && onRotaryKnob(*element, toPanel(e.position))
            && choiceIndex(processor, element->param) == start)
        {
            const int count = choiceCount(processor, element->param);
            const int step = e.mods.isRightButtonDown() ? -1 : 1;
            setChoice(processor, element->param, (count + step + start) % count);
        }
    }

    if (downHit.kind == HitKind::Key)
        heldKeys.mouseRelease(downHit.index);

    downHit = {};
    repaint();
}

void HardwareView::mouseDoubleClick(const juce::MouseEvent& e)
{
    const auto hit = hitTest(e.position);
    if (hit.kind == HitKind::Knob)
    {
        if (auto* parameter = processor.parameters.getParameter(paramOf(hit.index)))
            parameter->setValueNotifyingHost(parameter->getDefaultValue());
    }
    else if (isTrimmer(hit.kind))
    {
        const int trimmer = juce::jlimit(0, trimmerCount - 1, hit.index);
        setTrimmer(trimmer, static_cast<float>(processor.unitTrims.positions[static_cast<size_t>(trimmer)]));
    }
    else if (showService && (hit.kind == HitKind::BoardArea || hit.kind == HitKind::None)
             && e.position.y < boardAreaHeight)
    {
        // Back to the whole boards; the status bar does not reset them.
        zoom = 1.0f;
        pan = {};
        lastViewChangeMs = viewPlatform().milliseconds();
        repaint();
    }
}

// ---- Wheel and pinch -------------------------------------------------------------

void HardwareView::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const float d = wheel.deltaY;
    // A sideways scroll has no vertical part: it must not step a switch back.
    if (d == 0.0f)
        return;

    const auto hit = hitTest(e.position);
    const bool fine = e.mods.isShiftDown();
    if (showService)
    {
        if (isTrimmer(hit.kind))
        {
            const float value = trimmerParameter(processor, hit.index)->getValue();
            setTrimmer(hit.index, value + d * (fine ? trimmerFineWheelStep : trimmerWheelStep));
            return;
        }
        if (hit.kind == HitKind::BoardArea || hit.kind == HitKind::None)
        {
            zoomAt(std::pow(2.0f, 2.0f * d), e.position);
            return;
        }
    }

    if (hit.index < 0)
        return;
    const auto param = paramOf(hit.index);
    if (hit.kind == HitKind::Knob)
        setParamValue(processor, param, paramValue(processor, param) + d * (fine ? knobFineWheelStep : knobWheelStep));
    else if (hit.kind == HitKind::RotarySwitch)
        setChoice(processor, param, choiceIndex(processor, param) + (d > 0.0f ? 1 : -1));
}

void HardwareView::mouseMagnify(const juce::MouseEvent& e, float scaleFactor)
{
    if (showService && e.position.x < boardAreaWidth && e.position.y < boardAreaHeight)
        zoomAt(scaleFactor, e.position);
}

// ---- Keyboard ----------------------------------------------------------------------

bool HardwareView::keyPressed(const juce::KeyPress& key)
{
    const bool help = key.getTextCharacter() == '?' || (key.getKeyCode() == '/' && key.getModifiers().isShiftDown());
    if (help)
    {
        showHelp = !showHelp;
        repaint();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        showHelp = false;
        heldKeys.releaseAll();
        repaint();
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
    // The computer keys holding panel keys, in key-code order: those now up let go of
    // their panel key (unless it is latched). A panel key held by two computer keys
    // comes up with the first of them.
    const auto& stillDown = viewPlatform().keyIsDown;
    bool released = false;
    for (auto entry = heldKeys.keyToElement.begin(); entry != heldKeys.keyToElement.end();)
    {
        if (stillDown && stillDown(entry->first))
        {
            ++entry;
            continue;
        }
        const int element = entry->second;
        entry = heldKeys.keyToElement.erase(entry);
        heldKeys.mouseRelease(element);
        released = true;
    }
    return released;
}

void HardwareView::focusLost(FocusChangeType)
{
    heldKeys.releaseUnlatched();
}

} // namespace vo808
