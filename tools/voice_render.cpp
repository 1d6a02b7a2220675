// voice_render: plays hits through one voice engine and writes what comes out as
// 32-bit float WAV files, to hear and measure every voice without the machine.
//
// The engine is built for the host rate and the nominal or the played unit's
// calibration, the knobs (at the machine's own starting positions unless given),
// switches and cables of the command line are applied, and each hit raises the
// common trigger pulse with its instrument bits for the machine's 1.2 ms, as the
// sequencer does. The samples go to the files as they are rendered, so memory
// does not grow with the length; every file appears only when the render is
// complete. Every number is read independently of the process locale.

#include "engine/voices/Calibration.h"
#include "engine/voices/NetlistRegistry.h"
#include "files/OutputFile.h"
#include "engine/voices/PanelSettings.h"
#include "engine/voices/ProgramName.h"
#include "engine/voices/VoiceEngine.h"
#include "machine/PanelKnobs.h"
#include "tools/OutputPipe.h"
#include "tools/Printable.h"
#include "tools/RateText.h"
#include "tools/ReadFile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr int defaultRate = 48000;
constexpr double defaultSeconds = 2;

// The usage text, with the knobs' starting positions taken from the machine's table.
std::string usage()
{
    std::string knobs;
    int column = 0;
    for (const vo808::PanelKnob& knob : vo808::panelKnobs)
    {
        char entry[48];
        std::snprintf(entry, sizeof entry, "%-10s %.2f", knob.id, static_cast<double>(knob.defaultValue));
        knobs += (column == 0 ? "                          " : "   ") + std::string(entry);
        if (++column == 3)
        {
            knobs += "\n";
            column = 0;
        }
    }
    if (column != 0)
        knobs += "\n";

    return "usage: voice_render [--rate HZ] [--seconds S] [--calibration unit|nominal]\n"
           "                    [--hit TIME:CODES[:accent]]... [--hits FILE]\n"
           "                    [--knob NAME=VALUE]... [--switch NAME[=on|off]]... [--plug CODE]...\n"
           "                    [--out FILE.wav] [--voices DIR]\n"
           "\n"
           "Builds the TR-808's voice engine, plays the hits and writes the master output\n"
           "(--out) and each voice bus (--voices DIR: DIR/bd.wav ... DIR/ch.wav) as 32-bit\n"
           "float WAV files, one channel, in volts divided by 10. At least one of --out and\n"
           "--voices is needed. The files appear when the render is complete (a pipe or a\n"
           "device is written as it goes).\n"
           "\n"
           "  --rate HZ             host sample rate, a whole number of Hz from 8000 to\n"
           "                        768000 (default "
           + std::to_string(defaultRate)
           + "), with SPICE suffixes\n"
             "                        as circuit_run reads rates: 44.1k, 96k\n"
             "  --seconds S           length of the render in seconds, above 0 and at most\n"
             "                        3600 (default "
           + std::to_string(static_cast<int>(defaultSeconds))
           + ")\n"
             "  --calibration WHICH   unit: the played unit's values (default); nominal: the\n"
             "                        circuit's nominal values\n"
             "  --hit TIME:CODES[:accent]\n"
             "                        a hit at TIME seconds of the instruments CODES, separated\n"
             "                        by commas: bd sd lt mt ht rs cp cb cy oh ch; \"accent\"\n"
             "                        accents it. Example: --hit 0.5:sd,ch:accent\n"
             "  --hits FILE           hits from a text file, one TIME:CODES[:accent] a line;\n"
             "                        blank lines and lines starting with # are skipped;\n"
             "                        at most 64 MiB\n"
             "  --knob NAME=VALUE     a knob position from 0 to 1. The knobs, and where they\n"
             "                        are when not given (where the machine starts them):\n"
           + knobs
           + "  --switch NAME[=on|off]\n"
             "                        lc, mc, hc (congas), cl (claves), ma (maracas); on when\n"
             "                        no value is given; all start off\n"
             "  --plug CODE           a cable in that voice's MULTI OUT jack, which takes the\n"
             "                        voice out of the master mix\n"
             "  --out FILE.wav        writes the master output (- for standard output); a\n"
             "                        name with another extension (.mp3) is refused\n"
             "  --voices DIR          writes the eleven voice buses into DIR, which is made\n"
             "                        when it is not there (in a folder that is, as for --out)\n"
             "  --help                shows this text\n"
             "\n"
             "Hits at the same time sound together. A hit while the previous pulse is still up\n"
             "joins it: the pulse takes both hits' instruments and lasts 1.2 ms from the later.\n"
             "\n"
             "Example: a bass drum and an accented clap with hi-hat, master and buses:\n"
             "  voice_render --seconds 1.5 --hit 0:bd --hit 0.5:cp,ch:accent --out mix.wav --voices buses\n";
}

struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

double* knobField(vo808::PanelSettings& panel, std::string_view name)
{
    for (const vo808::PanelKnob& knob : vo808::panelKnobs)
        if (name == knob.id)
            return &(panel.*knob.field);
    return nullptr;
}

// The panel as the machine starts: every knob at its default position.
vo808::PanelSettings machinePanel()
{
    vo808::PanelSettings panel;
    for (const vo808::PanelKnob& knob : vo808::panelKnobs)
        panel.*knob.field = knob.defaultValue;
    return panel;
}

bool* switchField(vo808::PanelSettings& panel, std::string_view name)
{
    if (name == "lc")
        return &panel.lc;
    if (name == "mc")
        return &panel.mc;
    if (name == "hc")
        return &panel.hc;
    if (name == "cl")
        return &panel.cl;
    if (name == "ma")
        return &panel.ma;
    return nullptr;
}

int busOf(std::string_view code)
{
    for (std::size_t bus = 0; bus < vo808::voiceCodes.size(); ++bus)
        if (vo808::voiceCodes[bus] == code)
            return static_cast<int>(bus);
    return -1;
}

// A whole text as a finite number, in the C locale's notation whatever the
// process locale is.
bool parseNumber(std::string_view text, double& value)
{
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && last == end && std::isfinite(value);
}

double numberOf(std::string_view text, const std::string& what)
{
    double value = 0;
    if (!parseNumber(text, value))
        throw UsageError(what + " \"" + std::string(text) + "\" is not a number");
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;)
    {
        const std::size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return pieces;
        start = end + 1;
    }
}

std::string_view trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

struct Hit
{
    double seconds = 0;
    std::uint16_t bits = 0;
};

Hit parseHit(std::string_view text)
{
    // Escaped here, as the message may carry any byte of a file (a NUL would end it).
    const std::string quoted = "hit \"" + vo808::tools::printable(text) + "\"";
    const std::vector<std::string_view> fields = split(text, ':');
    if (fields.size() < 2 || fields.size() > 3)
        throw UsageError(quoted + " is not TIME:CODES or TIME:CODES:accent");
    Hit hit;
    if (!parseNumber(fields[0], hit.seconds) || hit.seconds < 0)
        throw UsageError(quoted + ": the time must be a number of seconds, 0 or more");
    for (const std::string_view code : split(fields[1], ','))
    {
        const int bus = busOf(code);
        if (bus < 0)
            throw UsageError(quoted + ": unknown instrument \"" + vo808::tools::printable(code)
                             + "\" (codes: bd sd lt mt ht rs cp cb cy oh ch)");
        hit.bits = static_cast<std::uint16_t>(hit.bits | (1u << bus));
    }
    if (fields.size() == 3)
    {
        if (fields[2] != "accent")
            throw UsageError(quoted + ": the third field can only be \"accent\"");
        hit.bits = static_cast<std::uint16_t>(hit.bits | 0x800u);
    }
    return hit;
}

// The message for a MIDI file given as hits: what it is, and the file to give
// instead, the one of the same name ending in .hits when there is one beside it
// (as resources/midi/pattern.hits is beside pattern.mid, its rhythm as hits).
std::string midiFileGivenAsHits(const std::string& path)
{
    const std::string said = path + " is a MIDI file, which --hits does not read; give it ";
    std::filesystem::path hits(path);
    hits.replace_extension(".hits");
    std::error_code error;
    if (hits != std::filesystem::path(path) && std::filesystem::is_regular_file(hits, error))
        return said + hits.string() + " beside it, a text of TIME:CODES[:accent] lines";
    return said
           + "a text of TIME:CODES[:accent] lines, as resources/midi/pattern.hits is for "
             "resources/midi/pattern.mid";
}

// A hit file opened, to be read once the other options are known to be good, so
// that a mistake in them is heard of without waiting for a pipe's writer.
vo808::tools::InputFile openHitFile(const std::string& path)
{
    try
    {
        return vo808::tools::InputFile(path);
    }
    catch (const vo808::tools::CannotOpen& error)
    {
        throw UsageError("cannot read the hit file " + path + ": " + error.reason);
    }
}

std::vector<Hit> readHitFile(const std::string& path, vo808::tools::InputFile& input)
{
    std::string text;
    try
    {
        text = input.read(); // once, at most 64 MiB, whatever the file is
    }
    catch (const std::runtime_error& error)
    {
        throw UsageError(error.what());
    }
    // A standard MIDI file starts with its header chunk.
    if (text.rfind("MThd", 0) == 0)
        throw UsageError(midiFileGivenAsHits(path));
    std::istringstream file(text);
    std::vector<Hit> hits;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number)
    {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '#')
            continue;
        try
        {
            hits.push_back(parseHit(text));
        }
        catch (const UsageError& error)
        {
            throw UsageError(path + ":" + std::to_string(number) + ": " + error.what());
        }
    }
    return hits;
}

// An --out name must not promise another format than the WAV file it gets.
void checkWavName(const std::string& path)
{
    const std::string extension = kestrum::files::foreignExtension(path, ".wav");
    if (extension.empty())
        return;
    const std::string wavName = std::filesystem::path(path).replace_extension(".wav").string();
    throw UsageError("--out " + path + " ends in " + extension + ", but the output is a WAV file: name it " + wavName
                     + " (or - for standard output)");
}

// The most samples a WAV file can hold: its sizes are 32-bit byte counts.
constexpr long maximumWavFrames = (0xFFFFFFFFL - 58) / 4;

struct Options
{
    int rate = defaultRate;
    double seconds = defaultSeconds;
    bool unit = true;
    std::vector<Hit> hits;
    vo808::PanelSettings panel = machinePanel();
    std::array<bool, 11> plugs{};
    std::string out;
    std::string voices;
    bool help = false;
};

Options parseArguments(int argc, char** argv)
{
    Options options;
    std::vector<std::pair<std::string, vo808::tools::InputFile>> hitFiles;
    for (int i = 1; i < argc; ++i)
    {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h")
        {
            options.help = true;
            return options;
        }
        if (option.substr(0, 2) != "--")
            throw UsageError("unexpected argument \"" + std::string(option) + "\"");
        constexpr std::string_view known[] = {"--rate", "--seconds", "--calibration", "--hit", "--hits",
                                              "--knob", "--switch",  "--plug",        "--out", "--voices"};
        if (std::find(std::begin(known), std::end(known), option) == std::end(known))
            throw UsageError("unknown option " + std::string(option));
        if (i + 1 >= argc)
            throw UsageError(std::string(option) + " needs a value");
        const std::string_view value = argv[++i];
        if (option == "--rate")
        {
            const std::string text(value);
            const std::optional<double> rate = vo808::tools::readNumber(text);
            if (!rate)
                throw UsageError("rate \"" + text + "\" is not a number");
            if (*rate != std::floor(*rate) || *rate < 8000 || *rate > 768000)
                throw UsageError("rate " + vo808::tools::rateAsRead(text, *rate)
                                 + " must be a whole number of Hz from 8000 to 768000"
                                 + vo808::tools::kilohertzHint(text, *rate, 8000));
            options.rate = static_cast<int>(*rate);
        }
        else if (option == "--seconds")
        {
            options.seconds = numberOf(value, "seconds");
            if (options.seconds <= 0 || options.seconds > 3600)
                throw UsageError("seconds " + std::string(value) + " must be above 0 and at most 3600");
        }
        else if (option == "--calibration")
        {
            if (value != "unit" && value != "nominal")
                throw UsageError("calibration \"" + std::string(value) + "\" is neither unit nor nominal");
            options.unit = value == "unit";
        }
        else if (option == "--hit")
            options.hits.push_back(parseHit(value));
        else if (option == "--hits")
            hitFiles.emplace_back(value, openHitFile(std::string(value)));
        else if (option == "--knob")
        {
            // "--knob bd_decay 0.8" gives the name alone: said as the form it
            // misses, not as a knob of that name that is unknown.
            const std::size_t equals = value.find('=');
            if (equals == std::string_view::npos || equals == 0)
                throw UsageError("--knob needs NAME=VALUE, got \"" + std::string(value) + "\"");
            double* field = knobField(options.panel, value.substr(0, equals));
            if (field == nullptr)
                throw UsageError("knob \"" + std::string(value.substr(0, equals))
                                 + "\" is unknown; --help lists the knobs (NAME=VALUE)");
            const double position = numberOf(value.substr(equals + 1), "knob position");
            if (position < 0 || position > 1)
                throw UsageError("knob position " + std::string(value.substr(equals + 1)) + " is not within 0 to 1");
            *field = position;
        }
        else if (option == "--switch")
        {
            const std::size_t equals = value.find('=');
            bool* field = switchField(options.panel, value.substr(0, equals));
            if (field == nullptr)
                throw UsageError("switch \"" + std::string(value.substr(0, equals)) + "\" is unknown (lc mc hc cl ma)");
            const std::string_view state = equals == std::string_view::npos ? "on" : value.substr(equals + 1);
            if (state != "on" && state != "off")
                throw UsageError("switch state \"" + std::string(state) + "\" is neither on nor off");
            *field = state == "on";
        }
        else if (option == "--plug")
        {
            const int bus = busOf(value);
            if (bus < 0)
                throw UsageError("plug \"" + std::string(value)
                                 + "\" names no voice (bd sd lt mt ht rs cp cb cy oh ch)");
            options.plugs[static_cast<std::size_t>(bus)] = true;
        }
        else if (option == "--out")
        {
            options.out = value;
            checkWavName(options.out);
        }
        else
            options.voices = value;
    }
    if (options.out.empty() && options.voices.empty())
        throw UsageError("nothing to write: give --out, --voices or both");
    if (std::lround(options.seconds * options.rate) > maximumWavFrames)
    {
        char text[160];
        std::snprintf(text, sizeof text, "%g s at %d Hz is too long for a WAV file (at most %ld samples)",
                      options.seconds, options.rate, maximumWavFrames);
        throw UsageError(text);
    }
    for (auto& [path, file] : hitFiles)
    {
        const std::vector<Hit> read = readHitFile(path, file);
        options.hits.insert(options.hits.end(), read.begin(), read.end());
    }
    for (const Hit& hit : options.hits)
        if (hit.seconds >= options.seconds)
        {
            char text[96];
            std::snprintf(text, sizeof text, "a hit at %g s lies past the end of the %g s render", hit.seconds,
                          options.seconds);
            throw UsageError(text);
        }
    return options;
}

// Little-endian fields, whatever the machine's byte order.
void put16(std::string& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The header of one channel of 32-bit IEEE floats (format 3), with the fact chunk
// that formats other than PCM carry, for a file of frames samples.
std::string wavHeader(long frames, int rate)
{
    const auto dataBytes = static_cast<std::uint32_t>(frames * 4);
    std::string bytes;
    bytes += "RIFF";
    put32(bytes, 4 + 26 + 12 + 8 + dataBytes);
    bytes += "WAVE";
    bytes += "fmt ";
    put32(bytes, 18);
    put16(bytes, 3);                                    // IEEE float
    put16(bytes, 1);                                    // channels
    put32(bytes, static_cast<std::uint32_t>(rate));     // frames per second
    put32(bytes, static_cast<std::uint32_t>(rate) * 4); // bytes per second
    put16(bytes, 4);                                    // bytes per frame
    put16(bytes, 32);                                   // bits per sample
    put16(bytes, 0);                                    // no extension
    bytes += "fact";
    put32(bytes, 4);
    put32(bytes, static_cast<std::uint32_t>(frames));
    bytes += "data";
    put32(bytes, dataBytes);
    return bytes;
}

// One WAV file written as the render goes: the header first (the length is
// known in advance), then the samples block by block.
class WavStream
{
public:
    WavStream(const std::string& path, long frames, int rate)
        : file(path, kestrum::files::Streams::Written, vo808::tools::sayReaderAwaited)
    {
        const std::string header = wavHeader(frames, rate);
        file.write(header.data(), header.size());
    }

    void append(const float* samples, int count)
    {
        bytes.clear();
        for (int k = 0; k < count; ++k)
        {
            std::uint32_t word = 0;
            static_assert(sizeof word == sizeof *samples);
            std::memcpy(&word, samples + k, sizeof word);
            put32(bytes, word);
        }
        file.write(bytes.data(), bytes.size());
    }

    kestrum::files::OutputFile& output() { return file; }
    bool isStreamOrStandardOutput() const { return file.isDirect() || file.isStandardOutput(); }

private:
    kestrum::files::OutputFile file;
    std::string bytes;
};

struct PulseEvent
{
    long sample = 0;
    bool high = false;
    std::uint16_t bits = 0;
};

// The trigger pulses of the hits: raised at each hit's sample with its bits and
// lowered after the machine's pulse length; a hit while a pulse is up joins it.
std::vector<PulseEvent> pulseEvents(std::vector<Hit> hits, int rate)
{
    const long pulseLength = std::max(1L, static_cast<long>(rate * 0.0012));
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.seconds < b.seconds; });
    std::vector<PulseEvent> events;
    long lowAt = -1;
    std::uint16_t bits = 0;
    for (const Hit& hit : hits)
    {
        const long sample = std::lround(hit.seconds * rate);
        if (lowAt > sample)
        {
            bits = static_cast<std::uint16_t>(bits | hit.bits);
            // The earlier low event moves to the end of the joined pulse.
            events.pop_back();
        }
        else
            bits = hit.bits;
        if (!events.empty() && events.back().sample == sample && events.back().high)
            events.back().bits = bits;
        else
            events.push_back({sample, true, bits});
        lowAt = sample + pulseLength;
        events.push_back({lowAt, false, 0});
    }
    return events;
}

int run(const Options& options)
{
    // Every output is created before the render, so that a name that cannot be
    // written is reported at once; the folder of the buses comes first, as --out
    // may lie inside it. Each output is made where it is named, in a folder that
    // is there: --out makes its file and --voices its folder, never the folders
    // above them, so a mistyped path makes nothing (as mkdir without -p).
    const long total = std::lround(options.seconds * options.rate);
    const bool wantBuses = !options.voices.empty();
    if (wantBuses)
    {
        std::error_code error;
        std::filesystem::create_directory(options.voices, error);
        if (error)
            throw std::runtime_error("cannot create " + options.voices + ": " + error.message());
    }
    std::unique_ptr<WavStream> mainFile;
    if (!options.out.empty())
        mainFile = std::make_unique<WavStream>(options.out, total, options.rate);
    std::array<std::unique_ptr<WavStream>, 11> busFiles;
    for (std::size_t bus = 0; bus < busFiles.size() && wantBuses; ++bus)
        busFiles[bus] = std::make_unique<WavStream>(
            (std::filesystem::path(options.voices) / (std::string(vo808::voiceCodes[bus]) + ".wav")).string(), total,
            options.rate);

    vo808::VoiceEngine engine;
    engine.useCalibration(options.unit ? vo808::unitCalibration() : vo808::Calibration());
    engine.setControlsForBuild(options.panel, options.plugs);
    constexpr int maximumCall = 4096;
    engine.setMaximumBlockSize(maximumCall);
    engine.build(options.rate);
    if (!engine.ready())
    {
        std::fprintf(stderr, "voice_render: the voice engine could not be built\n");
        return 1;
    }

    std::vector<float> main(maximumCall);
    std::array<std::vector<float>, 11> buses;
    float* outputs[11] = {};
    for (std::size_t bus = 0; bus < buses.size() && wantBuses; ++bus)
    {
        buses[bus].assign(maximumCall, 0.0f);
        outputs[bus] = buses[bus].data();
    }

    const std::vector<PulseEvent> events = pulseEvents(options.hits, options.rate);
    std::size_t next = 0;
    for (long position = 0; position < total;)
    {
        while (next < events.size() && events[next].sample <= position)
        {
            engine.setPulse(events[next].high, events[next].bits);
            ++next;
        }
        long end = std::min(total, position + maximumCall);
        if (next < events.size())
            end = std::min(end, events[next].sample);
        const int length = static_cast<int>(end - position);
        engine.render(main.data(), length, wantBuses ? outputs : nullptr);
        if (mainFile)
            mainFile->append(main.data(), length);
        for (std::size_t bus = 0; bus < buses.size() && wantBuses; ++bus)
            busFiles[bus]->append(buses[bus].data(), length);
        position = end;
    }

    // What was written is said on standard output, unless an output is standard
    // output or a pipe or a device (standard output may be that pipe's other end,
    // as in --out /dev/stdout | ...): then on standard error, out of the stream.
    bool streamed = mainFile && mainFile->isStreamOrStandardOutput();
    for (const std::unique_ptr<WavStream>& file : busFiles)
        streamed = streamed || (file && file->isStreamOrStandardOutput());
    std::FILE* said = streamed ? stderr : stdout;
    // All at the end, and none before all are written.
    std::vector<kestrum::files::OutputFile*> files;
    if (mainFile)
        files.push_back(&mainFile->output());
    for (const std::unique_ptr<WavStream>& file : busFiles)
        if (file)
            files.push_back(&file->output());
    for (const std::string& warning : kestrum::files::commitTogether(files))
        std::fprintf(stderr, "voice_render: %s\n", vo808::tools::printable(warning).c_str());
    if (mainFile)
        std::fprintf(said, "wrote %s\n",
                     options.out == "-" ? "standard output" : vo808::tools::printable(options.out).c_str());
    if (wantBuses)
        std::fprintf(said, "wrote the eleven voice buses into %s\n", vo808::tools::printable(options.voices).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    vo808::setProgramName("voice_render");
    Options options;
    try
    {
        options = parseArguments(argc, argv);
    }
    catch (const UsageError& error)
    {
        std::fprintf(stderr, "voice_render: %s\n(voice_render --help shows the options)\n",
                     vo808::tools::printable(error.what()).c_str());
        return 2;
    }
    if (options.help)
    {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    try
    {
        return run(options);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "voice_render: %s\n", vo808::tools::printable(error.what()).c_str());
        return 1;
    }
}
