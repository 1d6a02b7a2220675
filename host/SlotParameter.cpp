#include "host/SlotParameter.h"

#include <cmath>

namespace karvo {

namespace {

thread_local bool forwardingToTarget = false;

// Raises the thread's flag for the lifetime of the object and restores the
// previous value, also when the forwarded call throws.
class ForwardingScope
{
public:
    ForwardingScope() noexcept : previous(forwardingToTarget) { forwardingToTarget = true; }
    ~ForwardingScope() { forwardingToTarget = previous; }
    ForwardingScope(const ForwardingScope&) = delete;
    ForwardingScope& operator=(const ForwardingScope&) = delete;

private:
    bool previous;
};

} // namespace

juce::String SlotParameter::idFor(int number)
{
    return "p" + juce::String(number).paddedLeft('0', 3);
}

juce::String SlotParameter::nameFor(int number)
{
    return "Slot " + juce::String(number);
}

SlotParameter::SlotParameter(int number)
    : juce::AudioProcessorParameterWithID(juce::ParameterID(idFor(number), 1), nameFor(number))
{
}

juce::AudioProcessorParameter* SlotParameter::setTarget(juce::AudioProcessorParameter* newTarget) noexcept
{
    return target.exchange(newTarget);
}

juce::AudioProcessorParameter* SlotParameter::getTarget() const noexcept
{
    return target.load();
}

bool SlotParameter::insideSetValue() noexcept
{
    return forwardingToTarget;
}

float SlotParameter::getValue() const
{
    if (auto* t = target.load())
        return t->getValue();
    return fallback.load();
}

void SlotParameter::setValue(float newValue)
{
    // A host may hand over NaN or an infinity: the slot keeps its value, so that
    // nothing reaches the machine (and its saved state) that is no number.
    if (!std::isfinite(newValue))
        return;
    if (auto* t = target.load())
    {
        const ForwardingScope scope;
        t->setValueNotifyingHost(newValue);
        return;
    }
    fallback.store(newValue);
}

float SlotParameter::getDefaultValue() const
{
    if (auto* t = target.load())
        return t->getDefaultValue();
    return 0.0f;
}

juce::String SlotParameter::getName(int maximumStringLength) const
{
    if (auto* t = target.load())
        return t->getName(maximumStringLength);
    return name.substring(0, juce::jmax(0, maximumStringLength));
}

juce::String SlotParameter::getLabel() const
{
    if (auto* t = target.load())
        return t->getLabel();
    return {};
}

juce::String SlotParameter::getText(float normalisedValue, int maximumStringLength) const
{
    if (auto* t = target.load())
        return t->getText(normalisedValue, maximumStringLength);
    return {};
}

float SlotParameter::getValueForText(const juce::String& text) const
{
    if (auto* t = target.load())
        return t->getValueForText(text);
    return text.getFloatValue();
}

} // namespace karvo
