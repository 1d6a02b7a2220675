#pragma once

// The junctions of a circuit's transistors and diodes evaluated together in vector
// lanes (JunctionColumns in Circuit.h): four lanes where the processor has AVX2
// (found while the module loads), two lanes everywhere else. Every current and
// conductance has the bits of limitedExp and the one-device functions in
// DeviceEquations.h: the lanes perform their operations in their order, with
// selects where those branch.

#include "engine/circuit/Circuit.h"
#include "engine/solver/ColumnProducts.h"

#include <vector>

namespace vo808::circuit {

// True where the junctions run in four lanes: the processor check of the time
// step's products (ColumnProducts.h), read when called, after the module has loaded.
inline bool wideDevices() noexcept
{
    return columns::wideProducts;
}

// The port currents i and Jacobian blocks (row stride rowStride) of the transistors
// and diodes at the port voltages v: their junctions in lanes, into values (sized
// for columns), then each device from them; in two lanes, and in four (only where
// wideDevices).
void evalJunctionDevicesNarrow(const std::vector<BjtDevice>& bjts, const std::vector<DiodeDevice>& diodes,
                               const JunctionColumns& columns, JunctionValues& values, int rowStride, const double* v,
                               double* i, double* jacobian) noexcept;
void evalJunctionDevicesWide(const std::vector<BjtDevice>& bjts, const std::vector<DiodeDevice>& diodes,
                             const JunctionColumns& columns, JunctionValues& values, int rowStride, const double* v,
                             double* i, double* jacobian) noexcept;

// One of the two; wide chooses the four-lane code (only where wideDevices).
inline void evalJunctionDevices(const std::vector<BjtDevice>& bjts, const std::vector<DiodeDevice>& diodes,
                                const JunctionColumns& columns, JunctionValues& values, int rowStride, const double* v,
                                double* i, double* jacobian, bool wide = wideDevices()) noexcept
{
    if (wide)
        evalJunctionDevicesWide(bjts, diodes, columns, values, rowStride, v, i, jacobian);
    else
        evalJunctionDevicesNarrow(bjts, diodes, columns, values, rowStride, v, i, jacobian);
}

} // namespace vo808::circuit
