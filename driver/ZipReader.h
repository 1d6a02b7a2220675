#pragma once

// Reads ROM dumps out of zip files from outside with bounded work. A zip's
// directory may lie about everything: where it is, how many entries there are,
// where their data lies, how large it is. So the end record is looked for only in
// the file's last 64 KiB, the directory must lie inside the file and be of a
// sensible size, and an entry is read only when its stored size is one that its
// content can need: the deflate data of n bytes never needs much more than n
// bytes (a stream of empty blocks can be made arbitrarily long and would be
// inflated for nothing). Reading checks a deadline and a cap on the bytes
// inflated, between chunks, so no entry holds a caller beyond its budget.

#include "driver/Deadline.h"
#include "driver/RegularFile.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace karvo {

// What a scan may still spend on zip entries: time and inflated bytes.
struct ZipReadBudget
{
    Deadline deadline;
    std::int64_t inflatedBytesLeft = 0;

    bool spent() const { return inflatedBytesLeft <= 0 || deadline.passed(); }
};

class ZipReader
{
public:
    struct Entry
    {
        juce::String name; // as stored, '/' or '\\' separated
        std::uint16_t flags = 0;
        std::uint16_t method = 0; // 0 stored, 8 deflated; others are not read
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0; // the uncompressed size
        std::uint64_t localHeaderOffset = 0;
    };

    // Opens the file and reads its directory. A file that cannot be opened or is
    // no regular file (it is opened without waiting on it), has no end record in
    // its last 64 KiB, or whose directory does not lie inside it has no entries; a
    // directory damaged part way keeps the entries before the damage. An entry
    // whose name holds a NUL byte is left out: no file bears such a name.
    explicit ZipReader(const juce::File& zipFile);

    const std::vector<Entry>& entries() const { return list; }

    // Reads an entry's content, exactly entry.size bytes, into out. Fails (and
    // reads nothing) for an encrypted entry, an unknown method, or a stored size
    // its content cannot need; fails when the data is damaged, holds more or fewer
    // bytes than the directory says, or the budget runs out part way. Inflated
    // bytes are taken from the budget.
    bool read(const Entry& entry, juce::MemoryBlock& out, ZipReadBudget& budget);

    // The most bytes of deflate data that n bytes of content can need, with room
    // for any compressor's block headers.
    static std::uint64_t maxDeflatedSize(std::uint64_t size) { return size + size / 16 + 1024; }

    // A directory larger than this is not read (65,535 entries with long names).
    static constexpr std::int64_t maxDirectoryBytes = 16 << 20;

private:
    std::unique_ptr<RegularFileInput> in;
    std::int64_t fileSize = 0;
    std::vector<Entry> list;
};

} // namespace karvo
