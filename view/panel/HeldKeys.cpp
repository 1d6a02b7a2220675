/*
 * Merges computer keys, mouse presses and latches into one up or down state per panel element.
 * After reset has sized the tables, changes go through setDown, which tells the callback only when
 * the state flips, so overlapping presses make a single event. The latch table decides whether a
 * release gets through, and the key-code map remembers which element a computer key pressed.
 */
#include "view/panel/HeldKeys.h"

#include "machine/PanelExchange.h"

#include <algorithm>
#include <utility>

namespace vo808 {

void HeldKeys::reset(int elements, ChangeCallback changed)
{
    // Replacing the tables tells nobody: keys that were down vanish without a release, so call
    // releaseAll first where the listener must hear one.
    onChange = std::move(changed);
    const auto count = static_cast<size_t>(juce::jmax(0, elements));
    down.assign(count, false);
    latched.assign(count, false);
    keyToElement.clear();
}

void HeldKeys::setDown(int element, bool isDown)
{
    // The index is not checked here; callers test contains or loop within size.
    if (down[static_cast<size_t>(element)] == isDown)
        return;
    down[static_cast<size_t>(element)] = isDown;
    if (onChange)
        onChange(element, isDown);
}

void HeldKeys::press(int keyCode, int element)
{
    if (!contains(element) || keyToElement.count(keyCode) != 0)
        return;
    // The code is recorded even if the mouse already holds the element, in which case setDown
    // stays silent.
    keyToElement[keyCode] = element;
    setDown(element, true);
}

bool HeldKeys::releaseKeysUp(const std::function<bool(int keyCode)>& isStillDown)
{
    bool released = false;
    for (auto entry = keyToElement.begin(); entry != keyToElement.end();)
    {
        // An empty function counts every key as up.
        if (isStillDown && isStillDown(entry->first))
        {
            ++entry;
            continue;
        }
        const int element = entry->second;
        // Erasing first yields the next valid iterator, and the callback already sees this code as
        // gone.
        entry = keyToElement.erase(entry);
        mouseRelease(element);
        released = true;
    }
    return released;
}

bool HeldKeys::mousePress(int element, const juce::ModifierKeys& mods, bool latchable)
{
    if (!contains(element))
        return false;
    const auto i = static_cast<size_t>(element);
    if (latched[i])
    {
        // Any button unlatches, and the latch goes before the callback runs.
        latched[i] = false;
        setDown(element, false);
        return false;
    }
    if (!(mods.isRightButtonDown() && latchable))
    {
        setDown(element, true);
        return true;
    }
    setDown(element, true);
    latched[i] = true;
    return false;
}

void HeldKeys::mouseRelease(int element)
{
    if (contains(element) && !latched[static_cast<size_t>(element)])
        setDown(element, false);
}

void HeldKeys::releaseAll()
{
    for (int i = 0; i < size(); ++i)
    {
        latched[static_cast<size_t>(i)] = false;
        setDown(i, false);
    }
    keyToElement.clear();
}

void HeldKeys::releaseUnlatched()
{
    for (int i = 0; i < size(); ++i)
        if (!latched[static_cast<size_t>(i)])
            setDown(i, false);
    keyToElement.clear();
}

bool HeldKeys::anyLatched() const noexcept
{
    return std::find(latched.begin(), latched.end(), true) != latched.end();
}

int keyCodeForElement(const PanelElement& element)
{
    const auto& param = element.param;
    if (param == "clear")
        return PanelKeyEvent::clearKeyCode;
    if (param == "start")
        return PanelKeyEvent::startStopKeyCode;
    if (param == "tap")
        return PanelKeyEvent::tapKeyCode;
    if (param.startsWith("step"))
    {
        // Only the sixteen step keys: a larger number would alias the codes above.
        const auto digits = param.substring(4);
        if (digits.isNotEmpty() && digits.length() <= 2 && digits.containsOnly("0123456789"))
        {
            const int step = digits.getIntValue();
            // "step16" gives 15, while "step0" and "step17" fall through to -1.
            if (step >= 1 && step <= 16)
                return step - 1;
        }
    }
    return -1;
}

} // namespace vo808
