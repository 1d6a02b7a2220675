#pragma once

// Outputs that are not regular files, for the tests of the writers that must
// write them straight: a named pipe read as it is written, what a path is on the
// disk, and device nodes of the tests' own (never the system's: a writer that
// replaced its output would replace them).

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace testkit {

// What is at the path, its links not followed: "missing", "regular", "link",
// "fifo", "character device" or "other".
inline std::string fileKind(const std::string& path)
{
    struct stat status
    {
    };
    if (::lstat(path.c_str(), &status) != 0)
        return "missing";
    if (S_ISREG(status.st_mode))
        return "regular";
    if (S_ISLNK(status.st_mode))
        return "link";
    if (S_ISFIFO(status.st_mode))
        return "fifo";
    if (S_ISCHR(status.st_mode))
        return "character device";
    return "other";
}

// Reads a named pipe on a thread of its own from construction until finish(). It
// opens the pipe without waiting for a writer, so a writer that never opens it
// (one that replaced it with a file) leaves it with nothing, and no test hangs.
class FifoReader
{
public:
    explicit FifoReader(const std::string& path) : descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        if (descriptor >= 0)
            reader = std::thread([this] { readUntilFinished(); });
    }
    ~FifoReader() { finish(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    bool opened() const { return descriptor >= 0; }

    // Everything read, once whatever writer there was is done.
    std::string finish()
    {
        finishing = true;
        if (reader.joinable())
            reader.join();
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
        return bytes;
    }

private:
    void readUntilFinished()
    {
        char buffer[65536];
        for (;;)
        {
            pollfd ready{descriptor, POLLIN, 0};
            ::poll(&ready, 1, 20);
            const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
            if (got > 0)
                bytes.append(buffer, static_cast<size_t>(got));
            else if ((got == 0 || errno == EAGAIN) && finishing)
                return;
            else if (got == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    int descriptor;
    std::atomic<bool> finishing{false};
    std::string bytes;
    std::thread reader;
};

// Makes a character device node like the system's /dev/null (1, 3) or /dev/full
// (1, 7) at the path. False where the process may not (it is not root).
inline bool makeDevice(const std::string& path, unsigned major, unsigned minor)
{
    return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) == 0;
}

} // namespace testkit
