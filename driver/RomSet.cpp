#include "driver/RomSet.h"

#include "driver/Sha1.h"
#include "driver/ZipReader.h"

namespace karvo {

namespace {

// Reads exactly `size` bytes from the stream; fails when it holds fewer or more,
// so a file that changed since it was measured is passed over.
bool readExactly(juce::InputStream& in, std::uint64_t size, juce::MemoryBlock& out)
{
    if (size > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) - 1)
        return false;
    out.setSize(static_cast<size_t>(size) + 1, false);
    auto* data = static_cast<char*>(out.getData());
    size_t got = 0;
    while (got < size + 1)
    {
        const int n = in.read(data + got, static_cast<int>(juce::jmin<size_t>(size + 1 - got, 65536)));
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got != size)
        return false;
    out.setSize(static_cast<size_t>(size), false);
    return true;
}

// The zip file with the entry's path appended as a child path. Components that
// would climb out of the zip file ("..", ".", empty, a leading "/") are dropped,
// so the source always names a place inside it.
juce::File zipEntrySource(const juce::File& zipFile, const juce::String& entryName)
{
    juce::StringArray parts;
    parts.addTokens(entryName.replaceCharacter('\\', '/'), "/", "");
    juce::StringArray kept;
    for (const auto& part : parts)
        if (part.isNotEmpty() && part != "." && part != "..")
            kept.add(part);
    return kept.isEmpty() ? zipFile : zipFile.getChildFile(kept.joinIntoString("/"));
}

const RomInfo* firstMissingOfSize(const std::vector<RomInfo>& wanted, const RomSet& set, std::uint64_t size)
{
    for (const auto& rom : wanted)
        if (rom.size == size && set.bytes.find(rom.file) == set.bytes.end())
            return &rom;
    return nullptr;
}

} // namespace

namespace {

// Keeps `found` as the wrong file of `rom` unless one is kept already; one of the
// dump's own name replaces one that only has its size.
void keepWrongFile(std::map<juce::String, RomSet::WrongFile>& wrongFiles, const RomInfo& rom, RomSet::WrongFile found)
{
    found.sameName = found.source.getFileName().equalsIgnoreCase(rom.file);
    const auto kept = wrongFiles.find(rom.file);
    if (kept == wrongFiles.end())
        wrongFiles.emplace(rom.file, std::move(found));
    else if (found.sameName && !kept->second.sameName)
        kept->second = std::move(found);
}

} // namespace

int RomSet::match(const std::vector<RomInfo>& wanted, const juce::MemoryBlock& candidate, const juce::File& source)
{
    int filled = 0;
    juce::String digest;
    for (const auto& rom : wanted)
    {
        if (rom.size != static_cast<std::uint64_t>(candidate.getSize()) || bytes.find(rom.file) != bytes.end())
            continue;
        if (digest.isEmpty())
            digest = sha1Hex(candidate);
        if (digest == rom.sha1)
        {
            bytes[rom.file] = juce::MemoryBlock(candidate.getData(), candidate.getSize());
            sources[rom.file] = source;
            ++filled;
        }
        else
        {
            keepWrongFile(wrongFiles, rom, {source, static_cast<std::uint64_t>(candidate.getSize()), digest});
        }
    }
    return filled;
}

void RomSet::noteFileOfTheName(const std::vector<RomInfo>& wanted, const juce::String& name, std::uint64_t size,
                               const juce::File& source)
{
    for (const auto& rom : wanted)
        if (rom.size != size && name.equalsIgnoreCase(rom.file) && bytes.find(rom.file) == bytes.end())
            keepWrongFile(wrongFiles, rom, {source, size, {}});
}

RomSet RomSet::scan(const juce::File& folder, const std::vector<RomInfo>& wanted, std::vector<RomInfo>* missing,
                    const WalkLimits& limits)
{
    RomSet set;
    int toFind = static_cast<int>(wanted.size());

    if (!wanted.empty() && folder.isDirectory())
    {
        const auto deadline = Deadline::after(limits.maxSeconds, limits.clock);
        std::vector<juce::File> zips;

        FolderWalk::walk(
            folder,
            [&](const juce::File& file, std::int64_t size) {
                set.noteFileOfTheName(wanted, file.getFileName(), static_cast<std::uint64_t>(size), file);
                if (firstMissingOfSize(wanted, set, static_cast<std::uint64_t>(size)) != nullptr)
                {
                    juce::FileInputStream in(file);
                    juce::MemoryBlock content;
                    if (in.openedOk() && readExactly(in, static_cast<std::uint64_t>(size), content))
                        toFind -= set.match(wanted, content, file);
                }
                else if (file.hasFileExtension("zip") && size < maxZipBytes && zips.size() < 4096)
                {
                    zips.push_back(file);
                }
                return toFind > 0;
            },
            limits);

        // Zip files only after the walk and only while something is missing, so
        // loose files win. The walk's time budget covers the zip files too, checked
        // between zip files, between entries and inside each read, and the bytes
        // inflated for the whole scan are capped.
        ZipReadBudget budget;
        budget.deadline = deadline;
        budget.inflatedBytesLeft = maxInflatedBytes;
        for (const auto& zipFile : zips)
        {
            if (toFind <= 0 || budget.spent())
                break;
            ZipReader zip(zipFile);
            for (const auto& entry : zip.entries())
            {
                if (toFind <= 0 || budget.spent())
                    break;
                const auto source = zipEntrySource(zipFile, entry.name);
                set.noteFileOfTheName(wanted, source.getFileName(), entry.size, source);
                if (firstMissingOfSize(wanted, set, entry.size) == nullptr)
                    continue;
                juce::MemoryBlock content;
                if (zip.read(entry, content, budget))
                    toFind -= set.match(wanted, content, source);
            }
        }
    }

    // A dump found after all has no wrong file.
    for (auto kept = set.wrongFiles.begin(); kept != set.wrongFiles.end();)
        kept = set.bytes.count(kept->first) != 0 ? set.wrongFiles.erase(kept) : std::next(kept);

    if (missing != nullptr)
        for (const auto& rom : wanted)
            if (set.bytes.find(rom.file) == set.bytes.end())
                missing->push_back(rom);
    return set;
}

void RomSet::addArtwork(const juce::String& baseFile, const ArtworkScan& scan)
{
    if (!scan.baseSvg.isEmpty())
    {
        bytes[baseFile] = juce::MemoryBlock(scan.baseSvg.getData(), scan.baseSvg.getSize());
        sources[baseFile] = juce::File();
    }
    for (const auto& file : scan.files)
    {
        bytes["artwork/" + file.kind] = juce::MemoryBlock(file.data.getData(), file.data.getSize());
        sources["artwork/" + file.kind] = juce::File();
    }
}

} // namespace karvo
