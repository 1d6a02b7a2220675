/*
 * Makes inputs for the host's tests: files in a temporary folder, saved states, ROM contents with
 * their records, and zip files put together record by record. The zip writer gathers the entries
 * and their directory records in two streams and joins them at the end, with crc32Of supplying the
 * checksum of each entry's content. The functions share no changing state; the CRC table is filled
 * on first use and then just read.
 */
#include "tests/support/HostTestSupport.h"

#include "tests/support/JuceTestEnvironment.h"
#include "tests/support/ZipRecords.h"
#include "driver/Sha1.h"
#include "host/SavedState.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace testkit {

using namespace karvo;

std::uint32_t crc32Of(const void* data, size_t size)
{
    // Each table entry is the CRC step for one byte value, worked out bit by bit, so the loop
    // below needs one look-up per byte.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the
            // polynomial is applied just when the bit shifted out is 1: the first step turns 1
            // into 0xedb88320.
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
            t[i] = c;
        }
        return t;
    }();
    // Starting from all ones and inverting at the end is part of the standard CRC-32; with no
    // bytes the two cancel out to 0.
    std::uint32_t crc = 0xffffffffu;
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ p[i]) & 0xffu] ^ (crc >> 8);
    return ~crc;
}

TemporaryFolder::TemporaryFolder() : dir(freshTemporaryFolder("kestrum-test")) {}

TemporaryFolder::~TemporaryFolder()
{
    // The false keeps the deletion from following symbolic links out of the folder.
    dir.deleteRecursively(false);
}

juce::File TemporaryFolder::write(const juce::String& relativePath, const juce::MemoryBlock& bytes) const
{
    auto f = dir.getChildFile(relativePath);
    f.getParentDirectory().createDirectory();
    if (bytes.isEmpty())
    {
        // replaceWithData deletes the file when given no bytes.
        f.deleteFile();
        // create leaves an existing file as it is, so the old content has to be gone by now.
        f.create();
    }
    else
    {
        f.replaceWithData(bytes.getData(), bytes.getSize());
    }
    return f;
}

juce::MemoryBlock savedStateOf(const juce::String& id, const juce::MemoryBlock& machineState,
                               const juce::Identifier& type)
{
    juce::ValueTree tree(type);
    tree.setProperty(savedState::version, 1, nullptr);
    tree.setProperty(savedState::savedBy, "0.1.1", nullptr);
    tree.setProperty(savedState::machine, id, nullptr);
    tree.setProperty(savedState::state, machineState, nullptr);
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    tree.writeToStream(out);
    // The stream may reserve more room in the block than it has written; flush trims the block to
    // the real length before it is returned.
    out.flush();
    return block;
}

juce::MemoryBlock testRomBytes(int seed)
{
    juce::MemoryBlock bytes(2048, true);
    auto* p = static_cast<unsigned char*>(bytes.getData());
    // Runs of 64 equal bytes, 32 of them, which deflate well. With seed 1 they go from 37 to 68;
    // another seed shifts the values, so that ROMs differ.
    for (int i = 0; i < 2048; ++i)
        p[i] = static_cast<unsigned char>((i / 64 + seed * 37) & 0xff);
    return bytes;
}

RomInfo testRomInfo(const juce::MemoryBlock& bytes, bool optional, const juce::String& file)
{
    // The size and the SHA-1 follow the bytes given; the other details are fixed texts or come
    // from the arguments.
    RomInfo rom;
    rom.file = file;
    rom.size = bytes.getSize();
    rom.sha1 = sha1Hex(bytes);
    rom.crc32 = "00000000";
    rom.optional = optional;
    rom.without = "voices only";
    rom.role = "CPU ROM";
    rom.fallbackMode = "Voice mode";
    return rom;
}

juce::MemoryBlock makeZip(const std::vector<ZipEntrySpec>& entries, int commentBytes)
{
    juce::MemoryOutputStream out;
    juce::MemoryOutputStream directory;
    for (const auto& entry : entries)
    {
        juce::MemoryBlock stored;
        if (entry.deflate)
        {
            // The inner scope ends the deflater first, which writes its last bytes; then the outer
            // stream ends and trims the block. The compressed size is read from the block after
            // both. Raw window bits leave out the zlib header, as zip's method 8 requires.
            juce::MemoryOutputStream compressed(stored, false);
            {
                juce::GZIPCompressorOutputStream deflater(compressed, 9,
                                                          juce::GZIPCompressorOutputStream::windowBitsRaw);
                deflater.write(entry.content.getData(), entry.content.getSize());
            }
        }
        else
        {
            stored = entry.content;
        }
        // A declared size of 0 is written as 0; a negative one stands for the true size. The CRC
        // and the stored size stay true even when this one lies.
        const auto declared = static_cast<std::uint32_t>(
            entry.declaredSize >= 0 ? entry.declaredSize : static_cast<std::int64_t>(entry.content.getSize()));
        const auto offset = static_cast<std::uint32_t>(out.getPosition());
        const auto name = entry.name.toStdString();
        const zip::EntryFields fields{name, entry.deflate ? 8 : 0,
                                      crc32Of(entry.content.getData(), entry.content.getSize()),
                                      static_cast<std::uint32_t>(stored.getSize()), declared};
        zip::localHeader(out, fields);
        out.write(stored.getData(), stored.getSize());
        zip::directoryRecord(directory, fields, offset);
    }
    // Taken after the last entry and before the directory is appended, since the end record has to
    // say where the directory starts.
    const auto directoryOffset = static_cast<std::uint32_t>(out.getPosition());
    out << directory.getMemoryBlock();
    zip::endRecord(out, static_cast<int>(entries.size()), static_cast<std::uint32_t>(directory.getDataSize()),
                   directoryOffset, commentBytes);
    return out.getMemoryBlock();
}

} // namespace testkit
