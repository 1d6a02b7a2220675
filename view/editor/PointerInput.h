#pragma once

// The view's pointer input, one handler for each kind of element the hit test finds.
// HardwareView's mouse callbacks only classify (the hit test under the pointer, or
// what the press took) and hand the event to that kind's handler, which acts on the
// machine and on the view through the view's PointerTarget: the operations a pointer
// gesture may ask of the view, never its fields. Each handler lives in its own file;
// the handlers of the status bar's buttons and of the scope column's rows share one
// file per place. Message thread only.

#include "machine/VO808Processor.h"
#include "view/panel/ViewTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace vo808 {

class HeldKeys;
struct PanelElement;

// A pointer gesture as its press began it.
struct Gesture
{
    Hit pressed;              // what the press took ({} when none)
    juce::Point<float> start; // the pointer at the press, view pixels
    float startValue = 0.0f;  // the parameter value or choice index a drag starts from
};

// The view as the pointer handlers act on it.
class PointerTarget
{
public:
    virtual ~PointerTarget() = default;

    // The machine the view shows and plays.
    virtual VO808Processor& machine() = 0;
    // The gesture under way (set by the view before the press is handed on).
    virtual const Gesture& gesture() const = 0;
    // Keeps the value the gesture's drag starts from.
    virtual void keepStartValue(float value) = 0;
    // View pixels to panel millimetres, as the view shows the panel now.
    virtual juce::Point<float> toPanel(juce::Point<float> position) const = 0;

    // Which of the view's pictures is shown, and the switches between them.
    virtual bool helpShown() const = 0;
    virtual bool rearShown() const = 0;
    virtual bool serviceShown() const = 0;
    virtual void showHelp(bool on) = 0;
    virtual void showRear(bool on) = 0;
    virtual void showService(bool on) = 0;

    // The SERVICE boards: a pan drag begun at the press, moved by the pointer's travel
    // since the press; the whole boards shown again; a zoom about the pointer.
    virtual void beginPan() = 0;
    virtual void panBy(juce::Point<float> travel) = 0;
    virtual void showWholeBoards() = 0;
    virtual void zoomAt(float factor, juce::Point<float> pointer) = 0;

    // The panel keys the view holds for the mouse and the computer keys.
    virtual HeldKeys& panelKeys() = 0;
    // A trimmer set (held to 0..1, the trimmer to 0..5), the host told.
    virtual void setTrimmer(int trimmer, float value) = 0;
    // A TRIMMERS row's SET UP button clicked.
    virtual void applySetUp(int row) = 0;
    // A scope caption field's menu opened over the field.
    virtual void openScopeMenu(int field) = 0;
};

// What the pointer does to one kind of element. Each step does nothing unless the
// handler of that kind overrides it.
class PointerInput
{
public:
    virtual ~PointerInput() = default;

    // A press on `hit` (the view's gesture already holds it and where it was). Returns
    // what the gesture holds until the release: `hit` itself, another hit, or {}
    // when the press did all there is to do.
    virtual Hit press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const;
    // The pointer moves, or comes up, with the button down on what the press held
    // (the gesture's `pressed`, of this kind).
    virtual void drag(PointerTarget& view, const juce::MouseEvent& e) const;
    virtual void release(PointerTarget& view, const juce::MouseEvent& e) const;
    // A double-click on `hit`.
    virtual void doubleClick(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const;
    // A wheel step of deltaY (never 0) over `hit`.
    virtual void wheel(PointerTarget& view, Hit hit, const juce::MouseEvent& e, float deltaY) const;
};

// The handler of a kind: for the empty scope column one that does nothing.
const PointerInput& pointerInputFor(HitKind kind);

// ---- The handlers -------------------------------------------------------------------

// A knob or the TEMPO dial (KnobInput.cpp).
class KnobInput : public PointerInput
{
public:
    Hit press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const override;
    void drag(PointerTarget& view, const juce::MouseEvent& e) const override;
    void doubleClick(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const override;
    void wheel(PointerTarget& view, Hit hit, const juce::MouseEvent& e, float deltaY) const override;
};

// A rotary switch (RotarySwitchInput.cpp).
class RotarySwitchInput : public PointerInput
{
public:
    Hit press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const override;
    void drag(PointerTarget& view, const juce::MouseEvent& e) const override;
    void release(PointerTarget& view, const juce::MouseEvent& e) const override;
    void wheel(PointerTarget& view, Hit hit, const juce::MouseEvent& e, float deltaY) const override;
};

// A slide or lever switch (PositionSwitchInput.cpp).
class PositionSwitchInput : public PointerInput
{
public:
    Hit press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const override;
};

// A panel key (PanelKeyInput.cpp).
class PanelKeyInput : public PointerInput
{
public:
    Hit press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const override;
    void release(PointerTarget& view, const juce::MouseEvent& e) const override;
};

// The POWER button (PowerButtonInput.cpp).
class PowerButtonInput : public PointerInput
{
public:
    Hit press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const override;
};

// The status bar's buttons (BarButtonInput.cpp).
class SyncButtonInput : public PointerInput
{
public:
    Hit press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const override;
};

class HelpButtonInput : public PointerInput
{
public:
    Hit press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const override;
};

class RearButtonInput : public PointerInput
{
public:
    Hit press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const override;
};

class ServiceButtonInput : public PointerInput
{
public:
    Hit press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const override;
};

// An output jack of the REAR view (JackInput.cpp).
class JackInput : public PointerInput
{
public:
    Hit press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const override;
};

// A TRIMMERS row or a trimmer on the boards (TrimmerInput.cpp).
class TrimmerInput : public PointerInput
{
public:
    Hit press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const override;
    void drag(PointerTarget& view, const juce::MouseEvent& e) const override;
    void release(PointerTarget& view, const juce::MouseEvent& e) const override;
    void doubleClick(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const override;
    void wheel(PointerTarget& view, Hit hit, const juce::MouseEvent& e, float deltaY) const override;
};

// The SERVICE boards with nothing under the pointer, and any empty place (the
// front, the rear, the bar's background): in the SERVICE view these pan and zoom
// the boards (BoardPanInput.cpp).
class BoardPanInput : public PointerInput
{
public:
    Hit press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const override;
    void drag(PointerTarget& view, const juce::MouseEvent& e) const override;
    void doubleClick(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const override;
    void wheel(PointerTarget& view, Hit hit, const juce::MouseEvent& e, float deltaY) const override;
};

// The scope column's rows and fields (ScopeColumnInput.cpp).
class SerialRowInput : public PointerInput
{
public:
    Hit press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const override;
};

class PortionChoiceInput : public PointerInput
{
public:
    Hit press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const override;
};

class SetUpButtonInput : public PointerInput
{
public:
    Hit press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const override;
};

class ScopeFieldInput : public PointerInput
{
public:
    Hit press(PointerTarget& view, Hit hit, const juce::MouseEvent& e) const override;
};

// ---- What the handlers share --------------------------------------------------------

// The panel element of that index; nullptr outside the panel.
const PanelElement* panelElementAt(int index);
// Its parameter id; empty outside the panel.
juce::String panelParamAt(int index);
// The parameter of trimmer `trimmer`, held to 0..5.
juce::RangedAudioParameter* trimmerParameter(VO808Processor& processor, int trimmer);

} // namespace vo808
