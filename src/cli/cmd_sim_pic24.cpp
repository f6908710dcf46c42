// `corvane sim pic24`: a simulated PIC24F serial bootloader on a pseudo-terminal.
#include <CLI/CLI.hpp>

#include <array>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/sim_serve.h"
#include "image/hex_reader.h"
#include "sim/pic24_sim.h"
#include "sim/pty_board.h"

namespace corvane::cli {
namespace {

// Runs a simulated PIC24F bootloader whose memory can be filled from a HEX file beforehand and
// dumped to a binary file afterwards. RunSimPic24 turns the option texts into a configuration,
// builds the engine from it, loads the image and then serves the board. The engine belongs to
// RunSimPic24 and the serving callback only refers to it, so the dump sees what the session left
// in memory. Two address scales meet here: a HEX byte address is twice the program memory address
// of the same instruction.
struct SimPic24Options {
  std::string device = "PIC24FJ64GA002";  // the chip of samples/pic24fj64ga002_app.hex
  std::string protect = "0x0400-0x13FF";
  std::vector<std::string> faults;
  int number = 0;
  int pace = 0;
  std::string image;
  std::string dump;
};

// Program memory as the bootloader reads it: 4 bytes per instruction (the
// fourth always 0), so that a byte's offset is its address in a HEX file.
bool DumpMemory(const sim::Pic24SimEngine& engine, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Instructions sit at even program addresses, and each step of 2 writes 4 bytes, so program
  // address 0x0200 lands at file offset 0x0400. The last address is inclusive, and the loop ends
  // early once a write fails.
  for (uint32_t address = 0; address <= engine.lastAddress() && out; address += 2) {
    const std::array<uint8_t, 4> word = engine.Word(address);
    out.write(reinterpret_cast<const char*>(word.data()), word.size());
  }
  // A file that could not be opened also ends here: the stream is already in a failed state, so
  // the loop body never runs.
  return static_cast<bool>(out);
}

// Loads a HEX file's program memory as if another tool had written it.
bool LoadImage(sim::Pic24SimEngine& engine, const std::string& path) {
  ByteImage file;
  // A file that cannot be read is refused before the engine is touched.
  if (ReadHexFileBytes(path, file) != READ_OK) return false;
  for (const ByteSegment& segment : file.segments) {
    // Whole instructions: from the instruction's first byte, padded to its last.
    const uint32_t skew = segment.address % 4;
    // The front padding moves the data to its place within the first instruction. A segment of 3
    // bytes at HEX address 0x0802 has a skew of 2, so it becomes 2 filler bytes and 3 data bytes.
    std::vector<uint8_t> bytes(skew, 0xFF);
    bytes.insert(bytes.end(), segment.data.begin(), segment.data.end());
    // Rounds the size up to a multiple of 4: the 5 bytes of that example become (5 + 3) / 4 * 4 =
    // 8, and a size that is already a multiple stays as it is.
    bytes.resize((bytes.size() + 3) / 4 * 4, 0xFF);
    // Halving turns the HEX address into a program address: (0x0802 - 2) / 2 = 0x0400.
    engine.Load((segment.address - skew) / 2, bytes);
  }
  return true;
}

// The options are checked in turn and the first bad one ends the command before any board is
// served.
int RunSimPic24(const SimPic24Options& options) {
  sim::Pic24SimConfig config;
  if (!sim::ParsePic24SimDevice(options.device, config.deviceId))
    return RefuseOption("Неизвестный чип", options.device);
  if (!sim::ParsePic24SimProtect(options.protect, config.protect))
    return RefuseOption("Неверная защищённая область", options.protect);
  // The faults add up in one configuration, so several can act in the same session.
  for (const std::string& fault : options.faults)
    if (!sim::ParsePic24SimFault(fault, config.faults))
      return RefuseOption("Неизвестный сбой", fault);

  // The configuration is moved into the engine and must not be used below this line.
  sim::Pic24SimEngine engine(std::move(config));
  if (!options.image.empty() && !LoadImage(engine, options.image))
    return RefuseOption("Ошибка чтения файла", options.image);
  // The pace cast cannot change the value: the option's range check admits only 0 to 4000000.
  const int status = ServeNewBoard(
      options.number, static_cast<uint32_t>(options.pace),
      [&](sim::PtyBoard& board, const std::atomic<bool>& stop) {
        sim::ServePic24Sim(board, engine, stop);
      },
      "Симулятор PIC24F");
  // The dump is written whatever status serving ended with, and a failed dump replaces that status
  // with the refusal's.
  if (!options.dump.empty() && !DumpMemory(engine, options.dump))
    return RefuseOption("Ошибка записи файла", options.dump);
  return status;
}

}  // namespace

Command AddSimPic24Command(CLI::App& sim) {
  auto options = std::make_shared<SimPic24Options>();
  CLI::App* app = sim.add_subcommand(
      "pic24",
      "Симулятор последовательного бутлоадера PIC24F: чтение, запись и стирание памяти "
      "программ, идентификатор чипа. Первой строкой выводит 'COM<n> <tty>', работает, пока не "
      "прервут (Ctrl-C).");
  app->add_option("--device", options->device,
                  "Чип: имя из таблицы чипов или идентификатор, например PIC24F08KA102 или "
                  "0x0D0A (по умолчанию PIC24FJ64GA002)");
  // 0, the default, asks for the lowest free number.
  app->add_option("--number", options->number,
                  "COM-номер, который занять (по умолчанию — наименьший свободный)")
      ->check(CLI::Range(0, 255));
  app->add_option("--protect", options->protect,
                  "Область самого бутлоадера FROM-TO (адреса памяти программ, обе границы "
                  "включительно) или none (по умолчанию 0x0400-0x13FF)");
  app->add_option("--pace", options->pace,
                  "Выдерживать для каждого байта время его передачи на этой скорости линии "
                  "(по умолчанию 0: без задержки)")
      ->check(CLI::Range(0, 4000000));
  app->add_option("--fault", options->faults,
                  "Сбой: silent:N (после N кадров не отвечать), checksum:K, drop:K (ответ на "
                  "кадр K испорчен или потерян), garbage[:K] (мусор перед ответом K или перед "
                  "каждым ответом), unplug:N (отключиться после N байт), stuck:ADDR (слово, "
                  "которое не записывается), short:N (чтение возвращает не больше N слов), "
                  "late:K (ответ K приходит после тайм-аута программы), duplicate:K (ответ K "
                  "дважды), stale:K (кадр из прежнего обмена перед ответом K), trickle:MS "
                  "(ответы кусками по 5 байт с паузой MS мс), echo (эхо каждого байта, как у "
                  "однопроводного адаптера), plain (ответы не повторяют запрос: заголовок "
                  "чтения нулевой, запись и стирание — пустой кадр)")
      ->take_all();
  app->add_option("--image", options->image,
                  "Начальное содержимое памяти программ: файл HEX, как если бы его записал "
                  "другой программатор");
  app->add_option("--dump", options->dump,
                  "При завершении записать память программ в этот файл: по 4 байта на "
                  "инструкцию (четвёртый — 0), смещение байта равно его адресу в файле HEX");
  // The captured pointer keeps the options alive, since the parser and the command both use them
  // after this function has returned.
  return {app, [options] { return RunSimPic24(*options); }};
}

}  // namespace corvane::cli
