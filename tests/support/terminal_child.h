// A program run on a terminal of its own, as a user runs it at a shell prompt:
// the test plays the terminal (what the program prints, what the user types,
// Ctrl-C and Ctrl-Z as the terminal turns them into signals) and can read the
// terminal's settings at any time.
//
// As a job (asJob), the program runs in a process group of its own under a
// small shell that waits for it and tells when it stops and continues, so that
// Ctrl-Z really stops it (the kernel drops a terminal stop for a group without
// a parent in its session to continue it). The shell prints "[stopped]" and
// "[continued]" on the terminal and exits with the program's status.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/wait_for.h"

namespace corvane::testing {

class TerminalChild {
 public:
  using Milliseconds = std::chrono::milliseconds;
  static constexpr Milliseconds kLimit = kWaitLimit;

  // columns: the terminal's width as the program asks for it (0: not told).
  TerminalChild(const std::string& program, const std::vector<std::string>& args,
                bool asJob = false, unsigned short columns = 0) {
    // Everything the child needs is made before the fork: a test may run
    // threads, and the child only makes calls that are safe after fork.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv)
      pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    const winsize size{.ws_row = 24, .ws_col = columns, .ws_xpixel = 0, .ws_ypixel = 0};
    pid_ = forkpty(&terminal_, nullptr, nullptr, columns > 0 ? &size : nullptr);
    if (pid_ != 0) return;
    if (!asJob) {
      execv(pointers[0], pointers.data());
      _exit(127);
    }
    signal(SIGTTOU, SIG_IGN);  // the shell hands the terminal to the job and back
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      tcsetpgrp(STDIN_FILENO, getpid());
      signal(SIGTTOU, SIG_DFL);
      execv(pointers[0], pointers.data());
      _exit(127);
    }
    setpgid(job, job);
    tcsetpgrp(STDIN_FILENO, job);
    for (;;) {
      int status = 0;
      if (waitpid(job, &status, WUNTRACED | WCONTINUED) < 0) _exit(126);
      if (WIFSTOPPED(status)) {
        (void)!write(STDOUT_FILENO, "[stopped]\r\n", 11);
      } else if (WIFCONTINUED(status)) {
        (void)!write(STDOUT_FILENO, "[continued]\r\n", 13);
      } else {
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      }
    }
  }
  ~TerminalChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      if (pgroup_ > 0) kill(-pgroup_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) close(terminal_);
  }
  TerminalChild(const TerminalChild&) = delete;
  TerminalChild& operator=(const TerminalChild&) = delete;

  bool started() const { return pid_ > 0 && terminal_ >= 0; }

  // Reads what the program prints until the output holds text (counted from
  // `from`), the terminal closes, or the time is up.
  bool ReadUntil(const std::string& text, size_t from = 0, Milliseconds limit = kLimit) {
    const auto deadline = Clock::now() + limit;
    while (output_.find(text, from) == std::string::npos) {
      if (!ReadSome(deadline)) return false;
    }
    return true;
  }
  // Keys typed on the terminal: "\x03" is Ctrl-C, "\x1a" Ctrl-Z.
  void Type(const std::string& keys) { (void)!write(terminal_, keys.data(), keys.size()); }
  // Whether the terminal shows what is typed now.
  bool Echoing() const {
    termios now{};
    return tcgetattr(terminal_, &now) == 0 && (now.c_lflag & ECHO) != 0;
  }
  // Waits until the terminal's echo is as wanted, reading the output meanwhile.
  bool WaitForEcho(bool wanted, Milliseconds limit = kLimit) {
    const auto deadline = Clock::now() + limit;
    while (Echoing() != wanted) {
      if (Clock::now() >= deadline) return false;
      ReadSome(std::min(deadline, Clock::now() + Milliseconds(20)));
    }
    return true;
  }
  // The process group the terminal's keys go to now (a job's, when it runs).
  pid_t foreground() {
    const pid_t group = tcgetpgrp(terminal_);
    if (group > 0 && group != pid_) pgroup_ = group;
    return group;
  }
  // Reads to the end of the output, then waits for the exit: the exit status,
  // 128 + the signal when a signal ended it, -1 when it did not end in time.
  int Finish(Milliseconds limit = kLimit) {
    const auto deadline = Clock::now() + limit;
    while (ReadSome(deadline)) {
    }
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (done < 0 || Clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(Milliseconds(10));
    }
    return -1;
  }

  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

 private:
  using Clock = std::chrono::steady_clock;

  // False once the terminal has closed (the program and the shell ended) or
  // the time is up.
  bool ReadSome(Clock::time_point deadline) {
    if (terminal_ < 0) return false;
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{terminal_, POLLIN, 0};
    const int ready = poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return Clock::now() < deadline;
    char buffer[512];
    const ssize_t got = read(terminal_, buffer, sizeof buffer);
    if (got <= 0) return false;  // EIO: no one holds the terminal any more
    output_.append(buffer, static_cast<size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  pid_t pgroup_ = -1;
  int terminal_ = -1;
  std::string output_;
};

}  // namespace corvane::testing
