#pragma once

// Hostile inputs for the machine host, built by the tests themselves: zip files
// that cost far more to read than they seem to, and settings files that JUCE's
// XML reader would choke on or that make it read other files.

#include "tests/support/ZipRecords.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace testkit {

namespace hostile {

// The one entry name of the hostile zips; the sizes are whatever the caller claims.
inline zip::EntryFields romEntry(int method, std::uint32_t stored, std::uint32_t size)
{
    return {"rom.bin", method, 0, stored, size};
}

// A zip whose directory lists `slowEntries` entries that all point at one
// deflate stream of `emptyBlocks` empty stored blocks followed by the 2,048
// bytes of `rom`, each entry claiming those 2,048 bytes: reading any of them
// inflates the whole stream. When `lastRom` is given, a last, honest entry holds
// it stored.
inline juce::MemoryBlock slowInflateZip(const juce::MemoryBlock& rom, int slowEntries, int emptyBlocks,
                                        const juce::MemoryBlock* lastRom = nullptr)
{
    juce::MemoryOutputStream out;

    // Local header of the shared stream, then the stream: empty non-final stored
    // blocks (five bytes each), then one final stored block with the content.
    const auto streamBytes = static_cast<std::uint32_t>(emptyBlocks * 5 + 5 + static_cast<int>(rom.getSize()));
    const auto slowEntry = romEntry(8, streamBytes, static_cast<std::uint32_t>(rom.getSize()));
    zip::localHeader(out, slowEntry);
    const unsigned char emptyBlock[] = {0x00, 0x00, 0x00, 0xff, 0xff};
    for (int i = 0; i < emptyBlocks; ++i)
        out.write(emptyBlock, sizeof(emptyBlock));
    const auto size = static_cast<std::uint16_t>(rom.getSize());
    const unsigned char finalBlock[] = {0x01, static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                                        static_cast<unsigned char>(~size), static_cast<unsigned char>(~size >> 8)};
    out.write(finalBlock, sizeof(finalBlock));
    out.write(rom.getData(), rom.getSize());

    const auto lastBytes = lastRom != nullptr ? static_cast<std::uint32_t>(lastRom->getSize()) : 0u;
    const auto lastEntry = romEntry(0, lastBytes, lastBytes);
    std::uint32_t lastOffset = 0;
    if (lastRom != nullptr)
    {
        lastOffset = static_cast<std::uint32_t>(out.getPosition());
        zip::localHeader(out, lastEntry);
        out.write(lastRom->getData(), lastRom->getSize());
    }

    const auto directoryStart = static_cast<std::uint32_t>(out.getPosition());
    for (int i = 0; i < slowEntries; ++i)
        zip::directoryRecord(out, slowEntry, 0);
    if (lastRom != nullptr)
        zip::directoryRecord(out, lastEntry, lastOffset);
    const auto directoryBytes = static_cast<std::uint32_t>(out.getPosition()) - directoryStart;
    zip::endRecord(out, slowEntries + (lastRom != nullptr ? 1 : 0), directoryBytes, directoryStart);
    return out.getMemoryBlock();
}

// The slow-inflate zip as it was met: 65,535 entries, each claiming 2,048 bytes,
// on one stream of empty blocks long enough that reading every entry would take
// hours. The content at its end is `rom`; with `lastRom` the last of the 65,535
// entries is an honest one holding it.
inline juce::MemoryBlock slowInflateZip(const juce::MemoryBlock& rom, const juce::MemoryBlock* lastRom = nullptr)
{
    return slowInflateZip(rom, lastRom != nullptr ? 65534 : 65535, 400000, lastRom);
}

// Writes a file of `size` bytes that are zero except `head` at its start and
// `tail` at its end; the zeros are a hole, so the file takes no disk space.
inline bool writeSparseFile(const juce::File& file, std::int64_t size, const juce::MemoryBlock& head,
                            const juce::MemoryBlock& tail)
{
    juce::FileOutputStream out(file);
    if (!out.openedOk() || !out.setPosition(0) || !out.truncate().wasOk())
        return false;
    if (!head.isEmpty())
        out.write(head.getData(), head.getSize());
    out.flush();
    // A file ends where its last byte is written: an empty tail is one zero.
    const juce::MemoryBlock last = tail.isEmpty() ? juce::MemoryBlock(1, true) : tail;
    if (!out.setPosition(size - static_cast<std::int64_t>(last.getSize())))
        return false;
    out.write(last.getData(), last.getSize());
    out.flush();
    return out.getStatus().wasOk() && file.getSize() == size;
}

// A zip of one stored entry whose data lies at the very start of a file of
// `size` bytes and whose directory lies at its very end, zeros between.
inline bool writeFarApartZip(const juce::File& file, std::int64_t size, const juce::MemoryBlock& content)
{
    const auto bytes = static_cast<std::uint32_t>(content.getSize());
    const auto entry = romEntry(0, bytes, bytes);
    juce::MemoryOutputStream head;
    zip::localHeader(head, entry);
    head.write(content.getData(), content.getSize());

    juce::MemoryOutputStream tail;
    zip::directoryRecord(tail, entry, 0);
    const auto directoryBytes = static_cast<std::uint32_t>(tail.getDataSize());
    zip::endRecord(tail, 1, directoryBytes, static_cast<std::uint32_t>(size - directoryBytes - 22));
    return writeSparseFile(file, size, head.getMemoryBlock(), tail.getMemoryBlock());
}

// A settings document nested `levels` deep inside a value.
inline juce::String deeplyNestedSettings(int levels)
{
    juce::String text = "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"romFolder\">";
    text.preallocateBytes(static_cast<size_t>(levels) * 8 + 100);
    for (int i = 0; i < levels; ++i)
        text << "<a>";
    for (int i = 0; i < levels; ++i)
        text << "</a>";
    return text + "</VALUE></PROPERTIES>\n";
}

// A settings document whose document type names a file through which an entity
// in a value would be read.
inline juce::String doctypeSettings(const juce::String& systemFile)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES SYSTEM \"" + systemFile
           + "\">\n<PROPERTIES><VALUE name=\"romFolder\" val=\"&x;\"/></PROPERTIES>\n";
}

// The parameter-entity form: the internal subset pulls the file in itself.
inline juce::String parameterEntitySettings(const juce::String& systemFile)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES [<!ENTITY % p SYSTEM \"" + systemFile
           + "\"> %p;]>\n<PROPERTIES><VALUE name=\"romFolder\" val=\"&x;\"/></PROPERTIES>\n";
}

} // namespace hostile

} // namespace testkit
