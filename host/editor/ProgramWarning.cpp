/*
 * Holds one process-wide warning whose generation rises only when its text really changes, so a
 * watcher can simply compare numbers.
 */
#include "host/editor/ProgramWarning.h"

namespace karvo {

namespace {

ProgramWarning& standing()
{
    static ProgramWarning warning;
    return warning;
}

} // namespace

ProgramWarning programWarning()
{
    return standing();
}

void setProgramWarning(const juce::String& text)
{
    auto& warning = standing();
    if (warning.text == text)
        return;
    warning.text = text;
    ++warning.generation;
}

} // namespace karvo
