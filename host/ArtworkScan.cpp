/*
 * Turns a machine's artwork scan into the status line and the signature that tells whether the
 * artwork changed, and removes an untouched blank template from the ROM folder. The texts work
 * from the scan alone; only the template's upkeep reads or deletes a file. KarvoProcessor compares
 * signatures to skip a reload that would change nothing, so what goes into one decides when new
 * artwork reaches the machine.
 */
#include "host/ArtworkScan.h"

#include "host/Sha1.h"

#include <cstring>

namespace karvo
{

namespace
{

// Cuts at the last dot, so "panel.v2.svg" gives "panel.v2".
juce::String stemOf(const juce::String& baseFile)
{
    return baseFile.containsChar('.') ? baseFile.upToLastOccurrenceOf(".", false, false) : baseFile;
}

// Where a found file came from, as the status line names it.
juce::String originOf(const ArtworkFile& file)
{
    if (file.path.isEmpty())
    {
        const int zip = file.source.indexOfIgnoreCase(".zip");
        // The 4 keeps ".zip" itself: "packs/a.zip/logo.svg" gives "packs/a.zip", so entries of one
        // zip share an origin.
        return zip >= 0 ? file.source.substring(0, zip + 4) : file.source;
    }
    // Either separator may come last, and a missing one counts as -1; "artwork/x/logo.svg" gives
    // "artwork/x/".
    const int slash = juce::jmax(file.source.lastIndexOfChar('/'), file.source.lastIndexOfChar('\\'));
    return slash >= 0 ? file.source.substring(0, slash + 1) : juce::String("your ROM folder");
}

} // namespace

juce::File artworkFolder(const juce::File& romFolder, const ArtworkSpec& spec)
{
    return romFolder.getChildFile("artwork").getChildFile(stemOf(spec.baseFile));
}

ArtworkScan scanArtwork(const juce::File&, const ArtworkSpec&)
{
    return {};
}

void removeUnchangedTemplate(const juce::File& romFolder, const ArtworkSpec& spec)
{
    if (spec.baseFile.isEmpty() || spec.blankTemplate == nullptr)
        return;
    const auto file = romFolder.getChildFile(spec.baseFile);
    if (!file.existsAsFile())
        return;

    // Nothing the template could be compared with is larger than the template.
    const auto templateText = juce::String::fromUTF8(spec.blankTemplate).replace("\r\n", "\n");
    const auto templateBytes = (juce::int64) templateText.getNumBytesAsUTF8();
    if (file.getSize() != templateBytes)
        return;

    juce::MemoryBlock bytes;
    // The size is checked again on the loaded bytes, as the file may have changed since; this also
    // keeps memcmp within the template's text.
    if (!file.loadFileAsData(bytes) || (juce::int64) bytes.getSize() != templateBytes)
        return;
    if (std::memcmp(bytes.getData(), templateText.toRawUTF8(), bytes.getSize()) == 0)
        file.deleteFile();
}

juce::String artworkStatusText(const ArtworkSpec& spec, const ArtworkScan& scan)
{
    const bool hasBase = !scan.baseSvg.isEmpty();
    if (spec.baseFile.isEmpty())
        return {};

    if (spec.places.empty())
        return hasBase ? "Artwork: " + scan.baseSource + "."
                       : "No artwork pack: the panel's brand marks come from " + spec.baseFile
                             + " in your ROM folder.";

    if (!hasBase && scan.files.empty())
    {
        const auto where = spec.product.isNotEmpty()
                               ? "named like " + spec.product + "-" + spec.places.front().kind + ".svg,"
                               : "in artwork/" + stemOf(spec.baseFile) + "/";
        return "No artwork: the panel's brand marks come from your own files, " + where
               + " in your ROM folder (ROMs on the bar lists them).";
    }

    if (scan.files.empty())
        return "Artwork: " + scan.baseSource + ".";

    juce::StringArray origins;
    for (const auto& file : scan.files)
        origins.addIfNotAlreadyThere(originOf(file));

    // With 3 of 5 places filled and a base SVG, the line goes on to name the base's source; with
    // all 5 filled the base goes unnamed.
    const auto tail = hasBase && scan.files.size() != spec.places.size()
                          ? ", the others from " + scan.baseSource + "."
                          : juce::String(".");
    return "Artwork: " + juce::String((int) scan.files.size()) + " of " + juce::String((int) spec.places.size())
           + " places from " + origins.joinIntoString(" and ") + tail;
}

juce::String artworkSignature(const ArtworkScan& scan)
{
    juce::StringArray lines;
    // The base's line is there even without a base, so the first line never stands for a place's
    // file.
    lines.add(scan.baseSource + " " + sha1Hex(scan.baseSvg));
    for (const auto& file : scan.files)
        lines.add(file.source + " " + sha1Hex(file.data));
    return lines.joinIntoString("\n");
}

} // namespace karvo
