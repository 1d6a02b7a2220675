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
// larger sizes run the general loop. All paths perform the same floating-point
// operations in the same order, so a matrix factorises and solves to the same bits
// whichever path serves it. Nothing here allocates (except the array luSolveMatrix
// returns), checks its arguments, or throws: a zero pivot is a false result.

#include <vector>

namespace vo808::circuit {

// Factorises in place; false at the first pivot whose magnitude is exactly 0.0.
bool luFactor(double* matrix, int n, int* pivots);

// Overwrites b with the solution of A x = b; only after luFactor returned true.
void luSolve(const double* factors, int n, const int* pivots, double* b);

// Solves A X = B for m right-hand sides at once: B is n rows of m values, row-major.
// Each column of the result has the bits luSolve gives for that column of B.
std::vector<double> luSolveMatrix(const double* factors, int n, const int* pivots, const double* b, int m);

// luSolveMatrix in place: x holds B on entry and X on return.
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

// The general loop that serves sizes above 16; the sized members give its bits.
bool luFactorGeneral(double* matrix, int n, int* pivots);
void luSolveGeneral(const double* factors, int n, const int* pivots, double* b);

// Sized members, each exactly luFactor / luSolve for its own n.
bool luFactor2(double* matrix, int* pivots);
bool luFactor3(double* matrix, int* pivots);
bool luFactor4(double* matrix, int* pivots);
bool luFactor5(double* matrix, int* pivots);
bool luFactor6(double* matrix, int* pivots);
bool luFactor7(double* matrix, int* pivots);
bool luFactor8(double* matrix, int* pivots);
bool luFactor9(double* matrix, int* pivots);
bool luFactor10(double* matrix, int* pivots);
bool luFactor11(double* matrix, int* pivots);
bool luFactor13(double* matrix, int* pivots);
bool luFactor14(double* matrix, int* pivots);
bool luFactor15(double* matrix, int* pivots);
bool luFactor16(double* matrix, int* pivots);

void luSolve2(const double* factors, const int* pivots, double* b);
void luSolve3(const double* factors, const int* pivots, double* b);
void luSolve4(const double* factors, const int* pivots, double* b);
void luSolve5(const double* factors, const int* pivots, double* b);
void luSolve6(const double* factors, const int* pivots, double* b);
void luSolve7(const double* factors, const int* pivots, double* b);
void luSolve8(const double* factors, const int* pivots, double* b);
void luSolve9(const double* factors, const int* pivots, double* b);
void luSolve10(const double* factors, const int* pivots, double* b);
void luSolve11(const double* factors, const int* pivots, double* b);
void luSolve13(const double* factors, const int* pivots, double* b);
void luSolve16(const double* factors, const int* pivots, double* b);

} // namespace vo808::circuit
