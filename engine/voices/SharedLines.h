#pragma once

// The shared lines of a stretch on the block path: the slots that the shared stage
// writes (the pulse, the rail, the trigger and data lines, the noise at the
// internal rate; the upsampled noise, the oscillators and the metallic bands at the
// group rate), their histories (one row of lines per internal sample and per
// group-rate step of the stretch, which the shared stage records and the rows and
// the mixer stage read), and which of them each voice record reads. Everything is
// sized by the build, so recording and reading allocate nothing.

#include "engine/voices/SharedRead.h"
#include "engine/voices/VoiceTable.h"

#include <array>
#include <cstddef>
#include <vector>

namespace vo808 {

class SharedLines
{
public:
    static constexpr int recordCount = voiceRouting.voiceCount;

    // The build's lines: the shared slots written at the internal rate and at the
    // group rate, each in slot order.
    void setLines(std::vector<int> internalRate, std::vector<int> groupRate);
    const std::vector<int>& internalRateSlots() const noexcept { return internalSlots; }
    const std::vector<int>& groupRateSlots() const noexcept { return groupSlots; }

    // The lines taken by a reader of the slots marked in read (one flag per slot).
    LineReads readsOf(const std::vector<bool>& read) const;
    // The lines voice record reads.
    void setRecordReads(int record, LineReads reads);
    const LineReads& recordReads(int record) const noexcept { return reads[static_cast<std::size_t>(record)]; }

    // Sizes the histories for internalSamples internal samples of group group-rate
    // steps each. Histories that already hold enough stay as they are (they never
    // shrink); otherwise both are resized and cleared. Returns the internal samples
    // they hold, every count when there are no lines.
    std::size_t resizeBlock(std::size_t internalSamples, int group);

    // Records the lines in table as those of internal sample sample of the
    // stretch, or of its group-rate step position.
    void recordSample(int sample, const double* table) noexcept
    {
        copyLines(table, internalSlots, history.data() + static_cast<std::size_t>(sample) * internalSlots.size());
    }
    void recordGroupStep(int position, const double* table) noexcept
    {
        copyLines(table, groupSlots, groupHistory.data() + static_cast<std::size_t>(position) * groupSlots.size());
    }

    // The recorded lines of internal sample sample of the stretch (in the order of
    // internalRateSlots), or of its group-rate step position (groupRateSlots).
    const double* sampleRow(int sample) const noexcept
    {
        return history.data() + static_cast<std::size_t>(sample) * internalSlots.size();
    }
    const double* groupRow(int position) const noexcept
    {
        return groupHistory.data() + static_cast<std::size_t>(position) * groupSlots.size();
    }

    // The values of slots in table into row, in the order of slots.
    static void copyLines(const double* table, const std::vector<int>& slots, double* row) noexcept
    {
        for (std::size_t s = 0; s < slots.size(); ++s)
            row[s] = table[slots[s]];
    }

private:
    std::vector<int> internalSlots;
    std::vector<int> groupSlots;
    std::array<LineReads, recordCount> reads;
    std::vector<double> history;
    std::vector<double> groupHistory;
};

} // namespace vo808
