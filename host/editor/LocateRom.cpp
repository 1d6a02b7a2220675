// Locating a missing ROM from the ROM prompt: the chooser, and what is done with
// the folder or file the user picks.

#include "host/editor/RomPrompt.h"

#include "driver/RomSet.h"
#include "host/Settings.h"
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

// Copies exactly `size` bytes; fails when the source holds more or fewer (it
// changed since it was measured), so no more than was checked is ever written.
bool copyExactly(const juce::File& from, const juce::File& to, std::int64_t size)
{
    juce::FileInputStream in(from);
    if (!in.openedOk())
        return false;
    std::int64_t copied = 0;
    {
        juce::FileOutputStream out(to);
        if (!out.openedOk())
            return false;
        juce::HeapBlock<char> buffer(65536);
        for (;;)
        {
            const int n = in.read(buffer, 65536);
            if (n <= 0)
                break;
            copied += n;
            if (copied > size || !out.write(buffer, static_cast<size_t>(n)))
                return false;
        }
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return copied == size;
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

} // namespace

juce::String joinRomNames(const std::vector<RomInfo>& roms)
{
    juce::StringArray names;
    for (const auto& rom : roms)
        names.add(rom.file);
    return names.joinIntoString(", ");
}

void RomPromptBody::locate()
{
    // Linux's native dialogs take a file or a folder, never either: JUCE's own
    // dialog takes both.
    chooser.reset();
    chooser = std::make_unique<juce::FileChooser>("Locate " + joinRomNames(missing),
                                                  juce::File::getSpecialLocation(juce::File::userHomeDirectory),
                                                  juce::String(), false);
    const juce::Component::SafePointer<RomPromptBody> self(this);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                             | juce::FileBrowserComponent::canSelectDirectories,
                         [self](const juce::FileChooser& finished) { deliverChosen(self, finished.getResult()); });
}

void RomPromptBody::deliverChosen(const juce::Component::SafePointer<RomPromptBody>& body, const juce::File& picked)
{
    if (auto* target = body.getComponent())
        target->useChosenFile(picked);
}

void RomPromptBody::useChosen(const juce::FileChooser& finished)
{
    useChosenFile(finished.getResult());
}

void RomPromptBody::useChosenFile(const juce::File& picked)
{
    // Cancelled, or gone in the meantime: nothing to say.
    if (picked == juce::File())
        return;
    if (picked.isDirectory())
        useFolder(picked);
    else if (picked.existsAsFile())
        useFile(picked);
}

bool RomPromptBody::scanFolder(const juce::File& folder) const
{
    std::vector<RomInfo> stillMissing;
    RomSet::scan(folder, missing, &stillMissing);
    return stillMissing.size() < missing.size();
}

void RomPromptBody::useFolder(const juce::File& folder)
{
    const auto where = displayPath(folder);
    if (!scanFolder(folder))
    {
        showNote(joinRomNames(missing) + " isn't in " + where + ". Your ROM folder is unchanged.");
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

void RomPromptBody::useFile(const juce::File& file)
{
    const auto mismatch = file.getFileName() + " isn't " + joinRomNames(missing) + ": its checksum doesn't match.";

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
        showNote(file.getFileName() + " isn't " + joinRomNames(missing) + ": its size doesn't match ("
                 + juce::String(static_cast<juce::int64>(size)) + " bytes, not " + joinRomSizes(missing) + ").");
        return;
    }

    // The pick is checked in a private scratch folder that holds nothing else, as
    // a scan of the ROM folder would check it (a zip is looked into the same
    // way). The checked copy is what goes into the ROM folder; the scratch folder
    // goes when this function returns, whatever the outcome.
    const ScratchFolder scratch("karvo-rom");
    const auto checked = scratch.folder().getChildFile(file.getFileName());
    if (!scratch.made() || !copyExactly(file, checked, size) || !scanFolder(scratch.folder()))
    {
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
            // Written beside the target and renamed into place: the name never
            // shows a part-written file, and a link at the name is replaced, not
            // written through.
            const juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
            copied = copyExactly(checked, temporary.getFile(), size) && temporary.overwriteTargetFileWithTemporary();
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
