/*
 * Searches a ROM folder for one machine's panel artwork, then describes the result as a status
 * line and a signature. scanArtwork leads: a single folder walk offers base SVG candidates to a
 * BaseChoice and gathers files carrying the product prefix, after which the places are served from
 * the artwork folder, the pack or the gathered files, in that order. Pack reads draw on one shared
 * ZipReadBudget, so what the base SVG search inflates leaves less for the place pictures. The
 * status and signature functions work only from the finished ArtworkScan, while the template
 * clean-up stands apart and touches the disk itself.
 */
#include "driver/ArtworkScan.h"

#include "driver/RegularFile.h"
#include "driver/SafeSvg.h"
#include "driver/Sha1.h"
#include "driver/ZipReader.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace karvo {

namespace {

// Cuts only the last extension, so "panel.front.svg" gives "panel.front"; a name without a dot is
// its own stem.
juce::String stemOf(const juce::String& baseFile)
{
    return baseFile.containsChar('.') ? baseFile.upToLastOccurrenceOf(".", false, false) : baseFile;
}

// Where a found file came from, as the status line names it.
juce::String originOf(const ArtworkFile& file)
{
    // An empty path marks a pack entry, whose source runs on past the zip's name into the entry's.
    if (file.path.isEmpty())
    {
        // For "artwork/x.zip/logo.svg" the match is at 9, so the first 13 characters,
        // "artwork/x.zip", are kept.
        const int zip = file.source.indexOfIgnoreCase(".zip");
        return zip >= 0 ? file.source.substring(0, zip + 4) : file.source;
    }
    // Relative paths use the platform's own separator, hence the search for both.
    // "artwork/x/logo.svg" gives "artwork/x/"; a file directly in the ROM folder has no separator
    // and gets the fixed text.
    const int slash = juce::jmax(file.source.lastIndexOfChar('/'), file.source.lastIndexOfChar('\\'));
    return slash >= 0 ? file.source.substring(0, slash + 1) : juce::String("your ROM folder");
}

} // namespace

juce::File artworkFolder(const juce::File& romFolder, const ArtworkSpec& spec)
{
    return romFolder.getChildFile("artwork").getChildFile(stemOf(spec.baseFile));
}

bool isBaseSvg(const void* data, size_t size, const Deadline& deadline)
{
    const auto root = SafeSvg::parse(data, size, deadline, SafeSvg::Use::CheckOnly);
    // The search starts below the root, so an id on the "svg" element itself does not make a base
    // SVG.
    return root != nullptr && SafeSvg::localTag(*root) == "svg" && findElementWithId(*root);
}

bool findElementWithId(const juce::XmlElement& element)
{
    for (auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
            continue;
        if (child->getStringAttribute("id").isNotEmpty())
        {
            // Any other element with an id counts at once, but a group must hold something. One
            // element inside is enough, even without an id of its own.
            if (SafeSvg::localTag(*child) != "g")
                return true;
            for (auto* inside : child->getChildIterator())
                if (!inside->isTextElement() || inside->getText().containsNonWhitespaceChars())
                    return true;
        }
        // Reached by elements without an id and by groups that hold nothing but white space, so a
        // place may lie at any depth below unnamed groups.
        if (findElementWithId(*child))
            return true;
    }
    return false;
}

bool matchPlaceFiles(const juce::File& romFolder, const std::vector<juce::File>& candidates, const juce::String& stem,
                     ArtworkFile& file)
{
    // The extension is the outer loop, so an SVG anywhere among the candidates beats a PNG that
    // comes earlier in the list.
    for (const auto* extension : {".svg", ".png"})
    {
        const auto name = stem + extension;
        for (const auto& candidate : candidates)
        {
            juce::MemoryBlock bytes;
            // The name is compared first, so files of other names are never read. A file that
            // cannot be read whole is passed over and a later one of the same name may still
            // serve.
            if (candidate.getFileName() != name
                || readRegularFile(candidate, maxArtworkFileBytes, bytes) != FileRead::Whole)
                continue;
            file.data = std::move(bytes);
            file.source = candidate.getRelativePathFrom(romFolder);
            file.path = candidate.getFullPathName();
            return true;
        }
    }
    return false;
}

namespace {

// The machine's pack: the artwork folder's path with ".zip" appended.
juce::File packOf(const juce::File& romFolder, const ArtworkSpec& spec)
{
    const auto folder = artworkFolder(romFolder, spec);
    // The suffix is appended, not exchanged for an extension: a stem "panel.v2" must give
    // "panel.v2.zip", not "panel.zip".
    return folder.getSiblingFile(folder.getFileName() + ".zip");
}

juce::String leafName(const juce::String& entryName)
{
    // A name without "/" comes back whole; one ending in "/" gives an empty leaf, which matches no
    // picture name.
    return entryName.fromLastOccurrenceOf("/", false, false);
}

// A pack opened only when it is a regular file of a size a pack of artwork can
// have; otherwise it has no entries.
class Pack
{
public:
    // The budget is kept by reference and must outlive the pack; several packs can draw on the
    // same one.
    Pack(const juce::File& zip, const juce::File& romFolder, ZipReadBudget& budgetToUse)
        : budget(budgetToUse), source(zip.getRelativePathFrom(romFolder))
    {
        if (FolderWalk::isRegularFile(zip) && zip.getSize() <= maxArtworkPackBytes)
            reader = std::make_unique<ZipReader>(zip);
    }

    const std::vector<ZipReader::Entry>& entries() const
    {
        // The function returns a reference, so the empty list has to live beyond the call.
        static const std::vector<ZipReader::Entry> none;
        return reader != nullptr ? reader->entries() : none;
    }

    // The entry's content, when its declared size is within the limit and it reads
    // whole and exactly at that size.
    bool read(const ZipReader::Entry& entry, juce::MemoryBlock& out)
    {
        return reader != nullptr && entry.size <= static_cast<std::uint64_t>(maxArtworkFileBytes)
               && reader->read(entry, out, budget);
    }

    juce::String sourceOf(const ZipReader::Entry& entry) const { return source + "/" + entry.name; }

private:
    ZipReadBudget& budget;
    juce::String source;
    std::unique_ptr<ZipReader> reader;
};

// The base SVG candidate whose source sorts first (code-point order). A file or
// entry whose source cannot win is not read at all, so a folder full of copies
// costs no more than one.
class BaseChoice
{
public:
    // The scan's deadline holds within the check of each candidate too.
    explicit BaseChoice(const Deadline& deadlineToUse) : deadline(deadlineToUse) {}

    // Strictly smaller, so a second candidate with the same source never replaces the first.
    bool couldWin(const juce::String& source) const { return !found || source.compare(best) < 0; }

    void offer(const juce::String& source, juce::MemoryBlock bytes)
    {
        // The cheap comparison runs before the SVG is parsed. A candidate that fails either test
        // leaves the previous choice as it was.
        if (couldWin(source) && isBaseSvg(bytes.getData(), bytes.getSize(), deadline))
        {
            best = source;
            bestBytes = std::move(bytes);
            found = true;
        }
    }

    // Offers at most one entry: the first whose leaf name is exactly the base file's, else the
    // pack's only SVG. With base file "panel.svg", a pack holding just "front.svg" offers that,
    // while one holding "front.svg" and "logo.svg" offers nothing, since neither can be preferred.
    void offerPack(Pack& pack, const juce::String& baseFile)
    {
        const ZipReader::Entry* chosen = nullptr;
        const ZipReader::Entry* onlySvg = nullptr;
        int svgs = 0;
        for (const auto& entry : pack.entries())
        {
            const auto leaf = leafName(entry.name);
            if (leaf == baseFile)
            {
                chosen = &entry;
                break;
            }
            // The count goes on after the first SVG because the fallback below needs to know that
            // there was no second.
            if (leaf.endsWithIgnoreCase(".svg") && ++svgs == 1)
                onlySvg = &entry;
        }
        if (chosen == nullptr && svgs == 1)
            chosen = onlySvg;
        juce::MemoryBlock bytes;
        // Asking couldWin before reading keeps a losing entry from using up the inflation budget.
        if (chosen != nullptr && couldWin(pack.sourceOf(*chosen)) && pack.read(*chosen, bytes))
            offer(pack.sourceOf(*chosen), std::move(bytes));
    }

    // Hands over the bytes by move, so it is called once, after the last offer; with no choice
    // made, the scan's base fields stay empty.
    void moveInto(ArtworkScan& scan)
    {
        if (found)
        {
            scan.baseSvg = std::move(bestBytes);
            scan.baseSource = best;
        }
    }

private:
    Deadline deadline;
    bool found = false;
    juce::String best;
    juce::MemoryBlock bestBytes;
};

// A place's picture from the pack: its SVG, else its PNG, the first entry of that
// leaf name that yields bytes.
bool matchPackEntries(Pack& pack, const juce::String& kind, ArtworkFile& file)
{
    for (const auto* extension : {".svg", ".png"})
    {
        const auto name = kind + extension;
        for (const auto& entry : pack.entries())
        {
            juce::MemoryBlock bytes;
            // Unlike an empty loose file, an empty entry does not end the search; the next entry
            // of that name, or the PNG, is tried.
            if (leafName(entry.name) != name || !pack.read(entry, bytes) || bytes.isEmpty())
                continue;
            file.data = std::move(bytes);
            file.source = pack.sourceOf(entry);
            // Clears what an empty loose file may have left here in matchPlaceFiles; originOf
            // would otherwise take this entry for a loose file.
            file.path = {};
            return true;
        }
    }
    return false;
}

std::vector<juce::File> filesOf(const juce::File& folder, const WalkLimits& limits)
{
    std::vector<juce::File> files;
    auto ownFilesOnly = limits;
    ownFilesOnly.maxDepth = 0;
    FolderWalk::walk(
        folder,
        [&](const juce::File& file, std::int64_t) {
            files.push_back(file);
            return true;
        },
        ownFilesOnly);
    return files;
}

} // namespace

ArtworkScan scanArtwork(const juce::File& romFolder, const ArtworkSpec& spec, const WalkLimits& limits)
{
    ArtworkScan scan;
    const bool wantBase = spec.baseFile.isNotEmpty();
    const bool wantPlaces = !spec.places.empty();
    if ((!wantBase && !wantPlaces) || !romFolder.isDirectory())
        return scan;

    const auto stem = stemOf(spec.baseFile);
    const auto folder = artworkFolder(romFolder, spec);
    const auto pack = packOf(romFolder, spec);
    // An empty prefix switches the search by product name off; the uses below test for it because
    // every file name starts with an empty string.
    const auto prefix = wantPlaces && spec.product.isNotEmpty() ? spec.product + "-" : juce::String();

    // One time budget for the walk, the packs and the checks of the files, and a
    // cap on what the packs inflate.
    const auto deadline = Deadline::after(limits.maxSeconds, limits.clock);
    ZipReadBudget budget;
    budget.deadline = deadline;
    budget.inflatedBytesLeft = maxArtworkInflatedBytes;

    // One walk serves both the base SVG and the list of prefixed files.
    BaseChoice base(deadline);
    std::vector<juce::File> prefixed;
    if (wantBase || prefix.isNotEmpty())
    {
        FolderWalk::walk(
            romFolder,
            [&](const juce::File& file, std::int64_t size) {
                const auto name = file.getFileName();
                const bool isZip = file.hasFileExtension("zip");
                if (wantBase && (name == spec.baseFile || isZip))
                {
                    // A machine with places takes its base SVG from the pack, never from
                    // the artwork folder's own files.
                    const bool inArtwork = wantPlaces && (file == pack || file.isAChildOf(folder));
                    // couldWin is asked before the file is read, and the walk's size spares
                    // opening files over the limit.
                    if (!inArtwork && name == spec.baseFile && size <= maxArtworkFileBytes)
                    {
                        juce::MemoryBlock bytes;
                        const auto source = file.getRelativePathFrom(romFolder);
                        if (base.couldWin(source)
                            && readRegularFile(file, maxArtworkFileBytes, bytes) == FileRead::Whole)
                            base.offer(source, std::move(bytes));
                    }
                    else if (inArtwork && isZip && file.getFileNameWithoutExtension() == stem)
                    {
                        // This pack lives only for the callback, but what it inflates stays
                        // charged to the scan's budget.
                        Pack zip(file, romFolder, budget);
                        base.offerPack(zip, spec.baseFile);
                    }
                }
                // A coarse filter that ignores case; matchPlaceFiles later compares the full name
                // exactly.
                if (prefix.isNotEmpty() && name.startsWithIgnoreCase(prefix))
                    prefixed.push_back(file);
                return true;
            },
            limits);
    }
    if (wantBase)
        base.moveInto(scan);
    if (!wantPlaces)
        return scan;

    // The first match wins, so sorting by full path makes the choice between two files of the same
    // name independent of the walk's order.
    std::sort(prefixed.begin(), prefixed.end(), [](const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compare(b.getFullPathName()) < 0;
    });
    const auto own = filesOf(folder, limits);
    Pack packed(pack, romFolder, budget);

    for (const auto& place : spec.places)
    {
        ArtworkFile file;
        file.kind = place.kind;
        // The order of the operands is the order of preference. The emptiness tests turn a taken
        // but empty file into a miss, so the next source is tried and overwrites what was filled
        // in.
        const bool found = (matchPlaceFiles(romFolder, own, place.kind, file) && !file.data.isEmpty())
                           || matchPackEntries(packed, place.kind, file)
                           || (prefix.isNotEmpty() && matchPlaceFiles(romFolder, prefixed, prefix + place.kind, file)
                               && !file.data.isEmpty());
        // Places without a picture add nothing, so an index into the files is not an index into
        // the places; the kind links the two.
        if (found)
            scan.files.push_back(std::move(file));
    }
    return scan;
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
    const auto templateBytes = static_cast<juce::int64>(templateText.getNumBytesAsUTF8());
    if (file.getSize() != templateBytes)
        return;

    juce::MemoryBlock bytes;
    // The size is tested again on the loaded bytes, since the file may have changed after the
    // first test and memcmp must not run past the template's text.
    if (!file.loadFileAsData(bytes) || static_cast<juce::int64>(bytes.getSize()) != templateBytes)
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
                       : "No artwork pack: the panel's brand marks come from " + spec.baseFile + " in your ROM folder.";

    if (!hasBase && scan.files.empty())
    {
        // With product "abc" and first place "logo" this reads "named like abc-logo.svg,"; without
        // a product the artwork folder is named instead.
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

    // The base SVG is credited only when some places have no picture of their own: 2 of 5 found
    // gives "2 of 5 places from ..., the others from" its source.
    const auto tail = hasBase && scan.files.size() != spec.places.size() ? ", the others from " + scan.baseSource + "."
                                                                         : juce::String(".");
    return "Artwork: " + juce::String(static_cast<int>(scan.files.size())) + " of "
           + juce::String(static_cast<int>(spec.places.size())) + " places from " + origins.joinIntoString(" and ")
           + tail;
}

juce::String artworkSignature(const ArtworkScan& scan)
{
    juce::StringArray lines;
    // The base line is written even when no base SVG was found, so the first line always stands
    // for the base.
    lines.add(scan.baseSource + " " + sha1Hex(scan.baseSvg));
    for (const auto& file : scan.files)
        lines.add(file.source + " " + sha1Hex(file.data));
    return lines.joinIntoString("\n");
}

} // namespace karvo
