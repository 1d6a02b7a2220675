#pragma once

// The SERVICE view's right-hand column: the one-channel oscilloscope with its two
// readouts, the TRIMMERS list and the CIRCUIT panel of serial-number ranges. What the
// column draws comes from the view's ScopeSettings (filled by its timer and by the
// SET UP buttons and menus) and the processor; the column keeps no state of its own.
//
// The texts it shows are plain functions the tests assert; the rows' rectangles and the
// serial steps are the view's geometry (ViewGeometry.h), which its hit test shares.

#include "view/panel/ScopeReadout.h"
#include "view/panel/ViewGeometry.h"
#include "view/panel/ViewTypes.h"
#include "view/service/ServiceInput.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

class VO808Processor;

namespace vo808 {
struct BoardPart;
}

namespace vo808 {

// ---- Palette ----------------------------------------------------------------------

inline const juce::Colour highlightColour{0xffff8c1a}; // hovered fields, lit rows, active buttons
inline const juce::Colour channelColour{0xfff5d742};   // the probed channel
inline const juce::Colour measureColour{0xff46c37b};   // the measurement; a trimmer at its trim
inline const juce::Colour titleTextColour{0xffc9cfd8};
inline const juce::Colour quietTextColour{0xff8a929e};

// The whole column, x 916 to 1220 above the status bar.
inline const juce::Rectangle<float> scopeColumn{916.0f, 0.0f, 304.0f, 732.0f};

// ---- Steps and voices ---------------------------------------------------------------

// Volts per division, index 0..7 (the time base's steps are timeBaseSteps).
inline constexpr double voltsSteps[] = {0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0};
inline constexpr int voltsStepCount = 8;

// The eleven voices in their fixed order: probe key, caption, and the CPU pin that
// carries their instrument data.
struct ScopeVoice
{
    const char* key;
    const char* caption;
    const char* cpuPin;
};
inline constexpr ScopeVoice scopeVoices[] = {
    {"bd", "BD", "PF2"}, {"sd", "SD", "PF1"}, {"lt", "LT", "PF0"}, {"mt", "MT", "PE3"},
    {"ht", "HT", "PE2"}, {"rs", "RS", "PE1"}, {"cp", "CP", "PE0"}, {"cb", "CB", "PD3"},
    {"cy", "CY", "PD2"}, {"oh", "OH", "PD1"}, {"ch", "CH", "PD0"},
};
inline constexpr int scopeVoiceCount = 11;

// The probes of the master outputs and of the trigger lines besides the instrument
// data: probe name, the caption the scope shows and the probe menu's text, which
// writes some in lower case where the caption shouts.
struct FixedProbe
{
    const char* name;
    const char* caption;
    const char* menuText;
};
inline constexpr FixedProbe masterOutputProbes[] = {
    {"out", "MASTER OUT HI", "MASTER OUT HI"},
    {"mix.lo", "MASTER OUT LO", "MASTER OUT LO"},
};
inline constexpr FixedProbe triggerLineProbes[] = {
    {"acc", "ACCENT DATA (PF3)", "ACCENT DATA (PF3)"},
    {"mono", "IC6 PIN 10: THE 1 MS", "IC6 pin 10: the 1 ms"},
    {"trig", "COMMON TRIG", "COMMON TRIG"},
    {"ntrig", "IC2a: THE NARROWED TRIG", "IC2a: the narrowed trig (CB, CY, OH, CH)"},
};

// ---- Probe vocabulary -------------------------------------------------------------

// The parts catalogue indexed by netlist and by circuit node, built once on first use
// (thread-safe) and kept to the end of the program.
struct ProbeNodeMap
{
    std::map<std::string, std::vector<int>> partsByNetlist;             // catalogue indices
    std::map<std::string, std::vector<std::pair<int, int>>> pinsByNode; // (catalogue index, pin index)

    // The maps of the machine's own catalogue, built once.
    static const ProbeNodeMap& get();
    // The maps of any catalogue.
    static ProbeNodeMap of(const std::vector<BoardPart>& catalogue);
};

// "100 us", "1 ms", "2.5 ms": milliseconds per division as the captions write them
// (callers append "/div").
juce::String timeText(float msPerDivision);

// "50 mV/div", "2 V/div".
juce::String voltsText(int voltsIndex);

// What a probe name is called on the scope: "off", a test point, a jack, a data
// line, a part's pin, or the name itself.
juce::String probeCaption(const juce::String& probe);

// The scope's title: "SCOPE  on " and the set-up's caption (or the probe's own), or
// "SCOPE  probe off".
juce::String scopeTitle(const juce::String& probe, const juce::String& caption);

// "auto", "free run", "trig CP".
juce::String triggerText(int trigger);

// The measurement a probe calls for: PERIOD (ms), AC VOLTS (mVrms), PEAK-PEAK (Vp-p),
// or MEASURE with no unit when there is none.
struct Measurement
{
    juce::String name;
    juce::String unit;
    bool measures = false;
};
Measurement measurementFor(const juce::String& probe);

// The readouts' value texts: "----" when there is nothing to show.
juce::String peakToPeakText(bool probeSet, float peakToPeak);
juce::String measurementText(const juce::String& probe, double reading);

// The text area under the screen: the active set-up's procedure, else a hint.
juce::String scopeHintText(const ServiceInput& in, bool probeSet);

// ---- Shared drawing -----------------------------------------------------------------

void drawPanelBox(juce::Graphics& g, juce::Rectangle<float> box);
void drawBoxHeader(juce::Graphics& g, juce::Rectangle<float> box, juce::Colour dot, const juce::String& title,
                   const juce::String& right, bool titleLit, bool rightLit);
void drawReadout(juce::Graphics& g, juce::Point<float> topLeft, float width, juce::Colour background, juce::Colour text,
                 const juce::String& value, const juce::String& unit);
void drawSmallButton(juce::Graphics& g, juce::Rectangle<float> box, const juce::String& text, bool active,
                     bool hovered);

// ---- TRIMMERS and CIRCUIT -----------------------------------------------------------

// The texts of serial row r of `steps`: its range, and its note.
juce::String serialRangeText(const std::vector<int>& steps, int r);
juce::String serialNoteText(int r);
// "this: 103852"
juce::String thisSerialText(int serial);
// The index of the row the serial number falls in; -1 below the first step.
int serialRowOf(const std::vector<int>& steps, int serial);

// Whether a trimmer's position is the unit's trim (compared as 32-bit floats).
bool trimmerAtTrim(double value, double trim);
// The text of row k's button: SET UP, or TEST / TESTING on the row that plays the clap.
juce::String setUpButtonText(const ScopeSettings& scope, int k);
// Whether trimmer row k is lit: hovered, pressed or dragged, or its set-up active.
bool trimmerRowLit(const Hit& hover, const Hit& pressed, const ScopeSettings& scope, int k);

// The whole column in view pixels: the scope and its readouts, TRIMMERS and CIRCUIT.
void drawScope(const ServiceInput& in, juce::Graphics& g);
void drawTrimmerPanel(const ServiceInput& in, juce::Graphics& g);
void drawSerialPanel(const ServiceInput& in, juce::Graphics& g);

} // namespace vo808
