#pragma once

// The machine host's parameters: a list that stays the same whichever machine is
// loaded, so that a host project's automation keeps its lanes across a swap, each
// slot forwarding to the installed machine's parameter of its number.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <deque>

namespace karvo {

// One of the 128 fixed host parameters of the machine host. Slot n forwards to
// parameter n of the installed machine (its target); without a target it keeps a
// plain stored value (its fallback). The host's parameter list never changes when
// the machine is swapped; only the targets do.
//
// A target with steps (a choice) holds the step nearest to the value the host
// sets, yet the host goes on reading the value it set: a VST3 host's
// edit controller keeps what it was handed, and JUCE's wrapper passes no echo
// back while the host sets it. So the slot reads the value the host last saw for
// as long as the target keeps the setting that value stood for; the saved state
// holds it, and a restored state gives it back.
//
// A host may set a slot on its audio thread while the message thread swaps the
// machine (JUCE's VST3 wrapper sets parameters from process(), outside the
// callback lock). Each target the slot takes comes with a record of its own of
// the value the host saw, so that a value recorded for a target the slot has
// since left lands in that target's record, which the slot no longer reads: in
// whatever order a swap and a host's write come, the new target never reads as
// a value set on the old one. The audio thread only loads and stores atomics.
class SlotParameter : public juce::AudioProcessorParameterWithID
{
public:
    static constexpr int count = 128;

    // Slot number 1 to 128: id "p001".."p128", name "Slot 1".."Slot 128".
    explicit SlotParameter(int number);

    static juce::String idFor(int number);
    static juce::String nameFor(int number);

    // Retargets the slot, with no value the host saw yet for the new target
    // (message thread; the caller holds the host processor's callback lock).
    // Returns the previous target.
    juce::AudioProcessorParameter* setTarget(juce::AudioProcessorParameter* newTarget);
    juce::AudioProcessorParameter* getTarget() const noexcept;

    // True on the calling thread while a slot forwards a host's value to its
    // target: the machine's echo of that change is not passed back to the host.
    static bool insideSetValue() noexcept;

    // Records that the host was told this value for the present setting of
    // `changed` (a change made inside the machine, relayed to the host): the slot
    // reads it while its target keeps that setting. True when `changed` is the
    // slot's target; otherwise (a change of a machine swapped out since) nothing
    // is recorded, and the host is not to be told.
    bool showValue(const juce::AudioProcessorParameter* changed, float value) noexcept;

    float getValue() const override;
    // A value that is not finite is ignored: the slot keeps its value.
    void setValue(float newValue) override;
    float getDefaultValue() const override;
    juce::String getName(int maximumStringLength) const override;
    juce::String getLabel() const override;
    juce::String getText(float normalisedValue, int maximumStringLength) const override;
    float getValueForText(const juce::String& text) const override;

private:
    // A target and the value the host saw for it with the target's value when it
    // saw it, as the bits of two floats in one word, so that a reader never pairs
    // one with another's partner; `noneShown` while the host has seen nothing.
    static constexpr std::uint64_t noneShown = ~std::uint64_t{0};
    struct Binding
    {
        explicit Binding(juce::AudioProcessorParameter* parameter) noexcept : target(parameter) {}
        void show(float value) noexcept;

        juce::AudioProcessorParameter* const target;
        std::atomic<std::uint64_t> shown{noneShown};
    };
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

    // The binding of the present target; null without one.
    std::atomic<Binding*> binding{nullptr};
    // Every binding the slot has had, kept as long as the slot: another thread
    // may still hold one it loaded before a retarget. Touched by setTarget alone.
    std::deque<Binding> bindings;
    std::atomic<float> fallback{0.0f};
};

} // namespace karvo
