#pragma once

// Permissions for the tests of the writers: the process's umask set for a while,
// and a file's permission bits.

#include <string>

#include <sys/stat.h>

namespace testkit {

// Sets the process's umask for the life of the object.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask) : before(::umask(mask)) {}
    ~ScopedUmask() { ::umask(before); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t before;
};

// The permission bits of the file at the path (links followed); 0 when there is none.
inline mode_t modeOf(const std::string& path)
{
    struct stat status
    {
    };
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

} // namespace testkit
