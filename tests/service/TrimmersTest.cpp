// The trimmer set-ups against the boards: each names a trimmer of the board model,
// with its ref, its board and its index.
#include "view/service/BoardModel.h"
#include "view/service/Trimmers.h"

#include <gtest/gtest.h>

namespace vo808::test
{
namespace
{

TEST (Trimmers, everySetUpNamesATrimmerOfTheBoardsWithItsIndex)
{
    const auto& model = boardModel();
    for (int t = 0; t < trimmerCount; ++t)
    {
        const auto& setUp = trimmerSetups[static_cast<size_t> (t)];
        int found = 0;
        for (const auto& part : model.parts)
            if (part.trimmer == t)
            {
                ++found;
                EXPECT_EQ (part.ref, setUp.ref) << t;
                EXPECT_EQ (model.boards[static_cast<size_t> (part.board)].id, setUp.board) << t;
            }
        EXPECT_EQ (found, 1) << "trimmer " << t;
    }
}

} // namespace
} // namespace vo808::test
