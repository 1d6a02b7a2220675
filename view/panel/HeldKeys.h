#pragma once

// The panel keys held down by the computer keyboard, the mouse or a right-click
// latch, indexed by panel element, so that one table serves every way of pressing
// a key and the machine hears exactly one press and one release per key.

#include "view/panel/PanelModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

namespace vo808 {

class HeldKeys
{
public:
    // Called once per up or down transition of an element.
    using ChangeCallback = std::function<void(int element, bool isDown)>;

    // Sizes the table to `elements` keys, all up, no computer key held; each later
    // transition is told to `changed`.
    void reset(int elements, ChangeCallback changed = {});

    // A computer key went down on an element. An auto-repeated press (the code is
    // already held) does nothing.
    void press(int keyCode, int element);

    // The computer keys held, in key-code order: those `isStillDown` no longer holds
    // let go of their element (released unless latched). An element held by two
    // computer keys comes up with the first of them. True when one was let go of.
    bool releaseKeysUp(const std::function<bool(int keyCode)>& isStillDown);

    // A mouse press on a key element. A latched key is unlatched and released; a
    // right click on a latchable key latches it down; any other press puts the key
    // down. True when the mouse now holds the key until mouseRelease.
    bool mousePress(int element, const juce::ModifierKeys& mods, bool latchable);

    // The mouse let go of an element: released unless latched.
    void mouseRelease(int element);

    // Every key unlatched and released; no computer key held.
    void releaseAll();

    // Keys held by the keyboard or the mouse released; latched keys stay down.
    void releaseUnlatched();

    int size() const noexcept { return static_cast<int>(down.size()); }
    bool contains(int element) const noexcept { return element >= 0 && element < size(); }
    // Whether an element is down (by a computer key, the mouse or a latch), or latched
    // down by a right click; false outside the table.
    bool isDown(int element) const noexcept { return contains(element) && down[static_cast<size_t>(element)]; }
    bool isLatched(int element) const noexcept { return contains(element) && latched[static_cast<size_t>(element)]; }
    bool anyLatched() const noexcept;
    // How many computer keys hold an element.
    int computerKeysHeld() const noexcept { return static_cast<int>(keyToElement.size()); }

private:
    void setDown(int element, bool isDown);

    std::vector<bool> down;          // per element: down (by a computer key, the mouse or a latch)
    std::vector<bool> latched;       // per element: latched down by a right click; always down too
    std::map<int, int> keyToElement; // computer key code -> element it holds
    ChangeCallback onChange;
};

// The machine's key code of a key element (PanelKeyEvent), from its "param":
// "step1" .. "step16" give 0 .. 15, "clear" CLEAR, "start" START/STOP, "tap" TAP;
// anything else -1.
int keyCodeForElement(const PanelElement& element);

} // namespace vo808
