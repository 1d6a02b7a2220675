#pragma once

// Writing a file whole or not at all, for the files the user keeps: the settings
// file and the state files saved from the State popover and the program's menu.
// JUCE's own writers take a write that stops short (a disk that fills up) for a
// whole one, leave the flush unchecked, and rename a regular file over whatever
// had the name, a pipe or a device included.

#include <juce_core/juce_core.h>

#include <cstddef>

namespace karvo {

// Replaces the file's content with the bytes. They go into a temporary file
// beside it (with the file's permissions), every write checked and the data
// synced, which is renamed over the file once whole: a write that fails leaves
// the file exactly as it was and no temporary file behind. A symbolic link is
// written through to the file it names (a dangling one makes the file it
// names), and stays a link. A name that is, or links to, anything but a regular
// file (a device, a pipe, a socket, a folder) is never replaced. The folder is
// not made. Returns an empty string when the bytes were written, else why not
// (the system's reason, or "it is not a regular file").
juce::String replaceWholeFile(const juce::File& file, const void* bytes, size_t size);

} // namespace karvo
