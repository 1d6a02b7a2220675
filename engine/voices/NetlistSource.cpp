#include "engine/voices/NetlistSource.h"

#include "engine/circuit/EngineSwitches.h"
#include "engine/voices/ProgramName.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vo808 {

namespace {

// Only plain names: a name with a "/" or a leading "." could reach outside the folder.
bool isPlainFileName(std::string_view name)
{
    if (name.empty() || name.front() == '.')
        return false;
    for (const char c : name)
    {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
                           || c == '-' || c == '.';
        if (!plain)
            return false;
    }
    return true;
}

void warn(const std::string& path, const char* reason)
{
    std::fprintf(stderr, "%s: replacement netlist %s ignored (%s), using the built-in text\n", programName(),
                 path.c_str(), reason);
}

// Reads a whole regular file of at most limit bytes. Gives nothing for a file
// that is not there, silently: a folder holds only the texts it replaces. A file
// that is there but unreadable, no regular file or too large gives nothing with
// one line on standard error, as whoever put it there meant it to be used.
std::optional<std::string> readReplacement(const std::string& path, std::size_t limit)
{
    // O_NONBLOCK: a FIFO put in the folder must not hang the build of a voice.
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
    {
        if (errno != ENOENT)
            warn(path, std::strerror(errno));
        return std::nullopt;
    }

    std::optional<std::string> text;
    struct stat info
    {
    };
    if (::fstat(file, &info) != 0)
    {
        warn(path, std::strerror(errno));
    }
    else if (!S_ISREG(info.st_mode))
    {
        warn(path, "not a regular file");
    }
    else if (static_cast<unsigned long long>(info.st_size) > limit)
    {
        warn(path, "larger than 1 MiB");
    }
    else
    {
        std::string content;
        char buffer[65536];
        bool failed = false;
        for (;;)
        {
            const ssize_t got = ::read(file, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                warn(path, std::strerror(errno));
                failed = true;
                break;
            }
            if (got == 0)
                break;
            content.append(buffer, static_cast<std::size_t>(got));
            // The file may have grown since fstat looked at it.
            if (content.size() > limit)
            {
                warn(path, "larger than 1 MiB");
                failed = true;
                break;
            }
        }
        if (!failed)
            text = std::move(content);
    }
    ::close(file);
    return text;
}

} // namespace

NetlistSource::NetlistSource(std::optional<std::string> folder_)
{
    // An empty folder would put the lookups at the file system's root.
    if (folder_ && !folder_->empty())
        folder = std::move(folder_);
}

std::string_view NetlistSource::text(std::string_view fileName, std::string_view embeddedText)
{
    if (!folder)
        return embeddedText;

    const std::lock_guard<std::mutex> lock(mutex);
    if (const auto found = cache.find(fileName); found != cache.end())
        return found->second;

    std::string path = *folder + "/" + std::string(fileName) + ".cir";
    std::optional<std::string> replacement;
    if (isPlainFileName(fileName))
        replacement = readReplacement(path, maxFileBytes);
    else
        warn(path, "not a plain file name");

    const auto made =
        cache.emplace(std::string(fileName), replacement ? std::move(*replacement) : std::string(embeddedText));
    return made.first->second;
}

std::string_view netlistSource(std::string_view fileName, std::string_view embeddedText)
{
    static NetlistSource source(engineSwitches.netlistFolder);
    return source.text(fileName, embeddedText);
}

} // namespace vo808
