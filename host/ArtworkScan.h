#pragma once

// What artwork discovery found for one machine in its ROM folder, and the texts
// made from it (status line, signature) and the upkeep of the blank template.

#include "host/MachineInfo.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace karvo
{

// One per-place picture file that was found.
struct ArtworkFile
{
    juce::String kind;        // the place it serves
    juce::MemoryBlock data;   // its bytes; never empty
    juce::String source;      // relative path in the ROM folder (a zip entry: zip path, "/", entry name)
    juce::String path;        // full path of a loose file; empty for a zip entry
};

// The result of one artwork scan.
struct ArtworkScan
{
    juce::MemoryBlock baseSvg;        // bytes of the chosen base SVG; empty when none
    juce::String baseSource;          // where it was found; empty when none
    std::vector<ArtworkFile> files;   // found per-place files, in the order of the places
};

// The machine's artwork folder: ROM folder / "artwork" / stem of the base file.
juce::File artworkFolder(const juce::File& romFolder, const ArtworkSpec& spec);

// Looks for the machine's artwork in the ROM folder. Artwork discovery is not
// part of this build yet: the scan finds nothing, so machines draw their panel
// without brand marks; callers already go through this function.
ArtworkScan scanArtwork(const juce::File& romFolder, const ArtworkSpec& spec);

// Deletes ROM folder / base file when its text is still the untouched blank
// template (LF line ends); any other content, CR LF line ends included, stays.
void removeUnchangedTemplate(const juce::File& romFolder, const ArtworkSpec& spec);

// The one-line artwork status shown to the user.
juce::String artworkStatusText(const ArtworkSpec& spec, const ArtworkScan& scan);

// Names and digests of what a scan found; equal for two scans exactly when the
// same sources with the same contents were found for the same places.
juce::String artworkSignature(const ArtworkScan& scan);

} // namespace karvo
