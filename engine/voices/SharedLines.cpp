/*
 * Keeps the lists of shared slots and sizes the histories whose row width follows from them. Reads
 * are stored as positions in those lists, so setLines has to come before readsOf, and resizeBlock
 * after it, before anything is recorded.
 */
#include "engine/voices/SharedLines.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vo808 {

void SharedLines::setLines(std::vector<int> internalRate, std::vector<int> groupRate)
{
    internalSlots = std::move(internalRate);
    groupSlots = std::move(groupRate);
}

LineReads SharedLines::readsOf(const std::vector<bool>& read) const
{
    const auto readsAmong = [&read](const std::vector<int>& slots) {
        std::vector<SharedRead> found;
        for (std::size_t index = 0; index < slots.size(); ++index)
        {
            const auto slot = static_cast<std::size_t>(slots[index]);
            // A slot past the end of the flags counts as unread. With slots {4, 9} and only 9
            // marked, the result is {1, 9}: column 1 of a history row, slot 9 of the table.
            if (slot < read.size() && read[slot])
                found.push_back({static_cast<int>(index), slots[index]});
        }
        return found;
    };
    return {readsAmong(internalSlots), readsAmong(groupSlots)};
}

void SharedLines::setRecordReads(int record, LineReads recordLines)
{
    reads[static_cast<std::size_t>(record)] = std::move(recordLines);
}

std::size_t SharedLines::resizeBlock(std::size_t internalSamples, int group)
{
    const std::size_t g = static_cast<std::size_t>(group);
    const std::size_t sharedSize = internalSamples * internalSlots.size();
    const std::size_t groupSize = internalSamples * g * groupSlots.size();
    if (history.size() < sharedSize || groupHistory.size() < groupSize)
    {
        history.assign(sharedSize, 0.0);
        groupHistory.assign(groupSize, 0.0);
    }

    // What they hold as they are now: a rebuild may have changed the group or the
    // number of lines since they were sized.
    std::size_t capacity = std::numeric_limits<std::size_t>::max();
    if (!internalSlots.empty())
        capacity = std::min(capacity, history.size() / internalSlots.size());
    // Rounds down to whole samples: 1000 values with g = 4 and 3 lines hold 83. The smaller of the
    // two rates' capacities wins; group must not be zero here.
    if (!groupSlots.empty())
        capacity = std::min(capacity, groupHistory.size() / (g * groupSlots.size()));
    return capacity;
}

} // namespace vo808
