/*
 * Turns the names carried by panel elements into live processor parameters and snapshot lamps. The
 * parameter functions here share findParameter, so reads and writes resolve a name in the same
 * way, and setChoice hands parameters without a choice list on to setParamValue. Nothing is kept
 * between calls. ledLevel stands apart: it looks only at the snapshot it is given.
 */
#include "view/panel/ParamValue.h"

namespace vo808 {

namespace {

juce::RangedAudioParameter* findParameter(const VO808Processor& processor, const juce::String& name)
{
    const auto id = name.endsWith("_switch") ? name.upToLastOccurrenceOf("_", false, false) : name;
    return processor.parameter(id);
}

} // namespace

float paramValue(const VO808Processor& processor, const juce::String& name)
{
    if (const auto* parameter = findParameter(processor, name))
        return parameter->getValue();
    return 0.0f;
}

int choiceIndex(const VO808Processor& processor, const juce::String& name)
{
    const auto* parameter = findParameter(processor, name);
    // A dynamic_cast of a null pointer gives null, so a missing parameter also reaches the last
    // line, which has to test the pointer again.
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(parameter))
        return choice->getIndex();
    return parameter != nullptr && parameter->getValue() > 0.5f ? 1 : 0;
}

int choiceCount(const VO808Processor& processor, const juce::String& name)
{
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(findParameter(processor, name)))
        return choice->choices.size();
    return 2;
}

void setParamValue(VO808Processor& processor, const juce::String& name, float v)
{
    if (auto* parameter = findParameter(processor, name))
        parameter->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, v));
}

void setChoice(VO808Processor& processor, const juce::String& name, int i)
{
    auto* parameter = findParameter(processor, name);
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
    {
        // The inner jmax keeps the upper limit at 0 for an empty choice list. With four choices, i
        // = 7 is held to 3, and index 2 goes to the host as 2/3.
        const int index = juce::jlimit(0, juce::jmax(0, choice->choices.size() - 1), i);
        if (index != choice->getIndex())
            choice->setValueNotifyingHost(choice->convertTo0to1(static_cast<float>(index)));
        return;
    }
    // Unlike the branch above, this one notifies the host even when the value stays the same.
    setParamValue(processor, name, i > 0 ? 1.0f : 0.0f);
}

float ledLevel(const PanelSnapshot& snapshot, const juce::String& id)
{
    static const juce::String step("led_step_");
    if (id.startsWith(step))
    {
        // getIntValue reads a leading decimal number and gives 0 for none.
        const int n = id.substring(step.length()).getIntValue();
        return n < 1 ? snapshot.stepLamps[0] : snapshot.stepLamps[juce::jmin(n, 16) - 1];
    }
    if (id == "led_variation_a")
        return snapshot.variationA;
    if (id == "led_variation_b")
        return snapshot.variationB;
    if (id == "led_part_1st")
        return snapshot.firstPart;
    if (id == "led_part_2nd")
        return snapshot.secondPart;
    return 0.0f;
}

} // namespace vo808
