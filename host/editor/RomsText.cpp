/*
 * Turns a machine's record, its ROM folder and the list of missing ROMs into the rows and
 * sentences of the ROMs popover. romRows and artworkRows scan the folder on each call and keep
 * nothing, so a caller that wants fresh rows calls them again; the other functions put sentences
 * together from what they are given. A row's colour carries its verdict: ok for a dump or picture
 * that was found and can be used, warning for a missing ROM or a picture that can't be read, and a
 * quieter text colour for artwork that is absent or drawn from the outline.
 */
#include "host/editor/RomsText.h"

#include "driver/Artwork.h"
#include "driver/ArtworkScan.h"
#include "driver/NumberText.h"
#include "driver/Picture.h"
#include "driver/RomSet.h"
#include "host/editor/Palette.h"
#include "host/editor/TextFunctions.h"
#include "host/editor/UpdateChecker.h"

#include <algorithm>

namespace karvo::romsText {

namespace {

// Non-ASCII characters go through fromUTF8, since juce::String takes a plain char literal as
// ASCII. The tick, dot and times bring their own spaces, so the joins below add none.
const juce::String tick = juce::String::fromUTF8("\xe2\x9c\x93 ");
const juce::String ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");
const juce::String dot = juce::String::fromUTF8(" \xc2\xb7 ");
const juce::String times = juce::String::fromUTF8(" \xc3\x97 ");

// The maker is the text before the first space: "Roland TR-808" gives "Roland". A name without a
// space is returned whole.
juce::String machineMaker(const MachineInfo& machine)
{
    const auto space = machine.name.indexOfChar(' ');
    return space < 0 ? machine.name : machine.name.substring(0, space);
}

} // namespace

// Must stay below ellipsis: constants of one source file are initialised in the order they are
// defined, and this one reads it.
const juce::String locateLabel = "Locate ROM" + ellipsis;

juce::String romsButtonLabel(const std::vector<RomInfo>& missing)
{
    return missing.empty() ? juce::String("ROMs") : "Add " + missing.front().role + ellipsis;
}

juce::String joinRomNames(const std::vector<RomInfo>& roms)
{
    juce::StringArray names;
    for (const auto& rom : roms)
        names.add(rom.file);
    return names.joinIntoString(", ");
}

juce::String notTheDump(const juce::String& shown, const juce::String& fileName, const std::vector<RomInfo>& dumps)
{
    const bool named = std::any_of(dumps.begin(), dumps.end(),
                                   [&fileName](const RomInfo& dump) { return fileName.equalsIgnoreCase(dump.file); });
    return shown + " isn't " + (named ? juce::String("the dump") : joinRomNames(dumps));
}

juce::String romDetail(const RomInfo& rom)
{
    return rom.role + dot + romSizeText(rom.size) + (rom.optional ? dot + "optional" : juce::String());
}

juce::String wrongFileText(const RomInfo& rom, const RomSet::WrongFile& wrong)
{
    // A list of this one dump, so that the sentence names it and not the machine's other ROMs.
    const auto what = notTheDump(displayPath(wrong.source), wrong.source.getFileName(), {rom});
    // A recorded SHA1 selects the checksum wording; without one the sizes are compared.
    if (wrong.sha1.isNotEmpty())
        return what + ": its checksum doesn't match (its SHA1 is " + wrong.sha1 + "; the dump's is " + rom.sha1 + ").";
    // Exact byte counts, because a dump that is one byte short would look whole in KB.
    return what + ": its size doesn't match (" + juce::String(static_cast<juce::int64>(wrong.size)) + " bytes, not "
           + juce::String(static_cast<juce::int64>(rom.size)) + ").";
}

std::vector<Row> romRows(const MachineInfo& machine, const juce::File& romFolder, bool& anyMissing)
{
    anyMissing = false;
    // One scan serves the whole list, so the rows describe the same reading of the folder.
    const auto found = RomSet::scan(romFolder, machine.roms);
    std::vector<Row> rows;
    for (const auto& rom : machine.roms)
    {
        Row row{rom.file, romDetail(rom), {}, palette::ok};
        // The bytes decide whether a ROM counts as found; the sources map only supplies the path
        // to show.
        if (found.bytes.count(rom.file) != 0)
        {
            const auto source = found.sources.find(rom.file);
            row.status = tick + displayPath(source != found.sources.end() ? source->second : juce::File());
        }
        else
        {
            // A wrong file explains the row but still leaves the ROM missing. Optional ROMs count
            // towards anyMissing too.
            const auto wrong = found.wrongFiles.find(rom.file);
            row.status = wrong != found.wrongFiles.end()
                             ? wrongFileText(rom, wrong->second)
                             : "not found" + dot + "CRC " + rom.crc32 + dot + "SHA1 " + rom.sha1;
            row.colour = palette::warning;
            anyMissing = true;
        }
        rows.push_back(row);
    }
    return rows;
}

juce::String placeTitle(const PlaceSpec& place, const juce::String& product)
{
    // With product "abc" and kind "logo" this gives "abc-logo.svg or .png"; without a product,
    // "logo.svg or .png".
    return (product.isNotEmpty() ? product + "-" + place.kind : place.kind) + ".svg or .png";
}

juce::String placeDetail(const PlaceSpec& place, float pixelsPerMm)
{
    auto detail = place.label + dot + fixedPointText(place.width, 1) + times + fixedPointText(place.height, 1) + " mm";
    // Each side is rounded by itself: at 9.6 pixels per mm, 80.4 × 12.2 mm becomes 771.84 and
    // 117.12, shown as 772 × 117 px.
    if (pixelsPerMm > 0.0f)
        detail += dot + juce::String(juce::roundToInt(place.width * pixelsPerMm)) + times
                  + juce::String(juce::roundToInt(place.height * pixelsPerMm)) + " px";
    return detail;
}

std::vector<Row> artworkRows(const MachineInfo& machine, const juce::File& romFolder)
{
    const auto& spec = machine.artwork;
    std::vector<Row> rows;
    // An empty base file name marks a machine without artwork, so the folder isn't scanned for it.
    if (spec.baseFile.isEmpty())
        return rows;
    const auto scan = scanArtwork(romFolder, spec);

    if (spec.places.empty())
    {
        Row row{spec.baseFile, "Artwork pack" + dot + "optional", "not found", palette::textDim};
        if (!scan.baseSvg.isEmpty())
        {
            row.status = tick + displayPath(romFolder.getChildFile(scan.baseSource));
            row.colour = palette::ok;
        }
        rows.push_back(row);
        return rows;
    }

    const auto outlines = parseBaseSvg(scan.baseSvg.isEmpty() ? nullptr : &scan.baseSvg);
    // Where a new file should go: with a product in the file names the ROM folder itself will do,
    // otherwise it is the machine's artwork folder.
    const auto home = spec.product.isNotEmpty() ? romFolder : artworkFolder(romFolder, spec);
    for (const auto& place : spec.places)
    {
        Row row{placeTitle(place, spec.product), placeDetail(place, spec.pngPixelsPerMm), {}, palette::textDim};
        // Files are matched to a place by kind, outlines by id. The first file of the kind in the
        // scan's order is used.
        const auto file = std::find_if(scan.files.begin(), scan.files.end(),
                                       [&place](const ArtworkFile& each) { return each.kind == place.kind; });
        const auto outlined = std::any_of(outlines.begin(), outlines.end(),
                                          [&place](const ArtworkPlace& each) { return each.id == place.id; });
        // A file takes precedence over the outline even when it can't be read: the row then warns
        // about the file and doesn't mention the outline.
        if (file != scan.files.end())
        {
            const auto where = displayPath(romFolder.getChildFile(file->source));
            // The data must yield a picture to earn the tick; a matching name is not enough.
            if (sharedPicture(file->data.getData(), file->data.getSize()) != nullptr)
            {
                row.status = tick + where;
                row.colour = palette::ok;
            }
            else
            {
                row.status = where + ": not an SVG or PNG " + updates::productId
                             + " can read (or it draws nothing, or it's over " + juce::String(Picture::maxPngSide)
                             + " pixels a side)";
                row.colour = palette::warning;
            }
        }
        else if (outlined)
        {
            row.status =
                "the outline from " + displayPath(romFolder.getChildFile(scan.baseSource)) + ", in the print colour";
            row.colour = palette::textSoft;
        }
        else
        {
            // The colour stays the dim one the row began with, as an empty place is no error.
            row.status = "none" + dot + "goes in " + displayPath(home);
        }
        rows.push_back(row);
    }
    return rows;
}

juce::String heading(const MachineInfo& machine, const std::vector<RomInfo>& missing)
{
    if (missing.empty())
        return "ROMs";
    // The first missing ROM sets the heading, however many are missing. Its mode is lower-cased
    // because it stands inside a sentence.
    const auto& mode = missing.front().fallbackMode;
    return machine.name + " is in " + (mode.isNotEmpty() ? mode.toLowerCase() : juce::String("a reduced mode"));
}

juce::String introduction(const MachineInfo& machine, const std::vector<RomInfo>& missing)
{
    if (missing.empty())
        return updates::productId + " ships no ROMs and no brand artwork: the " + machine.name
               + " uses yours, from your ROM folder.";
    const auto& first = missing.front();
    return "It's running without its " + first.role + ": " + first.without + ". " + updates::productId
           + " ships no ROMs; it uses your own dump.";
}

juce::String artworkParagraph(const MachineInfo& machine, const juce::File& romFolder)
{
    // Tests the same three cases as artworkRows (no base file, no places, places), so the
    // paragraph fits the rows below it; change both together.
    const auto& spec = machine.artwork;
    if (spec.baseFile.isEmpty())
        return {};
    const auto maker = machineMaker(machine);
    if (spec.places.empty())
        return maker + "'s logo and model names aren't included: they come from " + spec.baseFile
               + " in your ROM folder, if you have one.";
    const auto where = spec.product.isNotEmpty()
                           ? juce::String("anywhere in your ROM folder, named as below.")
                           : "where it says (artwork/" + artworkFolder(romFolder, spec).getFileName()
                                 + ".zip with the same files works too).";
    // The closing remark on pixel sizes has the same condition as the pixel part in placeDetail,
    // so it appears only when the rows show such sizes.
    return maker + "'s logo and model names aren't included. Put an SVG or PNG of your own for each place " + where
           + " It's drawn as it looks, fitted to the place; transparent parts show the panel."
           + (spec.pngPixelsPerMm > 0.0f ? " The pixel sizes keep a PNG sharp in the largest window." : "");
}

juce::String reloadedText(const MachineInfo& machine, const std::vector<RomInfo>& missingBefore,
                          const std::vector<RomInfo>& missingNow)
{
    const auto complete = missingNow.empty();
    // With "CPU ROM" missing before and nothing missing now, the text is "CPU ROM found. The full
    // Roland TR-808 is running; your settings are kept." If something is still missing, it says
    // "has reloaded" instead.
    const auto role = missingBefore.empty() ? juce::String("ROM") : missingBefore.front().role;
    return role + " found. " + (complete ? "The full " : "") + machine.name
           + (complete ? " is running" : " has reloaded") + "; your settings are kept.";
}

juce::String reloadRefused(const MachineInfo& machine, const juce::String& lead, const juce::String& why)
{
    // Both lead and why are put in as bare clauses, so neither should end with a full stop.
    return lead + ", but " + why + ", so the " + machine.name + " is not rebuilt with it and the current one is kept.";
}

juce::String rescanResult(const std::vector<RomInfo>& missing, bool artworkChanged, bool& isWarning)
{
    // Missing ROMs alone decide the warning; changed artwork alters the wording only.
    isWarning = !missing.empty();
    if (missing.empty())
        return tick
               + (artworkChanged ? "Read again: the panel has the artwork above." : "Read again: nothing has changed.");
    return "Not found yet: " + joinRomNames(missing) + " isn't in that folder."
           + (artworkChanged ? " The artwork is read again." : "");
}

} // namespace karvo::romsText
