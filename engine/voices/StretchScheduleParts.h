#pragma once

// The way in to the block path's schedule for tests that check the length of the
// last stretch and for tools that time the stages their own way (the thread's CPU
// time, the stage times cleared between stretches); the engine goes through
// StretchSchedule's operations.

#include "engine/voices/StretchSchedule.h"

namespace vo808 {

class StretchScheduleParts
{
public:
    // Internal samples of the last stretch on the block path (0 before the first).
    static int stretchLength(const StretchSchedule& schedule) noexcept { return schedule.blockLength; }
    static StretchPipeline& pipeline(StretchSchedule& schedule) noexcept { return schedule.stagePipeline; }
};

} // namespace vo808
