#pragma once

namespace vo808 {

// Asks for real-time (time-critical) scheduling of the calling thread. Normal
// users are usually refused this on Linux; the thread then keeps its priority,
// and the refusal is no error. Returns whether the request was granted.
bool raiseToTimeCritical() noexcept;

} // namespace vo808
