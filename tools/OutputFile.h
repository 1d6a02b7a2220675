#pragma once

// An output file of the command-line tools that appears whole or not at all.
//
// The bytes go to a file without a name in the target's folder (O_TMPFILE), which
// is linked under the target's name only when the writer commits it: a run that is
// interrupted, killed or fails leaves no file behind and the previous file of that
// name, if any, untouched. Where the file system cannot make unnamed files, a named
// temporary file beside the target ("<target>.partial-XXXXXX") takes its place; it
// is removed when the writer gives up and when the process is ended by SIGINT,
// SIGTERM, SIGHUP or SIGQUIT.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vo808::tools {

namespace detail {

// Named temporary files to remove when a signal ends the process; the handler
// uses nothing but async-signal-safe calls on this fixed table.
struct PartialFiles
{
    static constexpr int capacity = 32;
    char paths[capacity][PATH_MAX] = {};
    volatile std::sig_atomic_t used[capacity] = {};
    bool handlersInstalled = false;
};

inline PartialFiles& partialFiles()
{
    static PartialFiles files;
    return files;
}

extern "C" inline void removePartialFilesAndExit(int signal)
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
inline int registerPartialFile(const std::string& path)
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

inline void unregisterPartialFile(int slot)
{
    if (slot >= 0)
        partialFiles().used[slot] = 0;
}

inline std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace detail

class OutputFile
{
public:
    // Checks that the file can be created and opens its temporary file; throws a
    // runtime error "cannot write <path>: <reason>" when it cannot.
    explicit OutputFile(std::string target) : path(std::move(target))
    {
        struct stat status
        {
        };
        if (path.empty())
            throw std::runtime_error("cannot write an empty file name");
        if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            throw std::runtime_error("cannot write " + path + ": it is a folder");
        descriptor = ::open(detail::folderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
            openNamedTemporary();
        if (descriptor < 0)
            throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
        file = ::fdopen(descriptor, "wb");
        if (file == nullptr)
        {
            const int error = errno;
            discard();
            throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
        }
    }

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    ~OutputFile() { discard(); }

    std::FILE* stream() const { return file; }

    // Writes bytes; a failure is reported by commit.
    void write(const void* bytes, std::size_t size) { std::fwrite(bytes, 1, size, file); }

    // Flushes the file and gives it its name, replacing any file of that name.
    void commit()
    {
        if (std::fflush(file) != 0 || std::ferror(file))
            fail("writing " + path + " failed");
        if (temporary.empty())
            linkUnnamed();
        else if (::rename(temporary.c_str(), path.c_str()) != 0)
            fail("cannot write " + path);
        else
            temporary.clear();
        const bool closed = std::fclose(file) == 0;
        file = nullptr;
        descriptor = -1;
        detail::unregisterPartialFile(partialSlot);
        partialSlot = -1;
        if (!closed)
            throw std::runtime_error("writing " + path + " failed");
    }

private:
    void openNamedTemporary()
    {
        std::string name = path + ".partial-XXXXXX";
        descriptor = ::mkstemp(name.data());
        if (descriptor < 0)
            return;
        temporary = name;
        partialSlot = detail::registerPartialFile(temporary);
        // mkstemp makes the file private; give it the mode a new file gets.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(descriptor, 0666 & ~mask);
    }

    void linkUnnamed()
    {
        const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return;
        if (errno != EEXIST)
            fail("cannot write " + path);
        // A file of that name exists: link under a fresh name beside it, then
        // rename over it, so that the old file stays whole until the new one is.
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const std::string name = path + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
            {
                if (errno == EEXIST)
                    continue;
                fail("cannot write " + path);
            }
            if (::rename(name.c_str(), path.c_str()) != 0)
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

    [[noreturn]] void fail(const std::string& what)
    {
        const std::string reason = std::strerror(errno);
        discard();
        throw std::runtime_error(what + ": " + reason);
    }

    void discard()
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
        detail::unregisterPartialFile(partialSlot);
        partialSlot = -1;
    }

    std::string path;
    std::string temporary; // the named temporary file, when there is one
    int descriptor = -1;
    std::FILE* file = nullptr;
    int partialSlot = -1;
};

} // namespace vo808::tools
