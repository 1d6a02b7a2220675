#pragma once

// The records of a zip file, written field by field so that a test controls
// every size, offset and count in them (the reader must survive them lying).

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string_view>

namespace testkit::zip {

// One entry as its local header and directory record describe it.
struct EntryFields
{
    std::string_view name;
    int method = 0; // 0 stored, 8 deflated
    std::uint32_t crc = 0;
    std::uint32_t stored = 0; // bytes the entry takes in the file
    std::uint32_t size = 0;   // uncompressed size claimed
    int flags = 0;            // general purpose flags: bit 11 (0x800) marks the name as UTF-8
};

inline void put16(juce::MemoryOutputStream& out, int value)
{
    out.writeShort(static_cast<short>(value));
}

inline void put32(juce::MemoryOutputStream& out, std::uint32_t value)
{
    out.writeInt(static_cast<int>(value));
}

// The fields a local header and its directory record share, from the version
// needed to extract to the extra field's length.
inline void sharedFields(juce::MemoryOutputStream& out, const EntryFields& entry)
{
    put16(out, 20);
    put16(out, entry.flags);
    put16(out, entry.method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, entry.crc);
    put32(out, entry.stored);
    put32(out, entry.size);
    put16(out, static_cast<int>(entry.name.size()));
    put16(out, 0);
}

inline void localHeader(juce::MemoryOutputStream& out, const EntryFields& entry)
{
    put32(out, 0x04034b50);
    sharedFields(out, entry);
    out.write(entry.name.data(), entry.name.size());
}

inline void directoryRecord(juce::MemoryOutputStream& out, const EntryFields& entry, std::uint32_t localHeaderOffset)
{
    put32(out, 0x02014b50);
    put16(out, 20);
    sharedFields(out, entry);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put32(out, 0);
    put32(out, localHeaderOffset);
    out.write(entry.name.data(), entry.name.size());
}

// The end-of-directory record, padded with a comment of `commentBytes` spaces.
inline void endRecord(juce::MemoryOutputStream& out, int count, std::uint32_t directoryBytes,
                      std::uint32_t directoryStart, int commentBytes = 0)
{
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, directoryBytes);
    put32(out, directoryStart);
    put16(out, commentBytes);
    for (int i = 0; i < commentBytes; ++i)
        out.writeByte(' ');
}

} // namespace testkit::zip
