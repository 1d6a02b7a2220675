#pragma once

// The buses and the mixer's input stage. Each of the eleven buses is a
// voice output (its jack) that the mixer hears on an input of its own at the group
// rate: an internal-rate bus through an upsampler, a group-rate bus through a
// delay line that matches the upsamplers' delay. A bus's level (the voice outputs,
// the level lamps) is its value at the internal rate, a group-rate bus's through a
// half-band decimator. One step works out a bus's mixer input and level for an
// internal sample on both paths (finishBus). The block path keeps, per stretch,
// each bus's output as its row wrote it, its mixer input and its level, and gives
// the mixer stage a private copy of the node table; the sample-by-sample path
// feeds the mixer from the board's table.

#include "engine/circuit/LinkedCircuit.h"
#include "engine/voices/Decimator.h"
#include "engine/voices/SharedRead.h"
#include "engine/voices/SymmetricFir.h"
#include "engine/voices/VoiceTable.h"

#include <array>
#include <cstddef>
#include <vector>

namespace vo808 {

class MixerStage
{
public:
    static constexpr int busCount = 11;
    static constexpr int delayLength = 15; // group-rate samples of the voice upsamplers' delay

    // The build's wiring: the slots of a bus's jack and of the mixer's input for it,
    // and the shared lines the mixer reads at the internal and at the group rate.
    void wireBus(int bus, int jack, int mixerInput) noexcept;
    void setSharedReads(LineReads reads);
    int jackSlot(int bus) const noexcept { return jackSlots[static_cast<std::size_t>(bus)]; }
    int mixerInputSlot(int bus) const noexcept { return mixerInputSlots[static_cast<std::size_t>(bus)]; }
    bool isMixerInput(int slot) const noexcept;
    const LineReads& sharedReads() const noexcept { return sharedLineReads; }

    // The resamplers for groupFactor (1 or 2) group-rate samples per internal
    // sample, and the delay lines.
    void design(int groupFactor);
    int groupDecimatorStages() const noexcept { return groupDecimators[0].stageCount(); }

    // Sizes the stretch buffers for internalSamples and the mixer stage's table for
    // tableSize slots; buffers that hold enough stay as they are (they never
    // shrink), otherwise all are resized and cleared. Returns the internal samples
    // the stretch buffers hold.
    std::size_t resizeBlock(std::size_t internalSamples, std::size_t tableSize);

    // Every bus at rest at its jack's value in table: the mixer's inputs in table,
    // the levels, and the upsamplers, delay lines and decimators primed with it.
    void prime(double* table) noexcept;

    // A bus's level at the last internal sample mixed, volts.
    double level(int bus) const noexcept { return levels[static_cast<std::size_t>(bus)]; }

    // The block path. beginStretch copies the node table as the stretch found it
    // (of the size resizeBlock was given) into the mixer stage's private table
    // (table()); endStretch writes what the mixer stage wrote (the mix circuit's
    // outputs, the mixer's inputs) back.
    void beginStretch(const double* table) noexcept;
    void endStretch(double* table, const circuit::LinkedCircuit& mix) const noexcept;
    double* table() noexcept { return mixNodes.data(); }
    // The shared lines the mixer reads, from a row of the stretch's internal-rate or
    // group-rate history, into its table.
    void readSharedLines(const double* row) noexcept;
    void readSharedGroupLines(const double* row) noexcept;
    // A bus's output in the stretch as the row that drives it writes it: one value
    // per internal sample at the internal rate, group values per internal sample at
    // the group rate.
    double* busOutput(int bus) noexcept { return busOutputs[static_cast<std::size_t>(bus)].data(); }
    const std::vector<double>& busOutputBuffer(int bus) const noexcept
    {
        return busOutputs[static_cast<std::size_t>(bus)];
    }
    // The mixer input and level at internal sample sample of the stretch of every
    // bus that record drives, from its output (busOutput); the row works them out
    // as it goes, so that the mixer stage only mixes.
    void finishRecordBuses(int record, int sample) noexcept;
    // Every bus that record drives holds its jack's value in table through the
    // first internal samples of the stretch, finished (a row whose voice sleeps).
    void holdRecordBuses(int record, const double* table, int internalSamples) noexcept;
    // The mixer's inputs in its table at group-rate position of the stretch, from
    // the finished buses.
    void feedStretchInputs(int position) noexcept;
    // The buses' levels at internal sample sample of the stretch become their levels.
    void takeStretchLevels(int sample) noexcept;

    // The sample-by-sample path, on the board's table. At the start of an internal
    // sample, the internal-rate buses from their jacks: their mixer inputs and
    // levels; after each group step k, the group-rate buses' values; with them
    // feedInputs sets the mixer's inputs of step k; finishSample works out the
    // group-rate buses' levels from the values of the sample's steps.
    void startSample(const double* table) noexcept;
    void takeGroupStep(const double* table, int k) noexcept;
    void feedInputs(double* table, int k) noexcept;
    void finishSample() noexcept;

private:
    // One internal sample of a bus from its output (one value at the internal rate,
    // group values at the group rate): its mixer inputs at the group rate into
    // mixIn (internal-rate buses only: the group-rate buses reach the mixer through
    // the delay lines) and its level, which it returns.
    double finishBus(int bus, const double* out, double* mixIn) noexcept;
    // The mixer's inputs in table from the buses' values at one group step: the
    // internal-rate buses' upsampled values, the group-rate buses' through the
    // delay lines.
    void feed(double* table, const double (&values)[busCount]) noexcept;

    int group = 1;
    std::array<int, busCount> jackSlots{};
    std::array<int, busCount> mixerInputSlots{};
    LineReads sharedLineReads;

    std::array<Decimator, voiceRouting.groupRateBusCount> groupDecimators; // the group-rate buses, in bus order
    // The group decimator of each bus (into groupDecimators), -1 for none.
    std::array<int, busCount> groupDecimatorOfBus = [] {
        std::array<int, busCount> of{};
        of.fill(-1);
        for (int d = 0; d < voiceRouting.groupRateBusCount; ++d)
            of[static_cast<std::size_t>(voiceRouting.groupRateBuses[static_cast<std::size_t>(d)])] = d;
        return of;
    }();
    std::array<SymmetricFir, busCount> voiceUpsamplers;
    std::array<std::vector<double>, busCount> delayLines;
    int delayPos = 0;
    std::array<double, busCount> levels{};

    // The block path's stretch buffers, per bus: the output, the mixer's input at
    // the group rate and the level at each internal sample; the private table.
    std::array<std::vector<double>, busCount> busOutputs;
    std::array<std::vector<double>, busCount> busMixIn;
    std::array<std::vector<double>, busCount> busLevels;
    std::vector<double> mixNodes;

    // The sample-by-sample path's present internal sample, per bus: the
    // internal-rate buses' mixer inputs, the group-rate buses' values at each step.
    double sampleValues[busCount][2] = {};
};

} // namespace vo808
