#pragma once

// The whole of a file as bytes, for the command-line tools, up to a bound. Every
// input of every tool is read here, and each is opened once: a named pipe gives
// its bytes only once, to whoever reads it first.

#include "engine/voices/ProgramName.h"
#include "tools/Printable.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vo808::tools {

// The most bytes a tool reads from any one file: a netlist, a models text, an
// input's points, a list of hits. A larger file is refused, and so is a device or
// a pipe that goes on past it (/dev/zero), once that many bytes have come: the
// tool's memory stays bounded whatever it is given. 64 MiB holds a netlist of a
// million nodes, or three million points of an input.
constexpr std::size_t maximumFileBytes = std::size_t{64} << 20;

// How long a pipe or a device may give nothing before the tool says that it waits
// for it: a writer that runs gives its first bytes long before, so by then there
// is likely none yet (a named pipe that nothing has opened for writing).
constexpr int quietMillisecondsBeforeWaitingIsSaid = 500;

// The message for a file past the bound, naming the bound.
inline std::string tooLarge(const std::string& path)
{
    return path + " is larger than 64 MiB, the most the tools read from a file";
}

// Why a file cannot be read, from the errno of the call that failed: "it is a
// folder" (as the tools say of an output), else the system's words ("No such file
// or directory", "Permission denied").
inline std::string unreadableReason(int error)
{
    return error == EISDIR ? "it is a folder" : std::strerror(error);
}

// A file that could not be opened at all ("cannot read <path>: <reason>"), with
// the reason apart for a tool that names what the file was for.
struct CannotOpen : std::runtime_error
{
    CannotOpen(const std::string& path, std::string why)
        : std::runtime_error("cannot read " + path + ": " + why), reason(std::move(why))
    {
    }
    std::string reason;
};

// One input of a tool, opened once: at once and without waiting, so that a file
// that is not there is reported before anything else, and read whole later.
//
// A named pipe is read as its writer writes, up to its end, with the bound of a
// file. It is opened without waiting for a writer (an open for reading would
// otherwise block until one comes, without a word), and then waited for: when
// nothing has come from it for half a second, one line on standard error says
// that the tool waits, and for which file, so that a pipe nobody writes to never
// leaves the tool silent. Ctrl-C ends the wait. A writer that pauses later is
// waited for without a word, as it has shown itself.
class InputFile
{
public:
    // Throws CannotOpen when the file cannot be opened, or is a folder (which
    // opens, and fails only when read).
    explicit InputFile(std::string path_)
        : path(std::move(path_)), descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        if (descriptor < 0)
            throw CannotOpen(path, unreadableReason(errno));
        struct stat status
        {
        };
        if (::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode))
        {
            ::close(descriptor);
            throw CannotOpen(path, unreadableReason(EISDIR));
        }
    }
    ~InputFile()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    InputFile(InputFile&& other) noexcept : path(std::move(other.path)), descriptor(other.descriptor)
    {
        other.descriptor = -1;
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    InputFile& operator=(InputFile&&) = delete;

    // The whole file. Throws std::runtime_error with tooLarge's message for a file
    // of more than maximumFileBytes (a regular file by its size, before it is
    // read; anything else once that many bytes have come), and "cannot read
    // <path>: <reason>" when reading fails. Read once: the file is at its end
    // afterwards.
    std::string read()
    {
        struct stat status
        {
        };
        if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)
            && static_cast<unsigned long long>(status.st_size) > maximumFileBytes)
            throw std::runtime_error(tooLarge(path));

        std::string text;
        char buffer[1 << 16];
        bool waitingSaid = false;
        for (;;)
        {
            // A pipe with no writer yet reads as its end: poll waits until a writer
            // has written, or has come and gone.
            pollfd ready{descriptor, POLLIN, 0};
            const bool mayBeSaid = !waitingSaid && text.empty();
            const int polled = ::poll(&ready, 1, mayBeSaid ? quietMillisecondsBeforeWaitingIsSaid : -1);
            if (polled < 0 && errno != EINTR)
                throw std::runtime_error("cannot read " + path + ": " + unreadableReason(errno));
            if (polled == 0)
            {
                std::fprintf(stderr,
                             "%s: nothing has come from %s yet; waiting for its writer (Ctrl-C ends the wait)\n",
                             programName(), printable(path).c_str());
                waitingSaid = true;
            }
            if (polled <= 0)
                continue;
            const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
            if (got == 0)
                return text;
            if (got < 0)
            {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue; // a writer is there, with nothing more yet
                throw std::runtime_error("cannot read " + path + ": " + unreadableReason(errno));
            }
            if (text.size() + static_cast<std::size_t>(got) > maximumFileBytes)
                throw std::runtime_error(tooLarge(path));
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }

private:
    std::string path;
    int descriptor;
};

// The whole file at path, opened once and read at once, with InputFile's errors.
inline std::string readFile(const std::string& path)
{
    return InputFile(path).read();
}

} // namespace vo808::tools
