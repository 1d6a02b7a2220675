/*
 * Wraps each system's calls for reading and setting the calling thread's scheduling. A class read
 * by currentSchedulingClass on one thread can be applied by adoptSchedulingClass on another, and a
 * refusal comes back as false so that the caller can carry on.
 */
#include "machine/ThreadPriority.h"

#if defined(__linux__) || defined(__APPLE__)
#include <pthread.h>
#include <sched.h>
#endif
#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#elif defined(__APPLE__)
#include <cstdint>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace vo808 {

bool raiseToTimeCritical() noexcept
{
#if defined(__linux__) || defined(__APPLE__)
    const int highest = sched_get_priority_max(SCHED_FIFO);
    if (highest < 0)
        return false;
    // Below the very top, which the audio device's own thread may want.
    sched_param parameters{};
    // Linux tops out at 99, which gives 89. A maximum of 10 or less is used as it is, since the
    // subtraction would reach zero or below.
    parameters.sched_priority = highest > 10 ? highest - 10 : highest;
    // The pthread call returns 0 on success, while SetThreadPriority below returns nonzero.
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
#elif defined(_WIN32)
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0;
#else
    return false;
#endif
}

long long currentThreadNumber() noexcept
{
#if defined(__linux__)
    // Asked once per thread: the audio thread asks at every block.
    thread_local const long long number = static_cast<long long>(syscall(SYS_gettid));
    return number;
#elif defined(__APPLE__)
    std::uint64_t id = 0;
    pthread_threadid_np(nullptr, &id);
    return static_cast<long long>(id);
#elif defined(_WIN32)
    return static_cast<long long>(GetCurrentThreadId());
#else
    return 0;
#endif
}

SchedulingClass currentSchedulingClass() noexcept
{
#if defined(__linux__) || defined(__APPLE__)
    int policy = 0;
    sched_param parameters{};
    if (pthread_getschedparam(pthread_self(), &policy, &parameters) != 0)
        return {};
    return {policy, parameters.sched_priority, true};
#else
    return {};
#endif
}

bool adoptSchedulingClass(const SchedulingClass& wanted) noexcept
{
    // A default SchedulingClass has policy 0, which on Linux is SCHED_OTHER, so without this test
    // a class that was never read could be applied as a real one.
    if (!wanted.known)
        return false;
#if defined(__linux__) || defined(__APPLE__)
    sched_param parameters{};
    parameters.sched_priority = wanted.priority;
    return pthread_setschedparam(pthread_self(), wanted.policy, &parameters) == 0;
#else
    return false;
#endif
}

} // namespace vo808
