#pragma once

// What the SERVICE view's column and menus work on, handed to them by the machine's
// view: the processor, the unit as the processor last published it, the
// oscilloscope's settings and readout, and what the pointer is over. The service
// view's functions take this and no view; the view fills it from its own state for
// each call.

#include "machine/PanelExchange.h"
#include "view/panel/ScopeReadout.h"
#include "view/panel/ViewTypes.h"

class VO808Processor;

namespace vo808 {

struct ServiceInput
{
    VO808Processor& processor;
    ScopeSettings& scope; // the oscilloscope: its settings, trace and readings
    Hit hover;            // what is under the pointer
    Hit pressed;          // what the mouse took at mouse-down
    UnitSnapshot unit;    // the unit as the processor published it (copyUnit)
};

} // namespace vo808
