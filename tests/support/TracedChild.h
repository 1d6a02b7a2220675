#pragma once

// A write run in a child process of the test and ended where the test says: at
// any one of its calls on the file system (traced, the child is killed with
// SIGKILL as it enters the call, so the call never happens), or by the limit on
// the size of its files (ulimit -f: SIGXFSZ ends it at its first write past the
// limit). So the tests of the writers see what a writer killed at each point
// leaves on the disk, in a fixed order, without a sleep. The traced child's call
// can also be made to fail, as a file system that refuses it fails it, or a
// signal sent to it as it leaves the call, for what a writer does then. Plain
// C++: the engine side's tests use it too.

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/user.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testkit {

// A call on the file system that a traced child made.
struct FileCall
{
    long number = -1;       // the system call (SYS_...)
    std::string descriptor; // for a call on a descriptor: what it names (/proc/<pid>/fd/<n>)
    bool isSync() const { return number == SYS_fsync || number == SYS_fdatasync; }
    // The call's name, for the messages of a test.
    std::string name() const;
    bool makesName() const
    {
        return number == SYS_renameat || number == SYS_renameat2 || number == SYS_linkat
#ifdef SYS_rename
               || number == SYS_rename || number == SYS_link
#endif
            ;
    }
};

struct TracedRun
{
    std::string problem;         // why the child could not be run or traced (empty when it was)
    bool killed = false;         // killed as it entered the call asked for
    bool reached = false;        // it entered the call asked for (and was killed, failed or signalled there)
    bool finished = false;       // ran to its end with status 0
    int endSignal = 0;           // the signal that ended it, if one did
    std::vector<FileCall> calls; // the calls it entered, in order (the one it was killed at last)
};

// What the tracer does at one file call of the traced child.
struct AtFileCall
{
    enum class Act
    {
        Kill,        // killed with SIGKILL as it enters the call, which never happens
        Fail,        // the call is not made, and fails with the errno `value`
        SignalAfter, // the signal `value` is sent to the child as it leaves the call
    };
    int call = 0; // counted from 1; 0 for none
    Act act = Act::Kill;
    int value = 0;
};

namespace traced {

struct CallName
{
    long number;
    const char* name;
};

inline const CallName callNames[] = {
    {SYS_openat, "openat"},       {SYS_write, "write"},         {SYS_pwrite64, "pwrite64"},
    {SYS_writev, "writev"},       {SYS_fsync, "fsync"},         {SYS_fdatasync, "fdatasync"},
    {SYS_renameat, "renameat"},   {SYS_renameat2, "renameat2"}, {SYS_linkat, "linkat"},
    {SYS_unlinkat, "unlinkat"},   {SYS_mkdirat, "mkdirat"},     {SYS_fchmod, "fchmod"},
    {SYS_fchmodat, "fchmodat"},   {SYS_fchown, "fchown"},       {SYS_fchownat, "fchownat"},
    {SYS_ftruncate, "ftruncate"}, {SYS_fallocate, "fallocate"}, {SYS_close, "close"},
    {SYS_flock, "flock"},
#ifdef SYS_open
    {SYS_open, "open"},           {SYS_creat, "creat"},         {SYS_rename, "rename"},
    {SYS_link, "link"},           {SYS_unlink, "unlink"},       {SYS_mkdir, "mkdir"},
    {SYS_chmod, "chmod"},         {SYS_chown, "chown"},
#endif
};

// The calls that change, sync, lock or release files: between two of them a
// writer changes nothing on the disk, so a kill at each of them covers every
// state it can leave.
inline bool isFileCall(long number)
{
    for (const auto& call : callNames)
        if (call.number == number)
            return true;
    return false;
}

// Whether the call's first argument is a descriptor whose name is worth noting.
inline bool takesDescriptor(long number)
{
    return number == SYS_write || number == SYS_pwrite64 || number == SYS_writev || number == SYS_fsync
           || number == SYS_fdatasync || number == SYS_fchmod || number == SYS_fchown || number == SYS_ftruncate
           || number == SYS_fallocate || number == SYS_close || number == SYS_flock;
}

// Runs a child's work and ends the child: status 0 when the work returned, 98
// when it threw.
[[noreturn]] inline void runAndEnd(const std::function<void()>& work)
{
    try
    {
        work();
    }
    catch (...)
    {
        ::_exit(98);
    }
    ::_exit(0);
}

inline std::string descriptorName(pid_t pid, unsigned long long descriptor)
{
    char name[PATH_MAX] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor);
    const ssize_t length = ::readlink(link.c_str(), name, sizeof name - 1);
    return length > 0 ? std::string(name, static_cast<std::size_t>(length)) : std::string();
}

} // namespace traced

inline std::string FileCall::name() const
{
    for (const auto& call : traced::callNames)
        if (call.number == number)
            return call.name;
    return "system call " + std::to_string(number);
}

// Runs `work` in a child forked from this process, traced, and acts on its
// `at.call`-th file call as asked, or lets it run to its end when that is 0 or
// beyond its last. The child ends with _exit, running no destructor and no exit
// handler of this process's. Failing a call is done on x86-64 only (elsewhere
// `problem` says so, and nothing is run).
inline TracedRun runTraced(const std::function<void()>& work, const AtFileCall& at)
{
    TracedRun run;
#if !defined(__x86_64__)
    if (at.act == AtFileCall::Act::Fail)
    {
        run.problem = "a call is made to fail on x86-64 only";
        return run;
    }
#endif
    const pid_t pid = ::fork();
    if (pid < 0)
    {
        run.problem = std::string("fork failed: ") + std::strerror(errno);
        return run;
    }
    if (pid == 0)
    {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(97);
        ::raise(SIGSTOP);
        traced::runAndEnd(work);
    }

    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status))
    {
        run.problem = WIFEXITED(status) && WEXITSTATUS(status) == 97 ? "the child cannot be traced (ptrace refused)"
                                                                     : "the child did not stop to be traced";
        return run;
    }
    // A child that runs a program (exec) stops there for an event, not a SIGTRAP
    // that would end it.
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC);
    int signal = 0;
    bool leaving = false; // the call asked for was entered, and is acted on as it ends
    for (;;)
    {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, signal) != 0)
        {
            run.problem = std::string("ptrace failed: ") + std::strerror(errno);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return run;
        }
        signal = 0;
        if (::waitpid(pid, &status, 0) != pid)
        {
            run.problem = "the traced child was lost";
            return run;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status))
        {
            run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            run.endSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            if (!run.finished)
                run.problem = WIFEXITED(status)
                                  ? "the child's work ended with status " + std::to_string(WEXITSTATUS(status))
                                  : "the child was ended by signal " + std::to_string(WTERMSIG(status));
            return run;
        }
        if (!WIFSTOPPED(status) || status >> 16 != 0)
            continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80))
        {
            signal = WSTOPSIG(status); // delivered as it came
            continue;
        }
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0)
            continue;
        if (info.op == PTRACE_SYSCALL_INFO_EXIT && leaving)
        {
            leaving = false;
            if (at.act == AtFileCall::Act::SignalAfter)
                ::kill(pid, at.value);
#if defined(__x86_64__)
            else
                ::ptrace(PTRACE_POKEUSER, pid, reinterpret_cast<void*>(offsetof(user_regs_struct, rax)),
                         reinterpret_cast<void*>(static_cast<long>(-at.value)));
#endif
            continue;
        }
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY)
            continue;
        const auto number = static_cast<long>(info.entry.nr);
        if (!traced::isFileCall(number))
            continue;
        FileCall call;
        call.number = number;
        if (traced::takesDescriptor(number))
            call.descriptor = traced::descriptorName(pid, info.entry.args[0]);
        run.calls.push_back(call);
        if (static_cast<int>(run.calls.size()) != at.call)
            continue;
        run.reached = true;
        if (at.act == AtFileCall::Act::Kill)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            run.killed = true;
            return run;
        }
#if defined(__x86_64__)
        // A system call number of -1 is no call: the kernel skips it, and its
        // result is set as it ends.
        if (at.act == AtFileCall::Act::Fail)
            ::ptrace(PTRACE_POKEUSER, pid, reinterpret_cast<void*>(offsetof(user_regs_struct, orig_rax)),
                     reinterpret_cast<void*>(-1L));
#endif
        leaving = true;
    }
}

// Runs `work` in a traced child killed with SIGKILL as it enters its `killAt`-th
// file call (counted from 1), or run to its end when `killAt` is 0 or beyond
// its last.
inline TracedRun runTraced(const std::function<void()>& work, int killAt)
{
    return runTraced(work, AtFileCall{killAt, AtFileCall::Act::Kill, 0});
}

// Whether, among the calls of a traced run, a sync of the folder follows the last
// call that gave a file its name (a link or a rename), so that the name lasts
// through a power cut.
inline bool folderSyncedAfterTheName(const TracedRun& run, const std::string& folder)
{
    char resolved[PATH_MAX] = {};
    // As /proc names a descriptor of it: links resolved.
    const std::string name = ::realpath(folder.c_str(), resolved) != nullptr ? std::string(resolved) : folder;
    std::size_t named = run.calls.size();
    for (std::size_t k = 0; k < run.calls.size(); ++k)
        if (run.calls[k].makesName())
            named = k;
    if (named == run.calls.size())
        return false;
    for (std::size_t k = named + 1; k < run.calls.size(); ++k)
        if (run.calls[k].isSync() && run.calls[k].descriptor == name)
            return true;
    return false;
}

// How a child run under a limit on the size of its files ended.
struct LimitedRun
{
    bool endedBySizeLimit = false; // SIGXFSZ, as `ulimit -f` ends a writer
    bool finished = false;
};

// Runs `work` in a child whose files may not grow past `maxFileBytes`, with
// SIGXFSZ left to end it there (and no core file).
inline LimitedRun runWithFileSizeLimit(const std::function<void()>& work, rlim_t maxFileBytes)
{
    LimitedRun run;
    const pid_t pid = ::fork();
    if (pid < 0)
        return run;
    if (pid == 0)
    {
        const rlimit size{maxFileBytes, maxFileBytes};
        const rlimit core{0, 0};
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0 || ::setrlimit(RLIMIT_CORE, &core) != 0
            || std::signal(SIGXFSZ, SIG_DFL) == SIG_ERR)
            ::_exit(96);
        traced::runAndEnd(work);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return run;
    run.endedBySizeLimit = WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
    run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// What killing a write at each point showed.
struct KilledWrites
{
    std::string problem;           // why the write could not be traced (the test cannot run)
    int points = 0;                // the file calls it was killed at
    bool finished = false;         // left alone, it ran to its end
    bool endedBySizeLimit = false; // the file size limit ended it
};

// Runs `work` in a child killed as it enters each of its file calls in turn,
// until it makes no more (it then runs to its end), then in one whose files are
// limited to `maxFileBytes`; `reset` sets the scene before each, and `check`,
// told how the child ended, looks at what it left after each kill.
inline KilledWrites killAtEachPoint(const std::function<void()>& work, const std::function<void()>& reset,
                                    const std::function<void(const std::string& how)>& check, rlim_t maxFileBytes)
{
    KilledWrites report;
    for (int point = 1;; ++point)
    {
        reset();
        const TracedRun run = runTraced(work, point);
        if (!run.problem.empty() && run.calls.empty())
        {
            report.problem = run.problem;
            return report;
        }
        if (!run.killed)
        {
            report.finished = run.finished;
            break;
        }
        check("killed entering file call " + std::to_string(point) + " (" + run.calls.back().name() + ")");
        ++report.points;
    }
    reset();
    report.endedBySizeLimit = runWithFileSizeLimit(work, maxFileBytes).endedBySizeLimit;
    check("ended by the file size limit");
    return report;
}

// Makes the file system refuse unnamed files (O_TMPFILE) to this process from now
// on, as one that cannot make them does (EOPNOTSUPP): for a child that is to
// write through named temporary files. Returns whether it took.
inline bool refuseUnnamedFiles()
{
#if defined(__x86_64__)
    constexpr unsigned unnamed = 020000000; // __O_TMPFILE, without O_DIRECTORY
    constexpr unsigned flagsOfOpenat = offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t);
    constexpr unsigned flagsOfOpen = offsetof(seccomp_data, args) + 1 * sizeof(std::uint64_t);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 7),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flagsOfOpenat),
        BPF_JUMP(BPF_JMP | BPF_JA, 2, 0, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flagsOfOpen),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, unnamed, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
           && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
#else
    return false;
#endif
}

} // namespace testkit
