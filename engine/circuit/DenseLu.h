#pragma once

// Dense LU factorisation with partial pivoting, and the matching substitutions.
//
// Matrices are n x n doubles, row-major with leading dimension n, factorised in
// place: below the diagonal the multipliers of the unit lower factor, on and above
// it the upper factor. The pivot vector records, per step j, the row exchanged with
// row j (j itself when none was); it is a list of interchanges applied in order, not
// a permutation.
//
// Every size from 1 to 16 has its own unrolled code, chosen by one switch on n;
// larger sizes run the general loop (DenseLuGeneral.h). All paths perform the same
// floating-point operations in the same order, so a matrix factorises and solves to
// the same bits whichever path serves it. Nothing here allocates, checks its
// arguments, or throws: a zero pivot is a false result.

namespace vo808::circuit {

// Factorises in place; false at the first pivot whose magnitude is exactly 0.0.
bool luFactor(double* matrix, int n, int* pivots);

// Overwrites b with the solution of A x = b; only after luFactor returned true.
void luSolve(const double* factors, int n, const int* pivots, double* b);

// Solves A X = B for m right-hand sides at once, in place: x holds B on entry and X
// on return, n rows of m values, row-major. Each column of the result has the bits
// luSolve gives for that column of B.
void luSolveMatrixInPlace(const double* factors, int n, const int* pivots, double* x, int m);

// The same factorisation for n from 1 to maxTrackedSize, with the row interchanges
// applied to n labels in order (on entry any labels, say 0..n-1) instead of being
// listed: on return row m of the factors came from the row labelled order[m].
// n = 0 returns true; sizes above maxTrackedSize are not factored and return false,
// so that no caller takes an untouched matrix for factors.
inline constexpr int maxTrackedSize = 16;
bool luFactorTracked(double* matrix, int n, int* order);

// Solves with factors from luFactorTracked: x[m] = solution m of A x = b, where row
// m of the system is b[order[m]]. The gather replaces luSolve's interchanges, so the
// solution has luSolve's bits; b and x may be the same array.
void luSolveGathered(const double* factors, int n, const int* order, const double* b, double* x);

} // namespace vo808::circuit
