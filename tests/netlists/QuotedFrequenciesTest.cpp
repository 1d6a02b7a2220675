// The frequencies the circuit descriptions quote, measured on the netlists: the
// filters by an AC sweep in ngspice, the resonators by their ringing after a step
// in the solver's render, the cowbell's pair by the spectrum of its output. Each
// is measured with the netlist's own part values, with the nominal calibration's
// and with the played unit's, and held against the value its parts give (the
// resonance of the bridged T, the corner of the Sallen-Key stage, the centre of
// the multiple-feedback band-pass); the quoted figure must be near the value of
// the netlist's own parts.

#include "tests/netlists/NetlistRig.h"
#include "tests/netlists/WaveformMeasures.h"
#include "tests/support/NgspiceRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vo808;
using namespace testkit;

namespace {

constexpr double twoPi = 6.283185307179586;

enum class Variant
{
    Defaults, // the netlist's own .param values
    Nominal,  // the build's overrides under the nominal calibration
    Unit,     // the played unit's calibration
};

const char* variantName(Variant variant)
{
    switch (variant)
    {
        case Variant::Defaults: return "netlist";
        case Variant::Nominal: return "nominal";
        default: return "unit";
    }
}

Calibration calibrationOf(Variant variant)
{
    return variant == Variant::Unit ? unitCalibration() : Calibration{};
}

circuit::Netlist netlistOf(const std::string& key, Variant variant)
{
    const NetlistCase& netlist = netlistCase(key);
    if (variant == Variant::Defaults)
        return readNetlist(netlist);
    return readNetlist(netlist, buildOverrides(netlist, calibrationOf(variant)));
}

double valueOf(const circuit::Netlist& netlist, const std::string& element)
{
    for (const circuit::Element& e : netlist.elements)
        if (e.name == element)
            return e.value;
    throw std::runtime_error("no element " + element);
}

// The resonance of a bridged T in an op-amp's feedback: capacitors a and b in
// series from the summing node to the output, ground resistor at their joint,
// bridging resistor across both.
double bridgedT(double a, double b, double ground, double bridge)
{
    return 1 / (twoPi * std::sqrt(a * b * ground * bridge));
}

struct Measurement
{
    std::string what;   // the circuit part the description names
    std::string key;    // netlist
    double quotedHertz; // the description's figure
    // How near the quoted figure lies to the value of the netlist's own parts
    // (relative): a tenth, unless the description's figure is rougher.
    double quotedTolerance;
    // The frequency measured on the netlist read for the variant, and the one its
    // parts give.
    std::function<double(const circuit::Netlist&, Variant)> measure;
    std::function<double(const circuit::Netlist&)> fromParts;
};

void PrintTo(const Measurement& measurement, std::ostream* out)
{
    *out << measurement.what;
}

// --- AC sweeps ---------------------------------------------------------------

testkit::AcResponse sweep(const circuit::Netlist& netlist, const std::string& input, double startHertz,
                          double stopHertz)
{
    testkit::Analysis analysis;
    analysis.acInput = input;
    analysis.startHertz = startHertz;
    analysis.stopHertz = stopHertz;
    analysis.pointsPerDecade = 400;
    testkit::Stimulus stimulus;
    stimulus.inputs[input] = {{0.0, 0.0}};
    return testkit::ngspiceAcSweep(netlist, stimulus, analysis);
}

// |H| of node over reference along the sweep.
std::vector<double> gain(const testkit::AcResponse& response, const std::string& node, const std::string& reference)
{
    std::vector<double> result;
    const auto& numerator = response.nodeVoltages.at(node);
    const auto& denominator = response.nodeVoltages.at(reference);
    for (std::size_t k = 0; k < numerator.size(); ++k)
        result.push_back(std::abs(numerator[k] / denominator[k]));
    return result;
}

// The frequency of the largest gain, refined by a parabola in log frequency.
double peakHertz(const std::vector<double>& hertz, const std::vector<double>& magnitude)
{
    std::size_t best = 1;
    for (std::size_t k = 1; k + 1 < magnitude.size(); ++k)
        if (magnitude[k] > magnitude[best])
            best = k;
    const double a = std::log(magnitude[best - 1]);
    const double b = std::log(magnitude[best]);
    const double c = std::log(magnitude[best + 1]);
    const double denominator = a - 2 * b + c;
    const double offset = denominator != 0 ? 0.5 * (a - c) / denominator : 0.0;
    const double step = std::log(hertz[best + 1] / hertz[best]);
    return hertz[best] * std::exp(offset * step);
}

// The first frequency at which the phase of node over reference passes -90
// degrees, interpolated in log frequency: a second-order low-pass's natural
// frequency.
double quadratureHertz(const testkit::AcResponse& response, const std::string& node, const std::string& reference)
{
    const auto& numerator = response.nodeVoltages.at(node);
    const auto& denominator = response.nodeVoltages.at(reference);
    double before = 0;
    for (std::size_t k = 0; k < numerator.size(); ++k)
    {
        const double phase = std::arg(numerator[k] / denominator[k]);
        if (k > 0 && phase < -twoPi / 4 && before >= -twoPi / 4)
        {
            const double t = (before + twoPi / 4) / (before - phase);
            return response.hertz[k - 1] * std::pow(response.hertz[k] / response.hertz[k - 1], t);
        }
        before = phase;
    }
    return 0;
}

// The first frequency at which the gain falls 3 dB below its value at the start
// of the sweep, interpolated in log frequency.
double cornerHertz(const std::vector<double>& hertz, const std::vector<double>& magnitude)
{
    const double level = magnitude.front() / std::sqrt(2.0);
    for (std::size_t k = 1; k < magnitude.size(); ++k)
        if (magnitude[k] < level)
        {
            const double t = (magnitude[k - 1] - level) / (magnitude[k - 1] - magnitude[k]);
            return hertz[k - 1] * std::pow(hertz[k] / hertz[k - 1], t);
        }
    return 0;
}

// --- Renders -----------------------------------------------------------------

// The netlist's render under the machine's drive with the given node added as an
// output, and the controls given.
std::vector<double> renderNode(const circuit::Netlist& netlist, const std::string& key, Variant variant,
                               const std::string& node, double seconds, const std::map<std::string, double>& controls)
{
    circuit::Netlist probed = netlist;
    probed.outputs.push_back({"probe", static_cast<std::int32_t>(netlist.findNode(node)), 0});
    Drive drive = machineDrive(netlistCase(key), calibrationOf(variant), seconds);
    for (const auto& [name, value] : controls)
        drive.stimulus.controls[name] = value;
    return renderNetlist(probed, drive, seconds).output("probe");
}

double ringingAt(const circuit::Netlist& netlist, const std::string& key, Variant variant, const std::string& node,
                 double seconds, const std::map<std::string, double>& controls = {})
{
    const double rate = netlistCase(key).rate;
    const std::vector<double> samples = renderNode(netlist, key, variant, node, seconds, controls);
    return ringingFrequency(samples, static_cast<std::size_t>(0.003 * rate), samples.size(), rate);
}

// The frequency of the strongest spectral line of x between low and high, on a
// grid of step hertz (a Hann-windowed Fourier sum), refined by a parabola.
double strongestLine(const std::vector<double>& x, std::size_t from, double rate, double low, double high, double step)
{
    const std::size_t n = x.size() - from;
    const auto power = [&](double hertz) {
        std::complex<double> sum = 0;
        for (std::size_t k = 0; k < n; ++k)
        {
            const double window = 0.5 - 0.5 * std::cos(twoPi * static_cast<double>(k) / static_cast<double>(n - 1));
            sum += window * x[from + k] * std::polar(1.0, -twoPi * hertz * static_cast<double>(k) / rate);
        }
        return std::norm(sum);
    };
    double best = low;
    double bestPower = 0;
    for (double hertz = low; hertz <= high; hertz += step)
    {
        const double p = power(hertz);
        if (p > bestPower)
        {
            bestPower = p;
            best = hertz;
        }
    }
    const double a = std::log(power(best - step));
    const double b = std::log(bestPower);
    const double c = std::log(power(best + step));
    const double denominator = a - 2 * b + c;
    return best + (denominator != 0 ? 0.5 * (a - c) / denominator : 0.0) * step;
}

const std::vector<Measurement>& measurements()
{
    static const std::vector<Measurement> list = {
        // The unity-gain Sallen-Key stage from wn (node 1) to pn: its natural
        // frequency (the phase at -90 degrees), and its -3 dB corner, which its Q
        // of 0.74 puts 4 % higher.
        {"noise: IC24b Sallen-Key low-pass (pn over wn), natural", "noise", 270, 0.1,
         [](const circuit::Netlist& netlist, Variant) {
             return quadratureHertz(sweep(netlist, "nz", 20, 5000), "pn", "1");
         },
         [](const circuit::Netlist& netlist) {
             return 1
                    / (twoPi
                       * std::sqrt(valueOf(netlist, "r133") * valueOf(netlist, "r132") * valueOf(netlist, "c32")
                                   * valueOf(netlist, "c33")));
         }},
        {"noise: IC24b Sallen-Key low-pass (pn over wn), -3 dB", "noise", 270, 0.1,
         [](const circuit::Netlist& netlist, Variant) {
             const testkit::AcResponse response = sweep(netlist, "nz", 20, 5000);
             return cornerHertz(response.hertz, gain(response, "pn", "1"));
         },
         [](const circuit::Netlist& netlist) {
             const double r1 = valueOf(netlist, "r133");
             const double r2 = valueOf(netlist, "r132");
             const double c1 = valueOf(netlist, "c32");
             const double c2 = valueOf(netlist, "c33");
             const double natural = 1 / (twoPi * std::sqrt(r1 * r2 * c1 * c2));
             const double q = std::sqrt(r1 * r2 * c1 * c2) / (c2 * (r1 + r2));
             const double a = 1 - 1 / (2 * q * q);
             return natural * std::sqrt(a + std::sqrt(a * a + 1));
         }},
        {"sd: IC14a, the low bridged T (ringing at o1)", "sd", 238, 0.1,
         [](const circuit::Netlist& netlist, Variant variant) { return ringingAt(netlist, "sd", variant, "o1", 0.05); },
         [](const circuit::Netlist& netlist) {
             return bridgedT(valueOf(netlist, "c58"), valueOf(netlist, "c59"), valueOf(netlist, "r196"),
                             valueOf(netlist, "r197"));
         }},
        {"sd: IC14b, the high bridged T (ringing at o2)", "sd", 476, 0.1,
         [](const circuit::Netlist& netlist, Variant variant) { return ringingAt(netlist, "sd", variant, "o2", 0.04); },
         [](const circuit::Netlist& netlist) {
             return bridgedT(valueOf(netlist, "c60"), valueOf(netlist, "c61"), valueOf(netlist, "r195"),
                             valueOf(netlist, "r198"));
         }},
        {"rs: IC21's bridged T (ringing at o21)", "rs", 455, 0.1,
         [](const circuit::Netlist& netlist, Variant variant) {
             return ringingAt(netlist, "rs", variant, "o21", 0.03);
         },
         [](const circuit::Netlist& netlist) {
             return bridgedT(valueOf(netlist, "c116"), valueOf(netlist, "c115"), valueOf(netlist, "r315"),
                             valueOf(netlist, "r316"));
         }},
        {"rs: IC20a's bridged T with C118 (ringing at o20)", "rs", 1700, 0.1,
         [](const circuit::Netlist& netlist, Variant variant) {
             return ringingAt(netlist, "rs", variant, "o20", 0.02);
         },
         [](const circuit::Netlist& netlist) {
             return bridgedT(valueOf(netlist, "c119"), valueOf(netlist, "c117") + valueOf(netlist, "c118"),
                             valueOf(netlist, "r312"), valueOf(netlist, "r308"));
         }},
        {"rs at CL: IC20a's bridged T without C118 (ringing at o20)", "rs", 2500, 0.1,
         [](const circuit::Netlist& netlist, Variant variant) {
             return ringingAt(netlist, "rs", variant, "o20", 0.02, {{"claves", 1}});
         },
         [](const circuit::Netlist& netlist) {
             return bridgedT(valueOf(netlist, "c119"), valueOf(netlist, "c117"), valueOf(netlist, "r312"),
                             valueOf(netlist, "r308"));
         }},
        // "About 1 kHz" is rough: the band-pass's own parts put its centre at 1.25 kHz.
        {"cp: IC21b multiple-feedback band-pass (o21 over wn), centre", "cp", 1000, 0.3,
         [](const circuit::Netlist& netlist, Variant) {
             const testkit::AcResponse response = sweep(netlist, "wn", 100, 10000);
             return peakHertz(response.hertz, gain(response, "o21", "wn"));
         },
         [](const circuit::Netlist& netlist) {
             // Input resistor r1 (C127 across it left out), r2 to ground, c1 to
             // the inverting input, c2 to the output, r3 the feedback resistor.
             const double r1 = valueOf(netlist, "r332");
             const double r2 = valueOf(netlist, "r333");
             const double r3 = valueOf(netlist, "r334");
             const double c1 = valueOf(netlist, "c128");
             const double c2 = valueOf(netlist, "c129");
             return std::sqrt((r1 + r2) / (r1 * r2 * r3 * c1 * c2)) / twoPi;
         }},
        {"metal: IC3b, the high band (hi over o1), centre", "metal", 7100, 0.1,
         [](const circuit::Netlist& netlist, Variant) {
             const testkit::AcResponse response = sweep(netlist, "o1", 1000, 30000);
             return peakHertz(response.hertz, gain(response, "hi", "o1"));
         },
         [](const circuit::Netlist& netlist) {
             return bridgedT(valueOf(netlist, "c15"), valueOf(netlist, "c16"), valueOf(netlist, "r58"),
                             valueOf(netlist, "r59"));
         }},
        {"metal: IC3a, the low band (lo over o1), centre", "metal", 3400, 0.1,
         [](const circuit::Netlist& netlist, Variant) {
             const testkit::AcResponse response = sweep(netlist, "o1", 500, 20000);
             return peakHertz(response.hertz, gain(response, "lo", "o1"));
         },
         [](const circuit::Netlist& netlist) {
             return bridgedT(valueOf(netlist, "c13"), valueOf(netlist, "c14"), valueOf(netlist, "r56"),
                             valueOf(netlist, "r57"));
         }},
    };
    return list;
}

class QuotedFrequencies : public testing::TestWithParam<Measurement>
{
protected:
    void SetUp() override { SKIP_WITHOUT_NGSPICE(); }
};

std::string measurementName(const testing::TestParamInfo<Measurement>& info)
{
    return info.param.key + "_" + std::to_string(info.index);
}

} // namespace

TEST_P(QuotedFrequencies, MatchTheirPartsAndTheDescription)
{
    const Measurement& measurement = GetParam();
    double ownParts = 0;
    for (const Variant variant : {Variant::Defaults, Variant::Nominal, Variant::Unit})
    {
        const circuit::Netlist netlist = netlistOf(measurement.key, variant);
        const double measured = measurement.measure(netlist, variant);
        const double parts = measurement.fromParts(netlist);
        std::printf("%-62s %-7s measured %8.1f Hz, from its parts %8.1f Hz, quoted about %6.0f Hz\n",
                    measurement.what.c_str(), variantName(variant), measured, parts, measurement.quotedHertz);
        EXPECT_NEAR(measured / parts, 1.0, 0.05) << measurement.what << " (" << variantName(variant) << ")";
        if (variant == Variant::Defaults)
            ownParts = parts;
    }
    // "About", for the part values the description gives.
    EXPECT_NEAR(measurement.quotedHertz / ownParts, 1.0, measurement.quotedTolerance) << measurement.what;
}

INSTANTIATE_TEST_SUITE_P(Unit, QuotedFrequencies, testing::ValuesIn(measurements()), measurementName);

// The cowbell's two oscillators, which TM1 and TM2 trim to about 540 Hz and
// 800 Hz, as the two strongest lines of the cowbell's output between 400 Hz
// and 1 kHz.
TEST(QuotedFrequencies, CowbellPairIsInItsOutput)
{
    for (const Variant variant : {Variant::Nominal, Variant::Unit})
    {
        const Calibration calibration = calibrationOf(variant);
        const NetlistCase& cb = netlistCase("cb");
        const double seconds = 0.1;
        const Render render = renderNetlist(netlistOf("cb", variant), machineDrive(cb, calibration, seconds), seconds);
        // Decimated to 24 kHz for the Fourier sums (the band-pass leaves little above).
        std::vector<double> out;
        for (std::size_t k = 0; k < render.output("out").size(); k += 8)
            out.push_back(render.output("out")[k]);
        const double rate = cb.rate / 8;
        const std::size_t from = static_cast<std::size_t>(0.005 * rate);
        const double low = strongestLine(out, from, rate, 400, 650, 2);
        const double high = strongestLine(out, from, rate, 650, 1000, 2);
        std::printf("cb: the oscillator pair in the output, %-7s %8.1f Hz and %8.1f Hz (oscillators %.1f and "
                    "%.1f Hz; quoted about 540 and 800 Hz)\n",
                    variantName(variant), low, high, calibration.metalFrequency[0], calibration.metalFrequency[1]);
        EXPECT_NEAR(low, calibration.metalFrequency[0], 0.01 * calibration.metalFrequency[0]);
        EXPECT_NEAR(high, calibration.metalFrequency[1], 0.01 * calibration.metalFrequency[1]);
    }
}
