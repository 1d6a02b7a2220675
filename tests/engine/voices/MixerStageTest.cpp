// The mixer's input stage on both paths: the block path's buses, written by the
// rows into the stretch buffers, and the sample-by-sample path's, read from the
// jacks as the voices tick, give the mixer the same inputs and the buses the same
// levels.

#include "engine/voices/BoardLines.h"
#include "engine/voices/MixerStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

using vo808::MixerStage;

namespace {

constexpr int busCount = MixerStage::busCount;
constexpr std::size_t tableSize = 2 * busCount;

// The jack of bus b is slot b, its mixer input slot busCount + b.
int mixerInput(int bus)
{
    return busCount + bus;
}

void wire(MixerStage& stage, int group)
{
    for (int bus = 0; bus < busCount; ++bus)
        stage.wireBus(bus, bus, mixerInput(bus));
    stage.design(group);
}

// A bus's output at a position at its own rate: a tone of its own or, held, a
// constant.
double busValue(int bus, int position, bool held)
{
    return held ? 0.2 * bus - 1.0 : std::sin(0.013 * (bus + 1) * position) + 0.1 * bus;
}

// Every group step's mixer inputs, then every internal sample's levels.
struct Trace
{
    std::vector<double> inputs;
    std::vector<double> levels;
};

// The table at rest, each jack at 0.5 V, with the stage primed on it.
std::vector<double> primedTable(MixerStage& stage)
{
    std::vector<double> table(tableSize, 0.0);
    for (int bus = 0; bus < busCount; ++bus)
        table[static_cast<std::size_t>(bus)] = 0.5;
    stage.prime(table.data());
    return table;
}

void keepInputs(Trace& trace, const double* table)
{
    for (int bus = 0; bus < busCount; ++bus)
        trace.inputs.push_back(table[mixerInput(bus)]);
}

void keepLevels(Trace& trace, const MixerStage& stage)
{
    for (int bus = 0; bus < busCount; ++bus)
        trace.levels.push_back(stage.level(bus));
}

Trace sampleBySample(int group, int samples, bool held)
{
    MixerStage stage;
    wire(stage, group);
    std::vector<double> table = primedTable(stage);
    Trace trace;
    for (int i = 0; i < samples; ++i)
    {
        for (const int bus : vo808::internalRateBuses)
            table[static_cast<std::size_t>(bus)] = busValue(bus, i, held);
        stage.startSample(table.data());
        for (int k = 0; k < group; ++k)
        {
            for (const int bus : vo808::groupRateBuses)
                table[static_cast<std::size_t>(bus)] = busValue(bus, i * group + k, held);
            stage.takeGroupStep(table.data(), k);
            stage.feedInputs(table.data(), k);
            keepInputs(trace, table.data());
        }
        stage.finishSample();
        keepLevels(trace, stage);
    }
    return trace;
}

Trace byRows(int group, int samples, bool held)
{
    MixerStage stage;
    wire(stage, group);
    const std::size_t capacity = stage.resizeBlock(static_cast<std::size_t>(samples), tableSize);
    EXPECT_GE(capacity, static_cast<std::size_t>(samples));
    std::vector<double> table = primedTable(stage);
    stage.beginStretch(table.data());

    // Each row's record drives its buses through the whole stretch first, as a row
    // that runs ahead of the mixer stage does; a held row's jacks keep one value.
    std::vector<int> records;
    for (int row = 0; row < vo808::StretchPipeline::rowCount; ++row)
        records.push_back(vo808::voiceRouting.rowRecord[static_cast<std::size_t>(row)]);
    if (held)
    {
        for (int bus = 0; bus < busCount; ++bus)
            table[static_cast<std::size_t>(bus)] = busValue(bus, 0, true);
        for (const int record : records)
            stage.holdRecordBuses(record, table.data(), samples);
    }
    else
    {
        for (int bus = 0; bus < busCount; ++bus)
        {
            const int positions = vo808::internalRateBus(bus) ? samples : samples * group;
            for (int p = 0; p < positions; ++p)
                stage.busOutput(bus)[p] = busValue(bus, p, false);
        }
        for (int i = 0; i < samples; ++i)
            for (const int record : records)
                stage.finishRecordBuses(record, i);
    }

    Trace trace;
    for (int i = 0; i < samples; ++i)
    {
        for (int k = 0; k < group; ++k)
        {
            stage.feedStretchInputs(i * group + k);
            keepInputs(trace, stage.table());
        }
        stage.takeStretchLevels(i);
        keepLevels(trace, stage);
    }
    return trace;
}

} // namespace

TEST(MixerStage, BothPathsFeedTheMixerAndLevelTheBusesAlike)
{
    struct Case
    {
        int group;
        bool held;
    };
    for (const Case c : {Case{1, false}, Case{2, false}, Case{2, true}})
    {
        SCOPED_TRACE(testing::Message() << "group " << c.group << (c.held ? ", held" : ""));
        // Longer than the delay lines, so that the tones reach the mixer through them.
        const int samples = 3 * MixerStage::delayLength;
        const Trace serial = sampleBySample(c.group, samples, c.held);
        const Trace rows = byRows(c.group, samples, c.held);
        EXPECT_EQ(rows.inputs, serial.inputs);
        EXPECT_EQ(rows.levels, serial.levels);
        // The buses' values have reached the mixer and the levels, through the delay
        // lines and resamplers, away from the rest the stage was primed at.
        for (int bus = 0; bus < busCount; ++bus)
        {
            EXPECT_NE(serial.inputs[serial.inputs.size() - busCount + static_cast<std::size_t>(bus)], 0.5) << bus;
            EXPECT_NE(serial.levels[serial.levels.size() - busCount + static_cast<std::size_t>(bus)], 0.5) << bus;
        }
    }
}
