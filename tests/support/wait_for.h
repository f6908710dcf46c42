// Waiting for what a simulated board or a child process does on its own time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace corvane::testing {

// Waits until done() holds, looking every 10 ms, 1000 times at most: false
// when it never came (a fault, never the machine's load: what is waited for
// takes milliseconds).
inline bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

}  // namespace corvane::testing
