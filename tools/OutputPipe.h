#pragma once

// What the command-line tools say while an output that is a named pipe waits for
// its reader, as they say it of an input's writer (ReadFile.h): one line on
// standard error, half a second after nothing has opened it for reading.

#include "engine/voices/ProgramName.h"
#include "tools/Printable.h"

#include <cstdio>
#include <string>

namespace vo808::tools {

// For OutputFile's readerAwaited.
inline void sayReaderAwaited(const std::string& path)
{
    std::fprintf(stderr, "%s: nothing reads %s yet; waiting for its reader (Ctrl-C ends the wait)\n", programName(),
                 printable(path).c_str());
}

} // namespace vo808::tools
