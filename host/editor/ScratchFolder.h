#pragma once

// A private scratch folder for checking a file the user picked before anything
// of it reaches the ROM folder.

#include <juce_core/juce_core.h>

namespace karvo {

// Made fresh inside the system's temporary folder under a name that begins with
// the prefix and that no one else holds (the rest is chosen at random and the
// folder is created in the same step), readable and writable by its owner only;
// removed with everything in it when the object ends. A shared, predictable name
// would let another user of the machine plant or read files in it.
class ScratchFolder
{
public:
    explicit ScratchFolder(const juce::String& prefix);
    ~ScratchFolder();

    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Whether the folder could be made; when not, folder() is empty.
    bool made() const { return dir != juce::File(); }
    const juce::File& folder() const { return dir; }

private:
    juce::File dir;
};

} // namespace karvo
