#pragma once

// The way in to a processor's insides for tests and benchmarks: what the audio
// thread left after its last block, the queues the views fill, the unit's
// calibration, the handling of one MIDI message, the trigger pulse's length and
// the worker count. Only tests and benchmarks include this header; the program
// and the views go through VO808Processor's public operations.

#include "machine/VO808Processor.h"

#include <optional>
#include <utility>
#include <vector>

class VO808ProcessorInsides
{
public:
    static constexpr int keyQueueRoom = VO808Processor::keyQueueRoom;
    static constexpr int noteQueueRoom = VO808Processor::noteQueueRoom;
    using Pulses = VO808Processor::Pulses;

    // --- What the audio thread left after its last block; read while no block runs ---
    static const vo808::Machine& machineCore(const VO808Processor& p) { return p.machineCore(); }
    static const vo808::VoiceEngine& voiceEngine(const VO808Processor& p) { return p.voiceEngine(); }
    static vo808::WorkerPool* workerPool(const VO808Processor& p) { return p.workerPool(); }
    static int workgroupTokenCount(const VO808Processor& p) { return p.workgroupTokenCount(); }
    // Changes the machine core between blocks, under the callback lock.
    template <typename Change>
    static void changeMachineCore(VO808Processor& p, Change&& change)
    {
        p.changeMachineCore(std::forward<Change>(change));
    }
    static Pulses pulses(const VO808Processor& p) { return p.pulses(); }
    static bool isQuiet(const VO808Processor& p) { return p.isQuiet(); }
    static bool isRunning(const VO808Processor& p) { return p.isRunning(); }
    static bool hostDrivesClock(const VO808Processor& p) { return p.hostDrivesClock(); }
    static bool tapHeld(const VO808Processor& p) { return p.tapHeld(); }
    static float outputGain(const VO808Processor& p) { return p.outputGain(); }
    static bool trimmersPending(const VO808Processor& p) { return p.trimmersPending(); }

    // --- The queues the views fill, copied under their locks ---
    static std::vector<vo808::PanelKeyEvent> queuedKeys(const VO808Processor& p) { return p.queuedKeys(); }
    static std::vector<vo808::PanelKeyEvent> takeQueuedKeys(VO808Processor& p) { return p.takeQueuedKeys(); }
    static std::vector<vo808::QueuedNote> queuedNotes(const VO808Processor& p) { return p.queuedNotes(); }

    // --- The unit ---
    static void applySerial(VO808Processor& p, bool setTrimmers) { p.applySerial(setTrimmers); }
    static vo808::Calibration makeCalibration(const VO808Processor& p) { return p.makeCalibration(); }
    // Stands in for where the machine runs (see voiceOutputsAvailable).
    static void setVoiceOutputsAvailable(VO808Processor& p, bool available) { p.setVoiceOutputsAvailable(available); }

    // --- MIDI, the trigger pulse and the worker count ---
    static void handleMidi(VO808Processor& p, const juce::MidiMessage& message) { p.handleMidi(message); }
    static int pulseLength(double sampleRate) { return VO808Processor::pulseLength(sampleRate); }
    static int workerCount(std::optional<int> configured, unsigned hardwareThreads)
    {
        return VO808Processor::workerCount(configured, hardwareThreads);
    }
};
