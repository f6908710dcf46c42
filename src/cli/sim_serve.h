// The common front of `corvane sim pic24|stm32|v20`: a simulated board that
// serves one pseudo-terminal under a COM number until it is interrupted.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "sim/pty_board.h"

namespace corvane::cli {

// Serves a board until stop becomes true or the board is unplugged. It should
// wait for the client in short slices (PtyBoard::Receive with ~100 ms) so that
// stop is noticed promptly.
using BoardServeFunction = std::function<void(const std::atomic<bool>& stop)>;

// Links a created board in the port map under wantedNumber (0: the lowest free
// number), described for the port lists ("Симулятор PIC24F"), prints "COM<n> <tty path>" as the
// first line on stdout, and runs serve on a thread until SIGINT, SIGTERM or SIGHUP arrives or serve
// returns (a fault unplugged the board). Then stops the board, removes its link and returns 0;
// returns 1 with a message on stderr when the link could not be made.
int ServeSimulatedBoard(sim::PtyBoard& board, int wantedNumber, const BoardServeFunction& serve,
                        const std::string& description = {});

// As ServeSimulatedBoard, on a pseudo-terminal made here and paced at paceBaud
// (0: no pacing); returns 1 with a message when it cannot be made.
using NewBoardServeFunction =
    std::function<void(sim::PtyBoard& board, const std::atomic<bool>& stop)>;
int ServeNewBoard(int wantedNumber, uint32_t paceBaud, const NewBoardServeFunction& serve,
                  const std::string& description = {});

// A refused option value: "<what>: <value>" on stderr; the usage-error status.
int RefuseOption(const char* what, const std::string& value);

}  // namespace corvane::cli
