#pragma once

// The per-user settings file shared by every instance of the plug-in and the
// standalone program (on Linux ~/.config/Karvo/Karvo.settings), and the ROM
// folder of each machine kept in it.

#include "host/MachineInfo.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace karvo
{

// The lock every read-modify-write of the settings file holds, from opening the
// file through saving it. It is process-wide, so two threads, or two plug-in
// instances in one host process, never write a stale copy over each other's
// change. Code that opens the settings to change a value takes it too.
juce::CriticalSection& settingsLock();

// Opens the settings file anew (it is never kept open). A missing or unreadable
// file reads as empty.
std::unique_ptr<juce::PropertiesFile> openSettings();

// One read-modify-write of the settings file: under settingsLock, opens the file
// anew, lets `change` change it and saves at once when anything changed. Any
// thread may call it; every writer of the file goes through it or takes the lock.
void changeSettings(const std::function<void(juce::PropertiesFile&)>& change);

// Reads the settings file as last saved, under settingsLock.
void readSettings(const std::function<void(const juce::PropertiesFile&)>& read);

// The user's application-data folder, then "Karvo", then "ROMs". Not created here.
juce::File defaultRomFolder();

// "romFolder" when it holds an absolute path, else the default ROM folder.
juce::File globalRomFolder(juce::PropertiesFile& settings);

// The machine's own "romFolder.<id>" when absolute, else the global ROM folder.
juce::File romFolderFor(const MachineInfo& machine);

// Stores the folder under "romFolder" and "romFolder.<id>" and saves.
void setRomFolder(const MachineInfo& machine, const juce::File& folder);

// Stores the folder under "romFolder.<id>" only when that key is absent.
void rememberRomFolder(const MachineInfo& machine, const juce::File& folder);

bool romPromptAnswered(const MachineInfo& machine);
void setRomPromptAnswered(const MachineInfo& machine, bool answered);

} // namespace karvo
