#pragma once

// The per-user settings file shared by every instance of the plug-in and the
// standalone program (on Linux ~/.config/Karvo/Karvo.settings), and the ROM
// folder of each machine kept in it.

#include "driver/MachineInfo.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace karvo {

// Held around every read-modify-write of the settings file, from opening it
// through saving it: a process-wide lock for the threads and instances of one
// process, and an advisory lock on a file beside the settings file for other
// processes (a host and the standalone program, two hosts), so that nobody
// writes a stale copy over another's change. Each change opens the file anew
// under the lock, so it starts from what the last writer saved, and the file is
// never written without it. Processes waiting for the lock take it in turns (a
// queue beside it), so a change waits for the changes before it but is never
// refused while the lock changes hands. A lock that stays in one process's hands
// for two seconds (a process stuck or stopped) is given up: the change is
// reported as not saved (as a write that fails is) rather than freeze the
// caller, and until the lock changes hands again later changes try it once
// without waiting, so a lock that a stuck process holds costs one wait in all.
// The lock files are never links: one that is, or that is no regular file, is a
// lock that cannot be had.
class ScopedSettingsLock
{
public:
    ScopedSettingsLock();
    ~ScopedSettingsLock();
    ScopedSettingsLock(const ScopedSettingsLock&) = delete;
    ScopedSettingsLock& operator=(const ScopedSettingsLock&) = delete;

    // Whether the other processes are held off (false when the lock file could
    // not be made or the wait ran out).
    bool holdsFileLock() const { return fileHandle >= 0; }

    // Whether taking it waited for another process.
    bool waitedForFileLock() const { return waited; }

    // Why the other processes are not held off (empty when they are), as the
    // reason a change is not saved.
    juce::String whyNoFileLock() const { return why; }

private:
    int fileHandle = -1;
    bool waited = false;
    juce::String why;
};

// Opens the settings file anew (it is never kept open), through
// openCheckedSettings. A missing or unreadable file reads as empty.
std::unique_ptr<juce::PropertiesFile> openSettings();

// Opens a settings file (this system's, or the standalone program's own) after
// checking it, since a settings file is outside input. A symbolic link (a
// settings file kept in a dotfiles folder) is followed to the file it names,
// which is read and written in its place; the link stays. Every save of the
// file (after a change, and as it is closed) writes it whole or not at all: one
// that fails leaves it as it was and says so in one line on standard error,
// naming the file, the reason and what is lost ("the change is not saved" for
// this system's file, "this session is not saved" for the program's).
// - a file that is no settings file (not XML text of a sensible size and
//   nesting, or with a document type declaration) is renamed with the suffix
//   ".unreadable" (a number added when that name is taken), so that it is kept
//   for the user but no longer read; one line on standard error says so, and a
//   fresh file is started;
// - so is a settings file that holds more than a few hundred settings of names
//   this program does not know (JUCE's reader takes a time that grows with the
//   square of their number), except that the fresh file starts with the settings
//   of it that this program knows;
// - a file whose bytes cannot be read (no read permission, or another user's,
//   as a run under sudo leaves it) is left as it is: one line on standard error
//   says so, once per process, and the settings read as empty and are never
//   saved, so that what the file holds is not lost.
std::unique_ptr<juce::PropertiesFile> openCheckedSettings(const juce::PropertiesFile::Options& options);

// The last settings write of this process that failed, while no later one has
// succeeded: the file and why (empty when the last write succeeded), and a count
// that changes at each failure and each success that ends one, for whoever shows
// it to watch.
struct SettingsWriteFailure
{
    juce::File file;
    juce::String reason;
    int generation = 0;
};
SettingsWriteFailure lastSettingsWriteFailure();

// The options of the standalone program's own settings file,
// ~/.config/<programName>.settings, where JUCE's standalone window keeps its
// audio and MIDI devices and the state it saved at the last exit.
juce::PropertiesFile::Options programSettingsOptions(const juce::String& programName);

// One read-modify-write of the settings file: under a ScopedSettingsLock, opens the file
// anew, lets `change` change it and saves at once when anything changed. Any
// thread may call it; every writer of the file goes through it or takes the lock.
void changeSettings(const std::function<void(juce::PropertiesFile&)>& change);

// Reads the settings file as last saved, under a ScopedSettingsLock.
void readSettings(const std::function<void(const juce::PropertiesFile&)>& read);

// The settings file itself, where openSettings looks for it.
juce::File settingsFile();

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
