#pragma once

// What the ROM scan hands a machine's factory: the dumps found for the machine,
// and the file each came from, so that a message can name the file the user put
// there.

#include "driver/ArtworkScan.h"
#include "driver/FolderWalk.h"
#include "driver/MachineInfo.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace karvo {

// What the ROM scan found for one machine: the bytes of each ROM dump under the
// file name of its RomInfo, and where each came from. The argument of every
// machine factory. Artwork files are added under their own keys.
class RomSet
{
public:
    std::map<juce::String, juce::MemoryBlock> bytes;
    std::map<juce::String, juce::File> sources; // a loose file, or the zip file with the entry's path appended

    // A file the scan met that looks like a wanted dump and is not it: of the dump's
    // size with another SHA-1, or named as the dump with another size. Only the
    // dumps that stay missing keep one: the first file of their name met, else the
    // first of their size.
    struct WrongFile
    {
        juce::File source; // as in `sources`
        std::uint64_t size = 0;
        juce::String sha1; // its SHA-1; empty for a file of another size, which is not read
        bool sameName = false;
    };
    std::map<juce::String, WrongFile> wrongFiles;

    // Walks the folder (loose files and zip files in any layout) for the wanted
    // ROMs, recognised by exact size and then SHA-1. Copies of the wanted ROMs not
    // found are appended to `missing` in the order of `wanted`.
    static RomSet scan(const juce::File& folder, const std::vector<RomInfo>& wanted,
                       std::vector<RomInfo>* missing = nullptr, const WalkLimits& limits = {});

    // The acceptance step: stores the candidate under the name of every wanted ROM
    // still missing whose size and SHA-1 it matches, and keeps it as a wrong file of
    // each one whose size alone it matches. Returns how many it filled.
    int match(const std::vector<RomInfo>& wanted, const juce::MemoryBlock& candidate, const juce::File& source);

    // Keeps a file of a wanted ROM's name but another size as a wrong file of that
    // ROM (the file is not read).
    void noteFileOfTheName(const std::vector<RomInfo>& wanted, const juce::String& name, std::uint64_t size,
                           const juce::File& source);

    // Adds what an artwork scan found: the base SVG under the base file's name and
    // each per-place file under "artwork/" + its kind, each with an empty source.
    void addArtwork(const juce::String& baseFile, const ArtworkScan& scan);

    // Zip files of this size or more are never opened: a zip of a machine's ROM
    // dumps, even with its manuals beside them, is far smaller, and a large file
    // named ".zip" may be anything.
    static constexpr juce::int64 maxZipBytes = 64 << 20;

    // The most bytes one scan inflates from zip entries, all entries together.
    static constexpr std::int64_t maxInflatedBytes = 64 << 20;
};

} // namespace karvo
