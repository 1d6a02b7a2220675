/*
 * Checks dense LU factorisation with row interchanges, and the solves built on it, mostly by
 * comparing separate routes to one answer. Seeded random matrices go through the general loop, the
 * size-dispatching functions and the tracked variant, and their results have to match. A
 * factorisation overwrites its matrix with the factors and records its interchanges; the plain
 * solve overwrites the right-hand side, so inputs needed later are copied first. Hand-made
 * matrices then fix the rules for ties, zeros, NaN and empty sizes.
 */
#include "engine/circuit/DenseLu.h"
#include "engine/circuit/DenseLuGeneral.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace vo808::circuit;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Compares raw bytes, so +0 and -0 differ and a NaN matches only the same NaN bit pattern. The
// size test comes first because memcmp reads a.size() doubles from both arrays.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Equal values, NaN matching NaN; +0 and -0 count as equal.
bool sameValues(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
            return false;
    return true;
}

// Matrices that probe the pivoting rules: few distinct values (ties), exact zeros,
// whole zero columns, tiny pivots, and now and then an infinity or a NaN.
std::vector<double> randomMatrix(std::mt19937_64& random, int n)
{
    std::vector<double> m(static_cast<std::size_t>(n * n));
    const int style = static_cast<int>(random() % 5);
    std::normal_distribution<double> normal;
    for (double& x : m)
    {
        switch (style)
        {
            case 0: x = normal(random); break;
            // Integers from -3 to 3. The cast has to precede the subtraction: random() % 7 is
            // unsigned, and 0 - 3 would wrap to a huge value.
            case 1: x = static_cast<double>(static_cast<int>(random() % 7) - 3); break;
            case 2: x = random() % 3 == 0 ? 0.0 : normal(random); break;
            case 3: x = random() % 4 == 0 ? 0.0 : static_cast<double>(static_cast<int>(random() % 3) - 1); break;
            // Exponents run from -600 to 599. A multiplier such as 2^-600 / 2^599 underflows to
            // zero, a case the paths must handle alike.
            default: x = normal(random) * std::ldexp(1.0, static_cast<int>(random() % 1200) - 600); break;
        }
    }
    // Values 0 to 3 select one change each; 4 to 9 leave the matrix as drawn.
    const int twist = static_cast<int>(random() % 10);
    if (twist == 0)
    {
        const int column = static_cast<int>(random() % static_cast<unsigned>(n));
        for (int i = 0; i < n; ++i)
            m[static_cast<std::size_t>(i * n + column)] = 0.0;
    }
    else if (twist == 1)
    {
        const int column = static_cast<int>(random() % static_cast<unsigned>(n));
        for (int i = 0; i < n; ++i)
            m[static_cast<std::size_t>(i * n + column)] *= 1e-300;
    }
    else if (twist == 2)
    {
        m[random() % m.size()] = random() % 2 ? inf : -inf;
    }
    else if (twist == 3)
    {
        m[random() % m.size()] = nan;
    }
    return m;
}

// The unrolled members (luFactor and luSolve choose them up to 16), the tracked
// ones and the general loop must agree to the bit on factors, pivots, results and
// solutions.
TEST(DenseLu, EveryPathGivesTheSameBits)
{
    std::mt19937_64 random(808);
    for (int n = 1; n <= 20; ++n)
    {
        for (int trial = 0; trial < 1500; ++trial)
        {
            const std::vector<double> original = randomMatrix(random, n);
            std::vector<double> general = original;
            // The filler -7 is no row index. Pivots are compared even after a failed
            // factorisation, so the paths must also stop at the same step and leave the same
            // entries unwritten.
            std::vector<int> generalPivots(static_cast<std::size_t>(n), -7);
            const bool generalResult = DenseLuGeneral::factor(general.data(), n, generalPivots.data());

            std::vector<double> dispatched = original;
            std::vector<int> dispatchedPivots(static_cast<std::size_t>(n), -7);
            ASSERT_EQ(luFactor(dispatched.data(), n, dispatchedPivots.data()), generalResult) << n;
            ASSERT_TRUE(sameBits(dispatched, general)) << "n " << n << " trial " << trial;
            ASSERT_EQ(dispatchedPivots, generalPivots) << n;

            // The tracked factorisation: the same factors, and labels (here 100 + row)
            // moved by the same interchanges.
            std::vector<double> tracked = original;
            std::vector<int> order(static_cast<std::size_t>(n));
            if (n <= maxTrackedSize)
            {
                for (int m = 0; m < n; ++m)
                    order[static_cast<std::size_t>(m)] = 100 + m;
                ASSERT_EQ(luFactorTracked(tracked.data(), n, order.data()), generalResult) << n;
                if (generalResult)
                {
                    ASSERT_TRUE(sameBits(tracked, general)) << n;
                    std::vector<int> expected(static_cast<std::size_t>(n));
                    for (int m = 0; m < n; ++m)
                        expected[static_cast<std::size_t>(m)] = 100 + m;
                    // Replays the interchanges on the labels in ascending order, step j swapping
                    // entry j with entry pivots[j]. Pivots (2, 2, 2) turn 100, 101, 102 into 102,
                    // 100, 101.
                    for (int j = 0; j < n; ++j)
                        std::swap(expected[static_cast<std::size_t>(j)],
                                  expected[static_cast<std::size_t>(generalPivots[static_cast<std::size_t>(j)])]);
                    ASSERT_EQ(order, expected) << n;
                }
            }

            if (!generalResult)
                continue;

            std::normal_distribution<double> normal;
            std::vector<double> b(static_cast<std::size_t>(n));
            for (double& x : b)
                x = random() % 5 == 0 ? 0.0 : normal(random);

            std::vector<double> generalSolution = b;
            DenseLuGeneral::solve(general.data(), n, generalPivots.data(), generalSolution.data());
            std::vector<double> dispatchedSolution = b;
            // Both solves read the same factors, so a mismatch here points to the solve and not to
            // the factorisation.
            luSolve(general.data(), n, generalPivots.data(), dispatchedSolution.data());
            ASSERT_TRUE(sameBits(dispatchedSolution, generalSolution)) << n;
            if (n <= maxTrackedSize)
            {
                // Gathered from a right-hand side stored at the labels, and in place.
                std::vector<double> spread(static_cast<std::size_t>(100 + n), nan);
                // Entries 0 to 99 stay NaN, so a solve that used row numbers instead of labels
                // would pick up NaN and fail the comparison. The NaN in gathered likewise exposes
                // an entry left unwritten.
                for (int m = 0; m < n; ++m)
                    spread[static_cast<std::size_t>(100 + m)] = b[static_cast<std::size_t>(m)];
                std::vector<double> gathered(static_cast<std::size_t>(n), nan);
                luSolveGathered(tracked.data(), n, order.data(), spread.data(), gathered.data());
                ASSERT_TRUE(sameBits(gathered, generalSolution)) << n;
                for (int& label : order)
                    label -= 100;
                std::vector<double> inPlace = b;
                // The labels are now plain row indices, and source and destination are one array.
                // An entry must not be overwritten while a later label still refers to its old
                // value.
                luSolveGathered(tracked.data(), n, order.data(), inPlace.data(), inPlace.data());
                ASSERT_TRUE(sameBits(inPlace, generalSolution)) << n;
            }
        }
    }
}

TEST(DenseLu, TrackedFactorisationReportsSizesItDoesNotHandle)
{
    // A matrix above maxTrackedSize is reported as not factored, not left as it was
    // under a success; the empty one is factored.
    std::vector<double> large(static_cast<std::size_t>((maxTrackedSize + 1) * (maxTrackedSize + 1)), 1.0);
    std::vector<int> labels(static_cast<std::size_t>(maxTrackedSize + 1), 0);
    EXPECT_FALSE(luFactorTracked(large.data(), maxTrackedSize + 1, labels.data()));
    EXPECT_TRUE(luFactorTracked(large.data(), 0, labels.data()));
}

// The matrix solve takes m right-hand sides at once, stored row by row, and must match m separate
// vector solves. Values are compared instead of bits, so the sign of a zero may differ.
TEST(DenseLu, SolveMatrixMatchesColumnByColumnSolves)
{
    std::mt19937_64 random(43);
    std::normal_distribution<double> normal;
    for (int n = 1; n <= 20; ++n)
    {
        for (int trial = 0; trial < 40; ++trial)
        {
            std::vector<double> a = randomMatrix(random, n);
            std::vector<int> pivots(static_cast<std::size_t>(n));
            if (!luFactor(a.data(), n, pivots.data()))
                continue;
            // m runs from 0 to 5. Zero is a legal count: the array is empty and the comparison
            // loop does not run.
            const int m = static_cast<int>(random() % 6);
            std::vector<double> b(static_cast<std::size_t>(n * m));
            for (double& x : b)
                x = random() % 4 == 0 ? 0.0 : normal(random);

            std::vector<double> x = b;
            luSolveMatrixInPlace(a.data(), n, pivots.data(), x.data(), m);
            for (int c = 0; c < m; ++c)
            {
                std::vector<double> column(static_cast<std::size_t>(n));
                // Column c is each m-th entry starting at c: with n = 2 and m = 3, column 1 is
                // entries 1 and 4.
                for (int i = 0; i < n; ++i)
                    column[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i * m + c)];
                luSolve(a.data(), n, pivots.data(), column.data());
                std::vector<double> fromMatrix(static_cast<std::size_t>(n));
                for (int i = 0; i < n; ++i)
                    fromMatrix[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i * m + c)];
                ASSERT_TRUE(sameValues(fromMatrix, column)) << "n " << n << " column " << c;
            }
        }
    }
}

// Well-conditioned systems of every size solve to a small residual, through the
// dispatch and the general loop alike.
TEST(DenseLu, SolvesDiagonallyDominantSystems)
{
    std::mt19937_64 random(7);
    std::normal_distribution<double> normal;
    for (int n = 1; n <= 24; ++n)
    {
        std::vector<double> a(static_cast<std::size_t>(n * n));
        for (double& x : a)
            x = normal(random);
        // The shift outweighs the average off-diagonal sum of a row, about 0.8 * (n - 1): 26
        // against roughly 18 at n = 24.
        for (int i = 0; i < n; ++i)
            a[static_cast<std::size_t>(i * n + i)] += (random() % 2 ? 1 : -1) * (n + 2.0);
        std::vector<double> expected(static_cast<std::size_t>(n));
        for (double& x : expected)
            x = normal(random);
        // b has to be formed before the factorisation, because luFactor replaces a with its
        // factors.
        std::vector<double> b(static_cast<std::size_t>(n), 0.0);
        for (std::size_t i = 0; i < expected.size(); ++i)
            for (std::size_t j = 0; j < expected.size(); ++j)
                b[i] += a[i * expected.size() + j] * expected[j];

        std::vector<int> pivots(static_cast<std::size_t>(n));
        ASSERT_TRUE(luFactor(a.data(), n, pivots.data()));
        luSolve(a.data(), n, pivots.data(), b.data());
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(b[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], 1e-12) << n;
    }
}

// With n = 0 the factorisation succeeds and must leave matrix, pivot and right-hand side alone,
// hence the markers 42, -5 and 3. A matrix solve with zero columns must not touch its array
// either.
TEST(DenseLu, EmptyAndSingleEntryMatrices)
{
    double none = 42;
    int pivot = -5;
    EXPECT_TRUE(luFactor(&none, 0, &pivot));
    EXPECT_EQ(none, 42);
    EXPECT_EQ(pivot, -5);
    double b = 3;
    luSolve(&none, 0, &pivot, &b);
    EXPECT_EQ(b, 3);
    luSolveMatrixInPlace(&none, 0, &pivot, &b, 1);
    EXPECT_EQ(b, 3);
    std::vector<double> rhs = {1, 2, 3};
    double one = 2;
    int onePivot = -1;
    ASSERT_TRUE(luFactor(&one, 1, &onePivot));
    luSolveMatrixInPlace(&one, 1, &onePivot, rhs.data(), 0);
    EXPECT_EQ(rhs, (std::vector<double>{1, 2, 3}));

    double zero = 0.0;
    pivot = -5;
    EXPECT_FALSE(luFactor(&zero, 1, &pivot));
    EXPECT_EQ(pivot, 0);
    double notANumber = nan;
    // NaN is not equal to zero, so it passes the zero-pivot test and counts as success.
    EXPECT_TRUE(luFactor(&notANumber, 1, &pivot));
    double four = 4;
    ASSERT_TRUE(luFactor(&four, 1, &pivot));
    EXPECT_EQ(pivot, 0);
    b = 3;
    luSolve(&four, 1, &pivot, &b);
    // Exact equality is fair here: 3 / 4 and 3 * 0.25 both give exactly 0.75.
    EXPECT_EQ(b, 3.0 / 4.0);
}

// A lower row wins only with a strictly larger magnitude. Column 0 of keep holds -2, 2, -2, so row
// 0 stays; in take it holds 1, -3, 3, so row 1 beats row 0 and row 2 cannot displace it.
TEST(DenseLu, TiesKeepTheUpperRow)
{
    std::vector<double> keep = {-2, 1, 0, 2, 1, 1, -2, 0, 1};
    std::vector<int> pivots(3);
    ASSERT_TRUE(luFactor(keep.data(), 3, pivots.data()));
    EXPECT_EQ(pivots[0], 0);

    std::vector<double> take = {1, 0, 0, -3, 1, 0, 3, 0, 1};
    ASSERT_TRUE(luFactor(take.data(), 3, pivots.data()));
    EXPECT_EQ(pivots[0], 1);
    EXPECT_EQ(take[0], -3); // row 1 moved up
}

// Step 0 picks the 4 in row 2 and leaves multipliers 1 / 4 and 2 / 4. Column 1 then becomes 2 -
// 0.25 * 8 = 0 and 4 - 0.5 * 8 = 0, so step 1 finds no pivot. What step 0 wrote stays in place.
TEST(DenseLu, ZeroPivotsFailWithoutThrowing)
{
    // Column 1 is zero from the diagonal down after step 0.
    std::vector<double> a = {2, 4, 1, 1, 2, 5, 4, 8, 7};
    std::vector<int> pivots(3, -9);
    EXPECT_FALSE(luFactor(a.data(), 3, pivots.data()));
    EXPECT_EQ(pivots[0], 2);  // step 0 complete
    EXPECT_EQ(pivots[1], 1);  // the failing step records itself
    EXPECT_EQ(pivots[2], -9); // untouched
    // Step 0 has run: row 2 came up and the rows below hold their multipliers.
    EXPECT_EQ(a[0], 4);
    EXPECT_EQ(a[3], 0.25);
    EXPECT_EQ(a[4], 0.0);

    // A zero diagonal with nothing but zeros and NaNs below.
    std::vector<double> b = {0, 1, 1, nan, 1, 1, 0, 1, 1};
    // A comparison with NaN is false, so the NaN cannot replace the zero on the diagonal as
    // candidate.
    EXPECT_FALSE(luFactor(b.data(), 3, pivots.data()));
    EXPECT_EQ(pivots[0], 0);

    for (int n = 1; n <= 20; ++n)
    {
        std::vector<double> zeros(static_cast<std::size_t>(n * n), 0.0);
        std::vector<int> p(static_cast<std::size_t>(n), -1);
        EXPECT_FALSE(luFactor(zeros.data(), n, p.data())) << n;
        EXPECT_EQ(p[0], 0);
    }

    // The pivot test is for exact zero, without a threshold, so 1e-300 is accepted.
    std::vector<double> tiny = {1e-300, 0, 0, 1e-300};
    EXPECT_TRUE(luFactor(tiny.data(), 2, pivots.data()));
}

// The search starts from the diagonal, and neither 5 > NaN nor 7 > NaN is true, so row 0 stays.
// The result is success although NaN spreads into the factors.
TEST(DenseLu, NanOnTheDiagonalStaysThePivot)
{
    std::vector<double> a = {nan, 1, 0, 5, 2, 0, 7, 0, 3};
    std::vector<int> pivots(3);
    EXPECT_TRUE(luFactor(a.data(), 3, pivots.data()));
    EXPECT_EQ(pivots[0], 0);
}

// 0 * inf is NaN, so subtracting multiplier times pivot row would spoil the 4 in row 1. A zero
// multiplier has to skip the row update.
TEST(DenseLu, ZeroMultiplierLeavesTheRowAlone)
{
    // The pivot row holds an infinity; row 1 (multiplier exactly 0) must not become NaN.
    std::vector<double> a = {1, 2, inf, 0, 3, 4, 0.5, 1, 6};
    std::vector<int> pivots(3);
    luFactor(a.data(), 3, pivots.data());
    EXPECT_EQ(a[3], 0.0);
    EXPECT_EQ(a[4], 3);
    EXPECT_EQ(a[5], 4);
}

// Swapping 0 with 2 gives (30, 20, 10), then 1 with 2 gives (30, 10, 20), and the last step
// changes nothing. Reverse order would give (20, 30, 10).
TEST(DenseLu, InterchangesAreAppliedInOrder)
{
    // Unit factors with pivot entries (2, 2, 2): (b0, b1, b2) becomes (b2, b0, b1).
    const std::vector<double> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<int> pivots = {2, 2, 2};
    std::vector<double> b = {10, 20, 30};
    luSolve(identity.data(), 3, pivots.data(), b.data());
    EXPECT_EQ(b, (std::vector<double>{30, 10, 20}));

    for (int n = 1; n <= 20; ++n)
    {
        std::vector<double> eye(static_cast<std::size_t>(n * n), 0.0);
        for (int i = 0; i < n; ++i)
            eye[static_cast<std::size_t>(i * n + i)] = 1;
        std::vector<int> p(static_cast<std::size_t>(n));
        ASSERT_TRUE(luFactor(eye.data(), n, p.data()));
        std::vector<double> rhs(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ(p[static_cast<std::size_t>(i)], i);
            // Multiples of 0.5 are exact in a double, and unit factors leave them unchanged, so
            // the result can be compared with ==.
            rhs[static_cast<std::size_t>(i)] = i * 1.5 - 2;
        }
        std::vector<double> x = rhs;
        luSolve(eye.data(), n, p.data(), x.data());
        EXPECT_EQ(x, rhs);
    }
}

} // namespace
