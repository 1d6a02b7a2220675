#pragma once

// The one writer of every file the program and the plug-in write (the settings
// files, state files, the artwork template, a ROM copied into the ROM folder, the
// snapshot) and of the command-line tools' outputs: a file appears whole or not
// at all.
//
// A regular file, or a name where nothing is yet, is written atomically: the
// bytes go to a file without a name in the target's folder (O_TMPFILE), synced,
// then linked under the target's name at the commit, so a run that is
// interrupted, killed or fails leaves the previous file of that name, if any,
// untouched. Over an existing file the new one is linked under a hidden name
// beside it and renamed over it; where the file system cannot make unnamed
// files, or /proc is not there to link one through, the bytes go to such a named
// file from the start. A hidden name is ".<name>.partial-" then six random
// letters and digits and six of a check code worked out from the target's name
// and the random ones (the target's name cut short, between characters, where
// the whole would pass the folder's limit on names), so that no name a user
// would give a file is taken for one. Such a file is locked by its writer while
// it lives: a writer killed before its rename leaves it unlocked, and the next
// write of that same target removes it when it is a regular file of one name,
// the writer's or the target's owner's (a live writer's stays, and so does
// anything else of that name). While a hidden name exists it is also removed
// when the process is ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT, where the
// process left that signal to its default action. The folder is synced after
// the rename, so that the new name lasts through a power cut; when that sync
// fails, the file is in place all the same and commit returns a warning that
// says so.
//
// A file that is replaced keeps its permissions, setuid, setgid and sticky bits
// with them (and its owner and group where the writer may give them); where the
// new file cannot be given them (a file system that refuses them), the write is
// refused and the file stays as it was. A read-only file is refused, as is one
// the writer may not write. A symbolic link is followed to the file it names,
// which is the one replaced (or made); the link stays. A hard link's other names
// keep the old file: no file can be replaced whole in place.
//
// A pipe, a device or a socket is written straight, as it is, where the writer
// takes streams ("-" then names standard output); what reached it before a
// failure stays there, and a named pipe that nothing reads yet is waited for
// (the writer can be told when that has lasted half a second, to say so). Where
// the writer does not take streams, it is refused, and is never replaced.

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace kestrum::files {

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

// What a writer does with a name that is a pipe, a device or a socket.
enum class Streams
{
    Written, // written straight; "-" is standard output (the tools, the snapshot)
    Refused, // refused: only a regular file or a new name is written (the user's files)
};

// How long a named pipe may have no reader before the writer tells that it waits
// for one: the half second the tools give an input pipe's writer.
constexpr int quietMillisecondsBeforeReaderAwaited = 500;

class OutputFile
{
public:
    // Told the target's name as given, once, when it is a named pipe that nothing
    // has opened for reading after quietMillisecondsBeforeReaderAwaited: the
    // writer then waits on for its reader.
    using ReaderAwaited = std::function<void(const std::string& path)>;

    // Checks that the output can be written and opens it (its temporary file, or
    // the pipe or device itself: opening a pipe waits for its reader, and tells
    // `readerAwaited` when that lasts). Throws an OutputFileError when it cannot.
    explicit OutputFile(std::string target, Streams streams = Streams::Written, ReaderAwaited readerAwaited = {});

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Gives up an output not committed: a temporary file is removed.
    ~OutputFile();

    // The stream to write to; null once the output is committed or given up.
    std::FILE* stream() const { return file; }

    // Whether the bytes go straight to their place (a pipe, a device, standard
    // output) rather than into a file that commit puts in place.
    bool isDirect() const { return direct; }

    // Whether the output is the process's standard output: "-", or a name for the
    // file or the pipe standard output goes to (/dev/stdout, /proc/self/fd/1, or
    // the file that standard output was redirected to). A program then keeps its
    // messages out of it.
    bool isStandardOutput() const { return standardOutput; }

    // Writes bytes; a failure is reported by commit. Throws an OutputFileError
    // once the output is committed or given up.
    void write(const void* bytes, std::size_t size);

    // Flushes the output, and gives a file its name, replacing any file of that
    // name. Throws an OutputFileError when any of it failed (the output is then
    // given up), and when the output was committed or given up already. Returns
    // a warning, or an empty string: the file is in place, but its folder could
    // not be synced ("<path> is written, but its folder was not synced
    // (<reason>), so a power cut may undo it").
    std::string commit();

private:
    friend std::vector<std::string> commitTogether(const std::vector<OutputFile*>& outputs);

    void openDirect(const std::string& name, bool pipe, const ReaderAwaited& readerAwaited);
    std::string openAtomic(const struct stat* existing);
    void openNamedTemporary();
    void keepOwner(const struct stat& existing);
    std::string keepMode();
    void checkOpen() const;
    void settle();
    std::string putInPlace();
    void linkUnnamed();
    std::string syncFolder() const;
    [[noreturn]] void fail(const std::string& what, const std::string& reason);
    void discard();

    enum class Stage
    {
        Open,      // being written
        Committed, // in place, or written to its pipe or device
        GivenUp,   // a commit failed
    };

    std::string path;      // as given, for the messages
    std::string place;     // the file that commit replaces or makes (links followed)
    std::string temporary; // the named temporary file, when there is one
    int descriptor = -1;
    std::FILE* file = nullptr;
    int writeError = 0;   // the first failed write's errno
    int partialSlot = -1; // the named temporary file's place in the signal handler's table
    mode_t keptMode = 0;  // the replaced file's mode bits, when a file is replaced
    bool keepsMode = false;
    bool direct = false;
    bool standardOutput = false;
    Stage stage = Stage::Open;
};

// Commits the outputs as one: each is flushed and synced first, so that a write
// that failed fails before any of them is in place; then each is given its name
// in turn. Throws the first OutputFileError (the outputs not committed are left
// to their owners to give up); a failure in that last step (a name refused)
// leaves the outputs before it in place, each whole. Returns the outputs'
// warnings, as commit gives them.
std::vector<std::string> commitTogether(const std::vector<OutputFile*>& outputs);

// Writes the bytes as the whole content of the regular file (or new name)
// `target`, through an OutputFile that refuses streams. Returns an empty string
// when they were written, else the reason why not; the commit's warning, if
// any, goes to `warning` when it is given.
std::string writeWholeFile(const std::string& target, const void* bytes, std::size_t size,
                           std::string* warning = nullptr);

// The extension (from its dot) that the file name of `target` ends in, when it is
// another than `format` (".wav", ".png"; letter case aside) and `target` names a
// regular file or nothing yet: an output that would be a file of another format
// than its name says. Empty for "-", a name without an extension (a dot that
// begins the name starts none), one in `format`, and whatever is there already
// as no regular file (a pipe, a device, a link to one), whose name says nothing
// of what it takes.
std::string foreignExtension(const std::string& target, const std::string& format);

} // namespace kestrum::files
