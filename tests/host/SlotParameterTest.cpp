#include "host/SlotParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>

namespace testkit {
namespace {

// A machine's switch of three positions (0, 0.5 and 1): it holds the position
// nearest the value it is set to. `whileSet` and `whileRead` run once, inside its
// next setValue or getValue, to put what another thread does in the middle of
// what the slot does.
class ThreePositionSwitch : public juce::AudioProcessorParameter
{
public:
    explicit ThreePositionSwitch(float position) : held(position) {}

    float getValue() const override
    {
        if (auto hook = std::exchange(whileRead, nullptr))
            hook();
        return held;
    }
    void setValue(float newValue) override
    {
        held = std::round(newValue * 2.0f) / 2.0f;
        if (auto hook = std::exchange(whileSet, nullptr))
            hook();
    }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName(int) const override { return "Switch"; }
    juce::String getLabel() const override { return {}; }
    float getValueForText(const juce::String&) const override { return 0.0f; }
    int getNumSteps() const override { return 3; }

    mutable std::function<void()> whileSet, whileRead;

private:
    float held;
};

} // namespace

// The host sets a slot on its audio thread (JUCE's VST3 wrapper does so from
// process(), outside the callback lock) while the message thread swaps the
// machine. Whatever the order, the new machine's slot reads the new switch's
// position, or the value the host set on it: never the value the host set on the
// old one (0.6, which the old switch held as 0.5, as the new one holds).
TEST(SlotParameter, ASwapAndAHostsWriteInAnyOrderLeaveNoValueOfTheOldTarget)
{
    enum class Swap
    {
        beforeTheWrite,
        whileTheSlotForwardsIt,
        whileTheSlotReadsWhatTheOldTargetHolds,
        afterTheWrite,
    };
    const struct
    {
        const char* what;
        Swap swap;
        float read;    // what the slot reads afterwards
        float newHeld; // what the new switch holds
    } orders[] = {
        {"the swap before the write", Swap::beforeTheWrite, 0.6f, 0.5f},
        {"the swap while the slot forwards the write", Swap::whileTheSlotForwardsIt, 0.5f, 0.5f},
        {"the swap while the slot reads the old switch", Swap::whileTheSlotReadsWhatTheOldTargetHolds, 0.5f, 0.5f},
        {"the swap after the write", Swap::afterTheWrite, 0.5f, 0.5f},
    };
    for (const auto& order : orders)
    {
        SCOPED_TRACE(order.what);
        ThreePositionSwitch old(0.0f), fresh(0.5f);
        karvo::SlotParameter slot(1);
        slot.setTarget(&old);
        const auto swap = [&] { slot.setTarget(&fresh); };
        if (order.swap == Swap::beforeTheWrite)
            swap();
        else if (order.swap == Swap::whileTheSlotForwardsIt)
            old.whileSet = swap;
        else if (order.swap == Swap::whileTheSlotReadsWhatTheOldTargetHolds)
            old.whileRead = swap;
        slot.setValue(0.6f);
        if (order.swap == Swap::afterTheWrite)
            swap();

        ASSERT_EQ(slot.getTarget(), &fresh);
        EXPECT_EQ(fresh.getValue(), order.newHeld);
        EXPECT_EQ(slot.getValue(), order.read);
        // The host's next write on the new switch reads back as it set it.
        slot.setValue(0.9f);
        EXPECT_EQ(slot.getValue(), 0.9f);
        EXPECT_EQ(fresh.getValue(), 1.0f);
    }
}

} // namespace testkit
