#pragma once

// An output file of the command-line tools and of the program's snapshot, which
// appears whole or not at all where that can be had.
//
// A regular file, or a name where nothing is yet, is written atomically: the
// bytes go to a file without a name in the target's folder (O_TMPFILE), which is
// linked under the target's name only when the writer commits it, so a run that
// is interrupted, killed or fails leaves no file behind and the previous file of
// that name, if any, untouched. Where the file system cannot make unnamed files,
// a named temporary file beside the target ("<target>.partial-XXXXXX") takes its
// place; it is removed when the writer gives up and when the process is ended by
// SIGINT, SIGTERM, SIGHUP or SIGQUIT. A symbolic link is followed to the file it
// names, which is the one replaced (or made); the link stays.
//
// A pipe, a device or a socket is written straight, as it is: "-" names standard
// output. What reached such an output before a failure stays there.

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

namespace vo808 {

// Why an output could not be written. what() is the whole line ("cannot write
// <path>: <reason>", or "writing <path> failed: <reason>"); `reason` is its part
// after the path.
class OutputFileError : public std::runtime_error
{
public:
    OutputFileError(const std::string& what, std::string why) : std::runtime_error(what), reason(std::move(why)) {}
    const std::string reason;
};

// The file that writing to `target` replaces or makes, where `target` is a
// regular file or names nothing yet: a symbolic link followed to the file it
// names (a dangling one to the name it holds, relative to the link's folder);
// the name itself when it is no link. Empty, with errno set, when the links
// cannot be followed or lead to anything but a regular file (a device, a pipe,
// a folder), which is never to be written over.
std::string linkedPlace(const std::string& target);

class OutputFile
{
public:
    // Checks that the output can be written and opens it (its temporary file, or
    // the pipe or device itself: opening a pipe waits for its reader). Throws an
    // OutputFileError when it cannot.
    explicit OutputFile(std::string target);

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Gives up an output not committed: a temporary file is removed.
    ~OutputFile();

    std::FILE* stream() const { return file; }

    // Whether the bytes go straight to their place (a pipe, a device, standard
    // output) rather than into a file that commit puts in place.
    bool isDirect() const { return direct; }

    // Whether the output is the process's standard output: "-", or a name for the
    // file or the pipe standard output goes to (/dev/stdout, /proc/self/fd/1, or
    // the file that standard output was redirected to). A program then keeps its
    // messages out of it.
    bool isStandardOutput() const { return standardOutput; }

    // Writes bytes; a failure is reported by commit.
    void write(const void* bytes, std::size_t size) { std::fwrite(bytes, 1, size, file); }

    // Flushes the output, and gives a file its name, replacing any file of that
    // name. Throws an OutputFileError when any of it failed.
    void commit();

private:
    void openDirect(const std::string& path);
    void openAtomic();
    void openNamedTemporary();
    void linkUnnamed();
    [[noreturn]] void fail(const std::string& what);
    void discard();

    std::string path;      // as given, for the messages
    std::string place;     // the file that commit replaces or makes (links followed)
    std::string temporary; // the named temporary file, when there is one
    int descriptor = -1;
    std::FILE* file = nullptr;
    int partialSlot = -1;
    bool direct = false;
    bool standardOutput = false;
};

} // namespace vo808
