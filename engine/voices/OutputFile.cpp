#include "engine/voices/OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vo808 {

namespace {

// Named temporary files to remove when a signal ends the process; the handler
// uses nothing but async-signal-safe calls on this fixed table.
struct PartialFiles
{
    static constexpr int capacity = 32;
    char paths[capacity][PATH_MAX] = {};
    volatile std::sig_atomic_t used[capacity] = {};
    bool handlersInstalled = false;
};

PartialFiles& partialFiles()
{
    static PartialFiles files;
    return files;
}

extern "C" void removePartialFilesAndExit(int signal)
{
    PartialFiles& files = partialFiles();
    for (int k = 0; k < PartialFiles::capacity; ++k)
        if (files.used[k])
            ::unlink(files.paths[k]);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The table slot holding path, or -1 when the table is full (the file is then
// left behind by a signal, as with SIGKILL).
int registerPartialFile(const std::string& path)
{
    PartialFiles& files = partialFiles();
    if (path.size() >= PATH_MAX)
        return -1;
    if (!files.handlersInstalled)
    {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            std::signal(signal, removePartialFilesAndExit);
        files.handlersInstalled = true;
    }
    for (int k = 0; k < PartialFiles::capacity; ++k)
        if (!files.used[k])
        {
            std::memcpy(files.paths[k], path.c_str(), path.size() + 1);
            files.used[k] = 1;
            return k;
        }
    return -1;
}

void unregisterPartialFile(int slot)
{
    if (slot >= 0)
        partialFiles().used[slot] = 0;
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a name that names nothing yet would be made: a dangling symbolic link is
// followed to the name it holds (relative to the link's folder), through at most
// 40 links as the system follows them. Empty, with errno set, when there are more.
std::string followDanglingLinks(std::string name)
{
    for (int hop = 0; hop <= 40; ++hop)
    {
        struct stat status
        {
        };
        if (::lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return name;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(name.c_str(), target, sizeof target - 1);
        if (length < 0)
            return {};
        target[length] = '\0';
        name = target[0] == '/' ? std::string(target) : folderOf(name) + "/" + target;
    }
    errno = ELOOP;
    return {};
}

} // namespace

std::string linkedPlace(const std::string& target)
{
    struct stat status
    {
    };
    if (::stat(target.c_str(), &status) == 0)
    {
        // A device, a pipe or a folder is never written over.
        if (!S_ISREG(status.st_mode))
        {
            errno = EINVAL;
            return {};
        }
        char resolved[PATH_MAX];
        return ::realpath(target.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
    }
    return errno == ENOENT ? followDanglingLinks(target) : std::string();
}

OutputFile::OutputFile(std::string target) : path(std::move(target))
{
    if (path.empty())
        throw OutputFileError("cannot write an empty file name", "it is an empty file name");
    const auto cannot = [this](const std::string& reason) {
        discard();
        return OutputFileError("cannot write " + path + ": " + reason, reason);
    };

    // What the name stands for, links followed (also the system's own, such as
    // /proc/self/fd/1 and /dev/stdout).
    struct stat status
    {
    };
    struct stat standard
    {
    };
    const bool standardKnown = ::fstat(STDOUT_FILENO, &standard) == 0;
    if (path == "-")
    {
        descriptor = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0)
            throw cannot(std::strerror(errno));
        direct = true;
        standardOutput = true;
    }
    else if (::stat(path.c_str(), &status) == 0)
    {
        standardOutput = standardKnown && status.st_dev == standard.st_dev && status.st_ino == standard.st_ino;
        if (S_ISDIR(status.st_mode))
            throw cannot("it is a folder");
        if (S_ISREG(status.st_mode))
        {
            place = linkedPlace(path);
            if (place.empty())
                throw cannot(std::strerror(errno));
            openAtomic();
        }
        else
            openDirect(path);
    }
    else if (errno == ENOENT)
    {
        place = linkedPlace(path);
        if (place.empty())
            throw cannot(std::strerror(errno));
        openAtomic();
    }
    else
        throw cannot(std::strerror(errno));

    if (descriptor < 0)
        throw cannot(std::strerror(errno));
    file = ::fdopen(descriptor, "wb");
    if (file == nullptr)
        throw cannot(std::strerror(errno));
}

OutputFile::~OutputFile()
{
    discard();
}

void OutputFile::openDirect(const std::string& name)
{
    // A pipe waits here for its reader; a device is never made or truncated.
    descriptor = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    direct = descriptor >= 0;
}

void OutputFile::openAtomic()
{
    descriptor = ::open(folderOf(place).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        openNamedTemporary();
}

void OutputFile::commit()
{
    if (std::fflush(file) != 0 || std::ferror(file))
        fail("writing " + path + " failed");
    if (!direct && temporary.empty())
        linkUnnamed();
    else if (!direct && ::rename(temporary.c_str(), place.c_str()) != 0)
        fail("cannot write " + path);
    temporary.clear();
    const int closed = std::fclose(file);
    const int error = errno;
    file = nullptr;
    descriptor = -1;
    unregisterPartialFile(partialSlot);
    partialSlot = -1;
    if (closed != 0)
    {
        const std::string reason = std::strerror(error);
        throw OutputFileError("writing " + path + " failed: " + reason, reason);
    }
}

void OutputFile::openNamedTemporary()
{
    std::string name = place + ".partial-XXXXXX";
    descriptor = ::mkstemp(name.data());
    if (descriptor < 0)
        return;
    temporary = name;
    partialSlot = registerPartialFile(temporary);
    // mkstemp makes the file private; give it the mode a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
}

void OutputFile::linkUnnamed()
{
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, place.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return;
    if (errno != EEXIST)
        fail("cannot write " + path);
    // A file of that name exists: link under a fresh name beside it, then rename
    // over it, so that the old file stays whole until the new one is.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string name = place + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        {
            if (errno == EEXIST)
                continue;
            fail("cannot write " + path);
        }
        if (::rename(name.c_str(), place.c_str()) != 0)
        {
            const int error = errno;
            ::unlink(name.c_str());
            errno = error;
            fail("cannot write " + path);
        }
        return;
    }
    fail("cannot write " + path);
}

void OutputFile::fail(const std::string& what)
{
    const std::string reason = std::strerror(errno);
    discard();
    throw OutputFileError(what + ": " + reason, reason);
}

void OutputFile::discard()
{
    if (file != nullptr)
        std::fclose(file);
    else if (descriptor >= 0)
        ::close(descriptor);
    file = nullptr;
    descriptor = -1;
    if (!temporary.empty())
        ::unlink(temporary.c_str());
    temporary.clear();
    unregisterPartialFile(partialSlot);
    partialSlot = -1;
}

} // namespace vo808
