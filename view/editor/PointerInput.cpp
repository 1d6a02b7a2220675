// The dispatch of pointer input by kind, what a handler does where it does nothing
// of its own, and the lookups the handlers share.
#include "view/editor/PointerInput.h"

#include "view/panel/PanelModel.h"

namespace vo808 {

// Handles pointer events by handing each hit kind to one shared handler object, which
// pointerInputFor picks. The base steps here are inert, so a handler overrides just the steps its
// kind reacts to. The handlers have no data members: what a gesture must remember between press,
// drag and release stays in the view behind PointerTarget. The lookups at the end turn a hit's
// index into the element or parameter to act on, and each copes with an index out of range.
Hit PointerInput::press(PointerTarget&, Hit hit, const juce::MouseEvent&) const
{
    return hit;
}

void PointerInput::drag(PointerTarget&, const juce::MouseEvent&) const {}

void PointerInput::release(PointerTarget&, const juce::MouseEvent&) const {}

void PointerInput::doubleClick(PointerTarget&, Hit, const juce::MouseEvent&) const {}

void PointerInput::wheel(PointerTarget&, Hit, const juce::MouseEvent&, float) const {}

namespace {

const PointerInput nothing;
const KnobInput knob;
const RotarySwitchInput rotarySwitch;
const PositionSwitchInput positionSwitch;
const PanelKeyInput panelKey;
const PowerButtonInput powerButton;
const SyncButtonInput syncButton;
const HelpButtonInput helpButton;
const RearButtonInput rearButton;
const ServiceButtonInput serviceButton;
const JackInput jack;
const TrimmerInput trimmer;
const BoardPanInput boardPan;
const SerialRowInput serialRow;
const PortionChoiceInput portionChoice;
const SetUpButtonInput setUpButton;
const ScopeFieldInput scopeField;

} // namespace

const PointerInput& pointerInputFor(HitKind kind)
{
    switch (kind)
    {
        case HitKind::None:
        case HitKind::BoardArea: return boardPan;
        case HitKind::Knob: return knob;
        case HitKind::RotarySwitch: return rotarySwitch;
        case HitKind::SlideSwitch:
        case HitKind::LeverSwitch: return positionSwitch;
        case HitKind::Key: return panelKey;
        case HitKind::Power: return powerButton;
        case HitKind::SyncButton: return syncButton;
        case HitKind::HelpButton: return helpButton;
        case HitKind::RearButton: return rearButton;
        case HitKind::Jack: return jack;
        case HitKind::ServiceButton: return serviceButton;
        // Not boardPan: a press or wheel on the column's empty space must not move the boards.
        case HitKind::ScopeColumn: return nothing;
        case HitKind::SerialRow: return serialRow;
        case HitKind::PortionChoice: return portionChoice;
        case HitKind::TrimmerRow:
        case HitKind::BoardTrimmer: return trimmer;
        case HitKind::SetUpButton: return setUpButton;
        case HitKind::ScopeField: return scopeField;
    }
    // The switch has no default, so a kind without a case ends up here and is ignored.
    return nothing;
}

const PanelElement* panelElementAt(int index)
{
    const auto& elements = panelElements();
    if (index < 0 || index >= static_cast<int>(elements.size()))
        return nullptr;
    return &elements[static_cast<size_t>(index)];
}

juce::String panelParamAt(int index)
{
    const auto* element = panelElementAt(index);
    // KnobInput's press and double-click pass their index unchecked, so the null test has to be
    // here.
    return element != nullptr ? element->param : juce::String();
}

juce::RangedAudioParameter* trimmerParameter(VO808Processor& processor, int trimmer)
{
    // Clamped, not rejected: -1 gives trimmer 0 and 9 gives trimmer 5, so a bad index still
    // reaches a real trimmer.
    return processor.parameter(VO808Processor::trimmerIds[juce::jlimit(0, VO808Processor::trimmerCount - 1, trimmer)]);
}

} // namespace vo808
