#include "host/SlotParameter.h"

#include <cmath>
#include <cstring>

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

std::uint32_t bitsOf(float value) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float floatOf(std::uint32_t bits) noexcept
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// The value seen in the high half, the target's value it stood for in the low one.
// No pair of finite floats packs to all ones (two NaNs would).
std::uint64_t pairOf(float seen, float held) noexcept
{
    return (std::uint64_t{bitsOf(seen)} << 32) | bitsOf(held);
}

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

juce::AudioProcessorParameter* SlotParameter::setTarget(juce::AudioProcessorParameter* newTarget)
{
    Binding* next = nullptr;
    if (newTarget != nullptr)
        next = &bindings.emplace_back(newTarget);
    const auto* previous = binding.exchange(next);
    return previous != nullptr ? previous->target : nullptr;
}

juce::AudioProcessorParameter* SlotParameter::getTarget() const noexcept
{
    const auto* b = binding.load();
    return b != nullptr ? b->target : nullptr;
}

bool SlotParameter::insideSetValue() noexcept
{
    return forwardingToTarget;
}

void SlotParameter::Binding::show(float value) noexcept
{
    if (!std::isfinite(value))
        return;
    const float held = target->getValue();
    if (std::isfinite(held))
        shown.store(pairOf(juce::jlimit(0.0f, 1.0f, value), held));
}

bool SlotParameter::showValue(const juce::AudioProcessorParameter* changed, float value) noexcept
{
    auto* b = binding.load();
    if (b == nullptr || changed == nullptr || b->target != changed)
        return false;
    b->show(value);
    return true;
}

float SlotParameter::getValue() const
{
    if (const auto* b = binding.load())
    {
        const float held = b->target->getValue();
        // The value the host saw, while the target still holds what it stood for.
        if (const auto pair = b->shown.load(); pair != noneShown && floatOf(static_cast<std::uint32_t>(pair)) == held)
            return floatOf(static_cast<std::uint32_t>(pair >> 32));
        return held;
    }
    return fallback.load();
}

void SlotParameter::setValue(float newValue)
{
    // A host may hand over NaN or an infinity: the slot keeps its value, so that
    // nothing reaches the machine (and its saved state) that is no number.
    if (!std::isfinite(newValue))
        return;
    // One binding throughout: should the machine be swapped meanwhile, the value
    // is recorded for the target it went to, which the slot no longer reads.
    if (auto* b = binding.load())
    {
        {
            const ForwardingScope scope;
            b->target->setValueNotifyingHost(newValue);
        }
        b->show(newValue);
        return;
    }
    fallback.store(newValue);
}

float SlotParameter::getDefaultValue() const
{
    if (auto* t = getTarget())
        return t->getDefaultValue();
    return 0.0f;
}

juce::String SlotParameter::getName(int maximumStringLength) const
{
    if (auto* t = getTarget())
        return t->getName(maximumStringLength);
    return name.substring(0, juce::jmax(0, maximumStringLength));
}

juce::String SlotParameter::getLabel() const
{
    if (auto* t = getTarget())
        return t->getLabel();
    return {};
}

juce::String SlotParameter::getText(float normalisedValue, int maximumStringLength) const
{
    if (auto* t = getTarget())
        return t->getText(normalisedValue, maximumStringLength);
    return {};
}

float SlotParameter::getValueForText(const juce::String& text) const
{
    if (auto* t = getTarget())
        return t->getValueForText(text);
    return text.getFloatValue();
}

} // namespace karvo
