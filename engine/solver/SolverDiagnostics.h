#pragma once

// The solver's developer diagnostics: one printf-formatted line each, written to
// the stream given (standard error in the solver). Each line is printed only where
// its switch asks for it; printing never changes a result.
//
// The counters are 32-bit integers; a line whose format says %ld passes them
// widened to long, since on LP64 a 32-bit argument read as a long is undefined
// behaviour and prints garbage in the upper half.

#include <cstdint>
#include <cstdio>

namespace vo808::circuit {

// VO808_FAILDEBUG: "<name>: step <stepCount> failed".
void writeFailedSampleLine(std::FILE* stream, const char* circuitName, std::uint32_t stepCount);

// VO808_TRACE: one line per Newton iteration.
void writeNewtonTraceLine(std::FILE* stream, int iteration, double worst, int port, double portVoltage,
                          double portCurrent, int fresh, int activePortCount);

// VO808_CHECKJAC: one line per Jacobian entry that disagrees with its difference quotient.
void writeJacobianMismatchLine(std::FILE* stream, int row, int column, double analytic, double numeric,
                               double portVoltage);

// VO808_LINDEBUG: why linear mode was refused, and which port ended a stay.
void writeComparatorUndecidedLine(std::FILE* stream, const char* circuitName, int port, double difference,
                                  double plusInput, double minusInput);
void writeLimiterClippingLine(std::FILE* stream, const char* circuitName, int port);
void writeOpAmpSlewingLine(std::FILE* stream, const char* circuitName, int port);
void writePortLeftWindowLine(std::FILE* stream, const char* circuitName, int port, double voltage, double low,
                             double high, double operatingPoint, std::int32_t linearSteps);

// "DC: Newton failed" when the switch record's dcDebug (VO808_DEBUG) is on.
void reportDcNewtonFailure(std::FILE* stream);

} // namespace vo808::circuit
