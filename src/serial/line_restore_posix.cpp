#include "serial/line_restore_posix.h"

#include <atomic>
#include <cstddef>

namespace corvane {
namespace {

// More ports than the command opens at once (one per board of a fleet); a slot
// is free while its fd is kFree.
// A handler reads a slot only once its fd is set, after the line was stored.
constexpr size_t kSlots = 64;
constexpr int kFree = -1;
constexpr int kFilling = -2;

struct Slot {
  std::atomic<int> fd{kFree};
  termios found{};
};

// The one piece of port state at namespace scope besides the last error: a
// signal handler can reach nothing else.
Slot slots[kSlots];

static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

int KeepLineToRestore(int fd, const termios& found) {
  for (size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].fd.compare_exchange_strong(expected, kFilling)) continue;
    slots[i].found = found;
    slots[i].fd.store(fd);
    return static_cast<int>(i);
  }
  return -1;
}

void ForgetLineToRestore(int slot) {
  if (slot >= 0 && static_cast<size_t>(slot) < kSlots) slots[slot].fd.store(kFree);
}

void RestoreOpenPortLines() {
  for (Slot& slot : slots) {
    const int fd = slot.fd.load();
    if (fd >= 0) tcsetattr(fd, TCSANOW, &slot.found);
  }
}

}  // namespace corvane
