// A piece of a test run in a forked process of its own: as another program
// would hold a port, be killed, or run as an unprivileged user. The test
// process must have no threads of its own running when it forks.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace corvane::testing {

// The unprivileged user the tests switch to when they run as root.
inline constexpr uid_t kNobody = 65534;

class Forked {
 public:
  // body runs in the child and returns its exit status; what it writes to the
  // descriptor it is given is what text() returns. With unprivileged, a child
  // of root first becomes kNobody (exit 90 when it cannot). With holdOn, the
  // child waits to be killed once body returned 0, and the constructor returns
  // only when body is done.
  Forked(const std::function<int(int out)>& body, bool unprivileged, bool holdOn = false) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      if (unprivileged && geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
        _exit(90);
      const int status = body(fds[1]);
      if (holdOn && status == 0) {
        (void)!write(fds[1], "\n", 1);
        for (;;)
          pause();
      }
      _exit(status);
    }
    close(fds[1]);
    in_ = fds[0];
    if (holdOn) ReadUntilNewline();
  }
  ~Forked() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (in_ >= 0) close(in_);
  }
  Forked(const Forked&) = delete;
  Forked& operator=(const Forked&) = delete;

  pid_t pid() const { return pid_; }
  void Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    Wait();
  }
  // The child's exit status, -1 when it did not exit by itself.
  int Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    while (ReadSome()) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& text() const { return text_; }

  // What a child of each kind of run writes back, for a one-line check.
  static void Put(int out, const std::string& text) { (void)!write(out, text.data(), text.size()); }

 private:
  bool ReadSome() {
    char buffer[256];
    const ssize_t got = in_ >= 0 ? read(in_, buffer, sizeof buffer) : 0;
    if (got <= 0) return false;
    text_.append(buffer, static_cast<size_t>(got));
    return true;
  }
  void ReadUntilNewline() {
    while (text_.find('\n') == std::string::npos && ReadSome()) {
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  std::string text_;
};

}  // namespace corvane::testing
