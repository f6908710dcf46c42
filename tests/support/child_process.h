// A program run as a user runs it, in a child process of the test: its
// standard output (and error) read back through pipes, its exit status waited
// for. The child is started with posix_spawn, so that nothing runs between fork
// and exec while the test's own threads (simulated boards) hold locks.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/wait_for.h"

extern char** environ;

namespace corvane::testing {

// The command-line program under test.
inline const std::string kCorvaneProgram = CORVANE_BINARY_DIR "/src/cli/corvane";

struct ChildOptions {
  // Fed to standard input, which is then closed; without it the child shares
  // the test's standard input.
  std::optional<std::string> input = std::nullopt;
  // Where standard error goes: the test's own, the output pipe, or a pipe of its
  // own read into errors().
  enum class Errors { kInherit, kWithOutput, kApart } errors = Errors::kInherit;
};

class ChildProcess {
 public:
  using Milliseconds = std::chrono::milliseconds;
  static constexpr Milliseconds kLimit = kWaitLimit;

  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const ChildOptions& options = {}) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv)
      pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    // Close-on-exec everywhere: the child keeps only the copies made by dup2,
    // and no other child started meanwhile holds a write end open.
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    const bool apart = options.errors == ChildOptions::Errors::kApart;
    if ((options.input && pipe2(in, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0 ||
        (apart && pipe2(err, O_CLOEXEC) != 0)) {
      for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
        if (fd >= 0) close(fd);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.input) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (options.errors == ChildOptions::Errors::kWithOutput)
      posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    if (apart) posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, pointers.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);

    for (const int fd : {in[0], out[1], err[1]})
      if (fd >= 0) close(fd);
    if (options.input) {
      if (pid_ > 0 && !options.input->empty())
        (void)!write(in[1], options.input->data(), options.input->size());
      close(in[1]);
    }
    out_ = out[0];
    err_ = err[0];
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    for (const int fd : {out_, err_})
      if (fd >= 0) close(fd);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The child's process id, -1 when it could not be started.
  pid_t pid() const { return pid_; }

  // Reads until the output holds text, the output ends, or the time is up.
  bool ReadUntil(const std::string& text, Milliseconds limit = kLimit) {
    const auto deadline = Clock::now() + limit;
    while (output_.find(text) == std::string::npos) {
      if (!ReadSome(deadline)) return false;
    }
    return true;
  }
  // Reads the output (and the errors, when apart) to their end, for at most
  // limit, then waits for the exit.
  int Finish(Milliseconds limit = kLimit) {
    const auto deadline = Clock::now() + limit;
    while (ReadSome(deadline)) {
    }
    return Wait();
  }
  // The exit status, or -1 when the child did not exit normally.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    endSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The signal that ended the child; 0 when it exited, or has not ended yet.
  int endSignal() const { return endSignal_; }
  void Signal(int number) {
    if (pid_ > 0) kill(pid_, number);  // never -1: that would reach every process of the user
  }
  // Waits until the child runs at least this many threads (Linux): a program
  // that starts a thread once it is set up tells so. False after the limit.
  bool WaitForThreads(size_t count, Milliseconds limit = kLimit) const {
    const auto deadline = Clock::now() + limit;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
    for (;;) {
      std::error_code error;
      size_t running = 0;
      for (std::filesystem::directory_iterator it(tasks, error), end; !error && it != end;
           it.increment(error))
        ++running;
      if (running >= count) return true;
      if (error || Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(Milliseconds(5));
    }
  }

  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_; }

 private:
  using Clock = std::chrono::steady_clock;

  // Takes what either pipe has, waiting until the deadline; false when both
  // have ended or the time is up.
  bool ReadSome(Clock::time_point deadline) {
    pollfd pfds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    const nfds_t count = err_ >= 0 ? 2 : 1;
    if (out_ < 0 && err_ < 0) return false;
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || poll(pfds, count, static_cast<int>(left.count())) <= 0) return false;
    for (nfds_t i = 0; i < count; ++i) {
      if (pfds[i].revents == 0) continue;
      int& fd = i == 0 ? out_ : err_;
      char buffer[512];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(fd);
        fd = -1;
      } else {
        (i == 0 ? output_ : errors_).append(buffer, static_cast<size_t>(got));
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int endSignal_ = 0;
  int out_ = -1;
  int err_ = -1;
  std::string output_;
  std::string errors_;
};

}  // namespace corvane::testing
