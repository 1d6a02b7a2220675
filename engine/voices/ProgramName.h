#pragma once

// The name that begins the engine's lines on standard error ("kestrum: circuit bd
// silenced: ..."): "kestrum" in the plug-in and the standalone program, the
// tool's own name in a command-line tool that sets it, so that a line says which
// program wrote it.

namespace vo808 {

// The name set last, or "kestrum" when none was set. Safe from any thread,
// the audio thread included: it only reads a pointer.
const char* programName() noexcept;

// Sets the name; it must stay valid for the life of the program (a literal, or
// argv[0]'s file name). Set once at the start of main, before an engine exists.
void setProgramName(const char* name) noexcept;

} // namespace vo808
