#pragma once

// The panel's operable parts and lamps, drawn over the cached printed picture on every
// paint at their current values: knobs, the TEMPO dial, rotary, slide and lever
// switches, keys, the POWER button and the LEDs. Each drawer draws one element in panel
// millimetres (the caller sets the transform), reading its shape from the element's
// JSON object; missing or malformed values fall back to the defaults noted, so a
// drawer never fails. None keeps state.

#include "view/panel/PanelModel.h"

#include <juce_graphics/juce_graphics.h>

namespace vo808 {

// A knob at value 0..1: -150 degrees (from 12 o'clock, clockwise) at 0 to +150 at 1,
// whatever the element's "rotation" says. "knob_d" 11, "cap_d" 0; a cap of its own
// "cap_colour" (an insert) carries a near-black pointer, else "pointer_colour" (red).
void drawKnob(juce::Graphics& g, const PanelElement& e, float value, bool highlight);

// The TEMPO dial's knob, from the element's "knob" object: "knob_d" 40, "cap_d" 32;
// the same -150 .. +150 degree sweep.
void drawTempoDial(juce::Graphics& g, const PanelElement& e, float value, bool highlight);

// A rotary switch pointing at the "angle_deg" of its "positions" entry, the position
// held to the array; straight up without positions. "knob_d" 21, "cap_d" 15.
void drawRotarySwitch(juce::Graphics& g, const PanelElement& e, int position, bool highlight);

// A slide switch's actuator at the "offset" of its position (held to the array),
// along the switch's "orientation" (vertical unless "horizontal"). Nothing without
// positions.
void drawSlideSwitch(juce::Graphics& g, const PanelElement& e, int position, bool highlight);

// A lever switch's stem and chrome ball at the "dx" of its position (held to the
// array). Nothing without positions.
void drawLeverSwitch(juce::Graphics& g, const PanelElement& e, int position, bool highlight);

// A key, up or pressed. A "round" key (CLEAR) is a shaded cap of radius "cap_d" / 2
// (3 without it), 0.94 of that when pressed. Any other key sinks by (0.25, 0.6) and
// shrinks by 0.5 when pressed: a "wedge" (the step keys) with its faces and the LED
// recess (which stays in place), others with four bevels round their "top_face"; the
// legends printed on the cap (elements whose "on" names this key) move with it.
void drawKey(juce::Graphics& g, const PanelElement& e, bool down, bool highlight);

// The POWER button: pressed in (darker, inset 0.3, no shadow) while on.
void drawPowerButton(juce::Graphics& g, const PanelElement& e, bool on, bool highlight);

// A lamp at level 0..1 (held to that range): a glow above 0.02, the body between its
// unlit and lit colours, and a specular spot.
void drawLed(juce::Graphics& g, const PanelElement& e, float level);

} // namespace vo808
