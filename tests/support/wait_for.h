// Waiting for what the system does in its own time: a simulated board or a
// child process answering, a worker thread ending, a window manager framing a
// window, Wine. Every such wait has the one limit below; it is generous, so
// that a test holds on a machine whose cores are all busy (a sanitizer build, a
// window manager and an X server beside it), and a wait polls, so that a test
// that passes waits no longer than it needs. The scripts' waits have the same
// limit (tests/support/wait_until.sh).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace corvane::testing {

inline constexpr std::chrono::milliseconds kWaitLimit{60'000};
// The same in the int milliseconds of QTRY_VERIFY_WITH_TIMEOUT and
// QTRY_COMPARE_WITH_TIMEOUT (never their 5 s default) and QTest::qWaitFor.
inline constexpr int kWaitLimitMs = static_cast<int>(kWaitLimit.count());

// Waits until done() holds, looking every 10 ms, for kWaitLimit at most: false
// when it never came.
inline bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace corvane::testing
