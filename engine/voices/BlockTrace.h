#pragma once

// A timeline of the worker pool and the stages of each rendered stretch, for the
// paced benchmark: when the caller published a call, when each worker woke and went
// back to sleep, which task ran on which thread and when, and each wait of a stage
// that gave its processor away. Recorded only in a build configured with
// KESTRUM_BLOCK_TRACE (the engine's own sources are then compiled with it); in any
// other build the hooks are empty macros and the audio path is untouched. The log
// itself always exists, so that a reader links either way and finds it empty.
//
// One writer per event and a shared counter: the records of one block are read
// after the block, when the pool's call has returned (its end orders every task's
// writes before the caller goes on). A worker that wakes after its call was done
// writes its wake-up late; a reader clears the log only between blocks.

#include <array>
#include <atomic>
#include <cstdint>

namespace vo808::blocktrace {

enum Kind : std::uint8_t
{
    StretchBegin, // a: internal samples of the stretch
    StretchEnd,
    Publish,   // the caller published a call; a: task count
    Return,    // the caller's parallelFor returns
    Wake,      // a worker woke for a call
    Sleep,     // a worker goes back to waiting
    TaskBegin, // a: the task (a row 0..9, 10 the shared stage, 11 the mixer, 12.. a group)
    TaskEnd,
    Yield,       // a stage waited long enough to give its processor away; a: the stage waited for, b: its sample
    SerialBegin, // a stretch rendered sample by sample on the caller; a: internal samples
    SerialEnd,
    CatchUpBegin, // the metallic source brought up to date after a quiet spell
    CatchUpEnd,
};

struct Record
{
    std::int64_t nanoseconds = 0; // steady clock
    std::int16_t thread = 0;      // 0 the caller, 1 + index a worker
    std::uint8_t kind = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;
};

struct Log
{
    static constexpr int capacity = 1 << 14;
    std::array<Record, capacity> records{};
    std::atomic<int> count{0};

    // Clears the log (between blocks, while no call runs).
    void clear() noexcept { count.store(0); }
    int size() const noexcept { return count.load() < capacity ? count.load() : capacity; }
};

Log& log() noexcept;

// The thread number recorded for the calling thread (0 for any thread never named).
void nameThread(int number) noexcept;

void note(Kind kind, int a = 0, int b = 0) noexcept;

// Whether the engine was built with the hooks (the reader's own build may differ).
bool recorded() noexcept;

} // namespace vo808::blocktrace

#if defined(KESTRUM_BLOCK_TRACE) && KESTRUM_BLOCK_TRACE
#define KESTRUM_TRACE(...) ::vo808::blocktrace::note(__VA_ARGS__)
#define KESTRUM_TRACE_THREAD(number) ::vo808::blocktrace::nameThread(number)
#else
#define KESTRUM_TRACE(...) ((void)0)
#define KESTRUM_TRACE_THREAD(number) ((void)0)
#endif
