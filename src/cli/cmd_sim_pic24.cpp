// `corvane sim pic24`: a simulated PIC24F serial bootloader on a pseudo-terminal.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/sim_serve.h"
#include "sim/pic24_sim.h"
#include "sim/pty_board.h"

namespace corvane::cli {
namespace {

struct SimPic24Options {
  std::string device = "PIC24FJ256GB110";
  std::string protect = "0x0400-0x13FF";
  std::vector<std::string> faults;
  int number = 0;
  int pace = 0;
};

int RunSimPic24(const SimPic24Options& options) {
  sim::Pic24SimConfig config;
  if (!sim::ParsePic24SimDevice(options.device, config.deviceId))
    return RefuseOption("Неизвестный чип", options.device);
  if (!sim::ParsePic24SimProtect(options.protect, config.protect))
    return RefuseOption("Неверная защищённая область", options.protect);
  for (const std::string& fault : options.faults)
    if (!sim::ParsePic24SimFault(fault, config.faults))
      return RefuseOption("Неизвестный сбой", fault);

  sim::Pic24SimEngine engine(std::move(config));
  return ServeNewBoard(options.number, static_cast<uint32_t>(options.pace),
                       [&](sim::PtyBoard& board, const std::atomic<bool>& stop) {
                         sim::ServePic24Sim(board, engine, stop);
                       });
}

}  // namespace

Command AddSimPic24Command(CLI::App& sim) {
  auto options = std::make_shared<SimPic24Options>();
  CLI::App* app = sim.add_subcommand(
      "pic24",
      "Simulated PIC24F serial bootloader: read, write and erase program memory, the device "
      "identifier. Prints 'COM<n> <tty>' first, serves until interrupted.");
  app->add_option("--device", options->device,
                  "Part name of the device table or identifier, e.g. PIC24F08KA102 or 0x0D0A "
                  "(default PIC24FJ256GB110)");
  app->add_option("--number", options->number, "COM number to take (default: the lowest free)")
      ->check(CLI::Range(0, 255));
  app->add_option("--protect", options->protect,
                  "The bootloader's own region FROM-TO (program-memory addresses, inclusive), or "
                  "none (default 0x0400-0x13FF)");
  app->add_option("--pace", options->pace,
                  "Take the wire time of this baud rate for every byte (default 0: no pacing)")
      ->check(CLI::Range(0, 4000000));
  app->add_option("--fault", options->faults,
                  "silent:N (no reply after N frames), checksum:K, drop:K (the reply to frame K "
                  "damaged or lost), garbage[:K] (noise before reply K, or every reply), "
                  "unplug:N (after N bytes), stuck:ADDR (a word that does not program), short:N "
                  "(reads answer at most N words), late:K (reply K after the host's time-out), "
                  "duplicate:K (reply K twice), stale:K (a frame of an earlier conversation "
                  "before reply K), trickle:MS (replies in 5-byte pieces, MS apart)")
      ->take_all();
  return {app, [options] { return RunSimPic24(*options); }};
}

}  // namespace corvane::cli
