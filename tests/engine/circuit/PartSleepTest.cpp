// A voice cut into parts and ticked through the shared table, its last part allowed
// to sleep, against the same voice run whole.

#include "tests/support/PartitionedVoice.h"
#include "tests/support/CircuitTestSupport.h"

#include "engine/circuit/LinkedCircuit.h"
#include "engine/circuit/NetlistPartition.h"
#include "engine/voices/NodeTable.h"
#include "engine/circuit/LinkedCircuitParts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace vo808::circuit;
using vo808::NodeTable;

using testkit::partitionedVoiceText;

constexpr int sampleRate = 96000;
constexpr int samples = sampleRate / 2;
constexpr int partQuietLimit = 1200; // a quarter of the voice's quiet count

// A 1 ms trigger of 5 V every 100 ms.
double trigger(int n)
{
    return n % (sampleRate / 10) < sampleRate / 1000 ? 5.0 : 0.0;
}

TEST(PartSleep, APartitionedVoiceWithASleepingPartMatchesTheWholeVoice)
{
    // The whole voice, never sleeping.
    NodeTable wholeNodes;
    LinkedCircuit whole = testkit::loadBound(partitionedVoiceText, wholeNodes);
    whole.allowSleep(false);

    // The parts, bound as the voice engine binds them.
    const std::vector<NetlistPart> parts = partitionNetlist(partitionedVoiceText);
    ASSERT_EQ(parts.size(), 2u);
    NodeTable partNodes;
    std::vector<LinkedCircuit> circuits(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p)
    {
        circuits[p].load(parseNetlist(parts[p].text, {}));
        vo808::bindCircuit(circuits[p], std::nullopt, partNodes);
        circuits[p].allowSleep(parts[p].sleep);
        circuits[p].setSleepy(parts[p].sleep);
    }
    ASSERT_FALSE(circuits[1].wakeNodes().empty());

    const int wholeIn = wholeNodes.slotFor("trig");
    const int wholeOut = wholeNodes.slotFor("out");
    const int partIn = partNodes.slotFor("trig");
    const int partOut = partNodes.slotFor("out");
    double peakWhole = 0;
    double peakParts = 0;
    double squaredWhole = 0;
    double squaredError = 0;
    double worst = 0;
    int asleep = 0;
    for (int n = 0; n < samples; ++n)
    {
        wholeNodes[wholeIn] = trigger(n);
        partNodes[partIn] = trigger(n);
        whole.tick(wholeNodes.values(), 4 * partQuietLimit);
        for (LinkedCircuit& circuit : circuits)
            circuit.tick(partNodes.values(), partQuietLimit);
        if (!circuits[1].isAwake())
            ++asleep;

        const double reference = wholeNodes[wholeOut];
        const double value = partNodes[partOut];
        peakWhole = std::max(peakWhole, std::fabs(reference));
        peakParts = std::max(peakParts, std::fabs(value));
        squaredWhole += reference * reference;
        squaredError += (value - reference) * (value - reference);
        worst = std::max(worst, std::fabs(value - reference));
    }

    // The back part slept through most of the silences, and so was stepped less.
    EXPECT_GT(asleep, samples / 3);
    EXPECT_LT(LinkedCircuitParts::ticks(circuits[1]), static_cast<unsigned>(samples - samples / 3));
    EXPECT_EQ(LinkedCircuitParts::ticks(circuits[0]), static_cast<unsigned>(samples));

    ASSERT_GT(peakWhole, 0.5);
    EXPECT_LT(std::fabs(peakParts - peakWhole) / peakWhole, 0.005);
    EXPECT_LT(std::sqrt(squaredError / squaredWhole), 0.01);
    EXPECT_LT(worst, 1e-4);
}

} // namespace
