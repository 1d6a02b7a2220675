#pragma once

// The value of the parameter behind a panel element or a trimmer, as the views read
// and set it, and the lamp level behind an LED.

#include "machine/PanelExchange.h"
#include "machine/VO808Processor.h"

namespace vo808 {

// The parameter's normalised value (0..1, as the host sees it), 0 when the processor
// has no such parameter. A name ending in "_switch" is cut before its last "_" first
// ("lc_switch" reads "lc"). Looked up on every call, never cached.
float paramValue(const VO808Processor& processor, const juce::String& name);

// The position of a choice parameter (its value rounded to the nearest index); for
// any other parameter 1 when paramValue > 0.5, else 0; 0 when there is none. The
// same name reduction.
int choiceIndex(const VO808Processor& processor, const juce::String& name);

// The number of choices of a choice parameter; 2 for any other, or a missing one.
int choiceCount(const VO808Processor& processor, const juce::String& name);

// Sets the parameter to v held to 0..1, notifying the host. A name with no parameter
// does nothing.
void setParamValue(VO808Processor& processor, const juce::String& name, float v);

// Moves a choice parameter to position i held to its choices, notifying the host,
// only when that is not where it is; any other parameter goes to 1 for i > 0, else 0.
void setChoice(VO808Processor& processor, const juce::String& name, int i);

// The lamp of the snapshot that lights the LED of that element id: "led_step_" and a
// number n (held to 1..16; a number that does not read gives lamp 0) the step lamp
// n - 1; "led_variation_a", "led_variation_b", "led_part_1st" and "led_part_2nd" the
// BASIC VARIATION and PART lamps; any other id 0.
float ledLevel(const PanelSnapshot& snapshot, const juce::String& id);

} // namespace vo808
