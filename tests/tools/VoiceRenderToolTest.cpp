// The voice_render tool, run as the program it is: its WAV files and its answers
// to arguments it cannot use.

#include "tests/support/ToolRun.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using testkit::ToolRun;

namespace {

// A scratch path of this process: the tests may run in parallel processes.
std::string renderScratchPath(const std::string& name)
{
    return testing::TempDir() + "kestrum_voice_render_" + std::to_string(getpid()) + "_" + name;
}

ToolRun runVoiceRender(std::vector<std::string> arguments)
{
    return testkit::runProgram(KESTRUM_VOICE_RENDER, std::move(arguments), renderScratchPath(""));
}

std::uint32_t le32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    return value;
}

std::uint16_t le16(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at])
                                      | (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Checks the header of a one-channel float WAV file at rate and gives its samples.
std::vector<float> readFloatWav(const std::string& path, std::uint32_t rate)
{
    const std::string bytes = testkit::readWholeFile(path);
    EXPECT_GE(bytes.size(), 58u) << path;
    if (bytes.size() < 58)
        return {};
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    EXPECT_EQ(bytes.substr(12, 4), "fmt ");
    EXPECT_EQ(le32(bytes, 16), 18u);
    EXPECT_EQ(le16(bytes, 20), 3); // IEEE float
    EXPECT_EQ(le16(bytes, 22), 1); // one channel
    EXPECT_EQ(le32(bytes, 24), rate);
    EXPECT_EQ(le32(bytes, 28), rate * 4);
    EXPECT_EQ(le16(bytes, 32), 4);
    EXPECT_EQ(le16(bytes, 34), 32);
    EXPECT_EQ(le16(bytes, 36), 0);
    EXPECT_EQ(bytes.substr(38, 4), "fact");
    const std::uint32_t frames = le32(bytes, 46);
    EXPECT_EQ(bytes.substr(50, 4), "data");
    const std::uint32_t size = le32(bytes, 54);
    EXPECT_EQ(size, frames * 4);
    EXPECT_EQ(bytes.size(), 58u + size);
    std::vector<float> samples(std::min<std::size_t>(size, bytes.size() - 58) / 4);
    std::memcpy(samples.data(), bytes.data() + 58, samples.size() * 4); // little-endian host
    return samples;
}

double peakToPeak(const std::vector<float>& samples)
{
    if (samples.empty())
        return 0;
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    return static_cast<double>(*high) - *low;
}

} // namespace

TEST(VoiceRenderTool, WritesTheMasterAndTheVoiceBusesAsFloatWav)
{
    const std::string out = renderScratchPath("mix.wav");
    const std::string voices = renderScratchPath("voices");
    const std::string hits = renderScratchPath("hits.txt");
    std::ofstream(hits) << "# a clap a little later\n\n  0.15:cp  \n";
    const ToolRun run = runVoiceRender({"--rate",         "44100",  "--seconds", "0.3",      "--hit",
                                        "0.01:bd:accent", "--hits", hits,        "--knob",   "bd_decay=0.8",
                                        "--switch",       "lc",     "--plug",    "cb",       "--calibration",
                                        "nominal",        "--out",  out,         "--voices", voices});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::vector<float> mix = readFloatWav(out, 44100);
    EXPECT_EQ(mix.size(), 13230u);
    EXPECT_GT(peakToPeak(mix), 0.02);
    for (const char* code : {"bd", "sd", "lt", "mt", "ht", "rs", "cp", "cb", "cy", "oh", "ch"})
    {
        SCOPED_TRACE(code);
        const std::vector<float> bus = readFloatWav(voices + "/" + code + ".wav", 44100);
        EXPECT_EQ(bus.size(), 13230u);
        const bool played = std::string(code) == "bd" || std::string(code) == "cp";
        if (played)
            EXPECT_GT(peakToPeak(bus), 0.05);
        else
            EXPECT_LT(peakToPeak(bus), 1e-3);
    }
    // The clap comes in at 0.15 s: its bus is still at rest before.
    const std::vector<float> clap = readFloatWav(voices + "/cp.wav", 44100);
    EXPECT_LT(peakToPeak(std::vector<float>(clap.begin(), clap.begin() + 6000)), 1e-3);

    std::filesystem::remove_all(voices);
    std::remove(out.c_str());
    std::remove(hits.c_str());
}

TEST(VoiceRenderTool, HelpAndArgumentsItCannotUse)
{
    const ToolRun help = runVoiceRender({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: voice_render"), std::string::npos) << help.out;

    const std::string out = renderScratchPath("never.wav");
    struct Case
    {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"--seconds", "1"}, "nothing to write"},
        {{"--out", out, "--rate", "fast"}, "\"fast\" is not a number"},
        {{"--out", out, "--rate", "44100.5"}, "whole number"},
        {{"--out", out, "--seconds", "0"}, "must be above 0"},
        {{"--out", out, "--hit", "0.1:xx"}, "unknown instrument \"xx\""},
        {{"--out", out, "--hit", "0.1"}, "TIME:CODES"},
        {{"--out", out, "--hit", "-1:bd"}, "0 or more"},
        {{"--out", out, "--hit", "0.1:bd:loud"}, "\"accent\""},
        {{"--out", out, "--seconds", "1", "--hit", "1.5:bd"}, "past the end"},
        {{"--out", out, "--hits", "/nonexistent/hits.txt"}, "cannot read the hit file"},
        {{"--out", out, "--knob", "bd_colour=0.5"}, "knob \"bd_colour\" is unknown"},
        // A space for the "=": the form is missed, not the knob.
        {{"--out", out, "--knob", "bd_decay", "0.8"}, "--knob needs NAME=VALUE, got \"bd_decay\"\n"},
        {{"--out", out, "--knob", "=0.5"}, "--knob needs NAME=VALUE, got \"=0.5\"\n"},
        {{"--out", out, "--knob", "bd_decay=1.5"}, "not within 0 to 1"},
        {{"--out", out, "--knob", "bd_decay=0,5"}, "is not a number"},
        {{"--out", out, "--switch", "xx"}, "switch \"xx\" is unknown"},
        {{"--out", out, "--switch", "lc=maybe"}, "neither on nor off"},
        {{"--out", out, "--plug", "zz"}, "names no voice"},
        {{"--out", out, "--calibration", "other"}, "neither unit nor nominal"},
        {{"--out", out, "--frobnicate", "1"}, "unknown option --frobnicate"},
        {{"--out", out, "stray"}, "unexpected argument \"stray\""},
        {{"--out"}, "--out needs a value"},
    };
    for (const Case& bad : cases)
    {
        SCOPED_TRACE(bad.message);
        const ToolRun run = runVoiceRender(bad.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(bad.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(out));

    // A hit file with a bad line names the file and the line.
    const std::string hits = renderScratchPath("bad.txt");
    std::ofstream(hits) << "0.1:bd\n0.2:sd,q\n";
    const ToolRun run = runVoiceRender({"--out", out, "--hits", hits});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(hits + ":2:"), std::string::npos) << run.err;
    std::remove(hits.c_str());
}

// A MIDI file given as hits is named as one, with the file to give instead: the
// hits beside it of the same name when there are some (as pattern.hits is beside
// pattern.mid), else the pattern file's as an example; its bytes are never quoted.
TEST(VoiceRenderTool, NamesAMidiFileAndTheHitsFileToGiveInstead)
{
    const std::string midi = KESTRUM_SOURCE_DIR "/resources/midi/pattern.mid";
    const std::string alone = renderScratchPath("song.mid");
    std::filesystem::copy_file(midi, alone, std::filesystem::copy_options::overwrite_existing);
    const std::string out = renderScratchPath("midi.wav");
    const std::string said = " is a MIDI file, which --hits does not read; give it ";
    const struct
    {
        std::string path;
        std::string line;
    } cases[] = {
        {midi, "voice_render: " + midi + said
                   + KESTRUM_SOURCE_DIR
                   "/resources/midi/pattern.hits beside it, a text of TIME:CODES[:accent] lines\n"},
        {alone, "voice_render: " + alone + said
                    + "a text of TIME:CODES[:accent] lines, as resources/midi/pattern.hits is for "
                      "resources/midi/pattern.mid\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        const ToolRun run = runVoiceRender({"--hits", c.path, "--out", out});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, c.line + "(voice_render --help shows the options)\n");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    std::remove(alone.c_str());
}

// A bad hit is quoted whole, every byte a terminal would act on escaped: a NUL
// read from the file no longer ends the message in the middle of the quote.
TEST(VoiceRenderTool, QuotesABadHitWholeWithItsBytesEscaped)
{
    const std::string hits = renderScratchPath("binary.txt");
    const std::string line("0.1:b\0d\x1b\x07\n", 10);
    std::ofstream(hits, std::ios::binary) << "0:bd\n" << line;
    const ToolRun run = runVoiceRender({"--hits", hits, "--out", renderScratchPath("never.wav")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err,
              "voice_render: " + hits
                  + ":2: hit \"0.1:b\\x00d\\x1b\\x07\": unknown instrument \"b\\x00d\\x1b\\x07\" (codes: bd sd "
                    "lt mt ht rs cp cb cy oh ch)\n(voice_render --help shows the options)\n");
    std::remove(hits.c_str());
}

// A replacement folder holding a few netlists: the texts it does not hold are the
// built-in ones without a word, and what the engine does say about the ones it
// holds begins with the tool's own name.
TEST(VoiceRenderTool, ReplacementFolderSpeaksOnlyOfTheFilesItHolds)
{
    const std::string folder = renderScratchPath("netlists");
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/bd.cir") << testkit::readWholeFile(KESTRUM_NETLISTS "/bd.cir") << "* changed\n";
    std::ofstream(folder + "/sd.cir") << "* a snare drum that does not load\nQ1 a b\n";
    const std::string out = renderScratchPath("replaced.wav");

    ASSERT_EQ(::setenv("VO808_NETLISTS", folder.c_str(), 1), 0);
    const ToolRun run = runVoiceRender({"--rate", "8000", "--seconds", "0.05", "--hit", "0:bd,sd", "--out", out});
    ::unsetenv("VO808_NETLISTS");

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.rfind("voice_render: replacement netlist sd.cir failed (", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    std::filesystem::remove_all(folder);
    std::remove(out.c_str());
}
