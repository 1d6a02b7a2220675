// The engine against stored renders of the dense and the realistic pattern: speed
// work on the solver and the scheduling may change the last bits of a render, but
// not the sound. Every voice bus and the main mix must stay within -70 dB of the
// stored render's peak, sample by sample. The hand clap's noise excites a circuit
// that amplifies rounding differences, so its bus (and with it the main mix, should
// the clap have moved) is held to its spectrum and envelope instead: every
// third-octave band within 0.05 dB, the 1 ms envelope within -40 dB of its peak.
//
// The stored renders (tests/data/renders) are 16-bit, each channel scaled to its
// own peak: the quantisation error, half a step, lies 96 dB below the peak.
// KESTRUM_WRITE_RENDERS=folder writes them anew from the present engine instead of
// checking (only when the sound is meant to change); KESTRUM_RENDER_REPORT prints
// every measured difference.

#include "tests/support/EngineRig.h"

#include "bench/compare/Patterns.h"

#include "engine/voices/VoiceEngine.h"
#include "engine/voices/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using testkit::rate;
constexpr int channelCount = 12; // the main mix, then the eleven buses in bus order
constexpr int clapChannel = 1 + 6;
constexpr double sampleToleranceDb = -70;
constexpr double bandToleranceDb = 0.05;
constexpr double bandRangeDb = 40; // bands this far below the strongest are not compared
constexpr double envelopeToleranceDb = -40;
constexpr int envelopeWindow = 48; // 1 ms
// A bus whose voice does not play holds its resting value; below this peak
// (-100 dB of 10 V) a difference is measured against this level instead.
constexpr double quietestPeak = 1e-5;

struct Render
{
    std::vector<std::vector<float>> channels;
    std::vector<float> peaks;
};

struct PatternCase
{
    const char* name;
    const char* file;
    double bpm;
    double seconds;
};

// Short renders: the dense bar's first four steps; the realistic bar at twice the
// tempo, so that every one of its voices plays within a second.
const PatternCase cases[] = {
    {"dense", "dense.render", 120, 0.5},
    {"realistic", "realistic.render", 240, 1.0},
};

Render renderPattern(const PatternCase& c)
{
    vo808::patterns::Bar bar;
    vo808::patterns::barNamed(c.name, bar);
    const int total = static_cast<int>(c.seconds * rate);
    constexpr int block = 128;

    auto engine = std::make_unique<vo808::VoiceEngine>();
    engine->useCalibration(vo808::unitCalibration());
    engine->setMaximumBlockSize(block);
    engine->build(rate);
    vo808::WorkerPool pool(2, nullptr, nullptr);
    engine->setWorkerPool(&pool);

    Render render;
    render.channels.assign(channelCount, std::vector<float>(static_cast<std::size_t>(total)));
    int position = 0;
    for (const vo808::patterns::Segment& segment :
         vo808::patterns::cutPattern(bar, rate, c.bpm, 0, total, block, false))
    {
        if (segment.lower)
            engine->setPulse(false, 0);
        if (segment.raise)
            engine->setPulse(true, segment.bits);
        float* buses[11];
        for (int bus = 0; bus < 11; ++bus)
            buses[bus] = render.channels[static_cast<std::size_t>(1 + bus)].data() + position;
        engine->render(render.channels[0].data() + position, segment.length, buses);
        position += segment.length;
    }
    for (const std::vector<float>& channel : render.channels)
    {
        float peak = 0;
        for (const float value : channel)
            peak = std::max(peak, std::fabs(value));
        render.peaks.push_back(peak);
    }
    return render;
}

// "KSRENDER", version, channels, frames, rate; per channel its scale (peak / 32767,
// a float); then per channel its frames as 16-bit values, little-endian.
constexpr char magic[8] = {'K', 'S', 'R', 'E', 'N', 'D', 'E', 'R'};

void writeRender(const std::string& path, const Render& render)
{
    std::ofstream out(path, std::ios::binary);
    const std::uint32_t header[3] = {1, static_cast<std::uint32_t>(render.channels.size()),
                                     static_cast<std::uint32_t>(render.channels[0].size())};
    out.write(magic, sizeof magic);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(&rate), sizeof rate);
    std::vector<float> scales;
    for (const float peak : render.peaks)
        scales.push_back(peak > 0 ? peak / 32767.0f : 1.0f);
    out.write(reinterpret_cast<const char*>(scales.data()), static_cast<std::streamsize>(scales.size() * 4));
    for (std::size_t c = 0; c < render.channels.size(); ++c)
        for (const float value : render.channels[c])
        {
            const auto q = static_cast<std::int16_t>(std::lround(std::clamp(value / scales[c], -32767.0f, 32767.0f)));
            out.write(reinterpret_cast<const char*>(&q), sizeof q);
        }
}

bool readRender(const std::string& path, Render& render, std::vector<float>& steps)
{
    std::ifstream in(path, std::ios::binary);
    char seen[8];
    std::uint32_t header[3];
    double storedRate = 0;
    if (!in.read(seen, sizeof seen) || std::memcmp(seen, magic, sizeof magic) != 0
        || !in.read(reinterpret_cast<char*>(header), sizeof header) || header[0] != 1 || header[1] != channelCount
        || header[2] > 10'000'000 || !in.read(reinterpret_cast<char*>(&storedRate), sizeof storedRate)
        || storedRate != rate)
        return false;
    steps.assign(header[1], 0.0f);
    if (!in.read(reinterpret_cast<char*>(steps.data()), static_cast<std::streamsize>(steps.size() * 4)))
        return false;
    render.channels.assign(header[1], std::vector<float>(header[2]));
    render.peaks.assign(header[1], 0.0f);
    for (std::size_t c = 0; c < header[1]; ++c)
        for (float& value : render.channels[c])
        {
            std::int16_t q;
            if (!in.read(reinterpret_cast<char*>(&q), sizeof q))
                return false;
            value = static_cast<float>(q) * steps[c];
            render.peaks[c] = std::max(render.peaks[c], std::fabs(value));
        }
    return true;
}

// The largest difference, sample by sample, in dB of the stored channel's peak.
double sampleDifferenceDb(const std::vector<float>& now, const std::vector<float>& stored, float peak, float step)
{
    double largest = 0;
    for (std::size_t i = 0; i < std::min(now.size(), stored.size()); ++i)
        largest = std::max(largest, std::fabs(static_cast<double>(now[i]) - stored[i]));
    // Half a quantisation step belongs to the stored render, not to the engine.
    largest = std::max(0.0, largest - 0.5 * step);
    return 20 * std::log10(std::max(largest, 1e-30) / std::max(static_cast<double>(peak), quietestPeak));
}

void fft(std::vector<std::complex<double>>& x)
{
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const std::complex<double> turn = std::polar(1.0, -2 * M_PI / static_cast<double>(length));
        for (std::size_t i = 0; i < n; i += length)
        {
            std::complex<double> w = 1;
            for (std::size_t k = 0; k < length / 2; ++k, w *= turn)
            {
                const std::complex<double> a = x[i + k];
                const std::complex<double> b = x[i + k + length / 2] * w;
                x[i + k] = a + b;
                x[i + k + length / 2] = a - b;
            }
        }
    }
}

// Energy per third-octave band (centres 1 kHz x 2^(k/3), 50 Hz to 20 kHz).
std::vector<double> bandEnergies(const std::vector<float>& signal)
{
    std::size_t n = 1;
    while (n < signal.size())
        n <<= 1;
    std::vector<std::complex<double>> x(n);
    for (std::size_t i = 0; i < signal.size(); ++i)
        x[i] = signal[i];
    fft(x);
    std::vector<double> bands;
    for (int k = -13; k <= 13; ++k)
    {
        const double centre = 1000 * std::pow(2.0, k / 3.0);
        const double low = centre * std::pow(2.0, -1.0 / 6), high = centre * std::pow(2.0, 1.0 / 6);
        double energy = 0;
        for (std::size_t bin = 1; bin < n / 2; ++bin)
        {
            const double f = static_cast<double>(bin) * rate / static_cast<double>(n);
            if (f >= low && f < high)
                energy += std::norm(x[bin]);
        }
        bands.push_back(energy);
    }
    return bands;
}

std::vector<double> envelope(const std::vector<float>& signal)
{
    std::vector<double> values;
    for (std::size_t start = 0; start + envelopeWindow <= signal.size(); start += envelopeWindow)
    {
        double sum = 0;
        for (std::size_t i = start; i < start + envelopeWindow; ++i)
            sum += static_cast<double>(signal[i]) * signal[i];
        values.push_back(std::sqrt(sum / envelopeWindow));
    }
    return values;
}

// The clap's measures: the largest band difference in dB among the bands within
// bandRangeDb of the strongest, and the largest envelope difference in dB of the
// envelope's peak.
void spectralDifferences(const std::vector<float>& now, const std::vector<float>& stored, double& bandDb,
                         double& envelopeDb)
{
    const std::vector<double> a = bandEnergies(now), b = bandEnergies(stored);
    const double strongest = *std::max_element(b.begin(), b.end());
    bandDb = 0;
    for (std::size_t k = 0; k < b.size(); ++k)
        if (b[k] > strongest * std::pow(10.0, -bandRangeDb / 10))
            bandDb = std::max(bandDb, std::fabs(10 * std::log10(a[k] / b[k])));
    const std::vector<double> e = envelope(now), f = envelope(stored);
    double largest = 0, peak = 0;
    for (std::size_t i = 0; i < std::min(e.size(), f.size()); ++i)
    {
        largest = std::max(largest, std::fabs(e[i] - f[i]));
        peak = std::max(peak, f[i]);
    }
    envelopeDb = 20 * std::log10(std::max(largest, 1e-30) / std::max(peak, 1e-30));
}

} // namespace

TEST(RenderTolerance, DenseAndRealisticPatternsStayWithinToleranceOfTheStoredRenders)
{
    const char* writeTo = std::getenv("KESTRUM_WRITE_RENDERS");
    for (const PatternCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Render now = renderPattern(c);
        if (writeTo != nullptr)
        {
            writeRender(std::string(writeTo) + "/" + c.file, now);
            continue;
        }
        Render stored;
        std::vector<float> steps;
        ASSERT_TRUE(readRender(std::string(KESTRUM_TEST_DATA) + "/renders/" + c.file, stored, steps));
        ASSERT_EQ(stored.channels[0].size(), now.channels[0].size());

        bool clapMoved = false;
        for (int channel = 1; channel < channelCount; ++channel)
        {
            const auto at = static_cast<std::size_t>(channel);
            const double db = sampleDifferenceDb(now.channels[at], stored.channels[at], stored.peaks[at], steps[at]);
            if (std::getenv("KESTRUM_RENDER_REPORT"))
                std::printf("%s channel %d: %.1f dB\n", c.name, channel, db);
            if (channel == clapChannel)
            {
                clapMoved = db > sampleToleranceDb;
                continue;
            }
            EXPECT_LE(db, sampleToleranceDb) << "bus " << channel - 1;
        }
        for (const int channel : {clapChannel, 0})
        {
            const auto at = static_cast<std::size_t>(channel);
            if (channel == 0 && !clapMoved)
            {
                EXPECT_LE(sampleDifferenceDb(now.channels[0], stored.channels[0], stored.peaks[0], steps[0]),
                          sampleToleranceDb)
                    << "main mix";
                continue;
            }
            double bandDb = 0, envelopeDb = 0;
            spectralDifferences(now.channels[at], stored.channels[at], bandDb, envelopeDb);
            if (std::getenv("KESTRUM_RENDER_REPORT"))
                std::printf("%s channel %d: bands %.4f dB, envelope %.1f dB\n", c.name, channel, bandDb, envelopeDb);
            EXPECT_LE(bandDb, bandToleranceDb) << (channel == 0 ? "main mix" : "clap");
            EXPECT_LE(envelopeDb, envelopeToleranceDb) << (channel == 0 ? "main mix" : "clap");
        }
    }
}
