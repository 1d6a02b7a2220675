#include "driver/RegularFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvo {

RegularFileInput::RegularFileInput(const juce::File& file)
{
    // Looked at first, so that a device the path names is never opened at all;
    // then opened without waiting and looked at again, for what the path names
    // may have changed in between.
    const auto path = file.getFullPathName().toStdString();
    struct stat info
    {
    };
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (opened < 0)
        return;
    if (::fstat(opened, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(opened);
        return;
    }
    handle = opened;
    size = static_cast<juce::int64>(info.st_size);
}

RegularFileInput::~RegularFileInput()
{
    if (handle >= 0)
        ::close(handle);
}

int RegularFileInput::read(void* destination, int maxBytes)
{
    if (handle < 0 || maxBytes <= 0)
        return 0;
    for (;;)
    {
        const auto got = ::read(handle, destination, static_cast<size_t>(maxBytes));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        position += got;
        return static_cast<int>(got);
    }
}

bool RegularFileInput::setPosition(juce::int64 newPosition)
{
    if (handle < 0 || newPosition < 0)
        return false;
    if (::lseek(handle, static_cast<off_t>(newPosition), SEEK_SET) != static_cast<off_t>(newPosition))
        return false;
    position = newPosition;
    return true;
}

FileRead readRegularFile(const juce::File& file, std::int64_t limit, juce::MemoryBlock& bytes)
{
    RegularFileInput in(file);
    if (!in.openedOk())
        return FileRead::Failed;
    if (in.getTotalLength() > limit)
        return FileRead::TooLarge;

    // Read to its end, not to its size when opened: the file may have grown since.
    juce::MemoryBlock content;
    {
        juce::MemoryOutputStream out(content, false);
        out.preallocate(static_cast<size_t>(in.getTotalLength()));
        constexpr int chunk = 65536;
        juce::HeapBlock<char> buffer(chunk);
        for (;;)
        {
            const int got = in.read(buffer.get(), chunk);
            if (got < 0)
                return FileRead::Failed;
            if (got == 0)
                break;
            if (static_cast<std::int64_t>(out.getDataSize()) + got > limit)
                return FileRead::TooLarge;
            out.write(buffer.get(), static_cast<size_t>(got));
        }
    }
    bytes = std::move(content);
    return FileRead::Whole;
}

} // namespace karvo
