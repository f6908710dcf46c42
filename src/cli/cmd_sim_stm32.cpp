// `corvane sim stm32`: a simulated STM32 ROM bootloader on a pseudo-terminal.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/sim_serve.h"
#include "image/hex_reader.h"
#include "sim/pty_board.h"
#include "sim/stm32_sim.h"

namespace corvane::cli {
namespace {

// Runs a simulated STM32 ROM bootloader with a chosen chip, flash contents, protection, timing and
// faults. RunSimStm32 turns the option texts into one configuration, refusing at the first bad
// value, then moves it into the engine and serves the board. The Parse helpers and LoadFlashImage
// return an empty optional for bad input and print nothing; the caller names the option at fault.
// Flash contents are handled as a byte vector whose index 0 is this base address. The engine
// outlives the serving call, so the optional dump shows the flash as the session left it.
constexpr uint32_t kFlashBase = 0x08000000;
constexpr uint32_t kLargestFlash = 0x00100000;  // the largest flash of the family table

// Numbers that are read as hexadecimal are kept as text here and parsed in RunSimStm32. Empty
// text, or 0 for flashKiB, means the option was not given, and the matching default of the
// configuration then stays in force.
struct Stm32SimOptions {
  std::string pid = "0x410";
  std::string version = "2.2";
  std::string commands;
  std::vector<std::string> faults;
  std::string image;
  int number = 0;
  int pace = 0;
  bool readProtected = false;
  bool listening = false;
  std::string writeProtect;
  int pageEraseMs = 20;
  int massEraseMs = 2500;
  bool trickle = false;
  int lateMs = 0;
  std::string dump;
  int flashKiB = 0;
};

// A hexadecimal number with or without "0x", no larger than max.
std::optional<uint32_t> ParseHex(const std::string& text, uint32_t max) {
  std::string digits = text;
  // The prefix goes only when something follows it. A bare "0x" keeps its x, which is no
  // hexadecimal digit, and is refused below.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits.erase(0, 2);
  // Eight digits are exactly 32 bits, so the shifts below cannot push a digit out of the value.
  // Leading zeros count towards the eight.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    // The casts matter because the character tests are undefined for negative values, which a
    // plain char can hold for non-ASCII text. Letters of either case work: 'A' is lowered to 'a'
    // and gives 10.
    const int d = std::isdigit(static_cast<unsigned char>(c))    ? c - '0'
                  : std::isxdigit(static_cast<unsigned char>(c)) ? (std::tolower(c) - 'a' + 10)
                                                                 : -1;
    if (d < 0) return std::nullopt;
    // For "410" the value goes 0x4, 0x41, 0x410.
    value = value << 4 | static_cast<uint32_t>(d);
  }
  if (value > max) return std::nullopt;
  return value;
}

// "2.2" or the byte as the bootloader reports it ("0x22").
std::optional<uint8_t> ParseVersion(const std::string& text) {
  // The dotted form takes exactly one decimal digit on each side and packs them into two
  // half-bytes: "3.1" becomes 3 << 4 | 1 = 0x31. Text such as "2.10" does not fit, falls through
  // to the hexadecimal form and is refused there for its dot.
  if (text.size() == 3 && text[1] == '.' && std::isdigit(static_cast<unsigned char>(text[0])) &&
      std::isdigit(static_cast<unsigned char>(text[2])))
    return static_cast<uint8_t>((text[0] - '0') << 4 | (text[2] - '0'));
  if (auto v = ParseHex(text, 0xFF)) return static_cast<uint8_t>(*v);
  return std::nullopt;
}

// Splits the text at commas and reads each item as a hexadecimal byte, so "00,11,0x44" gives 0x00,
// 0x11 and 0x44 in that order. One bad item refuses the whole list; spaces are not skipped and
// count as bad.
std::optional<std::vector<uint8_t>> ParseCommandList(const std::string& text) {
  std::vector<uint8_t> codes;
  size_t from = 0;
  // The comparison includes the end of the text, so a trailing comma yields one last empty item,
  // which ParseHex refuses, rather than being ignored.
  while (from <= text.size()) {
    const size_t comma = text.find(',', from);
    // Without a further comma the count is npos, which makes substr take the rest of the text.
    const std::string item = text.substr(from, comma == std::string::npos ? comma : comma - from);
    const auto code = ParseHex(item, 0xFF);
    if (!code) return std::nullopt;
    codes.push_back(static_cast<uint8_t>(*code));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return codes;
}

// Flash contents from a HEX file (bytes placed at their flash addresses) or a
// raw binary (from the start of flash); gaps read as erased.
std::optional<std::vector<uint8_t>> LoadFlashImage(const std::string& path) {
  std::vector<uint8_t> flash;
  // The ending alone decides the format, and only these two spellings count as HEX; a name in .Hex
  // is read as a raw binary.
  if (path.size() >= 4 && (path.ends_with(".hex") || path.ends_with(".HEX"))) {
    ByteImage image;
    if (ReadHexFileBytes(path, image) != READ_OK) return std::nullopt;
    for (const ByteSegment& segment : image.segments) {
      for (size_t i = 0; i < segment.data.size(); ++i) {
        // Added in 64 bits, so a segment near the top of the 32-bit range cannot wrap round to low
        // addresses.
        const uint64_t address = uint64_t{segment.address} + i;
        // Bytes outside 0x08000000-0x080FFFFF are skipped without an error. This also bounds the
        // resize below to 1 MiB, however far apart the segments of the file lie.
        if (address < kFlashBase || address - kFlashBase >= kLargestFlash) continue;
        const auto offset = static_cast<size_t>(address - kFlashBase);
        // Grows only when the offset is beyond the end, so a later segment at a lower address does
        // not cut off what is already there. A first byte at 0x08000010 makes the vector 17 long,
        // with 0xFF in the 16 bytes before it.
        if (flash.size() <= offset) flash.resize(offset + 1, 0xFF);
        flash[offset] = segment.data[i];
      }
    }
    return flash;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  flash.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A longer file is cut to 1 MiB; a shorter one keeps its own length and is not padded here.
  if (flash.size() > kLargestFlash) flash.resize(kLargestFlash);
  return flash;
}

// Nothing is served until the whole configuration has been accepted, so a refused option leaves no
// board behind.
int RunSimStm32(const Stm32SimOptions& options) {
  sim::Stm32SimConfig config;
  const auto pid = ParseHex(options.pid, 0xFFFF);
  if (!pid) return RefuseOption("Неверный код микросхемы (PID)", options.pid);
  config.productId = static_cast<uint16_t>(*pid);
  const auto version = ParseVersion(options.version);
  if (!version) return RefuseOption("Неверная версия бутлоадера", options.version);
  config.version = *version;
  // Left out, the list is not set at all, and the engine works with the configuration's own.
  if (!options.commands.empty()) {
    const auto commands = ParseCommandList(options.commands);
    if (!commands) return RefuseOption("Неверный список команд", options.commands);
    config.commands = *commands;
  }
  for (const std::string& fault : options.faults)
    if (!sim::ParseStm32SimFault(fault, config.faults))
      return RefuseOption("Неизвестный сбой", fault);
  if (!options.image.empty()) {
    const auto flash = LoadFlashImage(options.image);
    if (!flash) return RefuseOption("Ошибка чтения файла", options.image);
    config.flashImage = *flash;
  }

  config.readProtected = options.readProtected;
  config.listening = options.listening;
  if (!options.writeProtect.empty()) {
    // Without a dash the first substr takes the whole text, but the second bound stays empty, so a
    // single address is refused below. Equal bounds are accepted and protect one byte.
    const size_t dash = options.writeProtect.find('-');
    const auto from = ParseHex(options.writeProtect.substr(0, dash), 0xFFFFFFFF);
    const auto to = dash == std::string::npos
                        ? std::nullopt
                        : ParseHex(options.writeProtect.substr(dash + 1), 0xFFFFFFFF);
    if (!from || !to || *to < *from)
      return RefuseOption("Неверный диапазон защиты от записи", options.writeProtect);
    config.writeProtectedFrom = *from;
    // The option's end is inclusive and the configuration's is exclusive: 0x08000000-0x08000FFF is
    // stored with the end 0x08001000.
    config.writeProtectedTo = *to + 1;
  }
  config.pageEraseTime = std::chrono::milliseconds(options.pageEraseMs);
  config.massEraseTime = std::chrono::milliseconds(options.massEraseMs);
  config.trickle = options.trickle;
  config.lateAnswer = std::chrono::milliseconds(options.lateMs);
  // 0 can only mean that the option was absent, since its range check starts at 1. The same
  // check's limit of 1024 lets the value fit in 16 bits.
  if (options.flashKiB > 0) config.flashKiB = static_cast<uint16_t>(options.flashKiB);

  // The configuration is handed over here and must not be read afterwards.
  sim::Stm32SimEngine engine(std::move(config));
  const int status = ServeNewBoard(
      options.number, static_cast<uint32_t>(options.pace),
      [&](sim::PtyBoard& board, const std::atomic<bool>& stop) {
        sim::ServeStm32Sim(board, engine, stop);
      },
      "Симулятор STM32");
  // Written after serving whatever its status was. A file that cannot be opened or written
  // replaces that status with a refusal.
  if (!options.dump.empty()) {
    std::ofstream out(options.dump, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(engine.flash().data()),
              static_cast<std::streamsize>(engine.flash().size()));
    if (!out) return RefuseOption("Ошибка записи файла", options.dump);
  }
  return status;
}

}  // namespace

Command AddSimStm32Command(CLI::App& sim) {
  // Held by a shared pointer because parsing fills the fields, and the command reads them, after
  // this function has returned.
  auto options = std::make_shared<Stm32SimOptions>();
  CLI::App* app = sim.add_subcommand(
      "stm32",
      "Симулятор загрузчика STM32 в ПЗУ (USART, AN3155): синхронизация, Get, Get Version, "
      "Get ID, Read Memory, Write Memory, Erase, Extended Erase, Go, защита. Первой строкой "
      "выводит 'COM<n> <tty>', работает, пока не прервут (Ctrl-C).");
  // Bound to text, not to a number, so that "410" without a prefix is still read as hexadecimal.
  app->add_option("--pid", options->pid,
                  "Код микросхемы (PID), шестнадцатеричный (по умолчанию 0x410)");
  app->add_option("--version", options->version,
                  "Версия бутлоадера: 2.2 или её байт 0x22 (по умолчанию 2.2)");
  app->add_option("--commands", options->commands,
                  "Коды команд, которые сообщает Get, шестнадцатеричные, через запятую "
                  "(по умолчанию — обычный список этой версии)");
  app->add_option("--number", options->number,
                  "COM-номер, который занять (по умолчанию — наименьший свободный)")
      ->check(CLI::Range(0, 255));
  app->add_option("--pace", options->pace,
                  "Выдерживать для каждого байта время его передачи на этой скорости линии "
                  "(по умолчанию 0: без задержки)")
      ->check(CLI::Range(0, 4000000));
  app->add_option("--image", options->image,
                  "Содержимое флеш-памяти: файл HEX или двоичный файл с начала флеш-памяти "
                  "(по умолчанию — фиксированный шаблон)");
  // Repeated --fault options are collected, and RunSimStm32 parses them in turn into one set of
  // faults.
  app->add_option("--fault", options->faults,
                  "Сбой: silent[:STEP], nack:STEP, garbage:STEP, unplug[:STEP], dup-ack:STEP "
                  "(ACK приходит дважды), get-n0, id-count2, echo (эхо каждого байта, как у "
                  "однопроводного адаптера), short:N, stuck:ADDRESS (байт "
                  "флеш-памяти, который не записывается), wrp-ack (стирание подтверждается, "
                  "хотя защищённые от записи страницы не стёрты), size-register:KIB (регистр "
                  "размера флеш-памяти говорит KIB, а не настоящий объём); STEP — sync, get, "
                  "version, id, read, address, count, write, write-address, data, erase, pages, "
                  "go или go-address, с @N — только в N-й раз")
      ->take_all();
  app->add_flag("--read-protected", options->readProtected,
                "Включить защиту от чтения: Read, Write, Erase и Go отклоняются до команды "
                "Readout Unprotect (она стирает флеш-память)");
  app->add_flag("--listening", options->listening,
                "Начать уже синхронизированным, как чип, который прошлый сеанс оставил в "
                "загрузчике: байт синхронизации 0x7F он примет за первый байт команды");
  app->add_option("--write-protect", options->writeProtect,
                  "Защищённая от записи область флеш-памяти FROM-TO (шестнадцатеричные адреса, "
                  "TO включительно)");
  app->add_option("--erase-ms", options->pageEraseMs,
                  "Время стирания одной страницы, мс (по умолчанию 20)")
      ->check(CLI::Range(0, 60000));
  app->add_option("--mass-erase-ms", options->massEraseMs,
                  "Время стирания всей флеш-памяти, мс (по умолчанию 2500)")
      ->check(CLI::Range(0, 600000));
  app->add_flag("--trickle", options->trickle,
                "Отправлять каждый ответ кусками до трёх байт с паузами, как это делает "
                "USB-адаптер");
  app->add_option("--late", options->lateMs,
                  "Задерживать ответ на столько миллисекунд (по умолчанию 0)")
      ->check(CLI::Range(0, 60000));
  // The upper limit of 1024 KiB equals kLargestFlash, the size to which LoadFlashImage limits an
  // image.
  app->add_option("--flash-size", options->flashKiB,
                  "Объём флеш-памяти микросхемы в КиБ, как его сообщает регистр объёма FLASH "
                  "(по умолчанию — объём семейства из таблицы)")
      ->check(CLI::Range(1, 1024));
  app->add_option("--dump", options->dump,
                  "При завершении записать всю флеш-память в этот файл (двоичный, с начала "
                  "флеш-памяти)");
  return {app, [options] { return RunSimStm32(*options); }};
}

}  // namespace corvane::cli
