#pragma once

// What artwork discovery found for one machine in its ROM folder, and the texts
// made from it (status line, signature) and the upkeep of the blank template.

#include "driver/FolderWalk.h"
#include "driver/MachineInfo.h"
#include "driver/SafeSvg.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace karvo {

// One per-place picture file that was found.
struct ArtworkFile
{
    juce::String kind;      // the place it serves
    juce::MemoryBlock data; // its bytes; never empty
    juce::String source;    // relative path in the ROM folder (a zip entry: zip path, "/", entry name)
    juce::String path;      // full path of a loose file; empty for a zip entry
};

// The result of one artwork scan.
struct ArtworkScan
{
    juce::MemoryBlock baseSvg;      // bytes of the chosen base SVG; empty when none
    juce::String baseSource;        // where it was found; empty when none
    std::vector<ArtworkFile> files; // found per-place files, in the order of the places
};

// The machine's artwork folder: ROM folder / "artwork" / stem of the base file.
juce::File artworkFolder(const juce::File& romFolder, const ArtworkSpec& spec);

// Artwork files come from outside: whatever lies in the ROM folder, and packs
// that may claim anything about themselves. A loose file larger than this is not
// read (it counts as not found); so is a pack entry whose declared size is larger,
// and no entry is read past its declared size.
constexpr std::int64_t maxArtworkFileBytes = 16 << 20;
// A pack larger than this is not opened.
constexpr std::int64_t maxArtworkPackBytes = 64 << 20;
// The most bytes one scan inflates from packs, all entries together.
constexpr std::int64_t maxArtworkInflatedBytes = 64 << 20;

// Looks for the machine's artwork in the ROM folder: the base SVG anywhere in
// the folder (named as the description says) or in the machine's pack
// ("artwork/<stem>.zip"), and for each place its own SVG or PNG picture in the
// artwork folder, in the pack, or anywhere under the name "<product>-<kind>".
// Never fails: a missing folder, an unreadable file or a broken pack only means
// that less is found. The walks stop at the limits (depth, entries, time) and
// never enter a folder twice, so symbolic-link cycles end.
ArtworkScan scanArtwork(const juce::File& romFolder, const ArtworkSpec& spec, const WalkLimits& limits = {});

// Whether the bytes are a base SVG: an "svg" root (any namespace prefix) holding
// at least one place element (findElementWithId). Text that fails the safety
// check of SafeSvg, or whose check is still running at the deadline, is none.
bool isBaseSvg(const void* data, size_t size, const Deadline& deadline = {});

// Whether the element's descendants hold a place: an element with an id that is
// not a group, or a group with an id and something in it (an element or text
// that is not only white space). The blank template's slots sit inside comments,
// so it holds none.
bool findElementWithId(const juce::XmlElement& element);

// Fills `file` from the first readable candidate named stem + ".svg", else from
// the first readable one named stem + ".png" (names compared exactly): its bytes,
// its path relative to the ROM folder as source, its full path. A taken file ends
// the search even when it is empty. Returns whether a file was taken.
bool matchPlaceFiles(const juce::File& romFolder, const std::vector<juce::File>& candidates, const juce::String& stem,
                     ArtworkFile& file);

// Deletes ROM folder / base file when its text is still the untouched blank
// template (LF line ends); any other content, CR LF line ends included, stays.
void removeUnchangedTemplate(const juce::File& romFolder, const ArtworkSpec& spec);

// The one-line artwork status shown to the user.
juce::String artworkStatusText(const ArtworkSpec& spec, const ArtworkScan& scan);

// Names and digests of what a scan found; equal for two scans exactly when the
// same sources with the same contents were found for the same places.
juce::String artworkSignature(const ArtworkScan& scan);

} // namespace karvo
