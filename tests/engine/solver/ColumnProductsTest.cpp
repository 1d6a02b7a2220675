// The time step's products over run-time row counts: the two-row code and the
// four-row lanes give the same bits as one row at a time in the documented order
// (offset, then each segment's columns in order), for every row count the
// circuits can have.

#include "engine/solver/ColumnProducts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace vo808::circuit::columns;

namespace {

// out[r] = offset[r] + sum over segments, in order, of x_j * column_j[r].
template <int Segments>
void rowByRow(double* out, const double* offset, const double* matrix, int stride, int rows,
              const Segment (&segments)[Segments])
{
    for (int r = 0; r < rows; ++r)
    {
        double acc = offset[r];
        for (const Segment& s : segments)
            for (int j = 0; j < s.count; ++j)
                acc += s.values[j] * matrix[static_cast<long>(s.firstColumn + j) * stride + r];
        out[r] = acc;
    }
}

template <int Segments>
void checkEveryRowCount(std::mt19937_64& random)
{
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    for (int rows = 2; rows <= 42; rows += 2)
    {
        int counts[3] = {3, 1, 5};
        const int columns = counts[0] + (Segments > 1 ? counts[1] : 0) + (Segments > 2 ? counts[2] : 0);
        std::vector<double> matrix(static_cast<std::size_t>(rows * columns)), offset(static_cast<std::size_t>(rows));
        std::vector<double> x(static_cast<std::size_t>(columns));
        for (double& v : matrix)
            v = value(random);
        for (double& v : offset)
            v = value(random);
        for (double& v : x)
            v = value(random);
        Segment segments[Segments];
        int first = 0;
        for (int s = 0; s < Segments; ++s)
        {
            segments[s] = {x.data() + first, counts[s], first};
            first += counts[s];
        }
        std::vector<double> expected(offset.size()), pairs(offset.size()), chosen(offset.size());
        rowByRow(expected.data(), offset.data(), matrix.data(), rows, rows, segments);
        blockedProductPairs(pairs.data(), offset.data(), matrix.data(), rows, rows, segments);
        blockedProduct(chosen.data(), offset.data(), matrix.data(), rows, rows, segments);
        EXPECT_EQ(0, std::memcmp(expected.data(), pairs.data(), expected.size() * sizeof(double))) << rows;
        EXPECT_EQ(0, std::memcmp(expected.data(), chosen.data(), expected.size() * sizeof(double))) << rows;
    }
}

} // namespace

TEST(ColumnProducts, EveryWidthGivesTheBitsOfOneRowAtATime)
{
    std::mt19937_64 random(11);
    checkEveryRowCount<1>(random);
    checkEveryRowCount<2>(random);
    checkEveryRowCount<3>(random);
}
