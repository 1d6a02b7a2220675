#pragma once

// The way in to a voice engine's insides for tests and benchmarks: the netlist
// source and switches of its builds, the unit's values, idle rendering, settling,
// the rates, decimators and buffers a build chose, the jacks, and the parts it
// renders with (the board, the schedule, the pulse, the mixer stage, the capture,
// the shared lines, the quiet spell). Only tests and benchmarks include this
// header; the machine and the tools go through VoiceEngine's public operations.

#include "engine/voices/VoiceEngine.h"

#include <cstddef>

namespace vo808 {

class VoiceEngineInsides
{
public:
    // --- Set before a build ---
    // Replacement texts from this source instead of the module-wide one; null
    // restores the module-wide source. Takes effect at the next build.
    static void setNetlistSource(VoiceEngine& engine, NetlistSource* source) { engine.setNetlistSource(source); }
    // The switches of the engine's builds: the process's record when the engine is
    // made, or the test's own.
    static const EngineSwitches& switches(const VoiceEngine& engine) noexcept { return engine.switches(); }
    static void setSwitches(VoiceEngine& engine, const EngineSwitches& chosen) { engine.setSwitches(chosen); }
    // Off, every sample is rendered in full, without the idle path.
    static void setIdleRendering(VoiceEngine& engine, bool on) noexcept { engine.setIdleRendering(on); }

    // --- What a build left ---
    static void settle(VoiceEngine& engine) noexcept { engine.settle(); }
    static bool rowsAreIndependent(VoiceEngine& engine) { return engine.rowsAreIndependent(); }
    static const Calibration& calibration(const VoiceEngine& engine) noexcept { return engine.calibration(); }
    static bool isPlugged(const VoiceEngine& engine, int bus) noexcept { return engine.isPlugged(bus); }
    static double hostRate(const VoiceEngine& engine) noexcept { return engine.hostRate(); }
    static int mainDecimatorStages(const VoiceEngine& engine) noexcept { return engine.mainDecimatorStages(); }
    static int voiceDecimatorStages(const VoiceEngine& engine) noexcept { return engine.voiceDecimatorStages(); }
    static std::size_t mainBufferLength(const VoiceEngine& engine) noexcept { return engine.mainBufferLength(); }
    static std::size_t voiceBufferLength(const VoiceEngine& engine) noexcept { return engine.voiceBufferLength(); }

    // --- The parts the engine renders with ---
    // The board: the circuits of the unit and their node table.
    static CircuitSet& circuits(VoiceEngine& engine) noexcept { return *engine.board; }
    static const CircuitSet& circuits(const VoiceEngine& engine) noexcept { return *engine.board; }
    // The block path's schedule: the stages' progress and times, the rows, the
    // stretch's length and the buffers' capacity, the pool.
    static StretchSchedule& schedule(VoiceEngine& engine) noexcept { return engine.schedule; }
    static const StretchSchedule& schedule(const VoiceEngine& engine) noexcept { return engine.schedule; }
    // The trigger pulse, to read or to put its timers at a given point.
    static TriggerPulse& pulse(VoiceEngine& engine) noexcept { return engine.pulse; }
    static const TriggerPulse& pulse(const VoiceEngine& engine) noexcept { return engine.pulse; }
    // The buses and the mixer's input stage, to read or to set a bus buffer.
    static MixerStage& mixer(VoiceEngine& engine) noexcept { return engine.mixer; }
    static const MixerStage& mixer(const VoiceEngine& engine) noexcept { return engine.mixer; }
    // The scope probes and the trigger capture; the shared lines; the quiet spell.
    static const ProbeCapture& capture(const VoiceEngine& engine) noexcept { return engine.capture; }
    static const SharedLines& sharedLines(const VoiceEngine& engine) noexcept { return engine.lines; }
    static const QuietSpell& quietSpell(const VoiceEngine& engine) noexcept { return engine.spell; }
};

} // namespace vo808
