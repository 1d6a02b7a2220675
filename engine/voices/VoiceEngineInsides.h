#pragma once

// The way in to a voice engine's insides for tests and benchmarks: the netlist
// source and switches of its builds, the unit's values, idle rendering, settling,
// the rates, decimators and buffers a build chose, the jacks and the board. Only
// tests and benchmarks include this header; the machine and the tools go through
// VoiceEngine's public operations.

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
    // The board: the circuits of the unit, their node table and the stages that
    // render them.
    static CircuitSet& circuits(VoiceEngine& engine) noexcept { return engine.circuits(); }
    static const CircuitSet& circuits(const VoiceEngine& engine) noexcept { return engine.circuits(); }
};

} // namespace vo808
