// The harness's AC sweep, its complex raw files, long inputs read through
// XSPICE's filesource, and the node shunt capacitance.

#include "tests/support/NgspiceDeck.h"
#include "tests/support/NgspiceRun.h"
#include "tests/ngspice/ReferenceCircuits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace vo808;
using namespace testkit;

namespace {

constexpr double pi = 3.141592653589793;

// R1 and C1 give a time constant of 1 ms, a corner near 159 Hz, which the sweep test below relies
// on.
const char* const rcLowPass = "VIN in 0 input in\nR1 in out 1k\nC1 out 0 1u\n.output out out\n";

} // namespace

TEST(NgspiceAnalyses, ComplexRawFilesKeepBothParts)
{
    // Each value is a "real,imaginary" pair, and a point's index stands before its first value
    // only. column returns the real parts and imaginaryColumn the other half.
    const RawResults raw = parseRawFile("Title: t\nPlotname: AC Analysis\nFlags: complex\nNo. Variables: 2\n"
                                        "No. Points: 2\nVariables:\n\t0\tfrequency\tfrequency\n\t1\tv(n1)\tvoltage\n"
                                        "Values:\n 0\t1.0e+01,0.0e+00\n\t5.0e-01,-2.5e-01\n\n"
                                        " 1\t1.0e+02,0.0e+00\n\t-1.0e+00,3.0e+00\n");
    EXPECT_EQ(raw.column("frequency"), (std::vector<double>{10.0, 100.0}));
    EXPECT_EQ(raw.column("v(n1)"), (std::vector<double>{0.5, -1.0}));
    EXPECT_EQ(raw.imaginaryColumn("v(n1)"), (std::vector<double>{-0.25, 3.0}));
    // A file flagged complex whose value has no imaginary part must be refused rather than read as
    // real.
    EXPECT_THROW(parseRawFile("Flags: complex\nNo. Variables: 1\nNo. Points: 1\nVariables:\n\t0\tfrequency\tf\n"
                              "Values:\n 0\t1.0e+01\n"),
                 std::runtime_error);
}

TEST(NgspiceAnalyses, TranslationOfSweepsFileSourcesAndShunts)
{
    const circuit::Netlist netlist = circuit::parseNetlist(rcLowPass, {});
    Analysis analysis;
    analysis.rawPath = "/dev/null";
    analysis.ac = true;
    // The swept input has to exist in the netlist, just like the names in a stimulus.
    analysis.acInput = "nosuch";
    EXPECT_THROW(translateNetlist(netlist, {}, analysis), std::runtime_error);

    analysis.acInput = "in";
    analysis.shuntFarads = 1e-15;
    const std::string sweep = translateNetlist(netlist, constantStimulus("in", 2.0), analysis).text;
    // One source carries both values: the stimulus sets the DC level of 2 V for the operating
    // point, and the sweep adds a unit AC magnitude on top.
    EXPECT_NE(sweep.find(" DC 2 AC 1\n"), std::string::npos) << sweep;
    EXPECT_NE(sweep.find(".options cshunt=1e-15\n"), std::string::npos) << sweep;
    // No range is set above, so these are the defaults of Analysis: 100 points per decade from 10
    // Hz to 100 kHz.
    EXPECT_NE(sweep.find("\nac dec 100 10 1e+05\n"), std::string::npos) << sweep;

    // A waveform of at least fileSourcePoints points becomes a data file that runs
    // past the analysis with the last value.
    Analysis transient;
    transient.transient = true;
    transient.seconds = 0.01;
    transient.rawPath = "/dev/null";
    // Equal to the number of points in the waveform below, so this checks that the threshold
    // itself already selects a file.
    transient.fileSourcePoints = 3;
    const Deck deck =
        translateNetlist(netlist, waveformStimulus("in", {{0.0, 0.0}, {0.001, 1.0}, {0.002, 0.5}}), transient);
    // Stops the test here if there is no file, because the next lines index files[0].
    ASSERT_EQ(deck.files.size(), 1u);
    // The closing line repeats the last value, 0.5, at 1.01 s, one second beyond the 0.01 s
    // analysis, so the source still has data when the run ends.
    EXPECT_EQ(deck.files[0].second, "0 0\n0.001 1\n0.002 0.5\n1.01 0.5\n");
    EXPECT_NE(deck.text.find("filesource (file=\"" + deck.files[0].first + "\""), std::string::npos) << deck.text;
    EXPECT_EQ(deck.text.find("PWL"), std::string::npos) << deck.text;
    // VIN is the netlist's only V element, and once a file drives its node no branch current is
    // listed for it.
    EXPECT_TRUE(deck.sourceCurrentVectors.empty());
}

TEST(NgspiceAnalyses, AcSweepOfAnRcLowPass)
{
    SKIP_WITHOUT_NGSPICE();
    const circuit::Netlist netlist = circuit::parseNetlist(rcLowPass, {});
    Analysis analysis;
    analysis.acInput = "in";
    analysis.startHertz = 10;
    analysis.stopHertz = 10000;
    analysis.pointsPerDecade = 50;
    const AcResponse response = ngspiceAcSweep(netlist, constantStimulus("in", 0.0), analysis);
    // Three decades of 50 steps make 150 intervals, and counting both ends gives 151 frequencies.
    ASSERT_EQ(response.hertz.size(), 151u);
    for (std::size_t k = 0; k < response.hertz.size(); ++k)
    {
        // The transfer function 1 / (1 + j * 2 * pi * f * R * C), with R * C = 1e-3 s; at 1 kHz
        // its magnitude is about 0.157.
        const std::complex<double> expected = 1.0 / std::complex<double>(1.0, 2 * pi * response.hertz[k] * 1e-3 * 1.0);
        // Dividing by the input's own voltage cancels the amplitude and phase of the drive.
        const std::complex<double> h = response.nodeVoltages.at("out")[k] / response.nodeVoltages.at("in")[k];
        // The magnitude of the complex difference catches errors in phase as well as in gain.
        EXPECT_NEAR(std::abs(h - expected), 0.0, 1e-5) << response.hertz[k] << " Hz";
    }
    // Ground is reported under its netlist name too, as exactly zero.
    EXPECT_EQ(response.nodeVoltages.at("0")[0], std::complex<double>(0.0, 0.0));
}

// The same input as a PWL source and through filesource gives the same transient.
TEST(NgspiceAnalyses, FileSourceDrivesLikePwl)
{
    SKIP_WITHOUT_NGSPICE();
    for (const TransientCase& reference : transientReferenceCases())
    {
        if (reference.file != "rc_diode_clipper.cir")
            continue;
        const circuit::Netlist netlist = readNetlistFile(referenceNetlistPath(reference.file));
        Analysis analysis;
        analysis.sampleRate = reference.sampleRate;
        analysis.seconds = reference.seconds;
        const Stimulus stimulus = waveformStimulus(reference.input, reference.waveform);
        // This run keeps the default fileSourcePoints; the second lowers it to 2, so that a
        // waveform of two points or more goes through a file. Nothing else changes between the
        // runs.
        const Transient pwl = ngspiceTransient(netlist, stimulus, analysis);
        analysis.fileSourcePoints = 2;
        const Transient file = ngspiceTransient(netlist, stimulus, analysis);
        // The samples are compared index by index, so the lengths must match first.
        ASSERT_EQ(pwl.outputs.at(0).size(), file.outputs.at(0).size());
        for (std::size_t k = 0; k < pwl.outputs[0].size(); ++k)
            EXPECT_NEAR(file.outputs[0][k], pwl.outputs[0][k], 1e-4) << "sample " << k;
        return;
    }
    // Reached only when the loop finds no matching case, so that renaming or removing it fails the
    // test instead of passing with nothing compared.
    ADD_FAILURE() << "no rc_diode_clipper case";
}
