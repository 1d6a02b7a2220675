#pragma once

// A full disk for the writers' tests, without one: files are limited to a size
// (none, or a few bytes to stop a write part way, as a disk that fills during
// it) for the life of the object, and the signal that would end the process is
// ignored, so a write beyond the limit fails as on a full disk.

#include <csignal>

#include <sys/resource.h>

namespace testkit {

class ScopedFullDisk
{
public:
    explicit ScopedFullDisk(rlim_t maxFileBytes = 0)
    {
        ::getrlimit(RLIMIT_FSIZE, &before);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{maxFileBytes, before.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previousHandler);
    }
    ScopedFullDisk(const ScopedFullDisk&) = delete;
    ScopedFullDisk& operator=(const ScopedFullDisk&) = delete;

private:
    rlimit before{};
    void (*previousHandler)(int) = SIG_DFL;
};

} // namespace testkit
