#pragma once

// Running ngspice on a translated netlist and reading its results back, for the
// tests that hold the solver against it.
//
// ngspice runs in batch mode in a temporary folder of its own, with LC_ALL=C, and
// writes an ASCII raw file that is read here in the C locale. A run that fails
// throws std::runtime_error carrying the deck and the end of ngspice's log.

#include "tests/support/NgspiceDeck.h"

#include <complex>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testkit {

// The ngspice program to run: the first "ngspice" on PATH, else /usr/bin/ngspice;
// empty when there is none.
std::string ngspiceExecutable();

// The message a test skips with where ngspice is absent.
extern const char* const ngspiceMissingMessage;

// Skips the running test, with that message, where ngspice is absent.
#define SKIP_WITHOUT_NGSPICE()                                \
    do                                                        \
    {                                                         \
        if (::testkit::ngspiceExecutable().empty())           \
            GTEST_SKIP() << ::testkit::ngspiceMissingMessage; \
    } while (false)

// The vectors of one raw file: names as ngspice writes them ("v(n3)", "i(v2)",
// "time"), one column of values per name. A complex file (an AC sweep) keeps the
// real parts in columns and the imaginary parts in imaginaryColumns.
struct RawResults
{
    std::vector<std::string> names;
    std::vector<std::vector<double>> columns;
    std::vector<std::vector<double>> imaginaryColumns; // empty for a real file

    const std::vector<double>& column(const std::string& name) const;
    const std::vector<double>& imaginaryColumn(const std::string& name) const;
};

// Reads an ASCII raw file's text; throws on anything it does not understand.
RawResults parseRawFile(const std::string& text);

// Runs one deck made by makeDeck, which receives the raw file's path.
RawResults runNgspice(const std::function<std::string(const std::string& rawPath)>& makeDeck);
// The same for a deck with data files, which are written beside it.
RawResults runNgspiceDeck(const std::function<Deck(const std::string& rawPath)>& makeDeck);

// Reads a netlist file, with a models text put before it when modelsPath is given
// (as the voice engine does with the shared semiconductor models).
vo808::circuit::Netlist readNetlistFile(const std::string& path, const std::string& modelsPath = "");

struct OperatingPoint
{
    std::map<std::string, double> nodeVoltages;   // by netlist node name, ground included
    std::map<std::string, double> outputs;        // by output name: v(node) - v(refNode)
    std::map<std::string, double> sourceCurrents; // by V element name, flowing into its first node's terminal
};

// ngspice's DC operating point of the netlist with the inputs at their values at
// time 0.
OperatingPoint ngspiceOperatingPoint(const vo808::circuit::Netlist& netlist, const Stimulus& stimulus = {});
OperatingPoint ngspiceOperatingPoint(const std::string& netlistPath, const Stimulus& stimulus = {});

struct Transient
{
    std::vector<double> time;                                // the sample grid: k / sampleRate
    std::vector<std::string> outputNames;                    // the netlist's outputs, in order
    std::vector<std::vector<double>> outputs;                // per output, one value per sample
    std::map<std::string, std::vector<double>> nodeVoltages; // by netlist node name

    const std::vector<double>& output(const std::string& name) const;
};

// ngspice's transient from the DC operating point at time 0 to seconds, its step
// capped at a quarter of the sample period, interpolated onto the sample grid.
Transient ngspiceTransient(const vo808::circuit::Netlist& netlist, const Stimulus& stimulus, double sampleRate,
                           double seconds);
Transient ngspiceTransient(const std::string& netlistPath, const Stimulus& stimulus, double sampleRate, double seconds);
// The same with the analysis's rate, length and file sources.
Transient ngspiceTransient(const vo808::circuit::Netlist& netlist, const Stimulus& stimulus, const Analysis& analysis);

struct AcResponse
{
    std::vector<double> hertz;
    // By netlist node name (ground included): the complex voltage per frequency
    // for 1 V at the swept input.
    std::map<std::string, std::vector<std::complex<double>>> nodeVoltages;
};

// ngspice's small-signal sweep about the DC operating point at the inputs of
// time 0 (analysis.ac, acInput, the range and the density).
AcResponse ngspiceAcSweep(const vo808::circuit::Netlist& netlist, const Stimulus& stimulus, const Analysis& analysis);

} // namespace testkit
