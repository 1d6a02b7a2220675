#pragma once

// The board's node table: one voltage per named node, through which the circuits
// talk (each circuit reads its inputs from the slots of their names and writes its
// outputs to theirs). The build gives every name a slot and resolves the lines the
// engine drives itself once (the pulse, the rail, the accent and instrument lines,
// the noise and the oscillators), so that rendering writes them by slot. It also
// keeps the slots each voice record writes: a row's private copy of the table gives
// them back to the board's at the end of a stretch.

#include "engine/voices/VoiceTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vo808 {

class Voice;

class NodeTable
{
public:
    static constexpr int busCount = voiceRouting.busCount;
    static constexpr int recordCount = 12;
    static constexpr int oscillatorCount = 6;

    // The slot of a node name; a name seen for the first time gets the next slot,
    // whose value starts at 0 V. Registering a name twice yields one slot.
    int slotFor(const std::string& name);
    // The slot of a name the table holds, or -1.
    int find(const std::string& name) const;
    // Every name with its slot.
    const std::map<std::string, int>& slotsByName() const noexcept { return slotOfName; }
    std::size_t size() const noexcept { return voltages.size(); }

    // The voltages, one per slot.
    double* values() noexcept { return voltages.data(); }
    const double* values() const noexcept { return voltages.data(); }
    double& operator[](int slot) noexcept { return voltages[static_cast<std::size_t>(slot)]; }
    double operator[](int slot) const noexcept { return voltages[static_cast<std::size_t>(slot)]; }

    // Every line at rest: each value 0 V, the pulse line high (no pulse), the rail
    // at its voltage when it is on.
    void restLines(bool railOn) noexcept;

    // Gives the lines the engine drives their slots ("mono", "mute", "acc", "nz",
    // "wn", "wn.up", "o1".."o6", "data." and each bus's code), in that order.
    void nameEngineLines();
    // The slots of the lines the engine drives: the trigger pulse ("mono"), the
    // -15 V rail, the accent, the noise source and the white noise at the internal
    // rate and resampled to the group rate, oscillator o of the metallic source and
    // the instrument line of a bus.
    int monoSlot() const noexcept { return mono; }
    int railSlot() const noexcept { return rail; }
    int accSlot() const noexcept { return accent; }
    int noiseSlot() const noexcept { return noise; }
    int wnSlot() const noexcept { return whiteNoise; }
    int wnUpSlot() const noexcept { return whiteNoiseUp; }
    int oscillatorSlot(int o) const noexcept { return oscillators[static_cast<std::size_t>(o)]; }
    int dataSlot(int bus) const noexcept { return data[static_cast<std::size_t>(bus)]; }
    // Calls mark(slot, groupRate) for every line the engine drives, with whether it
    // runs at the group rate (the oscillators and the resampled white noise).
    template <typename Mark>
    void forEachEngineLine(Mark&& mark) const
    {
        for (const int slot : {mono, rail, accent, noise})
            mark(slot, false);
        for (const int slot : data)
            mark(slot, false);
        for (const int slot : oscillators)
            mark(slot, true);
        mark(whiteNoiseUp, true);
    }
    // One flag per slot: the engine's lines that keep moving while the board is
    // quiet (the noise, the resampled white noise, the oscillators).
    std::vector<bool> movingEngineLines() const;

    // The slots that record's parts write become the record's own, in order; they
    // are returned.
    const std::vector<int>& claimOutputs(int record, const Voice& voice);
    bool owns(int record, int slot) const noexcept;
    // The values of record's own slots in from become the table's.
    void takeOwnedValues(int record, const double* from) noexcept
    {
        for (const int slot : owned[static_cast<std::size_t>(record)])
            voltages[static_cast<std::size_t>(slot)] = from[slot];
    }

private:
    std::map<std::string, int> slotOfName;
    std::vector<double> voltages; // volts, one value per slot

    int mono = -1;
    int rail = -1;
    int accent = -1;
    int noise = -1;
    int whiteNoise = -1;
    int whiteNoiseUp = -1;
    std::array<int, oscillatorCount> oscillators{};
    std::array<int, busCount> data{};

    std::array<std::vector<int>, recordCount> owned; // sorted slots each record writes
};

} // namespace vo808
