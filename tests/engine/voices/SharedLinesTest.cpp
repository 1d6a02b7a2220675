// The shared lines' histories of a stretch: a reader gets back, in its own slots,
// the lines recorded at a sample or a group-rate step, and the histories hold
// the stretch they were sized for at either group.

#include "engine/voices/SharedLines.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <vector>

using vo808::LineReads;
using vo808::SharedLines;

namespace {

// Internal-rate lines on slots 1, 4 and 6, group-rate lines on slots 2 and 5.
SharedLines sevenSlotLines()
{
    SharedLines lines;
    lines.setLines({1, 4, 6}, {2, 5});
    return lines;
}

// A table of seven slots whose values tell the sample and the slot.
std::vector<double> tableOf(double base)
{
    std::vector<double> table(7);
    for (std::size_t slot = 0; slot < table.size(); ++slot)
        table[slot] = base + static_cast<double>(slot);
    return table;
}

} // namespace

TEST(SharedLines, AReaderGetsTheLinesOfItsSampleInItsOwnSlots)
{
    SharedLines lines = sevenSlotLines();
    ASSERT_EQ(lines.resizeBlock(4, 2), 4u);

    // A reader of slots 0 (no line), 4, 5 and 6.
    std::vector<bool> read(7, false);
    read[0] = read[4] = read[5] = read[6] = true;
    const LineReads reads = lines.readsOf(read);
    ASSERT_EQ(reads.internalRate.size(), 2u);
    EXPECT_EQ(reads.internalRate[0].index, 1);
    EXPECT_EQ(reads.internalRate[0].slot, 4);
    EXPECT_EQ(reads.internalRate[1].index, 2);
    EXPECT_EQ(reads.internalRate[1].slot, 6);
    ASSERT_EQ(reads.groupRate.size(), 1u);
    EXPECT_EQ(reads.groupRate[0].index, 1);
    EXPECT_EQ(reads.groupRate[0].slot, 5);

    for (int sample = 0; sample < 4; ++sample)
    {
        lines.recordSample(sample, tableOf(100.0 * sample).data());
        for (int k = 0; k < 2; ++k)
            lines.recordGroupStep(sample * 2 + k, tableOf(1000.0 + 10.0 * (sample * 2 + k)).data());
    }

    // The last sample and step do not overwrite an earlier one.
    std::vector<double> table(7, -1.0);
    reads.readSample(lines.sampleRow(2), table.data());
    reads.readGroupStep(lines.groupRow(5), table.data());
    EXPECT_EQ(table, (std::vector<double>{-1.0, -1.0, -1.0, -1.0, 204.0, 1055.0, 206.0}));
    const double* row = lines.sampleRow(3);
    EXPECT_EQ(row[0], 301.0);
    EXPECT_EQ(row[2], 306.0);
    EXPECT_EQ(lines.groupRow(7)[0], 1072.0);
}

TEST(SharedLines, HistoriesNeverShrinkAndHoldTheStretchAtTheirGroup)
{
    SharedLines lines = sevenSlotLines();
    EXPECT_EQ(lines.resizeBlock(8, 1), 8u);
    lines.recordSample(1, tableOf(10.0).data());
    lines.recordSample(7, tableOf(70.0).data());

    // Shorter: kept as they are, values included.
    EXPECT_EQ(lines.resizeBlock(3, 1), 8u);
    EXPECT_EQ(lines.sampleRow(7)[1], 74.0);

    // At twice the group the group-rate history holds half the samples, which
    // is enough for four.
    EXPECT_EQ(lines.resizeBlock(4, 2), 4u);
    EXPECT_EQ(lines.sampleRow(7)[1], 74.0);

    // Not enough for six: both grow, cleared.
    EXPECT_EQ(lines.resizeBlock(6, 2), 6u);
    EXPECT_EQ(lines.sampleRow(1)[0], 0.0);

    // No lines: any stretch.
    SharedLines none;
    EXPECT_EQ(none.resizeBlock(6, 2), std::numeric_limits<std::size_t>::max());
}
