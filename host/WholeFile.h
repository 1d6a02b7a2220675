#pragma once

// The host's files written whole or not at all, through the one writer
// (files/OutputFile.h): the settings file and the state files saved from the
// State popover and the program's menu, the artwork template, a ROM copied into
// the ROM folder. JUCE's own writers take a write that stops short (a disk that
// fills up) for a whole one, leave the flush unchecked, rename a regular file
// over whatever had the name, a pipe or a device included, and leave their
// temporary file behind when the process is killed.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace karvo {

// Replaces the file's content with the bytes, or makes the file. A write that
// fails or is killed leaves the file exactly as it was; a file replaced keeps
// its permissions, and a read-only one is refused. A symbolic link is written
// through to the file it names (a dangling one makes the file it names), and
// stays a link. A name that is, or links to, anything but a regular file (a
// device, a pipe, a socket, a folder) is never replaced. The folder is not
// made. Returns an empty string when the bytes were written, else why not (the
// system's reason, "it is read-only", "it is a folder" or "it is not a regular
// file"). A file in place whose folder could not be synced is written, and one
// line on standard error says that a power cut may undo it.
juce::String replaceWholeFile(const juce::File& file, const void* bytes, size_t size);

// The same with the content read from a stream, which must hold exactly `size`
// bytes: one that holds more or fewer (a file that changed since it was
// measured) writes nothing, and the reason says so.
juce::String replaceWholeFile(const juce::File& file, juce::InputStream& content, std::int64_t size);

} // namespace karvo
