#pragma once

// A shared line as a voice or the mixer reads it from the stretch's histories.

#include <vector>

namespace vo808 {

// A shared slot that a voice or the mixer reads: its position among the shared
// lines of its rate (SharedLines) and the slot itself.
struct SharedRead
{
    int index = 0;
    int slot = 0;
};

// The shared lines one reader (a voice record, the mixer) takes, at the internal
// and at the group rate, and their reading from a row of lines into a table.
struct LineReads
{
    std::vector<SharedRead> internalRate;
    std::vector<SharedRead> groupRate;

    // The reader's internal-rate lines from row (the lines of one internal sample).
    void readSample(const double* row, double* table) const noexcept
    {
        for (const SharedRead& read : internalRate)
            table[read.slot] = row[read.index];
    }
    // The reader's group-rate lines from row (the lines of one group-rate step).
    void readGroupStep(const double* row, double* table) const noexcept
    {
        for (const SharedRead& read : groupRate)
            table[read.slot] = row[read.index];
    }
};

} // namespace vo808
