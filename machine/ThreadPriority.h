#pragma once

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

// The calling thread's policy and priority.
SchedulingClass currentSchedulingClass() noexcept;

// Gives the calling thread that policy and priority. Returns whether it was
// granted; a class that is not known is refused.
bool adoptSchedulingClass(const SchedulingClass& wanted) noexcept;

} // namespace vo808
