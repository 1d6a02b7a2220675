#pragma once

// Runs one of the project's command-line programs as a child process and keeps
// its exit code and what it wrote to standard output and standard error.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testkit {

struct ToolRun
{
    int exitCode = -1; // -1 when the program did not exit by itself
    int signal = 0;    // the signal that ended it, if one did
    std::string out;
    std::string err;
};

// A program started and not yet waited for.
struct StartedProgram
{
    pid_t pid = -1; // -1 when it could not be started
    std::string outPath;
    std::string errPath;
};

inline std::string readWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Starts a program with its standard output and error going to files named
// after scratch, which must be unique to the calling process, as test programs
// run side by side.
inline StartedProgram startProgram(const char* program, std::vector<std::string> arguments, const std::string& scratch)
{
    StartedProgram started;
    started.outPath = scratch + "stdout";
    started.errPath = scratch + "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, started.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, started.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&started.pid, program, &actions, nullptr, argv.data(), environ) != 0)
        started.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

// Waits for a started program to end and collects what it wrote.
inline ToolRun finishProgram(const StartedProgram& started)
{
    ToolRun run;
    if (started.pid > 0)
    {
        int status = 0;
        waitpid(started.pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    run.out = readWholeFile(started.outPath);
    run.err = readWholeFile(started.errPath);
    std::remove(started.outPath.c_str());
    std::remove(started.errPath.c_str());
    return run;
}

// Runs a program to its end; scratch as for startProgram.
inline ToolRun runProgram(const char* program, std::vector<std::string> arguments, const std::string& scratch)
{
    return finishProgram(startProgram(program, std::move(arguments), scratch));
}

} // namespace testkit
