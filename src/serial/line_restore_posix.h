// The lines of the ports this process has open, as they were found, kept where
// a signal handler can reach them: a program ended by a signal in the middle of
// a run (a second Ctrl-C) still gives every port back as it took it.
#pragma once

#include <termios.h>

namespace corvane {

// Keeps the line found on an open port; the slot to forget it by, -1 when all
// slots are taken (the port is then only restored by Close).
int KeepLineToRestore(int fd, const termios& found);
// The port is about to close: its line is no longer this process's to restore.
void ForgetLineToRestore(int slot);

// Async-signal-safe: puts the line of every kept port back as it was found.
void RestoreOpenPortLines();

}  // namespace corvane
