/*
 * Saves the processor's state to a file, loads one back and resets the machine, and runs the
 * popover that offers these actions. Save and Load go through choose() and useChosenFile() to the
 * stateFile functions, which return an empty string on success and otherwise the line to show.
 * layout() serves both measuring and painting and records the button rows that resized() reads, so
 * relayout() has to follow a change of the message or of the confirming flag. Installing a machine
 * may destroy the popover, so code that may have done so tests a SafePointer before it touches a
 * member again.
 */
#include "host/editor/StatePopover.h"

#include "driver/RegularFile.h"
#include "host/KarvoProcessor.h"
#include "host/SavedState.h"
#include "host/Settings.h"
#include "host/WholeFile.h"
#include "host/editor/KarvoLook.h"
#include "host/editor/TextFunctions.h"

#include <cmath>
#include <cstring>

namespace karvo {

namespace {

constexpr float margin = 14.0f;
constexpr float stateTextWidth = 380.0f;
constexpr int rowHeight = 32;

// One settings key for both directions: the file last saved or loaded is where the next chooser
// starts.
const char* const stateFileKey = "stateFile";

juce::String notAState(const juce::File& file)
{
    return file.getFileName() + " isn't a saved kestrum state.";
}

// The line for a state refused whole or by its machine; `why` is the refusal's
// own clause.
juce::String refusedLine(const juce::File& file, const juce::String& why)
{
    return file.getFileName() + ": " + why + ", so the state is not loaded and the current one is kept.";
}

} // namespace

namespace stateFile {

juce::String save(KarvoProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    // An empty state counts as a failure and is tested first, so an existing file isn't replaced
    // with nothing.
    if (state.getSize() == 0 || replaceWholeFile(file, state.getData(), state.getSize()).isNotEmpty())
        return "Couldn't write " + file.getFullPathName() + ".";
    return {};
}

juce::String load(KarvoProcessor& processor, const juce::File& file, juce::String* note)
{
    // Cleared before the first return, so a caller never reads a note left from an earlier load.
    if (note != nullptr)
        note->clear();
    // Bounded before reading: the host's reader refuses larger states, so a
    // bigger file is no state, and reading it would only take memory.
    const auto size = file.getSize();
    // A missing file has size 0 in JUCE, so it passes here and is left to the read below.
    if (size > maxFileBytes || size > static_cast<juce::int64>(savedState::maxBytes))
        return notAState(file);

    // Only a regular file is read: opening a pipe waits for a writer, and reading
    // a device may never end, both on the message thread.
    juce::MemoryBlock bytes;
    // The limit is passed again because the file may have grown since its size was taken.
    switch (readRegularFile(file, static_cast<std::int64_t>(savedState::maxBytes), bytes))
    {
        case FileRead::Whole: break;
        case FileRead::TooLarge: return notAState(file);
        case FileRead::Failed: return "Couldn't read " + file.getFullPathName() + ".";
    }

    const auto* data = static_cast<const char*>(bytes.getData());
    // Six bytes are compared, the zero included, so five or fewer are turned away first; memcmp
    // would otherwise run past the end of the data.
    if (bytes.getSize() <= 5 || std::memcmp(data, "KARVO\0", 6) != 0)
        return notAState(file);

    // The bounded check runs before JUCE's reader sees the bytes.
    const auto tree = savedState::read(bytes.getData(), bytes.getSize());
    if (!tree.isValid() || tree.getType() != savedState::karvo)
        return notAState(file);
    // A missing property reads as an empty string, so a tree without a machine id is refused here.
    const auto id = tree.getProperty(savedState::machine).toString();
    if (id.isEmpty())
        return notAState(file);
    if (const auto refused = savedState::refusal(tree); refused.isNotEmpty())
        return refusedLine(file, refused);

    const auto* info = processor.findDriver(id);
    if (info == nullptr)
        return file.getFileName() + " is a state of another machine (" + id + "), which kestrum doesn't have.";

    // A state property that is missing or not binary gives a null block. The machine is then
    // handed an empty one and decides itself whether to accept it.
    const auto* block = tree.getProperty(savedState::state).getBinaryData();
    const juce::MemoryBlock machineState =
        block != nullptr ? juce::MemoryBlock(block->getData(), block->getSize()) : juce::MemoryBlock();

    // A state of the machine already running is loaded into it in place; for another machine a new
    // instance is made further down.
    if (processor.machine != nullptr && processor.machineInfo != nullptr && processor.machineInfo->id == id)
    {
        // The running machine never renders while its memory is replaced.
        const bool wasSuspended = processor.isSuspended();
        // The earlier suspension is put back instead of plain false, so a processor that was
        // already suspended stays so. This happens before the refusal is tested, or a refused
        // state would leave the processor suspended.
        processor.suspendProcessing(true);
        const auto refused = loadMachineState(*processor.machine, machineState, note);
        processor.suspendProcessing(wasSuspended);
        if (refused.isNotEmpty())
            return refusedLine(file, refused);
        // Slot values follow only once the machine has accepted its part, so a refused state
        // doesn't change them.
        processor.restoreSlotValues(tree);
        // No machine is installed on this path, so the host is told here that state beyond its
        // parameters has changed.
        processor.updateHostDisplay(juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged(true));
        return {};
    }

    auto created = processor.createMachine(*info);
    if (created == nullptr)
        return file.getFileName() + " is a state of the " + info->name + ", whose ROMs aren't in your ROM folder.";
    // A new instance that refuses its part is not installed: the running machine stays.
    if (const auto refused = loadMachineState(*created, machineState, note); refused.isNotEmpty())
        return refusedLine(file, refused);
    // The state is loaded before this line because the move leaves created empty. The slot values
    // come after it, when the new machine is in place.
    processor.installMachine(*info, std::move(created), true);
    processor.restoreSlotValues(tree);
    return {};
}

} // namespace stateFile

StatePopover::StatePopover(KarvoProcessor& processorToUse) : processor(processorToUse), look(KarvoLook::shared())
{
    setLookAndFeel(look.get());
    // The five pills are added hidden and three are shown below. Confirm and Cancel wait for
    // setConfirming(true).
    for (auto* pill : {&saveButton, &loadButton, &resetButton, &confirmButton, &cancelButton})
    {
        pill->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        addChildComponent(*pill);
    }
    saveButton.setVisible(true);
    loadButton.setVisible(true);
    resetButton.setVisible(true);

    // Dropping the question first also clears the last result, so no old message stands behind the
    // chooser.
    saveButton.onClick = [this] {
        setConfirming(false);
        repaint();
        choose(true);
    };
    loadButton.onClick = [this] {
        setConfirming(false);
        repaint();
        choose(false);
    };
    // A second press withdraws the question. The machine is reset only from the confirm button.
    resetButton.onClick = [this] {
        setConfirming(!confirming);
        repaint();
    };
    cancelButton.onClick = [this] {
        setConfirming(false);
        repaint();
    };
    confirmButton.onClick = [this] { reset(); };

    relayout();
}

StatePopover::~StatePopover()
{
    // The chooser goes first, so that an open one can't complete while the rest is being taken
    // down.
    chooser.reset();
    // Detached before the members go: look may hold the last reference, and a component must not
    // outlive the look it points to.
    setLookAndFeel(nullptr);
}

void StatePopover::open(juce::Component& owner, KarvoProcessor& processor, juce::Component& anchor)
{
    auto popover = std::make_unique<StatePopover>(processor);
    // Copied before the popover is moved into the call, which also needs the look.
    auto sharedLook = popover->look;
    popover->repaint();
    showPopover(owner, std::move(popover), anchor, *sharedLook);
}

// The machine a reset would make: the running one, else the one a held state names. Null when
// there is neither, or when no driver has the held id; reset() tells these cases apart for its
// message.
const MachineInfo* StatePopover::resetMachine() const
{
    if (processor.machine != nullptr && processor.machineInfo != nullptr)
        return processor.machineInfo;
    // A state held in place of the machine (refused, or waiting for its ROMs)
    // takes the machine out of play; the reset makes that machine anew.
    if (processor.pendingMachineId.isNotEmpty())
        return processor.findDriver(processor.pendingMachineId);
    return nullptr;
}

juce::String StatePopover::machineName() const
{
    if (const auto* info = resetMachine())
        return info->name;
    return "machine";
}

int StatePopover::layout(juce::Graphics* g)
{
    const auto name = machineName();
    // Lays the text out whether or not there is a context and returns its height, so measuring and
    // painting arrive at the same positions.
    const auto paragraph = [g](const juce::String& text, const juce::Font& font, juce::Colour colour, float top) {
        const auto laidOut = layoutParagraph(text, font, colour, stateTextWidth);
        if (g != nullptr)
            laidOut.draw(*g, {margin, top, stateTextWidth, laidOut.getHeight()});
        return laidOut.getHeight();
    };

    const auto h1 = paragraph("Save, load or reset the state", uiFont(15.0f, true), palette::text, margin);
    const auto bodyTop = margin + h1 + 8.0f;
    const auto h2 =
        paragraph("Everything the session keeps of the " + name
                      + ", its memory included. The standalone app's Options menu saves and loads the same files.",
                  uiFont(13.0f, false), palette::textSoft, bodyTop);

    // With a title 18 high and a body of 48, bodyTop is 14 + 18 + 8 = 40 and the buttons start at
    // 40 + 48 + 14 = 102. They end at 134, and with no question or message the popover is 148
    // high.
    float y = bodyTop + h2 + 14.0f;
    buttonRowY = static_cast<int>(y);
    y += static_cast<float>(rowHeight);

    if (confirming)
    {
        const auto h =
            paragraph("Reset the " + name
                          + " to a new instance? Its memory goes back to what a new one holds, and every control "
                            "and setting to its default. Save the state first to keep it.",
                      uiFont(13.0f, false), palette::warning, y + 14.0f);
        y += 14.0f + h + 10.0f;
        // Not updated while there is no question; resized() still places the two hidden pills at
        // the last value.
        confirmRowY = static_cast<int>(y);
        y += static_cast<float>(rowHeight);
    }

    if (message.isNotEmpty())
    {
        const auto h =
            paragraph(message, uiFont(12.0f, false), messageIsWarning ? palette::warning : palette::ok, y + 12.0f);
        y += 12.0f + h;
    }

    return static_cast<int>(std::ceil(y)) + 14;
}

void StatePopover::paint(juce::Graphics& g)
{
    layout(&g);
}

void StatePopover::resized()
{
    const int inner = static_cast<int>(stateTextWidth);
    const int left = static_cast<int>(margin);

    // Each width is capped by what is left of the 380, so none turns negative. With three pills of
    // 100, Save starts at 14, Load at 122 and Reset, set against the right edge, at 294.
    const int s = std::min(saveButton.naturalWidth(), inner);
    saveButton.setBounds(left, buttonRowY, s, rowHeight);
    const int gap = std::min(8, inner - s);
    const int l = std::min(inner - s - gap, loadButton.naturalWidth());
    loadButton.setBounds(left + s + gap, buttonRowY, l, rowHeight);
    const int r = std::min(inner - s - gap - l, resetButton.naturalWidth());
    resetButton.setBounds(left + inner - r, buttonRowY, r, rowHeight);

    const int c = std::min(confirmButton.naturalWidth(), inner);
    confirmButton.setBounds(left, confirmRowY, c, rowHeight);
    const int gap2 = std::min(8, inner - c);
    cancelButton.setBounds(left + c + gap2, confirmRowY, std::min(inner - c - gap2, cancelButton.naturalWidth()),
                           rowHeight);
}

void StatePopover::relayout()
{
    const auto height = layout(nullptr);
    // setSize calls resized() only when the size changes, so at an unchanged size it is called
    // directly to move the pills to their new rows.
    if (getWidth() != width || getHeight() != height)
        setSize(width, height);
    else
        resized();
}

void StatePopover::setConfirming(bool shouldConfirm)
{
    confirming = shouldConfirm;
    // Clears the result line too, so a caller that wants to show one sets it after this call.
    message.clear();
    confirmButton.setVisible(confirming);
    cancelButton.setVisible(confirming);
    relayout();
}

void StatePopover::choose(bool save)
{
    juce::String last;
    readSettings([&last](const juce::PropertiesFile& settings) { last = settings.getValue(stateFileKey); });
    // A stored value that isn't an absolute path is ignored, since juce::File expects one; the
    // documents folder is used instead.
    const auto start = last.isNotEmpty() && juce::File::isAbsolutePath(last)
                           ? juce::File(last)
                           : juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);

    // Kept in a member because launchAsync returns at once and the chooser has to live until the
    // user answers.
    chooser =
        std::make_unique<juce::FileChooser>(save ? "Save the state" : "Load a saved state", start, juce::String());
    const auto flags = save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting
                            : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    // The answer may come after the popover has closed, and the callback then does nothing.
    juce::Component::SafePointer<StatePopover> self(this);
    chooser->launchAsync(flags, [self, save](const juce::FileChooser& used) {
        if (self != nullptr)
            self->useChosenFile(save, used.getResult());
    });
}

void StatePopover::useChosenFile(bool save, const juce::File& file)
{
    // A cancelled chooser gives an empty file.
    if (file.getFullPathName().isEmpty())
        return;

    juce::Component::SafePointer<StatePopover> self(this);
    juce::String note;
    auto failure = save ? stateFile::save(processor, file) : stateFile::load(processor, file, &note);
    // Remembered on success only, so a refused file doesn't become the next starting point.
    if (failure.isEmpty())
        changeSettings(
            [&file](juce::PropertiesFile& settings) { settings.setValue(stateFileKey, file.getFullPathName()); });

    // Installing a machine tells the editor, which may close the popover.
    if (self == nullptr)
        return;
    // A load that succeeded with a note is shown as a warning as well, though the state is in use.
    messageIsWarning = failure.isNotEmpty() || note.isNotEmpty();
    if (failure.isNotEmpty())
        message = failure;
    else if (note.isNotEmpty())
        message = "Loaded " + displayPath(file) + ", but " + note + ".";
    else
        message = juce::String::fromUTF8("\xe2\x9c\x93 ") + (save ? "Saved " : "Loaded ") + displayPath(file) + ".";
    relayout();
    repaint();
}

void StatePopover::reset()
{
    // Read before the install, which may change what resetMachine() returns. The id below is taken
    // early for the same reason.
    const auto name = machineName();
    juce::Component::SafePointer<StatePopover> self(this);

    // A held state of a machine this build lacks leaves nothing to make anew.
    const auto unknownId = resetMachine() == nullptr ? processor.pendingMachineId : juce::String();
    bool succeeded = false;
    if (const auto* info = resetMachine())
    {
        // A null result is reported below as missing ROMs, and the machine in place is left as it
        // was.
        if (auto created = processor.createMachine(*info))
        {
            processor.installMachine(*info, std::move(created), true);
            succeeded = true;
        }
    }

    if (self == nullptr)
        return;
    // Has to come before the message is set, because it clears it.
    setConfirming(false);
    messageIsWarning = !succeeded;
    // The unknown id comes from a saved state and can be of any length, so its first 64 characters
    // are shown.
    if (succeeded)
        message = juce::String::fromUTF8("\xe2\x9c\x93 Reset: the ") + name + " as a new instance.";
    else if (unknownId.isNotEmpty())
        message = "Couldn't reset: the session's state is of a machine kestrum doesn't have ("
                  + unknownId.substring(0, 64) + ").";
    else
        message = "Couldn't reset: the " + name + "'s ROMs aren't in the ROM folder.";
    // Measured a second time, as the layout in setConfirming() ran without the message and its
    // height.
    relayout();
    repaint();
}

} // namespace karvo
