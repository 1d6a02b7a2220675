#pragma once

// Reading files that come from outside (artwork and packs in the ROM folder, the
// state files the user picks) without ever waiting on one. A path is looked at
// and then opened, and in between it may have been replaced: a plain open of a
// pipe waits for a writer, and reading a device may never end, both on the
// message thread. So the path is opened without waiting (O_NONBLOCK) and what was
// opened is looked at again: only a regular file is read.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace karvo {

// An input stream on a regular file. Anything else (a folder, a pipe, a device, a
// socket, a missing path) is refused without waiting and leaves the stream not
// opened, with nothing to read. Symbolic links are followed.
class RegularFileInput : public juce::InputStream
{
public:
    explicit RegularFileInput(const juce::File& file);
    ~RegularFileInput() override;

    // A regular file was opened.
    bool openedOk() const noexcept { return handle >= 0; }

    // The file's size when it was opened; 0 when not opened.
    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return position >= size; }
    // The bytes read; 0 at the end, -1 on a read error.
    int read(void* destination, int maxBytes) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override;

private:
    int handle = -1;
    juce::int64 size = 0;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE(RegularFileInput)
};

enum class FileRead
{
    Whole,    // the bytes were read
    TooLarge, // more than the limit, by its size when opened or as it was read
    Failed    // no regular file, or it could not be opened or read
};

// Reads a whole regular file of at most `limit` bytes into `bytes`, which is
// changed only when the result is FileRead::Whole.
FileRead readRegularFile(const juce::File& file, std::int64_t limit, juce::MemoryBlock& bytes);

} // namespace karvo
