#pragma once

// The one way the program walks a folder the user named (ROM folders, artwork):
// bounded in depth, entries and time, so that a vast folder or a link cycle cannot
// hang the program.

#include "driver/Deadline.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace karvo {

// Bounds on a walk through a folder the user filled: a ROM folder may be large,
// deep, hold symbolic-link cycles or special files, and the walk runs on the
// message thread.
struct WalkLimits
{
    int maxDepth = 12;                           // folder levels below the root that are entered
    int maxEntries = 50000;                      // directory entries looked at, files and folders
    double maxSeconds = 3.0;                     // wall-clock time for the whole walk
    Deadline::Now clock = &Deadline::Clock::now; // what the time is read from
};

// Walks every regular file below a folder, depth first in the order the directory
// listing yields its entries (a folder's content right where the folder is met),
// hidden files included. Symbolic links are followed only where they lead to a
// file or folder inside the root (by its resolved path), so the walk never leaves
// it; a folder that was already entered (by its resolved path) is never entered
// again, so link cycles end; special files (pipes, devices, sockets) are never
// offered. The visitor gets the file and its size and returns false to stop the
// walk. Returns false when a limit cut the walk short.
class FolderWalk
{
public:
    using Visitor = std::function<bool(const juce::File& file, std::int64_t sizeBytes)>;

    static bool walk(const juce::File& root, const Visitor& visit, const WalkLimits& limits = {});

    // Whether the path names a regular file, symbolic links followed: never a
    // folder, pipe, device or socket (opening a pipe would wait for a writer).
    static bool isRegularFile(const juce::File& file);
};

} // namespace karvo
