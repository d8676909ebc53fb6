// ovhost run in a child process, as a person runs it from a shell: its standard output and error
// collected on one pipe, its exit status, its peak memory and processor time.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#ifndef OV_BIN_DIR
#error "tests that run ovhost need OV_BIN_DIR"
#endif

struct ChildOptions {
    std::string folder;                   // the working folder; empty: the test's own
    std::optional<mode_t> umask;          // the file mode mask; unset: the test's own
    bool asNobody = false;                // as user and group 65534 when the test runs as root
    bool errorsToo = true;                // standard error in the text too; else to /dev/null
    rlim_t fileLimit = RLIM_INFINITY;     // no file grows past this, as under `ulimit -f`; SIGXFSZ as the shell leaves it
    std::vector<int> ignored;             // signals ignored from the start, as a shell's background job has them
    std::vector<std::string> wrapper;     // a command that runs ovhost (strace and its options)
    std::vector<std::string> environment; // NAME=VALUE set for the child (and its wrapper)
};

struct ChildResult {
    int status = -1;        // the exit status; 128 + the signal that killed it; -1 when it ran too long
    std::string text;       // what it printed
    long peakKiB = 0;       // its peak resident memory
    double cpuSeconds = 0;  // its processor time, user and system
};

class OvhostChild {
public:
    static std::string Program() { return std::string(OV_BIN_DIR) + "/ovhost"; }

    // Status 126 when the child could not be set up as asked (the folder, the user), 127 when
    // ovhost could not be started.
    explicit OvhostChild(const std::vector<std::string>& args, const ChildOptions& options = {}) {
        int out[2];
        // Neither end stays open in ovhost or in what it starts: only standard output and error.
        if (pipe2(out, O_CLOEXEC) != 0) return;
        // Everything exec needs is made before the fork.
        const std::string program = Program();
        std::vector<char*> argv;
        for (const std::string& w : options.wrapper) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(const_cast<char*>(options.wrapper.empty() ? "ovhost" : program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const char* path = options.wrapper.empty() ? program.c_str() : options.wrapper[0].c_str();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            if (options.errorsToo) {
                dup2(out[1], STDERR_FILENO);
            } else if (std::FILE* null = std::freopen("/dev/null", "w", stderr); null == nullptr) {
                _exit(126);
            }
            close(out[0]);
            close(out[1]);
            if (options.umask) umask(*options.umask);
            if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(126);
            if (options.fileLimit != RLIM_INFINITY) {
                const rlimit limit{options.fileLimit, options.fileLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            for (const int s : options.ignored) signal(s, SIG_IGN);
            for (const std::string& setting : options.environment) putenv(const_cast<char*>(setting.c_str()));
            constexpr uid_t kNobody = 65534;
            if (options.asNobody && geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
                _exit(126);
            execvp(path, argv.data());
            _exit(127);
        }
        close(out[1]);
        if (pid_ < 0) close(out[0]);
        else out_ = out[0];
    }
    OvhostChild(const OvhostChild&) = delete;
    OvhostChild& operator=(const OvhostChild&) = delete;
    ~OvhostChild() {
        if (pid_ > 0 && !waited_) Wait();
    }

    pid_t Pid() const { return pid_; }

    // Collects everything it prints until it ends. One still running after `limit` is killed, and
    // its status is -1; the default leaves room for a run that waits ten seconds for a lock, under a
    // sanitizer and strace, on a heavily loaded machine.
    ChildResult Wait(std::chrono::milliseconds limit = std::chrono::minutes(10)) {
        ChildResult result;
        if (pid_ <= 0 || waited_) return result;
        waited_ = true;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool late = false;
        char buffer[4096];
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (!late && (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0)) {
                late = true;
                kill(pid_, SIGKILL);
            }
            const ssize_t n = read(out_, buffer, sizeof(buffer));
            if (n <= 0) break;
            result.text.append(buffer, static_cast<size_t>(n));
        }
        close(out_);
        int status = 0;
        rusage usage{};
        if (wait4(pid_, &status, 0, &usage) != pid_) return result;
        result.status = late ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.peakKiB = usage.ru_maxrss;
        result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        return result;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool waited_ = false;
};

// Runs ovhost with `args` to its end.
inline ChildResult RunOvhostChild(const std::vector<std::string>& args, const ChildOptions& options = {}) {
    return OvhostChild(args, options).Wait();
}
