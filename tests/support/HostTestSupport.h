#pragma once

// Shared pieces of the machine host's tests: a temporary home folder (the
// settings file and the default ROM folder live under it), the test machine and
// its driver records (TestMachine.h), ROMs, and a writer of zip files whose
// headers the test controls.

#include "tests/support/TemporaryHome.h"
#include "tests/support/TestMachine.h"
#include "driver/MachineInfo.h"
#include "driver/RomSet.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace testkit {

// The UTF-8 bytes of a text, as a file holds them.
inline juce::MemoryBlock text(const juce::String& s)
{
    return juce::MemoryBlock(s.toRawUTF8(), s.getNumBytesAsUTF8());
}

// A fresh empty folder under the system's temporary folder, deleted afterwards.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    juce::File folder() const { return dir; }
    juce::File file(const juce::String& relativePath) const { return dir.getChildFile(relativePath); }
    juce::File write(const juce::String& relativePath, const juce::MemoryBlock& bytes) const;

private:
    juce::File dir;
};

// A saved state as the host writes it (format version 1), of the given tree type.
juce::MemoryBlock savedStateOf(const juce::String& id, const juce::MemoryBlock& machineState,
                               const juce::Identifier& type = "KARVO");

// A ROM for the tests: 2,048 bytes of a compressible pattern, and its RomInfo.
juce::MemoryBlock testRomBytes(int seed = 1);
karvo::RomInfo testRomInfo(const juce::MemoryBlock& bytes, bool optional, const juce::String& file = "t.rom");

// One zip entry as it will be written; the sizes in the headers can lie.
struct ZipEntrySpec
{
    juce::String name;
    juce::MemoryBlock content; // the uncompressed content
    bool deflate = true;
    std::int64_t declaredSize = -1; // uncompressed size written in the headers; -1: the true one
};

// The CRC-32 of zip entries and PNG chunks.
std::uint32_t crc32Of(const void* data, size_t size);

// Writes a zip file; `commentBytes` pads the end-of-directory record with a comment.
juce::MemoryBlock makeZip(const std::vector<ZipEntrySpec>& entries, int commentBytes = 0);

} // namespace testkit
