#pragma once

// The panel artwork handed to a machine: brand-mark places, each an outline from
// the user's base SVG (filled in the panel's print colour) or a picture of the
// user's own.

#include "driver/MachineInfo.h"
#include "driver/Picture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace karvo {

class RomSet;

struct ArtworkPlace
{
    juce::String id;                  // the element id of the place in the base SVG
    juce::Path outline;               // in the base SVG's units (panel millimetres); empty with a picture
    std::shared_ptr<Picture> picture; // null when the outline serves the place
};

struct Artwork
{
    std::vector<ArtworkPlace> places; // the base SVG's places in document order, then the picture places
};

// Builds the artwork from the bytes artwork discovery put into the ROM set: the
// base SVG's outlines, and for each place whose picture the set holds under
// "artwork/" + its kind, that picture in place of every outline with the place's
// id. The pictures are shared (sharedPicture) with every other artwork built from
// the same bytes in the process.
Artwork buildArtwork(const RomSet& roms, const ArtworkSpec& spec);

// The places the base SVG outlines: every element with an id and a drawn shape.
std::vector<ArtworkPlace> parseBaseSvg(const juce::MemoryBlock* bytes);

// Appends the places found below the drawable.
void collectPlaces(const juce::Drawable& drawable, std::vector<ArtworkPlace>& places);

// The drawable's outline; a group's is the union of its children's.
juce::Path outlineOf(const juce::Drawable& drawable);

} // namespace karvo
