/*
 * Threads log timed events without a lock: note claims a slot from the shared counter, then fills
 * it alone, adding the number nameThread stored for that thread.
 */
#include "engine/voices/BlockTrace.h"

#include <chrono>

namespace vo808::blocktrace {

namespace {
thread_local int threadNumber = 0;
}

Log& log() noexcept
{
    static Log theLog;
    return theLog;
}

bool recorded() noexcept
{
#if defined(KESTRUM_BLOCK_TRACE) && KESTRUM_BLOCK_TRACE
    return true;
#else
    return false;
#endif
}

void nameThread(int number) noexcept
{
    threadNumber = number;
}

void note(Kind kind, int a, int b) noexcept
{
    Log& l = log();
    const int at = l.count.fetch_add(1, std::memory_order_relaxed);
    // When full, events are dropped while count keeps rising; index 16384 is the first refused.
    if (at >= Log::capacity)
        return;
    Record& record = l.records[static_cast<std::size_t>(at)];
    // Read after the slot is claimed, so records of different threads can sit out of time order.
    record.nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    record.thread = static_cast<std::int16_t>(threadNumber);
    record.kind = kind;
    record.a = a;
    record.b = b;
}

} // namespace vo808::blocktrace
