#include "host/Settings.h"

namespace karvo
{

namespace
{

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Karvo";
    options.filenameSuffix = ".settings";
   #if JUCE_LINUX || JUCE_BSD
    // JUCE puts a Linux properties file in the home folder plus this folder name;
    // the XDG place for it is the configuration folder.
    options.folderName = ".config/Karvo";
   #else
    options.folderName = "Karvo";
   #endif
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 3000;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.processLock = nullptr;
    return options;
}

juce::File absoluteOrNone(const juce::String& path)
{
    return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}

juce::String romFolderKey(const MachineInfo& machine)
{
    return "romFolder." + machine.id;
}

void saveNow(juce::PropertiesFile& settings)
{
    const juce::ScopedLock fileLock(settings.getLock());
    settings.saveIfNeeded();
}

} // namespace

juce::CriticalSection& settingsLock()
{
    static juce::CriticalSection lock;
    return lock;
}

std::unique_ptr<juce::PropertiesFile> openSettings()
{
    return std::make_unique<juce::PropertiesFile>(settingsOptions());
}

void changeSettings(const std::function<void(juce::PropertiesFile&)>& change)
{
    const juce::ScopedLock lock(settingsLock());
    auto settings = openSettings();
    change(*settings);
    saveNow(*settings);
}

void readSettings(const std::function<void(const juce::PropertiesFile&)>& read)
{
    const juce::ScopedLock lock(settingsLock());
    const auto settings = openSettings();
    read(*settings);
}

juce::File defaultRomFolder()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Karvo")
        .getChildFile("ROMs");
}

juce::File globalRomFolder(juce::PropertiesFile& settings)
{
    const auto folder = absoluteOrNone(settings.getValue("romFolder"));
    return folder != juce::File() ? folder : defaultRomFolder();
}

juce::File romFolderFor(const MachineInfo& machine)
{
    const juce::ScopedLock lock(settingsLock());
    auto settings = openSettings();
    const auto own = absoluteOrNone(settings->getValue(romFolderKey(machine)));
    return own != juce::File() ? own : globalRomFolder(*settings);
}

void setRomFolder(const MachineInfo& machine, const juce::File& folder)
{
    const juce::ScopedLock lock(settingsLock());
    auto settings = openSettings();
    settings->setValue("romFolder", folder.getFullPathName());
    settings->setValue(romFolderKey(machine), folder.getFullPathName());
    saveNow(*settings);
}

void rememberRomFolder(const MachineInfo& machine, const juce::File& folder)
{
    const juce::ScopedLock lock(settingsLock());
    auto settings = openSettings();
    if (settings->containsKey(romFolderKey(machine)))
        return;
    settings->setValue(romFolderKey(machine), folder.getFullPathName());
    saveNow(*settings);
}

bool romPromptAnswered(const MachineInfo& machine)
{
    const juce::ScopedLock lock(settingsLock());
    return openSettings()->getBoolValue("romPromptAnswered." + machine.id, false);
}

void setRomPromptAnswered(const MachineInfo& machine, bool answered)
{
    const juce::ScopedLock lock(settingsLock());
    auto settings = openSettings();
    settings->setValue("romPromptAnswered." + machine.id, answered);
    saveNow(*settings);
}

} // namespace karvo
