#pragma once

// The texts of the bar's "ROMs" popover: the rows of the machine's ROM dumps and
// of its artwork (what each is and where it was found, or why not), the heading
// and introduction, the artwork paragraph and the result lines of a rescan.

#include "driver/MachineInfo.h"
#include "driver/RomSet.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace karvo::romsText {

// The label of the pill that locates a missing ROM, in the ROM prompt and in the
// ROMs popover: "Locate ROM…".
extern const juce::String locateLabel;

// The label of the Bar's button that opens the ROMs popover: "ROMs", or, while the
// machine lacks an optional ROM, "Add " + the first one's role + "…" (for the
// TR-808 "Add CPU ROM…"). The texts that send the user there name it so.
juce::String romsButtonLabel(const std::vector<RomInfo>& missing);

// One row of the popover: what it is, a detail line and a status in its colour.
struct Row
{
    juce::String title;
    juce::String detail;
    juce::String status;
    juce::Colour colour;
};

// The ROMs' file names in order, joined with ", ".
juce::String joinRomNames(const std::vector<RomInfo>& roms);

// "<shown> isn't " and the dumps' names: how a sentence saying that a file is not
// the dump it looks like begins. "<shown> isn't the dump" when the file
// (`fileName`) bears a dump's name, letter case aside, where the names would
// read "d650c-085.ic4 isn't d650c-085.ic4".
juce::String notTheDump(const juce::String& shown, const juce::String& fileName, const std::vector<RomInfo>& dumps);

// "CPU ROM · 2 KB · optional": the role, the size and whether it is optional.
juce::String romDetail(const RomInfo& rom);

// What a file that looks like the dump and is not it is: "<path> isn't <dump>: its
// checksum doesn't match (its SHA1 is ...; the dump's is ...)." for one of the
// dump's size, "...: its size doesn't match (N bytes, not M)." for one of its name
// ("<path> isn't the dump" when the file bears the dump's name, see notTheDump).
juce::String wrongFileText(const RomInfo& rom, const RomSet::WrongFile& wrong);

// One row per ROM of the machine as the folder holds them now: "✓ " and where a
// dump was found, what the file that looks like it is when only a wrong one was
// found, or "not found" with the CRC-32 and SHA-1 to look for. Sets anyMissing
// when a ROM was not found.
std::vector<Row> romRows(const MachineInfo& machine, const juce::File& romFolder, bool& anyMissing);

// "<name>.svg or .png", the name being "<product>-<kind>" or the kind alone.
juce::String placeTitle(const PlaceSpec& place, const juce::String& product);

// "Roland logo · 80.4 × 12.2 mm · 772 × 117 px"; no pixel part when the
// resolution is 0 or less.
juce::String placeDetail(const PlaceSpec& place, float pixelsPerMm);

// The artwork rows: none for a machine without artwork, one for an artwork pack
// without places, else one per place saying which file serves it (or why it
// cannot), the base SVG's outline, or where its file goes.
std::vector<Row> artworkRows(const MachineInfo& machine, const juce::File& romFolder);

// The heading and the introduction, given the ROMs the running machine lacks.
juce::String heading(const MachineInfo& machine, const std::vector<RomInfo>& missing);
juce::String introduction(const MachineInfo& machine, const std::vector<RomInfo>& missing);

// The paragraph under the "Artwork" heading; empty for a machine without artwork.
juce::String artworkParagraph(const MachineInfo& machine, const juce::File& romFolder);

// What the bar is told when a rescan brought a new machine: the first of the
// ROMs that were missing, found, and whether the machine is now complete.
juce::String reloadedText(const MachineInfo& machine, const std::vector<RomInfo>& missingBefore,
                          const std::vector<RomInfo>& missingNow);

// What is said when ROMs were found but the machine rebuilt with them refused the
// running one's state (`why`, the machine's own clause), so the running machine
// stays as it was: lead + ", but " + why + ", so the <machine> is not rebuilt with
// it and the current one is kept."
juce::String reloadRefused(const MachineInfo& machine, const juce::String& lead, const juce::String& why);

// The result line of a rescan that brought no new machine; isWarning is set
// when ROMs are still missing.
juce::String rescanResult(const std::vector<RomInfo>& missing, bool artworkChanged, bool& isWarning);

} // namespace karvo::romsText
