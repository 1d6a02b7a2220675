#pragma once

// What the REAR view draws over its cached rear panel: the patch cables of the
// plugged MULTI OUT jacks and the master output's cable, each with its plug and its
// tag, the ring around the jack under the pointer, and the jack information box.
//
// The cables are laid out by a plain function of the jacks' positions and the cable
// flags, so that the layout rules hold for any rear panel; the drawing takes the
// laid-out runs. Cables, rings and tags are in rear millimetres (the caller scales by
// 2.4); the information box is in view pixels.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <span>
#include <vector>

namespace vo808 {

// The MULTI OUT jacks (0..10) and the master outputs HI (11) and LO (12).
inline constexpr int multiOutJacks = 11;
inline constexpr int masterHiJack = 11;
inline constexpr int masterLoJack = 12;

// A voice's names on the MULTI OUT jacks, by jack: "BD" / "BASS DRUM" ...
struct MultiOutName
{
    const char* shortName;
    const char* longName;
};
extern const std::array<MultiOutName, multiOutJacks> multiOutNames;

// One cable: the jack it plugs into (0..10 a voice, 11 the master HI), the jack's
// centre, and where the cable hangs and its tag sits (rear millimetres).
struct CableRun
{
    int jack = 0;
    juce::Point<float> plug;
    juce::Point<float> end;
};

// The height the tags hang from: 56 + the rear "layout"'s "face_h" + "lip_h" (each 0
// when missing or not a number).
float cableTagTop(const juce::var& rearPanel);

// The cables for the plugged voices (plugged[j] for jack j; entries past 10 are not
// read), in the order they are drawn: the voices left to right by their jack's x,
// each hanging at least 24 mm right of the one before, never left of its own jack
// and never right of x = 482, their tags alternating between two rows 13 mm apart;
// last the master HI cable, which always hangs 24 mm left of its jack.
std::vector<CableRun> layOutCables(const juce::var& rearPanel, std::span<const bool> plugged);

// Where a MULTI OUT jack's voice plays with a cable in: on its own output bus (the
// host has it on), nowhere (a plug-in host keeps that bus off), or in the main mix
// as without a cable (the standalone program, which can turn no voice output on).
enum class VoiceOutput
{
    OwnBus,
    OffInHost,
    MainMix
};

// A cable's tag: "Main out" for the master; for a voice, its short name with
// " output" on its own bus, ": off in DAW" in grey and dashed while the host keeps
// that bus off, or ": main mix" in the master's colour where it stays in the mix.
struct CableTag
{
    juce::String text;
    juce::Colour accent;
    bool dashed = false;
};
CableTag cableTag(int jack, VoiceOutput output);

// The cables in the order given, with shadow, sheen, plug and tag. outputs[j] says
// where voice j plays with its cable in.
void drawCables(juce::Graphics& g, const std::vector<CableRun>& runs, std::span<const VoiceOutput> outputs);

// The orange ring around a jack centred at `centre`, the jack under the pointer.
void drawJackRing(juce::Graphics& g, juce::Point<float> centre);

// The information box's title and text for the jack under the pointer (-1 for none):
// what it is, whether a cable is in and where its voice then plays. For a jack of no
// voice, `output` tells only whether the machine runs in the standalone program
// (MainMix) or in a plug-in host (either other value).
struct JackInfo
{
    juce::String title;
    juce::String text;
};
JackInfo jackInfo(int hoveredJack, bool cableIn, VoiceOutput output);

// The information box at its fixed place in the lower right of the view (view pixels).
void drawJackInfo(juce::Graphics& g, const JackInfo& info);

} // namespace vo808
