#pragma once

// The voice engine's capture for the SERVICE scope: the two scope probes (each a node of a
// circuit or a slot of the node table, read in the stage that computes it) and the
// trigger capture (the instrument bits while the pulse runs), kept per internal
// sample of a render call in buffers that the build and the probes size, so that
// keeping a sample allocates nothing.

#include "engine/circuit/LinkedCircuit.h"
#include "engine/voices/StretchPipeline.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vo808 {

// One scope channel's tap. With a circuit, the value is that circuit's output at
// index; otherwise the node table's value at slot.
struct ScopeProbe
{
    // The stage whose table or circuit holds the value.
    enum Stage : int
    {
        Off,
        Shared,    // the shared stage, at the internal rate
        GroupRate, // the shared stage's group-rate part (metallic source, upsampled noise)
        Row,       // a voice row (row)
        Mixer,
    };
    Stage stage = Off;
    const circuit::LinkedCircuit* circuit = nullptr;
    int index = -1;
    int slot = -1;
    int row = -1;

    // The value the tap reads in table.
    double read(const double* table) const noexcept
    {
        if (circuit != nullptr)
        {
            const std::vector<double>& outputs = circuit->solverState().outputs;
            return index >= 0 && static_cast<std::size_t>(index) < outputs.size()
                       ? outputs[static_cast<std::size_t>(index)]
                       : 0.0;
        }
        return slot >= 0 ? table[slot] : 0.0;
    }
};

class ProbeCapture
{
public:
    static constexpr int channelCount = 2;

    // The name a channel was last given (kept for the next build), and the tap it
    // resolved to.
    void nameChannel(int channel, const std::string& name) { names[static_cast<std::size_t>(channel)] = name; }
    const std::string& channelName(int channel) const { return names[static_cast<std::size_t>(channel)]; }
    const ScopeProbe& tap(int channel) const { return taps[static_cast<std::size_t>(channel)]; }

    // Aims both channels at their taps; while any is on, the captures run, in
    // buffers grown to at least entries internal samples (they never shrink).
    void arm(const std::array<ScopeProbe, channelCount>& channels, int entries);

    // Whether any channel is on, and whether one reads voice row row (then one is).
    bool armed() const noexcept { return on; }
    bool probesRow(int row) const noexcept { return rowProbed[static_cast<std::size_t>(row)]; }

    // A render call starts its captures at the buffers' start (rewind); its next
    // stretch starts internal samples further on (moveOn).
    void rewind() noexcept { offset = 0; }
    void moveOn(int internalSamples) noexcept { offset += internalSamples; }

    // Keeps the instrument bits at internal sample sample of the stretch (none
    // while the pulse is not running) in the trigger capture.
    void keepBits(int sample, bool running, std::uint16_t bits) noexcept
    {
        const std::size_t position = static_cast<std::size_t>(offset + sample);
        if (position < bitsCapture.size())
            bitsCapture[position] = static_cast<std::int16_t>(running ? (bits & 0xFFF) : 0);
    }

    // Keeps the probes' values at internal sample sample of the stretch, read from
    // table. Sample by sample every stage works on the one table (keepAll); on the
    // block path each stage has its own and keeps the probes of its stage (for a
    // voice row, of that row) at its own pace (keepStage).
    void keepAll(int sample, const double* table) noexcept;
    void keepStage(ScopeProbe::Stage stage, int row, int sample, const double* table) noexcept;
    // The probes of a row that sleeps through the stretch: its held value, read
    // from table, over the stretch's first length samples.
    void holdRow(int row, int length, const double* table) noexcept;

    // A channel's capture (null while it is off), the trigger capture (null while
    // both are), and the internal samples they hold.
    const float* channel(int channel) const noexcept;
    const std::int16_t* triggerBits() const noexcept { return on ? bitsCapture.data() : nullptr; }
    int length() const noexcept;

private:
    void keep(int channel, std::size_t position, const double* table) noexcept
    {
        std::vector<float>& buffer = scope[static_cast<std::size_t>(channel)];
        if (position < buffer.size())
            buffer[position] = static_cast<float>(taps[static_cast<std::size_t>(channel)].read(table));
    }

    std::array<ScopeProbe, channelCount> taps;
    std::array<std::string, channelCount> names;
    std::array<std::vector<float>, channelCount> scope;
    std::vector<std::int16_t> bitsCapture;
    bool on = false;
    std::array<bool, StretchPipeline::rowCount> rowProbed{};
    // Where the present stretch's captures start in the buffers: a call longer than
    // the block buffers is rendered in several stretches.
    int offset = 0;
};

} // namespace vo808
