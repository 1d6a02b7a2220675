#pragma once

// The plain records the processor and its views hand each other: the state the
// audio thread publishes once per block, the unit the views show (published where
// it changes), and the panel keys and notes the views queue for it.

#include "machine/ServiceMods.h"
#include "machine/core/TempoClock.h"

namespace vo808 {

// Copied whole under the processor's snapshot lock.
struct PanelSnapshot
{
    float stepLamps[16] = {}; // brightness 0..1 of the step lamps
    float variationA = 0.0f;  // BASIC VARIATION lamps and the PART lamps: each pair sums to 1
    float variationB = 0.0f;
    float firstPart = 0.0f;
    float secondPart = 0.0f;
    float voiceLevels[11] = {}; // per voice, 0 or positive
    bool running = false;       // the machine runs and the power is on
    bool hostSynced = false;    // the host's transport drives the machine's clock
    bool power = true;          // the POWER switch
    double tempo = 120.0;       // BPM
};

// The unit as the views show it: its serial number and portion, the parts and
// trimmer positions they give, and the rate and noise scale the voices were last
// built with. Copied whole under the processor's unit lock; the thread that
// changes any of it (preparing to play, a new serial number or portion) publishes
// it, never the audio thread.
struct UnitSnapshot
{
    int serial = 0;
    bool portion = true; // the schematic's portion-changed boxes apply
    ClockParts clockParts;
    UnitTrims unitTrims;
    double internalRate = 0.0; // the voices' oversampled rate, Hz
    double noiseRms = 0.0;     // the white noise's RMS scale for a noise level of 1
};

// A panel key: codes 0 to 15 the step keys 1 to 16, then CLEAR, START/STOP and TAP.
struct PanelKeyEvent
{
    static constexpr int clearKeyCode = 16;
    static constexpr int startStopKeyCode = 17;
    static constexpr int tapKeyCode = 18;

    int code = 0;
    bool down = false;
};

// A note a view asks the voices for; played as a note-on on MIDI channel 10.
struct QueuedNote
{
    int note = 0;
    int velocity = 0;
};

} // namespace vo808
