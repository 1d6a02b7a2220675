#pragma once

// The TR-808 as the machine host finds it: its driver record, with the ROMs it
// needs, its artwork places, its output buses and the factories of its processor and
// editor.

#include "driver/MachineInfo.h"

namespace karvo::drivers {

// The TR-808's driver record, built once on the first call (thread-safe) and
// never changed after. Its processors have no editor of their own.
const MachineInfo& vo808();

// The record with the machine's editor: `editor` builds the editor of every processor
// the record's factory makes. The deliverables wire the view's editor in (the
// machine's sources include no view).
MachineInfo vo808(MachineInfo::EditorFactory editor);

} // namespace karvo::drivers
