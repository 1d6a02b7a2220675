// Locating a missing ROM, for the ROM prompt and the ROMs popover: the chooser,
// and what is done with the folder or file the user picks.

#include "host/editor/LocateRom.h"

#include "driver/RomSet.h"
#include "driver/ZipReader.h"
#include "host/KarvoProcessor.h"
#include "host/Settings.h"
#include "host/WholeFile.h"
#include "host/editor/RomsText.h"
#include "host/editor/ScratchFolder.h"
#include "host/editor/TextFunctions.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace karvo {

namespace {

// The size of a regular file (links followed), or -1 for anything else: a
// folder, a pipe, a device, something gone.
std::int64_t regularFileSize(const juce::File& file)
{
    std::error_code error;
    const auto text = file.getFullPathName().toStdString();
    const std::filesystem::path path(std::u8string(text.begin(), text.end()));
    if (!std::filesystem::is_regular_file(path, error) || error)
        return -1;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

// Copies exactly `size` bytes, whole or not at all; fails when the source holds
// more or fewer (it changed since it was measured), so no more than was checked
// is ever written.
bool copyExactly(const juce::File& from, const juce::File& to, std::int64_t size)
{
    juce::FileInputStream in(from);
    return in.openedOk() && replaceWholeFile(to, in, size).isEmpty();
}

// The note for a reload that did not take, beginning with `lead`: the machine
// didn't load, or the one rebuilt with the ROMs refused the running one's state
// (`refusal`, its reason) and the running one stays.
juce::String notReloaded(const MachineInfo& machine, const juce::String& lead, const juce::String& refusal)
{
    if (refusal.isNotEmpty())
        return romsText::reloadRefused(machine, lead, refusal);
    return lead + ", but it didn't load. Try Rescan from the bar.";
}

// The sizes of the ROMs, in order, each once, joined with " or ".
juce::String joinRomSizes(const std::vector<RomInfo>& roms)
{
    juce::StringArray sizes;
    for (const auto& rom : roms)
        sizes.addIfNotAlreadyThere(juce::String(static_cast<juce::int64>(rom.size)));
    return sizes.joinIntoString(" or ");
}

// Whether the zip's directory lists an entry of one of the ROMs' sizes.
bool holdsAnEntryOfTheirSize(const juce::File& zipFile, const std::vector<RomInfo>& roms)
{
    const ZipReader zip(zipFile);
    return std::any_of(zip.entries().begin(), zip.entries().end(), [&roms](const ZipReader::Entry& entry) {
        return std::any_of(roms.begin(), roms.end(), [&entry](const RomInfo& rom) { return rom.size == entry.size; });
    });
}

const MachineInfo& noMachine()
{
    static const MachineInfo none;
    return none;
}

} // namespace

RomLocator::RomLocator(KarvoProcessor& processorToUse, TextHandler message, TextHandler note)
    : processor(processorToUse),
      machine(processorToUse.machineInfo != nullptr ? processorToUse.machineInfo : &noMachine()),
      missing(processorToUse.missingRoms), onMessage(std::move(message)), onNote(std::move(note)),
      romFolder(romFolderFor(*machine))
{
}

RomLocator::~RomLocator()
{
    // An open chooser goes first: its completion then never runs.
    chooser.reset();
}

const RomInfo& RomLocator::firstMissing() const
{
    static const RomInfo none;
    return missing.empty() ? none : missing.front();
}

void RomLocator::showNote(const juce::String& text) const
{
    if (onNote)
        onNote(text);
}

void RomLocator::locate(juce::Component& owner)
{
    // Linux's native dialogs take a file or a folder, never either: JUCE's own
    // dialog takes both.
    chooser.reset();
    chooser = std::make_unique<juce::FileChooser>("Locate " + romsText::joinRomNames(missing),
                                                  juce::File::getSpecialLocation(juce::File::userHomeDirectory),
                                                  juce::String(), false);
    // The owner holds this locator: while it exists, so does the locator.
    const juce::Component::SafePointer<juce::Component> alive(&owner);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                             | juce::FileBrowserComponent::canSelectDirectories,
                         [alive, this](const juce::FileChooser& finished) {
                             if (alive != nullptr)
                                 useChosenFile(finished.getResult());
                         });
}

bool RomLocator::reload(const juce::String& prefix, juce::String* refusal)
{
    const bool rebuilt = processor.reloadRoms(refusal);
    if (!rebuilt)
        return false;
    auto message = prefix;
    if (!processor.missingRoms.empty())
    {
        setRomPromptAnswered(*machine, true);
        message += " " + machine->name + " has reloaded.";
    }
    if (onMessage)
        onMessage(message);
    return true;
}

void RomLocator::useChosenFile(const juce::File& picked)
{
    // Cancelled, or gone in the meantime: nothing to say.
    if (picked == juce::File())
        return;
    // The ROM folder as the settings hold it now, which the reload scans: the ROMs
    // popover's "Change…" may have moved it since the locator was made.
    romFolder = romFolderFor(*machine);
    if (picked.isDirectory())
        useFolder(picked);
    else if (picked.existsAsFile())
        useFile(picked);
}

bool RomLocator::scanFolder(const juce::File& folder) const
{
    std::vector<RomInfo> stillMissing;
    RomSet::scan(folder, missing, &stillMissing);
    return stillMissing.size() < missing.size();
}

void RomLocator::useFolder(const juce::File& folder)
{
    const auto where = displayPath(folder);
    std::vector<RomInfo> stillMissing;
    const auto found = RomSet::scan(folder, missing, &stillMissing);
    if (stillMissing.size() == missing.size())
    {
        // A file there that looks like a missing dump and is not it is named with
        // the reason, as the ROM prompt names one in the ROM folder; the dumps
        // without one are simply not there.
        juce::StringArray sentences;
        std::vector<RomInfo> absent;
        for (const auto& rom : missing)
        {
            const auto wrong = found.wrongFiles.find(rom.file);
            if (wrong != found.wrongFiles.end())
                sentences.add(romsText::wrongFileText(rom, wrong->second));
            else
                absent.push_back(rom);
        }
        if (!absent.empty())
            sentences.add(romsText::joinRomNames(absent) + " isn't in " + where + ".");
        sentences.add("Your ROM folder is unchanged.");
        showNote(sentences.joinIntoString(" "));
        return;
    }

    const auto old = romFolderFor(*machine);
    setRomFolder(*machine, folder);
    // The blank artwork template goes from the folder left behind, unless edited.
    if (old != folder)
        removeUnchangedTemplate(old, machine->artwork);
    romFolder = folder;

    juce::String refusal;
    if (!reload("Your ROM folder is " + where + ".", &refusal))
        showNote(notReloaded(*machine, "Found in " + where, refusal));
}

void RomLocator::useFile(const juce::File& file)
{
    const auto notIt = romsText::notTheDump(file.getFileName(), file.getFileName(), missing);
    const auto mismatch = notIt + ": its checksum doesn't match.";

    // Only a file that can be what is missing is looked into: one of a missing
    // ROM's size, or a zip the ROM scan would open. Anything else (a disc image
    // of gigabytes, say) is answered at once, without a byte read or written.
    const auto size = regularFileSize(file);
    const bool romSized = std::any_of(missing.begin(), missing.end(), [size](const RomInfo& rom) {
        return static_cast<std::int64_t>(rom.size) == size;
    });
    const bool zip = file.hasFileExtension("zip") && size >= 0 && size < RomSet::maxZipBytes;
    if (size < 0)
    {
        showNote(mismatch);
        return;
    }
    if (!(romSized || zip))
    {
        // Its size alone rules it out, so the size is what the note names.
        showNote(notIt + ": its size doesn't match (" + juce::String(static_cast<juce::int64>(size)) + " bytes, not "
                 + joinRomSizes(missing) + ").");
        return;
    }

    // The pick is checked in a private scratch folder that holds nothing else, as
    // a scan of the ROM folder would check it (a zip is looked into the same
    // way). The checked copy is what goes into the ROM folder; the scratch folder
    // goes when this function returns, whatever the outcome.
    const ScratchFolder scratch("karvo-rom");
    const auto checked = scratch.folder().getChildFile(file.getFileName());
    if (!scratch.made() || !copyExactly(file, checked, size))
    {
        showNote(mismatch);
        return;
    }
    if (!scanFolder(scratch.folder()))
    {
        // A zip with no entry of a ROM's size cannot hold one, whatever its
        // checksums: that is what the note says.
        if (zip && !romSized && !holdsAnEntryOfTheirSize(checked, missing))
            showNote(file.getFileName() + " holds no file of " + joinRomSizes(missing) + " bytes, the "
                     + (missing.size() > 1 ? "sizes" : "size") + " of " + romsText::joinRomNames(missing) + ".");
        else
            showNote(mismatch);
        return;
    }

    // The copy keeps the user's name: ROMs are recognised by size and digest.
    // The same content already there, or the picked file itself lying in the ROM
    // folder, is taken as it is; other content under that name (or a folder)
    // stays, and the copy gets the first free bracket-numbered name.
    auto target = romFolder.getChildFile(file.getFileName());
    const bool taken = target.exists() || target.isSymbolicLink();
    bool alreadyThere = false;
    if (taken)
    {
        alreadyThere = target == file || (regularFileSize(target) == size && target.hasIdenticalContentTo(checked));
        if (!alreadyThere)
            target = romFolder.getNonexistentChildFile(file.getFileNameWithoutExtension(), file.getFileExtension());
    }

    if (!alreadyThere)
    {
        bool copied = romFolder.createDirectory().wasOk();
        if (copied)
        {
            // Written whole or not at all: the name never shows a part-written
            // file. The target is a name where nothing is (a link there, even a
            // dangling one, made it take a fresh name above).
            copied = copyExactly(checked, target, size);
        }
        if (!copied)
        {
            showNote("Couldn't copy " + file.getFileName() + " into " + displayPath(romFolder) + ".");
            return;
        }
    }

    juce::String refusal;
    if (!reload(firstMissing().role + " copied into your ROM folder, " + displayPath(romFolder) + ".", &refusal))
        showNote(notReloaded(*machine, "Copied into " + displayPath(romFolder), refusal));
}

} // namespace karvo
