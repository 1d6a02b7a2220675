#pragma once

// The machine host's parameters: a list that stays the same whichever machine is
// loaded, so that a host project's automation keeps its lanes across a swap, each
// slot forwarding to the installed machine's parameter of its number.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace karvo {

// One of the 128 fixed host parameters of the machine host. Slot n forwards to
// parameter n of the installed machine (its target); without a target it keeps a
// plain stored value (its fallback). The host's parameter list never changes when
// the machine is swapped; only the targets do.
class SlotParameter : public juce::AudioProcessorParameterWithID
{
public:
    static constexpr int count = 128;

    // Slot number 1 to 128: id "p001".."p128", name "Slot 1".."Slot 128".
    explicit SlotParameter(int number);

    static juce::String idFor(int number);
    static juce::String nameFor(int number);

    // Retargets the slot (atomic exchange); the caller holds the host processor's
    // callback lock. Returns the previous target.
    juce::AudioProcessorParameter* setTarget(juce::AudioProcessorParameter* newTarget) noexcept;
    juce::AudioProcessorParameter* getTarget() const noexcept;

    // True on the calling thread while a slot forwards a host's value to its
    // target: the machine's echo of that change is not passed back to the host.
    static bool insideSetValue() noexcept;

    float getValue() const override;
    // A value that is not finite is ignored: the slot keeps its value.
    void setValue(float newValue) override;
    float getDefaultValue() const override;
    juce::String getName(int maximumStringLength) const override;
    juce::String getLabel() const override;
    juce::String getText(float normalisedValue, int maximumStringLength) const override;
    float getValueForText(const juce::String& text) const override;

private:
    std::atomic<juce::AudioProcessorParameter*> target{nullptr};
    std::atomic<float> fallback{0.0f};
};

} // namespace karvo
