#include "files/OutputFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

namespace kestrum::files {

namespace {

// The signals whose default action ends the process, for which a named temporary
// file is removed first.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int endingSignalCount = sizeof endingSignals / sizeof endingSignals[0];

// Named temporary files to remove when a signal ends the process; the handler
// uses nothing but async-signal-safe calls on this fixed table. The handler is
// installed only while a named file exists, and only for a signal the process
// left to its default action: a program's own handler (the standalone program
// saves its state on SIGTERM) stays, and a plug-in that is unloaded leaves no
// handler of its code behind.
//
// The handler never reads an entry half written: a thread changes the table with
// the ending signals held off in it, so the handler cannot run in that thread
// meanwhile, and marks the change (`changing`) before it looks whether the
// handler has begun (`ending`), which the handler marks before it looks at the
// change: so either the handler waits for the change to end, or the change is
// not made (the process is ending; the table stays as the handler reads it).
struct PartialFiles
{
    static constexpr int capacity = 32;
    char paths[capacity][PATH_MAX] = {};
    std::atomic<bool> used[capacity] = {};
    std::atomic<bool> changing{false};
    std::atomic<bool> ending{false};
    std::mutex lock; // held to change the table, never by the handler
    int count = 0;
    bool installed[endingSignalCount] = {};
};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the table's flags");

PartialFiles& partialFiles()
{
    static PartialFiles files;
    return files;
}

extern "C" void removePartialFilesAndEnd(int signal)
{
    PartialFiles& files = partialFiles();
    files.ending.store(true);
    while (files.changing.load())
    {
        // Another thread is changing the table (this one holds the signal off
        // while it does): it is done within a copy of a name.
    }
    for (int k = 0; k < PartialFiles::capacity; ++k)
        if (files.used[k].load())
            ::unlink(files.paths[k]);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Runs `change` on the table under its lock, with the ending signals held off in
// this thread, unless the handler has begun. Returns whether it ran.
template <typename Change>
bool changePartialFiles(PartialFiles& files, Change change)
{
    sigset_t ending;
    sigset_t before;
    sigemptyset(&ending);
    for (const int signal : endingSignals)
        sigaddset(&ending, signal);
    ::pthread_sigmask(SIG_BLOCK, &ending, &before);
    bool ran = false;
    {
        const std::lock_guard<std::mutex> hold(files.lock);
        files.changing.store(true);
        if (!files.ending.load())
        {
            change();
            ran = true;
        }
        files.changing.store(false);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return ran;
}

// Puts path in the table, before the file of that name is made, so that a signal
// at any point after leaves nothing. Returns its slot, or -1 when the table is
// full (the file is then left behind by a signal, as with SIGKILL, for the next
// write to remove).
int registerPartialFile(const std::string& path)
{
    PartialFiles& files = partialFiles();
    if (path.size() >= PATH_MAX)
        return -1;
    int slot = -1;
    changePartialFiles(files, [&] {
        for (int k = 0; k < PartialFiles::capacity && slot < 0; ++k)
            if (!files.used[k].load())
                slot = k;
        if (slot < 0)
            return;
        std::memcpy(files.paths[slot], path.c_str(), path.size() + 1);
        files.used[slot].store(true);
        if (files.count++ > 0)
            return;
        for (int s = 0; s < endingSignalCount; ++s)
        {
            struct sigaction current
            {
            };
            if (::sigaction(endingSignals[s], nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0
                || current.sa_handler != SIG_DFL)
                continue;
            struct sigaction ours
            {
            };
            ours.sa_handler = removePartialFilesAndEnd;
            sigemptyset(&ours.sa_mask);
            for (const int signal : endingSignals)
                sigaddset(&ours.sa_mask, signal);
            files.installed[s] = ::sigaction(endingSignals[s], &ours, nullptr) == 0;
        }
    });
    return slot;
}

// Takes the file out of the table once it has no name of its own any more (it
// was renamed or removed), or never got it.
void unregisterPartialFile(int slot)
{
    if (slot < 0)
        return;
    PartialFiles& files = partialFiles();
    changePartialFiles(files, [&] {
        files.used[slot].store(false);
        if (--files.count > 0)
            return;
        // Back to the default action, unless somebody installed a handler since.
        for (int s = 0; s < endingSignalCount; ++s)
        {
            struct sigaction current
            {
            };
            if (files.installed[s] && ::sigaction(endingSignals[s], nullptr, &current) == 0
                && (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == removePartialFilesAndEnd)
                std::signal(endingSignals[s], SIG_DFL);
            files.installed[s] = false;
        }
    });
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A temporary file's name beside the file `place` it becomes: hidden, ending
// otherwise than the file, so that none is taken for one of its kind (a settings
// file, a state), and recognisable as a temporary of that file and of no other:
// ".<name>.partial-", six random letters and digits, and six more of a check code
// worked out from the file's whole name and the random ones, so that no name a
// user would give a file reads as one. A name that would pass the folder's limit
// on names is cut short, between two characters, so that whatever name can be
// made can be replaced.
constexpr char partialMarker[] = ".partial-";
constexpr std::size_t randomLength = 6;
constexpr std::size_t checkLength = 6;
constexpr std::size_t temporaryNameExtra = 1 + (sizeof partialMarker - 1) + randomLength + checkLength;
constexpr char nameLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t nameLetterCount = sizeof nameLetters - 1;

// The longest name the folder takes, in bytes (at most NAME_MAX: a file system
// that counts its limit in characters reports it as bytes times six).
std::size_t nameLimitOf(const std::string& folder)
{
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 && limit < NAME_MAX ? static_cast<std::size_t>(limit) : std::size_t{NAME_MAX};
}

// The part of the name that a temporary's name holds: all of it, or as much as
// leaves room for the rest, never cut inside a character of UTF-8.
std::string temporaryHead(const std::string& name, std::size_t nameLimit)
{
    const std::size_t room = nameLimit > temporaryNameExtra ? nameLimit - temporaryNameExtra : 0;
    if (name.size() <= room)
        return name;
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0u) == 0x80u)
        --cut;
    return name.substr(0, cut);
}

// The check code of a temporary of the file `name` with the random letters
// `random`: FNV-1a over both, finished as splitmix64 finishes, in six letters.
std::string checkCode(const std::string& name, const std::string& random)
{
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    for (const char c : name)
        mix(static_cast<unsigned char>(c));
    mix('/'); // no name holds it: the name and the random letters stay apart
    for (const char c : random)
        mix(static_cast<unsigned char>(c));
    hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9ull;
    hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebull;
    hash ^= hash >> 31;
    std::string code;
    for (std::size_t k = 0; k < checkLength; ++k)
    {
        code += nameLetters[hash % nameLetterCount];
        hash /= nameLetterCount;
    }
    return code;
}

// The beginning of the names of the temporary files of `name` in a folder whose
// names are at most nameLimit bytes long.
std::string temporaryPrefix(const std::string& name, std::size_t nameLimit)
{
    return "." + temporaryHead(name, nameLimit) + partialMarker;
}

// Six random letters and digits for a temporary file's name.
std::string randomLetters()
{
    unsigned char bytes[randomLength] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes))
    {
        // No entropy yet (early in a boot): the clock and the process will do, as
        // a name that is taken is only tried again.
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long mixed = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 20);
        for (unsigned char& byte : bytes)
        {
            byte = static_cast<unsigned char>(mixed);
            mixed = mixed * 6364136223846793005ul + 1442695040888963407ul;
        }
    }
    std::string letters;
    for (const unsigned char byte : bytes)
        letters += nameLetters[byte % nameLetterCount];
    return letters;
}

// A fresh name for a temporary file of `place`, with its folder.
std::string temporaryPath(const std::string& place)
{
    const std::string folder = folderOf(place);
    const std::string name = nameOf(place);
    const std::string random = randomLetters();
    return folder + "/" + temporaryPrefix(name, nameLimitOf(folder)) + random + checkCode(name, random);
}

// Whether `entry` is the name of a temporary file of `name`, as temporaryPath
// makes them in a folder whose names are at most nameLimit bytes long.
bool isTemporaryName(const char* entry, const std::string& name, std::size_t nameLimit)
{
    const std::string prefix = temporaryPrefix(name, nameLimit);
    const std::size_t length = std::strlen(entry);
    if (length != prefix.size() + randomLength + checkLength || std::strncmp(entry, prefix.c_str(), prefix.size()) != 0)
        return false;
    const char* const tail = entry + prefix.size();
    for (std::size_t k = 0; k < randomLength + checkLength; ++k)
        if (std::strchr(nameLetters, tail[k]) == nullptr)
            return false;
    return checkCode(name, std::string(tail, randomLength)) == std::string(tail + randomLength, checkLength);
}

// Removes the temporary files that earlier writes of `place` left beside it (a
// writer killed before its rename). A writer holds a lock on its temporary file
// for as long as it lives, so a file that can be locked has no writer left;
// one that cannot is a live writer's, and stays. Only what such a writer makes
// is removed: a file of that name that is not regular, has other names (hard
// links) or belongs to somebody else than this writer and the owner of the
// file it replaces (`existing`, when there is one), whose owner a writer gives
// its temporary, stays.
void removeStaleTemporaries(const std::string& place, const struct stat* existing)
{
    const std::string name = nameOf(place);
    const std::string folderName = folderOf(place);
    DIR* folder = ::opendir(folderName.c_str());
    if (folder == nullptr)
        return;
    const std::size_t nameLimit = nameLimitOf(folderName);
    const int folderHandle = ::dirfd(folder);
    const uid_t self = ::geteuid();
    while (const dirent* entry = ::readdir(folder))
    {
        if (!isTemporaryName(entry->d_name, name, nameLimit))
            continue;
        // Opened to be locked: for reading, or for writing where only that is
        // allowed (a file of mode 0200); never made, cut or followed.
        int handle = ::openat(folderHandle, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (handle < 0 && errno == EACCES)
            handle = ::openat(folderHandle, entry->d_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (handle < 0)
            continue;
        struct stat opened
        {
        };
        struct stat named
        {
        };
        const bool ours = ::fstat(handle, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1
                          && (opened.st_uid == self || (existing != nullptr && opened.st_uid == existing->st_uid));
        // Still the file that was locked, under that name.
        if (ours && ::flock(handle, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(folderHandle, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev
            && named.st_ino == opened.st_ino)
            ::unlinkat(folderHandle, entry->d_name, 0);
        ::close(handle);
    }
    ::closedir(folder);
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

// The name under /proc of the process's own descriptor, through which an unnamed
// file is linked.
std::string procNameOf(int descriptor)
{
    return "/proc/self/fd/" + std::to_string(descriptor);
}

// Why an existing regular file may not be replaced, or empty: one without a
// write permission for anybody is read-only (root too would otherwise replace
// it), and one this process may not write is somebody else's to change.
std::string whyNotReplaced(const std::string& place, const struct stat& status)
{
    if ((status.st_mode & 0222) == 0)
        return "it is read-only";
    if (::faccessat(AT_FDCWD, place.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM))
        return std::strerror(errno);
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

OutputFile::OutputFile(std::string target, Streams streams, ReaderAwaited readerAwaited) : path(std::move(target))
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
    if (path == "-" && streams == Streams::Written)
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
            if (const auto why = whyNotReplaced(place, status); !why.empty())
                throw cannot(why);
            if (const auto why = openAtomic(&status); !why.empty())
                throw cannot(why);
        }
        else if (streams == Streams::Refused)
            throw cannot("it is not a regular file");
        else
            openDirect(path, S_ISFIFO(status.st_mode), readerAwaited);
    }
    else if (errno == ENOENT)
    {
        place = linkedPlace(path);
        if (place.empty())
            throw cannot(std::strerror(errno));
        openAtomic(nullptr);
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

void OutputFile::write(const void* bytes, std::size_t size)
{
    checkOpen();
    if (std::fwrite(bytes, 1, size, file) != size && writeError == 0)
        writeError = errno != 0 ? errno : EIO;
}

void OutputFile::checkOpen() const
{
    const auto refuse = [this](const std::string& reason) {
        throw OutputFileError("cannot write " + path + ": " + reason, reason);
    };
    if (stage == Stage::Committed)
        refuse("it is committed already");
    if (stage == Stage::GivenUp)
        refuse("it was given up when its commit failed");
}

void OutputFile::openDirect(const std::string& name, bool pipe, const ReaderAwaited& readerAwaited)
{
    // A pipe waits here for its reader; a device is never made or truncated.
    const auto openWaiting = [&name] {
        int handle = -1;
        do
            handle = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        while (handle < 0 && errno == EINTR);
        return handle;
    };
    if (!pipe || !readerAwaited)
        descriptor = openWaiting();
    else
    {
        // Opened without waiting (ENXIO while nothing reads it) a few
        // milliseconds apart, so that a reader that comes soon is met at once;
        // past the quiet time the wait is told, then waited out.
        const auto tellAt =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(quietMillisecondsBeforeReaderAwaited);
        for (;;)
        {
            descriptor = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (descriptor >= 0)
            {
                const int flags = ::fcntl(descriptor, F_GETFL);
                if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
                {
                    const int error = errno;
                    ::close(descriptor);
                    descriptor = -1;
                    errno = error;
                }
                break;
            }
            if (errno != ENXIO && errno != EINTR)
                break;
            if (std::chrono::steady_clock::now() >= tellAt)
            {
                readerAwaited(path);
                descriptor = openWaiting();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    direct = descriptor >= 0;
}

std::string OutputFile::openAtomic(const struct stat* existing)
{
    removeStaleTemporaries(place, existing);
    // An unnamed file has no name for anybody to see or leave behind; it is
    // locked before it gets one (see removeStaleTemporaries).
    descriptor = ::open(folderOf(place).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    struct stat proc
    {
    };
    if (descriptor >= 0 && ::fstatat(AT_FDCWD, procNameOf(descriptor).c_str(), &proc, AT_SYMLINK_NOFOLLOW) != 0)
    {
        // Without /proc (a container or a chroot without it) an unnamed file gets
        // a name only through a privilege: a named one it is.
        ::close(descriptor);
        descriptor = -1;
        openNamedTemporary();
    }
    else if (descriptor >= 0)
        ::flock(descriptor, LOCK_EX);
    else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
        openNamedTemporary();
    if (descriptor < 0 || existing == nullptr)
        return {};
    keepOwner(*existing);
    keptMode = existing->st_mode & 07777;
    keepsMode = true;
    return keepMode();
}

void OutputFile::openNamedTemporary()
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string name = temporaryPath(place);
        const int slot = registerPartialFile(name);
        // Made with the mode a new file gets (the umask applies).
        const int handle = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (handle < 0)
        {
            const int error = errno;
            unregisterPartialFile(slot);
            errno = error;
            if (errno == EEXIST)
                continue;
            return;
        }
        // Until it is locked another write may take it for a leftover and remove
        // it: then it is given up for a fresh one.
        struct stat status
        {
        };
        if (::flock(handle, LOCK_EX | LOCK_NB) == 0 && ::fstat(handle, &status) == 0 && status.st_nlink > 0)
        {
            descriptor = handle;
            temporary = name;
            partialSlot = slot;
            return;
        }
        ::close(handle);
        unregisterPartialFile(slot);
    }
    errno = EEXIST;
}

void OutputFile::keepOwner(const struct stat& existing)
{
    // Where this process may give them: root may, and a user the group of a file
    // of theirs that is in another of their groups.
    struct stat made
    {
    };
    if (::fstat(descriptor, &made) == 0 && (made.st_uid != existing.st_uid || made.st_gid != existing.st_gid)
        && ::fchown(descriptor, existing.st_uid, existing.st_gid) != 0 && made.st_gid != existing.st_gid)
    {
        [[maybe_unused]] const int groupOnly = ::fchown(descriptor, static_cast<uid_t>(-1), existing.st_gid);
    }
}

std::string OutputFile::keepMode()
{
    // After the owner, whose change clears the setuid and setgid bits.
    struct stat made
    {
    };
    if (::fstat(descriptor, &made) == 0 && (made.st_mode & 07777) == keptMode)
        return {};
    const int changed = ::fchmod(descriptor, keptMode);
    const int error = errno;
    if (::fstat(descriptor, &made) == 0 && (made.st_mode & 07777) == keptMode)
        return {};
    // A file system that refuses them (FAT's refuses what its mount does not
    // give every file), or a bit the system clears (setgid, for a group the
    // writer is not in): the new file would be less the old one's than the
    // caller was told, or open to more users.
    char mode[8] = {};
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(keptMode));
    return std::string("its permissions ") + mode + " cannot be given to the new file"
           + (changed != 0 ? std::string(": ") + std::strerror(error) : std::string());
}

std::string OutputFile::commit()
{
    checkOpen();
    settle();
    return putInPlace();
}

void OutputFile::settle()
{
    if (std::fflush(file) != 0 && writeError == 0)
        writeError = errno != 0 ? errno : EIO;
    if (writeError == 0 && std::ferror(file))
        writeError = EIO;
    if (writeError != 0)
        fail("writing " + path + " failed", std::strerror(writeError));
    if (direct)
        return;
    // A write by a user who may not set them clears the setuid and setgid bits:
    // they are given again.
    if (keepsMode)
        if (const auto why = keepMode(); !why.empty())
            fail("cannot write " + path, why);
    // The bytes reach the disk before the name does.
    if (::fsync(descriptor) != 0)
        fail("writing " + path + " failed", std::strerror(errno));
}

std::string OutputFile::putInPlace()
{
    std::string warning;
    if (!direct)
    {
        if (temporary.empty())
            linkUnnamed();
        else if (::rename(temporary.c_str(), place.c_str()) != 0)
            fail("cannot write " + path, std::strerror(errno));
        temporary.clear();
        unregisterPartialFile(partialSlot);
        partialSlot = -1;
        warning = syncFolder();
    }
    const int closed = std::fclose(file);
    const int error = errno;
    file = nullptr;
    descriptor = -1;
    stage = Stage::Committed;
    // A file's bytes are on the disk (synced) and its name is in place, so its
    // closing loses nothing; a pipe's or a device's last bytes go as it closes.
    if (closed != 0 && direct)
    {
        stage = Stage::GivenUp;
        const std::string reason = std::strerror(error);
        throw OutputFileError("writing " + path + " failed: " + reason, reason);
    }
    return warning;
}

void OutputFile::linkUnnamed()
{
    const std::string self = procNameOf(descriptor);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, place.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return;
    if (errno != EEXIST)
        fail("cannot write " + path, std::strerror(errno));
    // A file of that name exists: link under a fresh name beside it, then rename
    // over it, so that the old file stays whole until the new one is. The file is
    // locked (openAtomic), so no other write takes the name for a leftover, and
    // the name is in the signal handler's table while it exists.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string name = temporaryPath(place);
        const int slot = registerPartialFile(name);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        {
            const int error = errno;
            unregisterPartialFile(slot);
            if (error == EEXIST)
                continue;
            fail("cannot write " + path, std::strerror(error));
        }
        const bool renamed = ::rename(name.c_str(), place.c_str()) == 0;
        const int error = errno;
        if (!renamed)
            ::unlink(name.c_str());
        unregisterPartialFile(slot);
        if (!renamed)
            fail("cannot write " + path, std::strerror(error));
        return;
    }
    fail("cannot write " + path, std::strerror(EEXIST));
}

std::string OutputFile::syncFolder() const
{
    // A file system that cannot sync a folder says EINVAL: its names are as safe
    // as it makes them.
    int error = 0;
    const int folder = ::open(folderOf(place).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        error = errno;
    else
    {
        if (::fsync(folder) != 0 && errno != EINVAL)
            error = errno;
        ::close(folder);
    }
    if (error == 0)
        return {};
    return path + " is written, but its folder was not synced (" + std::strerror(error)
           + "), so a power cut may undo it";
}

void OutputFile::fail(const std::string& what, const std::string& reason)
{
    discard();
    stage = Stage::GivenUp;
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

std::vector<std::string> commitTogether(const std::vector<OutputFile*>& outputs)
{
    for (const OutputFile* output : outputs)
        output->checkOpen();
    for (OutputFile* output : outputs)
        output->settle();
    std::vector<std::string> warnings;
    for (OutputFile* output : outputs)
        if (std::string warning = output->putInPlace(); !warning.empty())
            warnings.push_back(std::move(warning));
    return warnings;
}

std::string writeWholeFile(const std::string& target, const void* bytes, std::size_t size, std::string* warning)
{
    try
    {
        OutputFile out(target, Streams::Refused);
        out.write(bytes, size);
        const std::string said = out.commit();
        if (warning != nullptr)
            *warning = said;
    }
    catch (const OutputFileError& error)
    {
        return error.reason;
    }
    return {};
}

std::string foreignExtension(const std::string& target, const std::string& format)
{
    const std::string extension = std::filesystem::path(target).filename().extension().string();
    const auto sameLetters = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    struct stat status
    {
    };
    if (target == "-" || extension.empty()
        || std::equal(extension.begin(), extension.end(), format.begin(), format.end(), sameLetters)
        || (::stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)))
        return {};
    return extension;
}

} // namespace kestrum::files
