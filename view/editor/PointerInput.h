#pragma once

// The view's pointer input, one handler for each kind of element the hit test finds.
// HardwareView's mouse callbacks only classify (the hit test under the pointer, or
// what the press took) and hand the event to that kind's handler, which acts on the
// view and its processor. Each handler lives in its own file; the handlers of the
// status bar's buttons and of the scope column's rows share one file per place.
// Message thread only.

#include "machine/VO808Processor.h"
#include "view/panel/ViewTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace vo808 {

class HardwareView;
struct PanelElement;

// What the pointer does to one kind of element. Each step does nothing unless the
// handler of that kind overrides it.
class PointerInput
{
public:
    virtual ~PointerInput() = default;

    // A press on `hit` (the view's downHit and downPoint already hold it). Returns
    // what the gesture holds until the release: `hit` itself, another hit, or {}
    // when the press did all there is to do.
    virtual Hit press(HardwareView& view, Hit hit, const juce::MouseEvent& e) const;
    // The pointer moves, or comes up, with the button down on what the press held
    // (the view's downHit, of this kind).
    virtual void drag(HardwareView& view, const juce::MouseEvent& e) const;
    virtual void release(HardwareView& view, const juce::MouseEvent& e) const;
    // A double-click on `hit`.
    virtual void doubleClick(HardwareView& view, Hit hit, const juce::MouseEvent& e) const;
    // A wheel step of deltaY (never 0) over `hit`.
    virtual void wheel(HardwareView& view, Hit hit, const juce::MouseEvent& e, float deltaY) const;
};

// The handler of a kind: for the empty scope column one that does nothing.
const PointerInput& pointerInputFor(HitKind kind);

// ---- The handlers -------------------------------------------------------------------

// A knob or the TEMPO dial (KnobInput.cpp).
class KnobInput : public PointerInput
{
public:
    Hit press(HardwareView& view, Hit hit, const juce::MouseEvent& e) const override;
    void drag(HardwareView& view, const juce::MouseEvent& e) const override;
    void doubleClick(HardwareView& view, Hit hit, const juce::MouseEvent& e) const override;
    void wheel(HardwareView& view, Hit hit, const juce::MouseEvent& e, float deltaY) const override;
};

// A rotary switch (RotarySwitchInput.cpp).
class RotarySwitchInput : public PointerInput
{
public:
    Hit press(HardwareView& view, Hit hit, const juce::MouseEvent& e) const override;
    void drag(HardwareView& view, const juce::MouseEvent& e) const override;
    void release(HardwareView& view, const juce::MouseEvent& e) const override;
    void wheel(HardwareView& view, Hit hit, const juce::MouseEvent& e, float deltaY) const override;
};

// A slide or lever switch (PositionSwitchInput.cpp).
class PositionSwitchInput : public PointerInput
{
public:
    Hit press(HardwareView& view, Hit hit, const juce::MouseEvent& e) const override;
};

// A panel key (PanelKeyInput.cpp).
class PanelKeyInput : public PointerInput
{
public:
    Hit press(HardwareView& view, Hit hit, const juce::MouseEvent& e) const override;
    void release(HardwareView& view, const juce::MouseEvent& e) const override;
};

// The POWER button (PowerButtonInput.cpp).
class PowerButtonInput : public PointerInput
{
public:
    Hit press(HardwareView& view, Hit hit, const juce::MouseEvent& e) const override;
};

// The status bar's buttons (BarButtonInput.cpp).
class SyncButtonInput : public PointerInput
{
public:
    Hit press(HardwareView& view, Hit hit, const juce::MouseEvent& e) const override;
};

class HelpButtonInput : public PointerInput
{
public:
    Hit press(HardwareView& view, Hit hit, const juce::MouseEvent& e) const override;
};

class RearButtonInput : public PointerInput
{
public:
    Hit press(HardwareView& view, Hit hit, const juce::MouseEvent& e) const override;
};

class ServiceButtonInput : public PointerInput
{
public:
    Hit press(HardwareView& view, Hit hit, const juce::MouseEvent& e) const override;
};

// An output jack of the REAR view (JackInput.cpp).
class JackInput : public PointerInput
{
public:
    Hit press(HardwareView& view, Hit hit, const juce::MouseEvent& e) const override;
};

// A TRIMMERS row or a trimmer on the boards (TrimmerInput.cpp).
class TrimmerInput : public PointerInput
{
public:
    Hit press(HardwareView& view, Hit hit, const juce::MouseEvent& e) const override;
    void drag(HardwareView& view, const juce::MouseEvent& e) const override;
    void release(HardwareView& view, const juce::MouseEvent& e) const override;
    void doubleClick(HardwareView& view, Hit hit, const juce::MouseEvent& e) const override;
    void wheel(HardwareView& view, Hit hit, const juce::MouseEvent& e, float deltaY) const override;
};

// The SERVICE boards with nothing under the pointer, and any empty place (the
// front, the rear, the bar's background): in the SERVICE view these pan and zoom
// the boards (BoardPanInput.cpp).
class BoardPanInput : public PointerInput
{
public:
    Hit press(HardwareView& view, Hit hit, const juce::MouseEvent& e) const override;
    void drag(HardwareView& view, const juce::MouseEvent& e) const override;
    void doubleClick(HardwareView& view, Hit hit, const juce::MouseEvent& e) const override;
    void wheel(HardwareView& view, Hit hit, const juce::MouseEvent& e, float deltaY) const override;
};

// The scope column's rows and fields (ScopeColumnInput.cpp).
class SerialRowInput : public PointerInput
{
public:
    Hit press(HardwareView& view, Hit hit, const juce::MouseEvent& e) const override;
};

class PortionChoiceInput : public PointerInput
{
public:
    Hit press(HardwareView& view, Hit hit, const juce::MouseEvent& e) const override;
};

class SetUpButtonInput : public PointerInput
{
public:
    Hit press(HardwareView& view, Hit hit, const juce::MouseEvent& e) const override;
};

class ScopeFieldInput : public PointerInput
{
public:
    Hit press(HardwareView& view, Hit hit, const juce::MouseEvent& e) const override;
};

// ---- What the handlers share --------------------------------------------------------

// The panel element of that index; nullptr outside the panel.
const PanelElement* panelElementAt(int index);
// Its parameter id; empty outside the panel.
juce::String panelParamAt(int index);
// The parameter of trimmer `trimmer`, held to 0..5.
juce::RangedAudioParameter* trimmerParameter(VO808Processor& processor, int trimmer);
// Turns an atomic flag over.
void toggleFlag(std::atomic<bool>& flag);

} // namespace vo808
