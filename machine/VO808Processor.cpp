#include "machine/VO808Processor.h"

#include "machine/PanelKnobs.h"
#include "machine/ThreadPriority.h"
#include "machine/core/FactoryRhythms.h"
#include "machine/core/MachineSwitches.h"

#include "driver/NumberText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

using vo808::PanelSettings;

namespace {

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// The knob rows of the layout and the knob bindings.
using KnobRow = vo808::PanelKnob;
constexpr const auto& knobRows = vo808::panelKnobs;

const char* const trimmerNames[VO808Processor::trimmerCount] = {
    "TM1 INT Clock (main)",  "TM2 Tempo Clock (main)",       "TM3 C.P. Offset (main)",
    "TM4 W.N. Level (main)", "TM1 Cowbell Freq.1 (voicing)", "TM2 Cowbell Freq.2 (voicing)",
};

const char* const voiceBusNames[VO808Processor::voiceCount] = {"BD",    "SD", "LT/LC", "MT/MC", "HT/HC", "RS/CL",
                                                               "CP/MA", "CB", "CY",    "OH",    "CH"};

// Keeps the characters of a number, reads them and scales into 0..1: a typed
// "7,5 x" is 75 tenths, so it clamps to the top.
float textToValue(const juce::String& text, double divisor)
{
    const double number = text.retainCharacters("-+.0123456789").getDoubleValue() / divisor;
    return static_cast<float>(std::clamp(number, 0.0, 1.0));
}

void addFloat(Layout& layout, const juce::String& id, const juce::String& name, float defaultValue,
              const juce::AudioParameterFloatAttributes& attributes)
{
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id, 1}, name, juce::NormalisableRange<float>(0.0f, 1.0f), defaultValue, attributes));
}

} // namespace

const char* const VO808Processor::trimmerIds[trimmerCount] = {"tm_int",   "tm_tempo", "tm_cp",
                                                              "tm_noise", "tm_cb1",   "tm_cb2"};

juce::AudioProcessor::BusesProperties VO808Processor::busLayout()
{
    auto buses = BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true);
    for (const char* name : voiceBusNames)
        buses = buses.withOutput(name, juce::AudioChannelSet::mono(), false);
    return buses;
}

// --- Parameters --------------------------------------------------------------

juce::String VO808Processor::valueToTenthsText(float value, int)
{
    return karvo::fixedPointText(value * 10.0f, 1);
}

float VO808Processor::tenthsTextToValue(const juce::String& text)
{
    return textToValue(text, 10.0);
}

juce::String VO808Processor::valueToPercentText(float value, int)
{
    return karvo::fixedPointText(value * 100.0f, 1) + " %";
}

float VO808Processor::percentTextToValue(const juce::String& text)
{
    return textToValue(text, 100.0);
}

float VO808Processor::defaultTempoPosition()
{
    double low = 0.0;
    double high = 1.0;
    for (int step = 0; step < 60; ++step)
    {
        const double middle = 0.5 * (low + high);
        if (vo808::tempoBpm(middle, 0.5) < 120.0)
            low = middle;
        else
            high = middle;
    }
    return static_cast<float>(0.5 * (low + high));
}

void VO808Processor::addChoice(Layout& layout, const juce::String& id, const juce::String& name,
                               const juce::StringArray& items, int defaultIndex)
{
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{id, 1}, name, items, defaultIndex));
}

void VO808Processor::addBool(Layout& layout, const juce::String& id, const juce::String& name)
{
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, 1}, name, false));
}

Layout VO808Processor::createLayout()
{
    Layout layout;
    const auto tenths = juce::AudioParameterFloatAttributes()
                            .withStringFromValueFunction(&valueToTenthsText)
                            .withValueFromStringFunction(&tenthsTextToValue);
    for (const KnobRow& row : knobRows)
        addFloat(layout, row.id, row.name, row.defaultValue, tenths);

    const auto tenthsOnly = juce::AudioParameterFloatAttributes().withStringFromValueFunction(&valueToTenthsText);
    addFloat(layout, "tempo", "Tempo", defaultTempoPosition(), tenthsOnly);
    addFloat(layout, "fine", "Fine", 0.5f, tenthsOnly);

    addChoice(layout, "mode", "Mode", {"Pattern Clear", "1st Part", "2nd Part", "Manual Play", "Play", "Compose"}, 3);
    addChoice(layout, "instrument", "Instrument / Rhythm Track",
              {"1 AC", "2 BD", "3 SD", "4 LT", "5 MT", "6 HT", "7 RS", "8 CP", "9 CB", "10 CY", "11 OH", "12 CH"}, 0);
    addChoice(layout, "autofill", "Auto Fill In", {"Manual", "16", "12", "8", "4", "2"}, 0);
    addChoice(layout, "variation", "Basic Variation", {"A", "AB", "B"}, 0);
    addChoice(layout, "ifvariation", "I/F Variation", {"A", "B"}, 0);
    addChoice(layout, "prescale", "Pre-Scale", {"1", "2", "3", "4"}, 2);

    addBool(layout, "lc", "Low Conga");
    addBool(layout, "mc", "Mid Conga");
    addBool(layout, "hc", "Hi Conga");
    addBool(layout, "cl", "Claves");
    addBool(layout, "ma", "Maracas");
    addBool(layout, "sync", "Sync to Host");

    const vo808::UnitTrims defaults = vo808::trimmerPositions(vo808::ClockParts{});
    const auto percent = juce::AudioParameterFloatAttributes()
                             .withStringFromValueFunction(&valueToPercentText)
                             .withValueFromStringFunction(&percentTextToValue);
    for (int i = 0; i < trimmerCount; ++i)
        addFloat(layout, trimmerIds[i], trimmerNames[i], static_cast<float>(defaults.positions[static_cast<size_t>(i)]),
                 percent);
    return layout;
}

int VO808Processor::workerCount(std::optional<int> configured, unsigned hardwareThreads)
{
    if (configured)
        return *configured;
    if (hardwareThreads < 2)
        return 0;
    if (hardwareThreads < 7)
        return static_cast<int>(hardwareThreads) - 2;
    return 4;
}

// --- Construction ------------------------------------------------------------

VO808Processor::VO808Processor(const juce::MemoryBlock* rom, karvo::Artwork newArtwork,
                               karvo::MachineInfo::EditorFactory editor)
    : juce::AudioProcessor(busLayout()), parameters(*this, nullptr, "VO808", createLayout()),
      artwork(std::move(newArtwork)), editorFactory(std::move(editor))
{
    for (const KnobRow& row : knobRows)
        knobBindings.push_back({row.id, row.field, parameters.getRawParameterValue(row.id)});
    lcValue = parameters.getRawParameterValue("lc");
    mcValue = parameters.getRawParameterValue("mc");
    hcValue = parameters.getRawParameterValue("hc");
    clValue = parameters.getRawParameterValue("cl");
    maValue = parameters.getRawParameterValue("ma");
    tempoValue = parameters.getRawParameterValue("tempo");
    fineValue = parameters.getRawParameterValue("fine");
    modeValue = parameters.getRawParameterValue("mode");
    instrumentValue = parameters.getRawParameterValue("instrument");
    autofillValue = parameters.getRawParameterValue("autofill");
    variationValue = parameters.getRawParameterValue("variation");
    ifVariationValue = parameters.getRawParameterValue("ifvariation");
    prescaleValue = parameters.getRawParameterValue("prescale");
    syncValue = parameters.getRawParameterValue("sync");
    for (int i = 0; i < trimmerCount; ++i)
        trimmerValues[i] = parameters.getRawParameterValue(trimmerIds[i]);
    for (int row = 0; row < controllerCount; ++row)
        controllerParameters[row] = parameters.getParameter(controllerParameterIds[row]);

    setVoiceOutputsAvailable(!juce::JUCEApplicationBase::isStandaloneApp());

    if (rom != nullptr)
        romLoaded = machine.loadRom(static_cast<const std::uint8_t*>(rom->getData()), rom->getSize());

    vo808::writeFactoryRhythms(machine);
    machine.reset();

    clockParts = vo808::clockComponentValues(serial);
    unitTrims = vo808::trimmerPositions(clockParts);
    for (int i = 0; i < trimmerCount; ++i)
        lastTrimmers[i] = trimmerValues[i]->load();

    engine.setCalibration(makeCalibration());

    const float intTrimmer = trimmerValues[vo808::KnobIntClock]->load();
    machine.intClockLowTime = vo808::intClockDischargeTime(intTrimmer, clockParts);
    machine.intClockPeriod = trimmedQuantity(vo808::KnobIntClock);

    keyQueue.reserve(keyQueueRoom);
    noteQueue.reserve(noteQueueRoom);
    // Room for the test points of a usual block before any prepareToPlay.
    for (auto& points : scope.testPoints)
        points.resize(512, 0.0f);

    const int workers = workerCount(vo808::machineSwitches.workers, std::thread::hardware_concurrency());
    workgroupTokens.resize(static_cast<size_t>(workers));
    pool = std::make_unique<vo808::WorkerPool>(
        workers, [](int) { vo808::raiseToTimeCritical(); },
        [this](int index) {
            {
                const juce::SpinLock::ScopedLockType hold(workgroupLock);
                workgroup.join(workgroupTokens[static_cast<size_t>(index)]);
            }
            const int policy = audioPolicy.load();
            if (policy >= 0)
                vo808::adoptSchedulingClass({policy, audioPriority.load(), true});
        });
    engine.setWorkerPool(workers >= 1 ? pool.get() : nullptr);
    publishUnit();
}

juce::AudioProcessorEditor* VO808Processor::createEditor()
{
    return editorFactory != nullptr ? editorFactory(*this) : nullptr;
}

VO808Processor::~VO808Processor()
{
    // The pool is declared last, so it would go first anyway; stopping it here
    // makes sure no worker runs while anything it may touch is destroyed.
    engine.setWorkerPool(nullptr);
    pool.reset();
}

// --- Unit calibration --------------------------------------------------------

double VO808Processor::trimmedQuantity(int kind) const
{
    const auto index = static_cast<size_t>(kind);
    const float value = trimmerValues[kind]->load();
    if (value == static_cast<float>(unitTrims.positions[index]) && unitTrims.exact[index])
        return unitTrims.quantities[index];
    return vo808::knobQuantity(kind, value, clockParts);
}

vo808::Calibration VO808Processor::makeCalibration() const
{
    vo808::Calibration calibration = vo808::unitCalibration();
    for (const auto& [name, value] : vo808::modValuesForSerial(serial))
        calibration.partValues[name] = value;
    calibration.sdPortionChanged = portion;
    calibration.cpPortionChanged = portion;
    calibration.cpOffset = trimmedQuantity(vo808::KnobCpOffset);
    calibration.noiseLevel = trimmedQuantity(vo808::KnobNoiseLevel);
    calibration.metalFrequency[0] = trimmedQuantity(vo808::KnobCowbell1);
    calibration.metalFrequency[1] = trimmedQuantity(vo808::KnobCowbell2);
    return calibration;
}

void VO808Processor::applySerial(bool setTrimmers)
{
    {
        const juce::ScopedLock hold(getCallbackLock());
        clockParts = vo808::clockComponentValues(serial);
        engine.setCalibration(makeCalibration());
        unitTrims = vo808::trimmerPositions(clockParts);
        std::fill(std::begin(lastTrimmers), std::end(lastTrimmers), -1.0f);
        quiet = false;
        publishUnit();
    }
    if (!setTrimmers)
        return;
    for (int i = 0; i < trimmerCount; ++i)
        if (auto* parameter = parameters.getParameter(trimmerIds[i]))
            parameter->setValueNotifyingHost(static_cast<float>(unitTrims.positions[static_cast<size_t>(i)]));
}

bool VO808Processor::changeUnit(int newSerial, bool newPortion, bool setTrimmers)
{
    {
        const juce::ScopedLock hold(getCallbackLock());
        if (newSerial == serial && newPortion == portion)
            return false;
        serial = newSerial;
        portion = newPortion;
    }
    applySerial(setTrimmers);
    return true;
}

void VO808Processor::publishUnit()
{
    vo808::UnitSnapshot next;
    next.serial = serial;
    next.portion = portion;
    next.clockParts = clockParts;
    next.unitTrims = unitTrims;
    next.internalRate = engine.internalRate();
    next.noiseRms = engine.noiseRms();
    const juce::SpinLock::ScopedLockType hold(unitLock);
    unitShown = next;
}

void VO808Processor::applyTrimmers()
{
    engine.setServiceTrims(trimmedQuantity(vo808::KnobCowbell1), trimmedQuantity(vo808::KnobCowbell2),
                           trimmedQuantity(vo808::KnobNoiseLevel), trimmedQuantity(vo808::KnobCpOffset));
    const float intTrimmer = trimmerValues[vo808::KnobIntClock]->load();
    machine.intClockLowTime = vo808::intClockDischargeTime(intTrimmer, clockParts);
    machine.intClockPeriod = trimmedQuantity(vo808::KnobIntClock);
    const float tempoTrimmer = trimmerValues[vo808::KnobTempoClock]->load();
    tempoTrim = tempoTrimmer;
    tempoTrimAtUnit = tempoTrimmer == static_cast<float>(unitTrims.positions[vo808::KnobTempoClock]);
}

// --- Exchange with the views -------------------------------------------------

void VO808Processor::setArtwork(karvo::Artwork&& newArtwork)
{
    artwork = std::move(newArtwork);
}

void VO808Processor::pressKey(int code, bool down)
{
    const juce::SpinLock::ScopedLockType hold(keyLock);
    if (keyQueue.size() < keyQueue.capacity())
        keyQueue.push_back({code, down});
}

void VO808Processor::queueNote(int note, int velocity)
{
    const juce::SpinLock::ScopedLockType hold(noteLock);
    if (noteQueue.size() < noteQueue.capacity())
        noteQueue.push_back({note, velocity});
}

void VO808Processor::setProbe(int channel, const juce::String& name)
{
    if (name.isNotEmpty())
        scope.allocateRings();
    juce::String previous;
    {
        const juce::SpinLock::ScopedLockType hold(scope.lock);
        previous = std::move(scope.names[channel & 1]);
        scope.names[channel & 1] = name;
    }
    scope.changed.store(true, std::memory_order_release);
    // Re-tapping the circuits rebuilds the probed ones, which allocates: done here
    // on the calling thread while the audio thread waits on the lock, as for a
    // serial-number change, rather than inside a block.
    const juce::ScopedLock hold(getCallbackLock());
    pickUpProbes();
}

vo808::PanelSnapshot VO808Processor::copySnapshot() const
{
    const juce::SpinLock::ScopedLockType hold(snapshotLock);
    return snapshot;
}

vo808::UnitSnapshot VO808Processor::copyUnit() const
{
    const juce::SpinLock::ScopedLockType hold(unitLock);
    return unitShown;
}

void VO808Processor::audioWorkgroupContextChanged(const vo808::AudioWorkgroup& group)
{
    {
        const juce::SpinLock::ScopedLockType hold(workgroupLock);
        workgroup = group.isValid() ? group : vo808::AudioWorkgroup{};
    }
    if (pool != nullptr)
        pool->groupGeneration.fetch_add(1);
}

juce::RangedAudioParameter* VO808Processor::parameter(juce::StringRef id) const
{
    return parameters.getParameter(id);
}

juce::var VO808Processor::savedProperty(const juce::Identifier& name) const
{
    return parameters.state.getProperty(name);
}

void VO808Processor::setSavedProperty(const juce::Identifier& name, const juce::var& value)
{
    if (value.isVoid())
        parameters.state.removeProperty(name, nullptr);
    else
        parameters.state.setProperty(name, value, nullptr);
}

bool VO808Processor::cablePlugged(int voice) const
{
    return voice >= 0 && voice < voiceCount && cables[voice].load();
}

void VO808Processor::plugCable(int voice, bool plugged)
{
    if (voice >= 0 && voice < voiceCount)
        cables[voice].store(plugged);
}

bool VO808Processor::trimmersPending() const
{
    const juce::ScopedLock hold(getCallbackLock());
    for (int i = 0; i < trimmerCount; ++i)
        if (trimmerValues[i]->load() != lastTrimmers[i])
            return true;
    return false;
}

std::vector<vo808::PanelKeyEvent> VO808Processor::queuedKeys() const
{
    std::vector<vo808::PanelKeyEvent> copy;
    copy.reserve(keyQueueRoom); // the queue never holds more, so the copy does not allocate under the lock
    const juce::SpinLock::ScopedLockType hold(keyLock);
    copy = keyQueue;
    return copy;
}

std::vector<vo808::PanelKeyEvent> VO808Processor::takeQueuedKeys()
{
    std::vector<vo808::PanelKeyEvent> taken;
    taken.reserve(keyQueueRoom);
    const juce::SpinLock::ScopedLockType hold(keyLock);
    taken = keyQueue;
    keyQueue.clear(); // keeps its storage for the next appends
    return taken;
}

std::vector<vo808::QueuedNote> VO808Processor::queuedNotes() const
{
    std::vector<vo808::QueuedNote> copy;
    copy.reserve(noteQueueRoom);
    const juce::SpinLock::ScopedLockType hold(noteLock);
    copy = noteQueue;
    return copy;
}

// --- Audio -------------------------------------------------------------------

void VO808Processor::followAudioThread()
{
    // The workers run at the audio thread's policy and priority, never above it. A
    // worker woken above the thread that wakes it takes that thread's processor
    // away from it, and the audio thread then waits for a processor in the middle
    // of its block (measured: blocks of several periods at 256 frames, with the
    // workers far above a host's audio thread as they are when raised to the
    // highest real-time priority). Read again only when another thread calls (a
    // host that restarts its engine renders on a new thread, whose std::thread::id
    // may well be the old one's, so the system's thread number tells them apart);
    // the workers take the class on at their next wake-up.
    const long long self = vo808::currentThreadNumber();
    if (self == audioThread || pool == nullptr || pool->threadCount() == 0)
        return;
    audioThread = self;
    const vo808::SchedulingClass current = vo808::currentSchedulingClass();
    if (!current.known)
        return;
    audioPriority.store(current.priority);
    audioPolicy.store(current.policy);
    pool->groupGeneration.fetch_add(1);
}

bool VO808Processor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    if (layout.outputBuses.isEmpty())
        return false;
    const auto& main = layout.outputBuses.getReference(0);
    if (main != juce::AudioChannelSet::mono() && main != juce::AudioChannelSet::stereo())
        return false;
    for (int bus = 1; bus < layout.outputBuses.size(); ++bus)
    {
        const auto& set = layout.outputBuses.getReference(bus);
        if (!set.isDisabled() && set != juce::AudioChannelSet::mono() && set != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

PanelSettings VO808Processor::fillPanelSettings() const
{
    PanelSettings settings;
    for (const KnobBinding& binding : knobBindings)
        settings.*binding.field = static_cast<double>(binding.value->load());
    settings.lc = lcValue->load() > 0.5f;
    settings.mc = mcValue->load() > 0.5f;
    settings.hc = hcValue->load() > 0.5f;
    settings.cl = clValue->load() > 0.5f;
    settings.ma = maValue->load() > 0.5f;
    return settings;
}

void VO808Processor::prepareToPlay(double newSampleRate, int maximumBlockSize)
{
    // A host may prepare on a thread of its own while the view changes the serial
    // number, which rebuilds the same circuits: the lock keeps the builds apart.
    const juce::ScopedLock hold(getCallbackLock());
    sampleRate = newSampleRate;
    appliedPanel = fillPanelSettings();
    engine.applyPanel(appliedPanel);
    engine.setMaximumBlockSize(maximumBlockSize);
    engine.build(newSampleRate);
    // The host-rate test-point buffers are sized here, never on the audio thread;
    // a block longer than announced, or than they are kept for, is cut into
    // stretches that fit them by renderCutAtEdges, and writeTestPoint fills them.
    const int testPointRoom = std::min(maximumBlockSize, largestTestPointBlock);
    for (auto& points : scope.testPoints)
        if (static_cast<int>(points.size()) < testPointRoom)
            points.resize(static_cast<size_t>(testPointRoom), 0.0f);
    stepPulseLeft = 0;
    midiPulseLeft = 0;
    midiPulseStarted = false;
    quiet = false;
    lastStepCount = machine.stepCount;
    setLatencySamples(0);
    publishUnit();
}

void VO808Processor::pickUpProbes()
{
    if (!scope.changed.exchange(false, std::memory_order_acq_rel))
        return;
    juce::String names[2];
    scope.copyNames(names[0], names[1]);
    scope.anyProbe = false;
    for (int channel = 0; channel < 2; ++channel)
    {
        const juce::String& name = names[channel];
        const bool testPoint = name == "tp2" || name == "tp3";
        scope.kinds[channel] = name == "tp2" ? 2 : name == "tp3" ? 3 : 0;
        engine.setScopeProbe(channel, testPoint ? std::string() : name.toStdString());
        scope.anyProbe = scope.anyProbe || name.isNotEmpty();
    }
    if (scope.anyProbe)
        quiet = false;
}

int VO808Processor::pulseLength(double rate)
{
    const int length = static_cast<int>(rate * 0.0012);
    return length < 2 ? 1 : length;
}

// --- MIDI --------------------------------------------------------------------

const int VO808Processor::controllerNumbers[controllerCount] = {71, 21, 23, 24, 25, 26, 29, 46, 48, 49, 51, 52,
                                                                54, 57, 60, 63, 81, 82, 83, 84, 85, 88, 7};

const char* const VO808Processor::controllerParameterIds[controllerCount] = {
    "ac_level", "bd_tone",   "bd_decay", "bd_level",  "sd_tone",  "sd_snappy", "sd_level", "lt_tuning",
    "lt_level", "mt_tuning", "mt_level", "ht_tuning", "ht_level", "rs_level",  "cp_level", "ch_level",
    "oh_decay", "oh_level",  "cy_tone",  "cy_decay",  "cy_level", "cb_level",  "volume"};

const std::uint16_t VO808Processor::noteBits[highestNote - lowestNote + 1] = {
    0x001, 0x001, 0x020, 0x002, 0x040, 0x002, 0x004, 0x400, 0x004, 0x400, // 35 to 44
    0x008, 0x200, 0x008, 0x010, 0x100, 0x010, 0x000, 0x000, 0x000, 0x000, // 45 to 54
    0x000, 0x080, 0x100, 0x000, 0x000, 0x000, 0x000, 0x010, 0x008, 0x004, // 55 to 64
    0x000, 0x000, 0x000, 0x000, 0x000, 0x040, 0x000, 0x000, 0x000, 0x000, // 65 to 74
    0x020,                                                                // 75
};

void VO808Processor::handleMidi(const juce::MidiMessage& message)
{
    if (message.isController())
    {
        const int number = message.getControllerNumber();
        for (int row = 0; row < controllerCount; ++row)
            if (controllerNumbers[row] == number && controllerParameters[row] != nullptr)
                controllerParameters[row]->setValueNotifyingHost(static_cast<float>(message.getControllerValue())
                                                                 / 127.0f);
        return;
    }
    if (!message.isNoteOn(false))
        return;
    const int note = message.getNoteNumber();
    if (note < lowestNote || note > highestNote)
        return;
    std::uint16_t bits = noteBits[note - lowestNote];
    if (bits == 0)
        return;
    // A note within the first 0.2 ms or so of a running MIDI pulse joins it (a
    // chord played a little loosely); a later one replaces its bits.
    if (midiPulseLeft > 0 && midiPulseLeft >= static_cast<int>(sampleRate * 0.001) - 1)
        bits = static_cast<std::uint16_t>(bits | midiBits);
    if (message.getVelocity() >= 100)
        bits = static_cast<std::uint16_t>(bits | vo808::Machine::AcBit);
    midiBits = bits;
    midiPulseLeft = pulseLength(sampleRate);
    midiPulseStarted = false;
}

// --- Block processing --------------------------------------------------------

namespace {

bool panelDiffers(const PanelSettings& a, const PanelSettings& b)
{
    if (a.lc != b.lc || a.mc != b.mc || a.hc != b.hc || a.cl != b.cl || a.ma != b.ma)
        return true;
    for (const KnobRow& row : knobRows)
    {
        const double x = a.*row.field;
        const double y = b.*row.field;
        // A position that is no number counts as unchanged.
        if (x != y && !std::isnan(x) && !std::isnan(y))
            return true;
    }
    return false;
}

int clampedChoice(const std::atomic<float>* value, int highest)
{
    const float raw = value->load();
    if (!(raw >= 0.0f))
        return 0;
    return std::min(static_cast<int>(raw), highest);
}

// The longest MIDI message handled: anything longer (system exclusive) means
// nothing to the machine, and is not copied out of the buffer, which would
// allocate on the audio thread.
constexpr int longestMidiMessage = 3;

} // namespace

void VO808Processor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedLock hold(getCallbackLock());
    if (isSuspended())
    {
        if (!buffer.hasBeenCleared())
            buffer.clear();
        midi.clear();
        return;
    }
    const juce::ScopedNoDenormals noDenormals;
    followAudioThread();
    // Probe changes are taken up by setProbe itself, under this same lock.
    Block block{buffer};
    block.powered = power.load();
    pickUpTrimmers();
    pickUpPanel();
    followPower(block.powered);
    readTransport(block);
    drainKeys(block.powered);
    setMachineSwitches();
    drainNotes(block.powered);
    block.runInput = running || hostSynced;
    routeVoiceBuses(block);
    renderCutAtEdges(block, midi);
    rampGain(block);
    if (!quiet && !scope.anyProbe && stepPulseLeft == 0 && midiPulseLeft == 0 && engine.isQuiet())
        quiet = true;
    copyChannels(block);
    publishSnapshot(block);
}

void VO808Processor::pickUpTrimmers()
{
    bool trimmersMoved = false;
    for (int i = 0; i < trimmerCount; ++i)
        trimmersMoved = trimmersMoved || trimmerValues[i]->load() != lastTrimmers[i];
    if (!trimmersMoved)
        return;
    applyTrimmers();
    for (int i = 0; i < trimmerCount; ++i)
        lastTrimmers[i] = trimmerValues[i]->load();
    quiet = false;
}

void VO808Processor::pickUpPanel()
{
    const PanelSettings settings = fillPanelSettings();
    if (!panelDiffers(settings, appliedPanel))
        return;
    engine.applyPanel(settings);
    appliedPanel = settings;
    quiet = false;
}

void VO808Processor::followPower(bool powered)
{
    // The power coming on resets the machine and the circuits.
    if (powered && !wasPowered)
    {
        machine.reset();
        engine.reset();
        running = false;
        stepPulseLeft = 0;
        midiPulseLeft = 0;
        midiBits = 0;
        midiPulseStarted = false;
        quiet = false;
        engine.setPulse(false, 0);
        lastStepCount = machine.stepCount;
    }
    wasPowered = powered;
}

void VO808Processor::readTransport(Block& block)
{
    block.ownTempo = tempoTrimAtUnit ? vo808::tempoBpm(tempoValue->load(), fineValue->load())
                                     : vo808::tempoBpmTrimmed(tempoValue->load(), fineValue->load(), tempoTrim);
    block.tempo = block.ownTempo;

    // The host's transport, once per block.
    bool synced = false;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
        {
            block.ppq = position->getPpqPosition().orFallback(0.0);
            const bool syncOn = syncValue->load() > 0.5f;
            if (const auto bpm = position->getBpm(); syncOn && bpm.hasValue())
                block.tempo = *bpm;
            synced = syncOn && position->getIsPlaying() && block.powered;
        }
    if (synced && !hostSynced)
        running = false; // the host's transport takes over from the START key
    hostSynced = synced;
}

void VO808Processor::drainKeys(bool powered)
{
    const juce::SpinLock::ScopedLockType keys(keyLock);
    for (const vo808::PanelKeyEvent& event : keyQueue)
    {
        if (event.code >= 0 && event.code < vo808::Machine::stepKeyCount)
            machine.stepKeys[event.code] = event.down ? 1 : 0;
        else if (event.code == vo808::PanelKeyEvent::clearKeyCode)
            machine.clearKey = event.down ? 1 : 0;
        else if (event.code == vo808::PanelKeyEvent::tapKeyCode)
            tapKey = event.down;
        else if (event.code == vo808::PanelKeyEvent::startStopKeyCode && event.down && !hostSynced && romLoaded
                 && powered)
            running = !running;
    }
    keyQueue.clear(); // keeps its storage for the next appends
}

void VO808Processor::setMachineSwitches()
{
    machine.mode = static_cast<std::uint8_t>(clampedChoice(modeValue, 5));
    machine.instrument = clampedChoice(instrumentValue, 11);
    machine.autofill = static_cast<std::uint8_t>(clampedChoice(autofillValue, 5));
    machine.variation = static_cast<std::uint8_t>(clampedChoice(variationValue, 2));
    machine.prescale = clampedChoice(prescaleValue, 3);
    machine.ifVariation = ifVariationValue->load() > 0.5f;
}

void VO808Processor::drainNotes(bool powered)
{
    // Queued notes land at the start of the block, as notes on channel 10. The lock
    // is held only for the copy.
    vo808::QueuedNote queued[noteQueueRoom];
    int count = 0;
    {
        const juce::SpinLock::ScopedLockType notes(noteLock);
        for (const vo808::QueuedNote& note : noteQueue)
            if (count < noteQueueRoom)
                queued[count++] = note;
        noteQueue.clear();
    }
    if (powered)
        for (int i = 0; i < count; ++i)
            handleMidi(juce::MidiMessage(0x99, queued[i].note & 0x7F, std::clamp(queued[i].velocity, 1, 127)));
}

void VO808Processor::routeVoiceBuses(Block& block)
{
    // A voice plays on its own bus while its MULTI OUT jack holds a cable; the bus
    // is silent otherwise. A cable takes the voice out of the main mix, except
    // where no voice output can be turned on (the standalone program): there the
    // voice stays in the mix until its bus has channels.
    juce::AudioBuffer<float>& buffer = block.buffer;
    const int channels = buffer.getNumChannels();
    int busChannel = getBus(false, 0) != nullptr ? getBus(false, 0)->getNumberOfChannels() : channels;
    const bool outputsAvailable = voiceOutputsAvailable();
    for (int voice = 0; voice < voiceCount; ++voice)
    {
        const auto* bus = getBus(false, voice + 1);
        const int busWidth = bus != nullptr && bus->isEnabled() ? bus->getNumberOfChannels() : 0;
        const bool cable = cables[voice].load();
        const bool outOfMix = cable && (outputsAvailable || busWidth > 0);
        if (outOfMix != pluggedInEngine[voice])
        {
            engine.setPlug(voice, outOfMix);
            pluggedInEngine[voice] = outOfMix;
            quiet = false;
        }
        voiceOut[voice] = nullptr;
        if (busWidth > 0 && busChannel < channels)
        {
            if (cable)
                voiceOut[voice] = buffer.getWritePointer(busChannel);
            else
                for (int c = busChannel; c < std::min(busChannel + busWidth, channels); ++c)
                    buffer.clear(c, 0, buffer.getNumSamples());
        }
        busChannel += busWidth;
    }
    block.main = channels > 0 ? buffer.getWritePointer(0) : nullptr;
}

void VO808Processor::renderCutAtEdges(Block& block, juce::MidiBuffer& midi)
{
    const int length = block.buffer.getNumSamples();
    const double dt = 1.0 / sampleRate;
    const double beatsPerSample = block.tempo / 60.0 / sampleRate;
    // The host-driven clock runs 2 ms behind the host's beat grid.
    const double syncLagPulses = 0.002 * block.tempo / 60.0 * 24.0;
    // The host-rate test-point buffers hold the samples since the last edge, at
    // sample mod their length: a stretch that would outgrow them is cut there.
    const bool testPoints = scope.anyProbe && (scope.kinds[0] >= 2 || scope.kinds[1] >= 2);
    const int testPointRoom =
        testPoints ? static_cast<int>(std::min(scope.testPoints[0].size(), scope.testPoints[1].size())) : 0;
    // The buffers a stretch fills: the engine renders one stretch in one go only
    // up to the length its block buffers hold; its probe capture holds a bounded
    // number of internal samples from the start of each render call, all of which
    // are copied to the scope; and the spare channel that stands in for a missing
    // main one holds a few hundred samples. A stretch is cut where the first of
    // them to fill would overflow, counted from the last cut (with a main channel,
    // only in a block longer than the host announced).
    const bool capturing = scope.anyProbe && scope.hasRings() && engine.triggerBits() != nullptr;
    int room =
        std::min(engine.longestStretch(), block.main != nullptr ? length + 1 : static_cast<int>(std::size(spareMain)));
    if (capturing)
        room = std::min(room, std::max(1, engine.captureLength() / std::max(1, engine.factor())));

    int rendered = 0;        // the first sample not yet rendered
    int edge = 0;            // the last cut at an edge (a pulse call, the test points' room)
    bool pulseEnded = false; // the pulse ended with the previous sample: the engine's is lowered
    auto nextEvent = midi.cbegin();
    const auto lastEvent = midi.cend();
    for (int k = 0;; ++k)
    {
        const bool atEnd = k == length;
        bool internalClock = false;
        bool stepped = false;
        if (!atEnd)
        {
            for (; nextEvent != lastEvent && (*nextEvent).samplePosition <= k; ++nextEvent)
            {
                const juce::MidiMessageMetadata event = *nextEvent;
                if (block.powered && event.numBytes > 0 && event.numBytes <= longestMidiMessage)
                    handleMidi(juce::MidiMessage(event.data, event.numBytes, event.samplePosition));
            }
            internalClock = block.powered && syncClock.tick(dt, block.ownTempo, running);
            bool clock = internalClock;
            if (hostSynced)
            {
                const double phase = 24.0 * (block.ppq + k * beatsPerSample) - syncLagPulses;
                clock = phase - std::floor(phase) < 0.5;
            }
            stepped = tickMachine(block, clock);
        }

        // The trigger pulse at this sample: raised by a step or a new MIDI pulse, its
        // bits sent again before each of its samples. Only a call that changes more
        // than the pulse's armed state cuts the render, so the pulse's own samples go
        // in one stretch as long as its bits stay the same; the calls skipped meanwhile
        // would only have lowered the armed state, which a raising call lowers first.
        bool trigger = stepped;
        if (!atEnd && midiPulseLeft > 0 && !midiPulseStarted)
        {
            midiPulseStarted = true;
            trigger = true;
        }
        const bool pulsing = !atEnd && (midiPulseLeft > 0 || trigger || stepPulseLeft > 0);
        const auto bits = static_cast<std::uint16_t>((stepPulseLeft > 0 ? machine.instrumentMask : 0)
                                                     | (midiPulseLeft > 0 ? midiBits : 0));
        bool pulseCall = pulsing && !pulseEnded && engine.pulseCallMatters(trigger, bits);

        const bool atEdge = atEnd || pulseEnded || pulseCall || (testPointRoom > 0 && k - edge >= testPointRoom);
        if (atEdge || k - rendered >= room)
        {
            if (k > rendered)
                renderStretch(block, rendered, k - rendered);
            rendered = k;
            if (atEdge)
                edge = k;
        }
        if (pulseEnded)
        {
            engine.setPulse(false, 0);
            pulseEnded = false;
            pulseCall = pulsing && engine.pulseCallMatters(trigger, bits);
        }
        if (atEnd)
            return;

        if (testPointRoom > 0)
            writeTestPoint(block, k, testPointRoom, internalClock);
        if (!pulsing)
            continue;
        if (pulseCall)
        {
            if (trigger)
                engine.setPulse(false, engine.pulseBits());
            engine.setPulse(trigger, bits);
        }
        if (trigger)
            quiet = false;
        if (stepPulseLeft > 0)
            --stepPulseLeft;
        if (midiPulseLeft > 0 && --midiPulseLeft == 0)
        {
            midiBits = 0;
            midiPulseStarted = false;
        }
        pulseEnded = stepPulseLeft == 0 && midiPulseLeft == 0;
    }
}

bool VO808Processor::tickMachine(const Block& block, bool clock)
{
    // One sample of the CPU; true when the step output moved.
    if (!romLoaded || !block.powered)
        return false;
    machine.status[vo808::Machine::StatusRun] = block.runInput ? 1 : 0;
    machine.status[vo808::Machine::StatusSync] = clock ? 1 : 0;
    machine.status[vo808::Machine::StatusTap] = tapKey ? 1 : 0;
    machine.tick(sampleRate);
    if (machine.stepCount == lastStepCount)
        return false;
    lastStepCount = machine.stepCount;
    stepPulseLeft = pulseLength(sampleRate);
    return true;
}

void VO808Processor::writeTestPoint(const Block& block, int k, int testPointRoom, bool internalClock)
{
    double phase = machine.intClockPhase;
    if (!romLoaded && block.powered)
    {
        scope.ownClockPhase += 1.0 / sampleRate;
        if (scope.ownClockPhase >= machine.intClockPeriod)
            scope.ownClockPhase -= machine.intClockPeriod;
        phase = scope.ownClockPhase;
    }
    const float tp2 = block.powered && phase >= machine.intClockLowTime ? 5.0f : 0.0f;
    const float tp3 = internalClock ? 5.0f : 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        scope.testPoints[channel][static_cast<size_t>(k % testPointRoom)] = scope.kinds[channel] == 2   ? tp2
                                                                            : scope.kinds[channel] == 3 ? tp3
                                                                                                        : 0.0f;
}

void VO808Processor::rampGain(const Block& block)
{
    // The master gain moves toward 1 (power on) or 0 over 5 ms, on every bus.
    if (block.main == nullptr || (block.powered && gain >= 1.0f))
        return;
    const float target = block.powered ? 1.0f : 0.0f;
    const auto step = static_cast<float>(1.0 / (sampleRate * 0.005));
    for (int k = 0; k < block.buffer.getNumSamples(); ++k)
    {
        gain = target > gain ? std::min(gain + step, target) : std::max(gain - step, target);
        block.main[k] *= gain;
        for (float* out : voiceOut)
            if (out != nullptr)
                out[k] *= gain;
    }
}

void VO808Processor::copyChannels(Block& block)
{
    // The main bus's first channel to its others, and a stereo voice bus's first to
    // its second.
    juce::AudioBuffer<float>& buffer = block.buffer;
    const int length = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    const int mainChannels =
        std::min(getBus(false, 0) != nullptr ? getBus(false, 0)->getNumberOfChannels() : channels, channels);
    if (mainChannels >= 2 && length > 0)
        for (int c = 1; c < mainChannels; ++c)
            buffer.copyFrom(c, 0, buffer, 0, 0, length);
    int busChannel = mainChannels;
    for (int voice = 0; voice < voiceCount; ++voice)
    {
        const auto* bus = getBus(false, voice + 1);
        const int busWidth = bus != nullptr && bus->isEnabled() ? bus->getNumberOfChannels() : 0;
        if (voiceOut[voice] != nullptr && busWidth > 1 && busChannel + 1 < channels)
            buffer.copyFrom(busChannel + 1, 0, buffer, busChannel, 0, length);
        busChannel += busWidth;
    }
}

void VO808Processor::publishSnapshot(const Block& block)
{
    vo808::PanelSnapshot next;
    if (romLoaded && block.powered)
    {
        std::copy(std::begin(machine.lampShown), std::end(machine.lampShown), next.stepLamps);
        next.variationA = machine.lampCrossfade[0];
        next.variationB = machine.lampCrossfade[1];
        next.firstPart = machine.lampCrossfade[2];
        next.secondPart = machine.lampCrossfade[3];
    }
    for (int voice = 0; voice < voiceCount; ++voice)
        next.voiceLevels[voice] =
            quiet || !block.powered ? 0.0f : static_cast<float>(std::abs(engine.voiceLevel(voice)));
    next.running = block.runInput && block.powered;
    next.hostSynced = hostSynced;
    next.power = block.powered;
    next.tempo = block.tempo;
    const juce::SpinLock::ScopedLockType publish(snapshotLock);
    snapshot = next;
}

void VO808Processor::renderStretch(const Block& block, int start, int count)
{
    float* main = block.main != nullptr ? block.main + start : nullptr;
    float* outputs[voiceCount] = {};
    bool anyOutput = false;
    for (int voice = 0; voice < voiceCount; ++voice)
        if (voiceOut[voice] != nullptr)
        {
            outputs[voice] = voiceOut[voice] + start;
            anyOutput = true;
        }

    // The machine's own quiet spell outputs exact silence without calling the
    // engine at all: the engine's idle rendering still runs the noise circuit at
    // the internal rate and plays the mixer's held output, work this spares for as
    // long as no trigger, control, probe or power change wakes the machine.
    if (quiet)
    {
        if (main != nullptr)
            std::fill(main, main + count, 0.0f);
        for (float* out : outputs)
            if (out != nullptr)
                std::fill(out, out + count, 0.0f);
        return;
    }
    // No main channel to write into: the circuits still run, through a spare one
    // that the stretch fits (renderCutAtEdges).
    engine.render(main != nullptr ? main : spareMain, count, anyOutput ? outputs : nullptr);

    if (!scope.anyProbe || !scope.hasRings())
        return;
    const int factor = std::max(1, engine.factor());
    const auto internal = static_cast<std::uint32_t>(count) * static_cast<std::uint32_t>(factor);
    const std::uint32_t written = scope.writeCount.load(std::memory_order_relaxed);
    const float* probes[2] = {engine.scopeSamples(0), engine.scopeSamples(1)};
    const std::int16_t* bits = engine.triggerBits();
    const size_t testPointRoom = std::min(scope.testPoints[0].size(), scope.testPoints[1].size());
    for (std::uint32_t i = 0; i < internal; ++i)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            float value = 0.0f;
            if (scope.kinds[channel] != 0)
            {
                // The block's test points sit at sample mod the buffers' length.
                const size_t at = static_cast<size_t>(start) + i / static_cast<std::uint32_t>(factor);
                value = testPointRoom > 0 ? scope.testPoints[channel][at % testPointRoom] : 0.0f;
            }
            else if (probes[channel] != nullptr)
                value = probes[channel][i];
            scope.write(channel, written + i, value);
        }
        scope.write(vo808::ScopeCapture::bitsRing, written + i, bits != nullptr ? static_cast<float>(bits[i]) : 0.0f);
    }
    scope.writeCount.store(written + internal, std::memory_order_release);
}
