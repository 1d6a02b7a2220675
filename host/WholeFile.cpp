#include "host/WholeFile.h"

#include "engine/voices/OutputFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvo {

namespace {

juce::String systemReason(int error)
{
    return juce::String(std::strerror(error));
}

// Writes the bytes into a new file, every one of them: a write that stops short
// is taken up again and then fails with the system's reason, where JUCE's file
// stream would take the short write for a whole one. Empty when written and
// synced, else why not.
juce::String writeWhole(const juce::File& file, const char* bytes, size_t size, mode_t mode)
{
    const int handle = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (handle < 0)
        return systemReason(errno);
    juce::String why;
    while (size > 0 && why.isEmpty())
    {
        const ssize_t written = ::write(handle, bytes, size);
        if (written < 0 && errno != EINTR)
            why = systemReason(errno);
        else if (written > 0)
        {
            bytes += written;
            size -= static_cast<size_t>(written);
        }
    }
    if (why.isEmpty() && ::fsync(handle) != 0)
        why = systemReason(errno);
    if (::close(handle) != 0 && why.isEmpty())
        why = systemReason(errno);
    return why;
}

} // namespace

juce::String replaceWholeFile(const juce::File& file, const void* bytes, size_t size)
{
    // The file a link leads to; empty for a device, a pipe or a folder (or a link
    // to one), which is never written over.
    errno = 0;
    const auto place = vo808::linkedPlace(file.getFullPathName().toStdString());
    if (place.empty())
        return errno == EINVAL || errno == 0 ? juce::String("it is not a regular file") : systemReason(errno);
    const juce::File target(juce::String::fromUTF8(place.c_str()));

    struct stat status
    {
    };
    const mode_t mode = ::stat(place.c_str(), &status) == 0 ? status.st_mode & 0777 : 0644;
    // Removed by its destructor unless renamed into place.
    const juce::TemporaryFile temporary(target);
    if (auto why = writeWhole(temporary.getFile(), static_cast<const char*>(bytes), size, mode); why.isNotEmpty())
        return why;
    if (::rename(temporary.getFile().getFullPathName().toRawUTF8(), place.c_str()) != 0)
        return systemReason(errno);
    return {};
}

} // namespace karvo
