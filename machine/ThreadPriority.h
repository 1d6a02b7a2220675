#pragma once

// The scheduling of the threads that render the voices: the workers ask for
// real-time scheduling or take the audio thread's own class, and the processor
// notices when the host hands it a new audio thread.

namespace vo808 {

// Asks for real-time (time-critical) scheduling of the calling thread. Normal
// users are usually refused this on Linux; the thread then keeps its priority,
// and the refusal is no error. Returns whether the request was granted.
bool raiseToTimeCritical() noexcept;

// A thread's scheduling policy and priority, as the system names them; known is
// false where they cannot be read (or on systems without them).
struct SchedulingClass
{
    int policy = 0;
    int priority = 0;
    bool known = false;
};

// A number that names the calling thread among the threads alive now and those
// that ended recently: the system's thread id where there is one. Unlike
// std::thread::id it is not handed on to the next thread created when one ends
// (the thread library reuses its handles at once), so a host that replaces its
// audio thread is seen to have done so. A system call at most once per
// thread; never blocks.
long long currentThreadNumber() noexcept;

// The calling thread's policy and priority.
SchedulingClass currentSchedulingClass() noexcept;

// Gives the calling thread that policy and priority. Returns whether it was
// granted; a class that is not known is refused.
bool adoptSchedulingClass(const SchedulingClass& wanted) noexcept;

} // namespace vo808
