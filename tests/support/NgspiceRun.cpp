/*
 * Runs ngspice as a child process on a generated deck and turns the raw file it writes into node
 * voltages, output differences and source currents keyed by netlist names. Operating point,
 * transient and AC sweep share one path: the raw file's path is fixed first, the deck is
 * translated with it, the child runs, the raw text is parsed, and vectors are looked up by the
 * names stored in that same deck. The deck therefore has to outlive the run. Failures surface as
 * exceptions, and the scratch folder is removed on either outcome.
 */
#include "tests/support/NgspiceRun.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale.h>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace testkit {

using namespace vo808;

const char* const ngspiceMissingMessage =
    "ngspice is not installed (Debian package ngspice, see scripts/packages.txt): the reference comparison is skipped";

namespace {

// Wall-clock limit for one run; past it spawnNgspice kills the child, so a simulation that does
// not converge fails the test instead of stalling it.
constexpr auto runTimeLimit = std::chrono::seconds(120);

// A file that cannot be opened gives an empty string, not an exception, so existence has to be
// checked separately where it matters.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The whole token must be a number: "1.5x" and an empty string both throw. A value out of double's
// range does not throw; it comes back as strtod's infinity or a value near zero.
double parseDouble(const std::string& text)
{
    // Made once and kept for the life of the process. It keeps a process locale with a decimal
    // comma from cutting "1.5" off after the 1.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, cLocale);
    if (end == text.c_str() || *end != '\0')
        throw std::runtime_error("ngspice raw file: not a number: " + text);
    return value;
}

// Keeps the end of a long text and marks the cut: "abcdef" with 4 characters gives "...cdef".
std::string tail(const std::string& text, std::size_t characters)
{
    return text.size() <= characters ? text : "..." + text.substr(text.size() - characters);
}

// A temporary folder that is removed with everything in it.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        // An empty TMPDIR counts as unset.
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrum-ngspice-XXXXXX";
        // mkdtemp replaces the X's inside pattern itself, so pattern holds the real folder name
        // only after this call.
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder for ngspice");
        path = pattern;
    }
    ~ScratchFolder()
    {
        // The destructor may run while a failed run's exception unwinds, where a second exception
        // would end the process; the error_code overload reports a failed removal without
        // throwing.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // A copy would be a second owner deleting the same folder.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path path;
};

// Runs ngspice in batch mode on deckPath inside folder; returns its exit status
// and leaves its output in logPath.
int spawnNgspice(const std::string& executable, const std::filesystem::path& folder, const std::string& deckPath,
                 const std::string& logPath)
{
    // The C locale for ngspice's numbers, and HOME in the scratch folder so that
    // a developer's ~/.spiceinit does not change the reference.
    std::vector<std::string> environment;
    // Inherited settings are dropped before the replacements are added, because with two entries
    // of one name a lookup could find the inherited one.
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text = *entry;
        if (text.rfind("LC_", 0) != 0 && text.rfind("LANG=", 0) != 0 && text.rfind("HOME=", 0) != 0)
            environment.push_back(text);
    }
    environment.push_back("LC_ALL=C");
    environment.push_back("HOME=" + folder.string());
    // These pointers reach into the strings of environment, so they are taken only once that
    // vector is complete; a later push_back could move the strings and leave them dangling.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // argv needs writable char pointers, hence local copies that live until the spawn is done.
    std::string program = executable;
    std::string batch = "-b";
    std::string deck = deckPath;
    std::vector<char*> argv = {program.data(), batch.data(), deck.data(), nullptr};

    // The child performs these actions in the order added: empty stdin, stdout to the log, stderr
    // onto the same open file, then the change of folder. The duplication must follow the opening
    // of descriptor 1, or stderr would go to the parent's stdout. Running inside the folder lets
    // the deck name its data files without a path.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and need not set errno.
    if (spawned != 0)
        throw std::runtime_error("cannot start " + executable + ": " + std::strerror(spawned));

    // A blocking waitpid could not give up at the deadline, so the child is polled every 2 ms
    // against a clock that system time changes do not affect.
    const auto deadline = std::chrono::steady_clock::now() + runTimeLimit;
    int status = 0;
    while (true)
    {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0)
            throw std::runtime_error("lost the ngspice process");
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(child, SIGKILL);
            // Reaps the killed child, so that no zombie stays and nothing still writes into the
            // folder when the caller removes it.
            waitpid(child, &status, 0);
            throw std::runtime_error("ngspice ran longer than its time limit");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Death by signal maps to 128 plus the signal number, as shells do: a segmentation fault (11)
    // gives 139, which the caller sees as a failure like other nonzero statuses.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Runs the analysis as a transient or, with `ac`, as a small-signal sweep, and
// keeps the deck it ran, whose vector names read the results.
RawResults runAnalysis(const circuit::Netlist& netlist, const Stimulus& stimulus, const Analysis& analysis, bool ac,
                       Deck& deck)
{
    // The deck can be translated only once the raw path is known, so the callback fills the
    // caller's deck and returns a copy to run. The analysis's own transient, ac and rawPath
    // settings are overridden.
    return runNgspiceDeck([&](const std::string& rawPath) {
        Analysis chosen = analysis;
        chosen.transient = !ac;
        chosen.ac = ac;
        chosen.rawPath = rawPath;
        deck = translateNetlist(netlist, stimulus, chosen);
        return deck;
    });
}

std::map<std::string, double> nodeValues(const circuit::Netlist& netlist, const Deck& deck, const RawResults& raw,
                                         std::size_t point)
{
    std::map<std::string, double> values;
    // Node 0 is ground, which has no vector in the raw file and is set to 0.
    for (std::size_t k = 0; k < netlist.nodes.size(); ++k)
        values[netlist.nodes[k]] = k == 0 ? 0.0 : raw.column(deck.nodeVectors[k]).at(point);
    return values;
}

} // namespace

const std::vector<double>& RawResults::column(const std::string& name) const
{
    // Names must match exactly, case included; the first match wins.
    for (std::size_t k = 0; k < names.size(); ++k)
        if (names[k] == name)
            return columns[k];
    throw std::runtime_error("ngspice wrote no vector " + name);
}

const std::vector<double>& RawResults::imaginaryColumn(const std::string& name) const
{
    // The second bound makes a real file, whose imaginaryColumns is empty, end in the exception
    // below.
    for (std::size_t k = 0; k < names.size() && k < imaginaryColumns.size(); ++k)
        if (names[k] == name)
            return imaginaryColumns[k];
    throw std::runtime_error("ngspice wrote no complex vector " + name);
}

const std::vector<double>& Transient::output(const std::string& name) const
{
    for (std::size_t k = 0; k < outputNames.size(); ++k)
        if (outputNames[k] == name)
            return outputs[k];
    throw std::runtime_error("no output " + name);
}

std::string ngspiceExecutable()
{
    if (const char* path = std::getenv("PATH"))
    {
        std::istringstream folders(path);
        std::string folder;
        while (std::getline(folders, folder, ':'))
        {
            // An empty PATH entry means the current folder: "/a::/b" tries /a, then ".", then /b.
            const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/ngspice";
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
    }
    return access("/usr/bin/ngspice", X_OK) == 0 ? "/usr/bin/ngspice" : "";
}

// Walks the header line by line, picking out the flag, the two counts and the variable list, then
// reads the values by token. The counts must come before the sections that use them. Unrecognised
// header lines are skipped.
RawResults parseRawFile(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    std::size_t variables = 0;
    std::size_t points = 0;
    bool complex = false;
    RawResults raw;
    while (std::getline(in, line))
    {
        if (line.rfind("Flags:", 0) == 0 && line.find("complex") != std::string::npos)
            complex = true;
        // 14 and 11 are the lengths of the two labels; stoul skips the blanks after them and
        // throws if no number follows.
        if (line.rfind("No. Variables:", 0) == 0)
            variables = std::stoul(line.substr(14));
        else if (line.rfind("No. Points:", 0) == 0)
            points = std::stoul(line.substr(11));
        else if (line.rfind("Variables:", 0) == 0)
        {
            for (std::size_t k = 0; k < variables; ++k)
            {
                if (!std::getline(in, line))
                    throw std::runtime_error("ngspice raw file: the variable list ends early");
                // A line holds index, name and type; just the name is kept, and its position in
                // names becomes its column number.
                std::istringstream fields(line);
                std::string index;
                std::string name;
                fields >> index >> name;
                raw.names.push_back(name);
            }
        }
        else if (line.rfind("Values:", 0) == 0)
        {
            // Rejects a value section whose variable list is missing or does not match the count,
            // before columns are sized from it.
            if (raw.names.size() != variables || variables == 0)
                throw std::runtime_error("ngspice raw file: values before the variable list");
            raw.columns.assign(variables, std::vector<double>(points));
            if (complex)
                raw.imaginaryColumns.assign(variables, std::vector<double>(points));
            std::string token;
            for (std::size_t p = 0; p < points; ++p)
            {
                in >> token; // the point's index
                // Extraction by whitespace makes line breaks irrelevant. With 2 variables and 3
                // points this reads 3 * (1 + 2) = 9 tokens, and value k of point p lands in
                // columns[k][p].
                for (std::size_t k = 0; k < variables; ++k)
                {
                    if (!(in >> token))
                        throw std::runtime_error("ngspice raw file: the values end early");
                    if (!complex)
                    {
                        raw.columns[k][p] = parseDouble(token);
                        continue;
                    }
                    // "real,imaginary"
                    const std::size_t comma = token.find(',');
                    // For example, "1.5,-2" is split into real part 1.5 and imaginary part -2.
                    if (comma == std::string::npos)
                        throw std::runtime_error("ngspice raw file: not a complex number: " + token);
                    raw.columns[k][p] = parseDouble(token.substr(0, comma));
                    raw.imaginaryColumns[k][p] = parseDouble(token.substr(comma + 1));
                }
            }
            // Reading stops after the first value section; a further plot in the same file is
            // ignored.
            return raw;
        }
    }
    throw std::runtime_error("ngspice raw file: no values");
}

RawResults runNgspice(const std::function<std::string(const std::string& rawPath)>& makeDeck)
{
    // Wraps the bare text in a Deck with no data files, so both entry points share one run.
    return runNgspiceDeck([&](const std::string& rawPath) {
        Deck deck;
        deck.text = makeDeck(rawPath);
        return deck;
    });
}

RawResults runNgspiceDeck(const std::function<Deck(const std::string& rawPath)>& makeDeck)
{
    const std::string executable = ngspiceExecutable();
    if (executable.empty())
        throw std::runtime_error(ngspiceMissingMessage);
    // Lives until the function returns or throws, so the raw file and log are read before the
    // folder disappears.
    const ScratchFolder folder;
    const std::filesystem::path rawPath = folder.path / "results.raw";
    const std::filesystem::path deckPath = folder.path / "deck.cir";
    const std::filesystem::path logPath = folder.path / "ngspice.log";
    const Deck made = makeDeck(rawPath.string());
    const std::string& deck = made.text;
    // The temporary stream closes at the end of this statement, so the deck is fully written
    // before ngspice starts.
    std::ofstream(deckPath) << deck;
    for (const auto& [name, text] : made.files)
    {
        // An absolute name would replace the folder when joined to it, an empty one would name the
        // folder itself, and a leading dot could mean ".." or a .spiceinit that ngspice would load
        // from its HOME.
        if (name.empty() || name.find('/') != std::string::npos || name[0] == '.')
            throw std::runtime_error("a deck's data file must lie beside it: " + name);
        std::ofstream(folder.path / name) << text;
    }

    const int status = spawnNgspice(executable, folder.path, deckPath.string(), logPath.string());
    const std::string log = readFile(logPath);
    // ngspice reports many faults in its log and still exits 0: an analysis that
    // did not complete leaves no raw file, or says so.
    const bool failed = status != 0 || !std::filesystem::exists(rawPath) || log.find("rror") != std::string::npos
                        || log.find("too small") != std::string::npos;
    // "rror" matches both "Error" and "error", so such a line in the log fails the run even with
    // exit status 0 and a raw file present.
    if (failed)
        throw std::runtime_error("ngspice failed (status " + std::to_string(status) + ")\n--- deck ---\n"
                                 + tail(deck, 4000) + "\n--- log ---\n" + tail(log, 4000));
    return parseRawFile(readFile(rawPath));
}

circuit::Netlist readNetlistFile(const std::string& path, const std::string& modelsPath)
{
    // Checked here because readFile would turn a missing file into an empty netlist.
    if (!std::filesystem::exists(path))
        throw std::runtime_error("no netlist file " + path);
    std::string text = readFile(path);
    // The newline keeps a last model line without a line end from merging with the netlist's first
    // line.
    if (!modelsPath.empty())
        text = readFile(modelsPath) + "\n" + text;
    return circuit::parseNetlist(text, {});
}

OperatingPoint ngspiceOperatingPoint(const circuit::Netlist& netlist, const Stimulus& stimulus)
{
    Deck deck;
    const RawResults raw = runNgspice([&](const std::string& rawPath) {
        // Neither transient nor ac is set, which selects the operating point; its raw file is read
        // at point 0.
        Analysis analysis;
        analysis.rawPath = rawPath;
        deck = translateNetlist(netlist, stimulus, analysis);
        return deck.text;
    });
    OperatingPoint result;
    result.nodeVoltages = nodeValues(netlist, deck, raw, 0);
    // An output is a difference of two nodes: 3.2 V at node and 1.2 V at refNode give 2.0 V.
    for (const circuit::Output& output : netlist.outputs)
        result.outputs[output.name] = result.nodeVoltages.at(netlist.nodes.at(output.node))
                                      - result.nodeVoltages.at(netlist.nodes.at(output.refNode));
    for (const auto& [element, vector] : deck.sourceCurrentVectors)
        result.sourceCurrents[element] = raw.column(vector).at(0);
    return result;
}

OperatingPoint ngspiceOperatingPoint(const std::string& netlistPath, const Stimulus& stimulus)
{
    return ngspiceOperatingPoint(readNetlistFile(netlistPath), stimulus);
}

Transient ngspiceTransient(const circuit::Netlist& netlist, const Stimulus& stimulus, double sampleRate, double seconds)
{
    // The other fields keep their defaults, so inputs are PWL sources and no shunt capacitors are
    // added.
    Analysis analysis;
    analysis.sampleRate = sampleRate;
    analysis.seconds = seconds;
    return ngspiceTransient(netlist, stimulus, analysis);
}

Transient ngspiceTransient(const circuit::Netlist& netlist, const Stimulus& stimulus, const Analysis& analysis)
{
    Deck deck;
    const RawResults raw = runAnalysis(netlist, stimulus, analysis, false, deck);
    Transient result;
    result.time = raw.column("time");
    for (std::size_t k = 1; k < netlist.nodes.size(); ++k)
        result.nodeVoltages[netlist.nodes[k]] = raw.column(deck.nodeVectors[k]);
    // Ground gets zeros as long as the time grid. This must precede the output loop, where an
    // output referred to ground looks this column up.
    result.nodeVoltages[netlist.nodes[0]] = std::vector<double>(result.time.size(), 0.0);
    for (const circuit::Output& output : netlist.outputs)
    {
        // These references stay valid because the loop does not change nodeVoltages.
        const std::vector<double>& plus = result.nodeVoltages.at(netlist.nodes.at(output.node));
        const std::vector<double>& minus = result.nodeVoltages.at(netlist.nodes.at(output.refNode));
        std::vector<double> column(plus.size());
        for (std::size_t p = 0; p < column.size(); ++p)
            column[p] = plus[p] - minus[p];
        result.outputNames.push_back(output.name);
        result.outputs.push_back(std::move(column));
    }
    return result;
}

Transient ngspiceTransient(const std::string& netlistPath, const Stimulus& stimulus, double sampleRate, double seconds)
{
    return ngspiceTransient(readNetlistFile(netlistPath), stimulus, sampleRate, seconds);
}

AcResponse ngspiceAcSweep(const circuit::Netlist& netlist, const Stimulus& stimulus, const Analysis& analysis)
{
    Deck deck;
    const RawResults raw = runAnalysis(netlist, stimulus, analysis, true, deck);
    AcResponse result;
    // In a complex file the frequency too is stored as a pair; its real part, kept in columns, is
    // the value in hertz.
    result.hertz = raw.column("frequency");
    for (std::size_t k = 0; k < netlist.nodes.size(); ++k)
    {
        // Elements start at 0+0i, which is already the right answer for ground, node 0.
        std::vector<std::complex<double>> voltages(result.hertz.size());
        if (k > 0)
        {
            const std::vector<double>& re = raw.column(deck.nodeVectors[k]);
            const std::vector<double>& im = raw.imaginaryColumn(deck.nodeVectors[k]);
            for (std::size_t p = 0; p < voltages.size(); ++p)
                voltages[p] = {re[p], im[p]};
        }
        result.nodeVoltages[netlist.nodes[k]] = std::move(voltages);
    }
    return result;
}

} // namespace testkit
