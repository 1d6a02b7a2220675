#pragma once

// The way in to the dense LU's general loop for the tests and benchmarks that set
// the unrolled members against it. luFactor and luSolve run it for sizes above 16
// and give its bits at every size; the solver goes through them. Only DenseLu.cpp,
// the tests and the benchmarks include this header.

namespace vo808::circuit {

class DenseLuGeneral
{
public:
    // luFactor and luSolve (DenseLu.h) by the general loop, for any n >= 1.
    static bool factor(double* matrix, int n, int* pivots);
    static void solve(const double* factors, int n, const int* pivots, double* b);
};

} // namespace vo808::circuit
