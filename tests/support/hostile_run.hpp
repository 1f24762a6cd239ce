// SPDX-License-Identifier: MIT
// Running a built tool under injected faults: resource limits, another
// user, a deadline after which it is killed, preloaded shims (see
// tests/shims/shims.h). Header-only, for the hostile input and fault tests.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bmpfile.hpp"
#include "runner.hpp"

namespace pixtest {

// The preloaded shims, built with the tests (knobs in tests/shims/shims.h).
inline const std::string kAllocShim = PIX_ALLOC_SHIM;
inline const std::string kFsShim = PIX_FS_SHIM;

// Statuses of a child that failed before it became the tool.
constexpr int kNoStream = 124;            // the standard input or output
constexpr int kNoWorkingDirectory = 125;  // chdir to the run's directory
constexpr int kNoUserOrLimit = 126;       // becoming the user, or a limit
constexpr int kNoProgram = 127;           // exec of the program

// The signals whose dispositions the tools care about: every child starts
// with their default actions and none of them blocked, whatever the test
// runner inherited (a shell ignores SIGINT and SIGQUIT for background jobs),
// unless Faults::ignored says otherwise.
inline constexpr int kToolSignals[] = {SIGPIPE, SIGINT,  SIGTERM,
                                       SIGHUP,  SIGQUIT, SIGXFSZ};

// What the child gets before it becomes the tool.
struct Faults {
  rlim_t fileSize = RLIM_INFINITY;      // RLIMIT_FSIZE in bytes
  rlim_t addressSpace = RLIM_INFINITY;  // RLIMIT_AS in bytes
  bool ignoreXfsz = false;  // a write past the limit then fails with EFBIG
  uid_t user = 0;           // when not 0 (and running as root): run as it
  int killAfterMs = -1;     // when not negative: SIGKILL after this delay
  // Environment entries ("NAME=value") that replace or join the test's own.
  std::vector<std::string> env;
  std::string argv0;  // when not empty: the child's argv[0]
  // Libraries preloaded into the tool (LD_PRELOAD), such as kAllocShim and
  // kFsShim, steered by knobs in `env`. Under AddressSanitizer its check
  // that it comes first is turned off (ASAN_OPTIONS gains
  // verify_asan_link_order=0), which a library without the sanitizer needs.
  std::vector<std::string> preload;
  // Standard descriptors (0, 1, 2) that the child closes before exec.
  std::vector<int> closed;
  // Signals the child ignores (SIG_IGN) before exec, as nohup or a shell
  // leave them.
  std::vector<int> ignored;
  bool noCoreDump = false;  // RLIMIT_CORE 0: a SIGQUIT leaves no core file
  // How many bytes of the tool's standard output and error the test reads
  // before it closes its end of the pipe, a reader that goes away: -1 all of
  // them, 0 none (the end is closed before the tool starts).
  long outBytes = -1;
  long errBytes = -1;
  // Called each time the tool stops itself (the fs shim's
  // PIXSHIM_FS_STOP_AT), once everything it wrote so far has been read;
  // the tool is sent SIGCONT when it returns.
  std::function<void(pid_t)> onStop;
  // The standard input and output, where not /dev/null and the capture.
  Streams streams;

  // True when the child must change itself before it becomes the tool.
  bool NeedsHooks() const {
    return fileSize != RLIM_INFINITY || addressSpace != RLIM_INFINITY ||
           ignoreXfsz || user != 0 || !closed.empty() || !ignored.empty() ||
           noCoreDump;
  }
};

// How a temporary folder fails: it is missing, a file stands in its place,
// or the disk under it is full (a file size limit).
enum class TempFault { Missing, NoFolder, Full };
inline constexpr TempFault kTempFaults[] = {
    TempFault::Missing, TempFault::NoFolder, TempFault::Full};

// Sets `fault` up inside the empty folder `tmp` (a file named "file" for
// NoFolder, the file size limit in `faults` for Full) and returns the folder
// to give the tool as its temporary folder.
inline std::string BrokenTempFolder(TempFault fault, const TempDir& tmp,
                                    Faults& faults) {
  if (fault == TempFault::NoFolder) {
    WriteFile(tmp / "file", {1});
    return tmp / "file";
  }
  if (fault == TempFault::Full) {
    faults.fileSize = 100000;
    faults.ignoreXfsz = true;
    return tmp.path();
  }
  return tmp / "missing";
}

struct FaultRun {
  RunResult result;
  bool killed = false;   // the deadline passed and SIGKILL was sent
  double seconds = 0.0;  // wall time from fork to reaping
  // True when the program was running its own code: its banner (which
  // starts with the program name) was printed.
  bool started(const std::string& tool) const {
    return result.err.rfind(tool + " ", 0) == 0;
  }
};

// Runs `program` with `args` (as ToolArgs gives them) in `cwd` under `faults`,
// capturing both output streams (as far as `faults` lets the test read them);
// it is started as LaunchOf says, through the tools' emulator where they have
// one. Without child-side faults the child is spawned without copying the
// test's address space (much cheaper when the test itself runs under a
// sanitizer); with them it is forked, and everything it does between fork and
// exec is a plain system call, so forking from a test with threads stays safe.
inline FaultRun RunWithFaultsOnce(const std::string& program,
                                  const std::vector<std::string>& args,
                                  const std::string& cwd,
                                  const Faults& faults) {
  const Launch launch = LaunchOf(program, faults.argv0);
  std::vector<std::string> all = launch.argv;
  const std::vector<std::string> given = ToolArgs(args, cwd);
  all.insert(all.end(), given.begin(), given.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& x : faults.env) replaced |= x.rfind(key, 0) == 0;
    if (!replaced) envs.push_back(entry);
  }
  envs.insert(envs.end(), faults.env.begin(), faults.env.end());
  if (!faults.preload.empty()) {
    std::string list;
    for (const auto& lib : faults.preload)
      list += (list.empty() ? "" : ":") + lib;
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    std::erase_if(envs, [&](const std::string& e) {
      if (e.rfind("ASAN_OPTIONS=", 0) == 0) {
        asan = e + ":verify_asan_link_order=0";
        return true;
      }
      return e.rfind("LD_PRELOAD=", 0) == 0;
    });
    envs.push_back("LD_PRELOAD=" + list);
    envs.push_back(asan);
  }
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);

  int outPipe[2], errPipe[2];
  // Close-on-exec: a child started by another thread must not hold these
  // pipes open (dup2 gives the child its own copies without the flag).
  if (pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const Streams& streams = faults.streams;
  // The standard input: the test's bytes through a pipe, a file, or none.
  int inPipe[2] = {-1, -1};
  if (streams.input && pipe2(inPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  const std::string inputPath =
      streams.inputPath.empty() ? "/dev/null" : streams.inputPath;
  const std::string& outputPath = streams.outputPath;
  // A terminal as the standard output: the test reads its master end in
  // place of the output pipe.
  int master = -1, slave = -1;
  if (streams.outputTerminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        (slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
      throw std::runtime_error("pseudo-terminal");
    }
    close(outPipe[0]);
    outPipe[0] = master;
  }
  // Where the child's standard output goes: the pipe, or the terminal.
  const int outTo = slave >= 0 ? slave : outPipe[1];
  const long limits[2] = {faults.outBytes, faults.errBytes};
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int openPipes = 2;
  // A reader that is gone before the tool starts.
  for (int i = 0; i < 2; ++i) {
    if (limits[i] == 0) {
      close(fds[i].fd);
      fds[i].fd = -1;
      --openPipes;
    }
  }
  sigset_t toolSignals, none;
  sigemptyset(&toolSignals);
  sigemptyset(&none);
  for (const int sig : kToolSignals) sigaddset(&toolSignals, sig);
  const auto begin = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (!faults.NeedsHooks()) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (inPipe[0] >= 0) {
      posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
    } else {
      posix_spawn_file_actions_addopen(&fa, 0, inputPath.c_str(), O_RDONLY, 0);
    }
    if (outputPath.empty()) {
      posix_spawn_file_actions_adddup2(&fa, outTo, 1);
    } else {
      posix_spawn_file_actions_addopen(&fa, 1, outputPath.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setsigdefault(&attr, &toolSignals);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int rc = posix_spawn(&pid, launch.file.c_str(), &fa, &attr,
                               argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("posix_spawn " + program);
  } else if ((pid = fork()) < 0) {
    throw std::runtime_error("fork");
  } else if (pid == 0) {
    const int in = inPipe[0] >= 0
                       ? inPipe[0]
                       : open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = outputPath.empty()
                        ? outTo
                        : open(outputPath.c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) != 0 || dup2(out, 1) != 1) {
      _exit(kNoStream);
    }
    dup2(errPipe[1], 2);
    for (const int fd : faults.closed) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(kNoWorkingDirectory);
    if (faults.user != 0 && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(faults.user) != 0 ||
          setuid(faults.user) != 0) {
        _exit(kNoUserOrLimit);
      }
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (const int sig : kToolSignals) sigaction(sig, &action, nullptr);
    action.sa_handler = SIG_IGN;
    if (faults.ignoreXfsz) sigaction(SIGXFSZ, &action, nullptr);
    for (const int sig : faults.ignored) sigaction(sig, &action, nullptr);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Only the limits asked for: raising one to infinity may be refused
    // to a user whose hard limit is lower.
    const rlimit fsize{faults.fileSize, faults.fileSize};
    const rlimit as{faults.addressSpace, faults.addressSpace};
    const rlimit core{0, 0};
    if (faults.fileSize != RLIM_INFINITY &&
        setrlimit(RLIMIT_FSIZE, &fsize) != 0)
      _exit(kNoUserOrLimit);
    if (faults.addressSpace != RLIM_INFINITY && setrlimit(RLIMIT_AS, &as) != 0)
      _exit(kNoUserOrLimit);
    if (faults.noCoreDump && setrlimit(RLIMIT_CORE, &core) != 0)
      _exit(kNoUserOrLimit);
    execve(launch.file.c_str(), argv.data(), envp.data());
    _exit(kNoProgram);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  if (slave >= 0) close(slave);
  // The input is fed as the tool takes it, beside the reading of its output;
  // a tool that stops reading ends the feed (EPIPE: the test ignores
  // SIGPIPE, which no child inherits, as every child starts with the
  // default action).
  std::thread feeder;
  if (inPipe[0] >= 0) {
    close(inPipe[0]);
    signal(SIGPIPE, SIG_IGN);
    feeder = std::thread([fd = inPipe[1], &bytes = *streams.input] {
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      close(fd);
    });
  }

  FaultRun run;
  std::string* sinks[2] = {&run.result.out, &run.result.err};
  // Waits up to `waitMs` for output, then reads what the pipes hold,
  // closing a pipe at its end or once the test has read its limit; true
  // when bytes came.
  auto pump = [&](int waitMs) {
    if (poll(fds, 2, waitMs) <= 0) return false;
    bool came = false;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      char buf[65536];
      std::size_t want = sizeof buf;
      if (limits[i] > 0)
        want = std::min(want,
                        static_cast<std::size_t>(limits[i]) - sinks[i]->size());
      const ssize_t n = read(fds[i].fd, buf, want);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
        came = true;
      }
      if (n <= 0 || (limits[i] > 0 &&
                     sinks[i]->size() >= static_cast<size_t>(limits[i]))) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --openPipes;
      }
    }
    return came;
  };
  // Where the tool may stop itself, the test looks at it between reads.
  const bool watching = static_cast<bool>(faults.onStop);
  const auto deadline = begin + std::chrono::milliseconds(faults.killAfterMs);
  int ws = 0;
  bool reaped = false;
  while (openPipes > 0 || (watching && !reaped)) {
    int wait = watching ? 2 : -1;
    if (faults.killAfterMs >= 0 && !run.killed) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        kill(pid, SIGKILL);
        run.killed = true;
      } else {
        wait = wait < 0 ? static_cast<int>(left.count())
                        : std::min(wait, static_cast<int>(left.count()));
      }
    }
    pump(wait);
    if (watching && !reaped) {
      const pid_t got = waitpid(pid, &ws, WNOHANG | WUNTRACED);
      if (got == pid && WIFSTOPPED(ws)) {
        // Stopped, the tool holds its output still: all of it is there.
        while (openPipes > 0 && pump(0)) {
        }
        faults.onStop(pid);
        kill(pid, SIGCONT);
      } else if (got == pid) {
        reaped = true;
      }
    }
  }
  // A stop nobody looks at must not hold the run up.
  while (!reaped) {
    const pid_t got = waitpid(pid, &ws, WUNTRACED);
    if (got == pid && WIFSTOPPED(ws)) {
      kill(pid, SIGCONT);
    } else {
      reaped = true;
    }
  }
  if (feeder.joinable()) feeder.join();
  run.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin)
          .count();
  run.result.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  run.result.signal = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
  return run;
}

// True when `run` is wine failing to start a program, not a tool's run: a
// failure status with nothing at all on the error stream, where every
// tool's failure prints at least its message, or a message of wine's own.
// Only where the test reads the error stream and closes none of the
// tool's streams.
inline bool WineDidNotStart(const FaultRun& run, const Faults& faults) {
  return ToolsOnWindows() && !run.killed && run.result.status != 0 &&
         faults.closed.empty() && faults.errBytes != 0 &&
         (run.result.err.empty() || run.result.err.rfind("wine: ", 0) == 0);
}

// As RunWithFaultsOnce. Under wine, a start that a heavily loaded machine
// lets fail now and then (no output, a failure status) is tried again, twice at
// most: the tool never ran, so nothing of it is to be undone.
inline FaultRun RunWithFaults(const std::string& program,
                              const std::vector<std::string>& args,
                              const std::string& cwd, const Faults& faults) {
  FaultRun run = RunWithFaultsOnce(program, args, cwd, faults);
  for (int retry = 0; retry < 2 && WineDidNotStart(run, faults); ++retry) {
    run = RunWithFaultsOnce(program, args, cwd, faults);
  }
  return run;
}

// True when this process may run a program as `user`: it is root and the
// system lets it become that user (a user namespace may map no such user).
inline bool CanRunAs(uid_t user) {
  if (geteuid() != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    _exit(setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0
              ? 0
              : 1);
  }
  int ws = 0;
  return waitpid(pid, &ws, 0) == pid && WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}

// Copies of built tools in a fresh directory under /tmp that every user
// can enter and run from: the checkout (and the build in it) may lie where
// another user cannot reach, such as a private home or a mktemp -d folder.
class ReachableTools {
 public:
  ReachableTools() : dir_("/tmp") { chmod(dir_.path().c_str(), 0755); }
  // The path of the copy of `tool`, made on first use.
  std::string operator[](const std::string& tool) {
    const std::string built = ToolPath(tool);
    const std::string copy =
        dir_ / std::filesystem::path(built).filename().string();
    if (access(copy.c_str(), X_OK) != 0) {
      std::filesystem::copy_file(built, copy);
      chmod(copy.c_str(), 0755);
    }
    return copy;
  }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

// True when the sanitizers watch this build (and so the tools built with
// it): their shadow memory needs far more address space than any limit
// worth testing leaves.
inline constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

}  // namespace pixtest
