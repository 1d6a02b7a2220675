/*
 * Carries the voice buses from their jack slots to the mixer's input slots and works out one level
 * per bus and internal sample. Sample by sample, startSample, takeGroupStep, feedInputs and
 * finishSample work through sampleValues on the caller's table. For a whole stretch, the records'
 * bus buffers are finished first, then the mixer's inputs are fed in a private copy of the table
 * between beginStretch and endStretch. Both ways share finishBus and feed, and with them the
 * filter histories and delay lines, so steps must arrive in time order.
 */
#include "engine/voices/MixerStage.h"

#include "engine/voices/BoardLines.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace vo808 {

static_assert(voiceRouting.busCount == MixerStage::busCount, "the mixer hears every bus of the table");

namespace {

// visit(bus) for each bus that record drives (one or two of them), in bus order.
template <class Visit>
void forEachBusOf(int record, Visit&& visit)
{
    // buses &= buses - 1 clears the lowest set bit: a mask of binary 0110 visits bus 1, then bus
    // 2.
    for (unsigned buses = voiceRouting.busesOfRecord[static_cast<std::size_t>(record)]; buses != 0; buses &= buses - 1)
        visit(std::countr_zero(buses));
}

} // namespace

void MixerStage::wireBus(int bus, int jack, int mixerInput) noexcept
{
    jackSlots[static_cast<std::size_t>(bus)] = jack;
    mixerInputSlots[static_cast<std::size_t>(bus)] = mixerInput;
}

void MixerStage::setSharedReads(LineReads reads)
{
    sharedLineReads = std::move(reads);
}

bool MixerStage::isMixerInput(int slot) const noexcept
{
    return std::find(mixerInputSlots.begin(), mixerInputSlots.end(), slot) != mixerInputSlots.end();
}

void MixerStage::design(int groupFactor)
{
    group = groupFactor;
    for (Decimator& decimator : groupDecimators)
        decimator.design(group == 2 ? 1 : 0, 8);
    // Designed whatever the group, since prime sets them in either case, though finishBus runs
    // them only when the group is 2.
    for (SymmetricFir& upsampler : voiceUpsamplers)
        upsampler.design(8, 100.0);
    for (std::vector<double>& line : delayLines)
        line.assign(delayLength, 0.0);
}

// Makes room for internalSamples and returns how many internal samples the buffers can take, which
// may be more than asked. Needs the group from design. If one buffer is too short, all are sized
// anew and zeroed; otherwise their contents stay.
std::size_t MixerStage::resizeBlock(std::size_t internalSamples, std::size_t tableSize)
{
    // The private table follows the node table's size, which only a build changes.
    if (mixNodes.size() != tableSize)
        mixNodes.assign(tableSize, 0.0);

    const std::size_t g = static_cast<std::size_t>(group);
    const std::size_t outSize = internalSamples * g;
    bool enough = true;
    for (int bus = 0; bus < busCount; ++bus)
    {
        const std::size_t b = static_cast<std::size_t>(bus);
        enough = enough && busOutputs[b].size() >= outSize && busMixIn[b].size() >= outSize
                 && busLevels[b].size() >= internalSamples;
    }
    if (!enough)
        for (int bus = 0; bus < busCount; ++bus)
        {
            const std::size_t b = static_cast<std::size_t>(bus);
            busOutputs[b].assign(outSize, 0.0);
            busMixIn[b].assign(outSize, 0.0);
            busLevels[b].assign(internalSamples, 0.0);
        }

    // A rebuild may have changed the group since the buffers were sized.
    std::size_t capacity = busLevels[0].size();
    // Buffers sized for 64 samples at group 1 hold 64 entries each. At group 2 a request for 32
    // still fits, but the per-step buffers now cover only 64 / 2 = 32 samples, so 32 is returned
    // although the levels have room for 64.
    for (int bus = 0; bus < busCount; ++bus)
    {
        const std::size_t b = static_cast<std::size_t>(bus);
        capacity = std::min({capacity, busOutputs[b].size() / g, busMixIn[b].size() / g, busLevels[b].size()});
    }
    return capacity;
}

// Sets inputs, levels, upsamplers and delay lines as if each jack had long stood at its present
// voltage, so that no step from old history reaches the mixer.
void MixerStage::prime(double* table) noexcept
{
    for (int bus = 0; bus < busCount; ++bus)
    {
        const std::size_t b = static_cast<std::size_t>(bus);
        const double value = table[jackSlots[b]];
        table[mixerInputSlots[b]] = value;
        levels[b] = value;
        voiceUpsamplers[b].prime(value);
        std::fill(delayLines[b].begin(), delayLines[b].end(), value);
    }
    delayPos = 0;
    for (int d = 0; d < groupDecimatorCount; ++d)
    {
        Decimator& decimator = groupDecimators[static_cast<std::size_t>(d)];
        decimator.reset();
        const float value =
            static_cast<float>(table[jackSlots[static_cast<std::size_t>(groupRateBuses[static_cast<std::size_t>(d)])]]);
        const float pair[2] = {value, value};
        // The decimators are settled by running them: after the reset, 64 equal pairs fill their
        // history with the jack's value.
        for (int k = 0; k < 64; ++k)
            decimator.process(pair);
    }
}

// Copies as many values as the private table holds, so table must be at least that long;
// resizeBlock matches the two sizes.
void MixerStage::beginStretch(const double* table) noexcept
{
    std::copy_n(table, mixNodes.size(), mixNodes.begin());
}

// Writes back only what the mixer side owns, its circuit's outputs and its input slots. Copying
// the whole private table would overwrite the other slots with values from the start of the
// stretch.
void MixerStage::endStretch(double* table, const circuit::LinkedCircuit& mix) const noexcept
{
    for (const circuit::OutputLink& link : mix.outputLinks())
        table[link.node] = mixNodes[static_cast<std::size_t>(link.node)];
    for (const int slot : mixerInputSlots)
        table[slot] = mixNodes[static_cast<std::size_t>(slot)];
}

void MixerStage::readSharedLines(const double* row) noexcept
{
    sharedLineReads.readSample(row, mixNodes.data());
}

void MixerStage::readSharedGroupLines(const double* row) noexcept
{
    sharedLineReads.readGroupStep(row, mixNodes.data());
}

// Returns the bus's level for one internal sample and, for an internal-rate bus, writes group
// values to mixIn. out holds one value for an internal-rate bus and group values for the others,
// which never touch mixIn. The filters keep history, so call it once per bus and sample.
double MixerStage::finishBus(int bus, const double* out, double* mixIn) noexcept
{
    const std::size_t b = static_cast<std::size_t>(bus);
    if (internalRateBus(bus))
    {
        if (group == 2)
            voiceUpsamplers[b].process(out[0], mixIn);
        else
            mixIn[0] = out[0];
        return out[0];
    }
    const int d = groupDecimatorOfBus[b];
    if (group == 2 && d >= 0)
    {
        const float pair[2] = {static_cast<float>(out[0]), static_cast<float>(out[1])};
        return groupDecimators[static_cast<std::size_t>(d)].process(pair);
    }
    // Without decimation the last group step stands for the sample: out[0] at group 1, out[1] at
    // group 2.
    return out[group - 1];
}

// Puts one group step's values into the mixer's input slots. At group 2 the group-rate buses come
// out delayLength steps late, while the internal-rate ones have already passed through their
// upsamplers.
void MixerStage::feed(double* table, const double (&values)[busCount]) noexcept
{
    for (int bus = 0; bus < busCount; ++bus)
    {
        double& input = table[mixerInputSlots[static_cast<std::size_t>(bus)]];
        if (internalRateBus(bus) || group == 1)
        {
            input = values[bus];
            continue;
        }
        double& delayed = delayLines[static_cast<std::size_t>(bus)][static_cast<std::size_t>(delayPos)];
        // Read before written: the slot still holds the value from delayLength steps ago.
        input = delayed;
        delayed = values[bus];
    }
    // Moves on once per step, after the loop, because all buses share the one position.
    if (group == 2)
        delayPos = delayPos + 1 == delayLength ? 0 : delayPos + 1;
}

void MixerStage::finishRecordBuses(int record, int sample) noexcept
{
    const std::size_t i = static_cast<std::size_t>(sample);
    const std::size_t g = static_cast<std::size_t>(group);
    forEachBusOf(record, [&](int bus) {
        const std::size_t b = static_cast<std::size_t>(bus);
        // For sample 5 at group 2 an internal-rate bus reads entry 5, a group-rate bus entries 10
        // and 11; mixIn starts at entry 10 for both.
        const double* out = busOutputs[b].data() + (internalRateBus(bus) ? i : i * g);
        busLevels[b][i] = finishBus(bus, out, busMixIn[b].data() + i * g);
    });
}

// Stands in for a record that was not stepped: its buses hold the jack's present value throughout
// the stretch.
void MixerStage::holdRecordBuses(int record, const double* table, int internalSamples) noexcept
{
    const std::size_t length = static_cast<std::size_t>(internalSamples);
    forEachBusOf(record, [&](int bus) {
        std::fill_n(busOutputs[static_cast<std::size_t>(bus)].begin(),
                    internalRateBus(bus) ? length : length * static_cast<std::size_t>(group),
                    table[jackSlots[static_cast<std::size_t>(bus)]]);
    });
    // The filters still run over the held values, so their tails play out and their histories are
    // current when the record moves again.
    for (int i = 0; i < internalSamples; ++i)
        finishRecordBuses(record, i);
}

// position counts group steps, not internal samples. The internal-rate values come from busMixIn,
// so finishRecordBuses must already have covered this sample for the records driving those buses.
void MixerStage::feedStretchInputs(int position) noexcept
{
    const std::size_t p = static_cast<std::size_t>(position);
    double values[busCount];
    for (int bus = 0; bus < busCount; ++bus)
    {
        const std::size_t b = static_cast<std::size_t>(bus);
        values[bus] = internalRateBus(bus) ? busMixIn[b][p] : busOutputs[b][p];
    }
    feed(mixNodes.data(), values);
}

void MixerStage::takeStretchLevels(int sample) noexcept
{
    for (int bus = 0; bus < busCount; ++bus)
        levels[static_cast<std::size_t>(bus)] =
            busLevels[static_cast<std::size_t>(bus)][static_cast<std::size_t>(sample)];
}

// Runs before the sample's group steps, because one call of finishBus yields the mixer values of
// all of them for an internal-rate bus.
void MixerStage::startSample(const double* table) noexcept
{
    for (const int bus : internalRateBuses)
    {
        const std::size_t b = static_cast<std::size_t>(bus);
        levels[b] = finishBus(bus, &table[jackSlots[b]], sampleValues[bus]);
    }
}

void MixerStage::takeGroupStep(const double* table, int k) noexcept
{
    for (const int bus : groupRateBuses)
        sampleValues[bus][k] = table[jackSlots[static_cast<std::size_t>(bus)]];
}

// Needs takeGroupStep for the same k first; otherwise the group-rate buses would feed values left
// from the sample before.
void MixerStage::feedInputs(double* table, int k) noexcept
{
    double values[busCount];
    for (int bus = 0; bus < busCount; ++bus)
        values[bus] = sampleValues[bus][k];
    feed(table, values);
}

void MixerStage::finishSample() noexcept
{
    // Waits until all group steps are taken, since the decimator needs the whole pair. The null
    // mixIn is never reached for group-rate buses.
    for (const int bus : groupRateBuses)
        levels[static_cast<std::size_t>(bus)] = finishBus(bus, sampleValues[bus], nullptr);
}

} // namespace vo808
