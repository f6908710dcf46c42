// `corvane sim v20`: a simulated V20 board console on a pseudo-terminal.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/sim_serve.h"
#include "console/code_page.h"
#include "console/console_text.h"
#include "sim/pty_board.h"
#include "sim/v20_sim.h"

namespace corvane::cli {
namespace {

// Runs a simulated V20 console and, after a session that ended with status 0, prints what was sent
// to it. RunSimV20 checks the faults and the code page, serves the board and then hands the
// engine's record to PrintRecord, which passes received text through Printable. The engine is
// created outside the serving callback so that its record can still be read once serving is over.
struct V20SimOptions {
  std::vector<std::string> faults;
  std::string codePage = kDefaultConsoleCodePage;
  int number = 0;
};

// Received text for a terminal: UTF-8, with control bytes shown by name or as "?".
std::string Printable(const std::string& received, const std::string& codePage) {
  std::string text = FromConsoleText(SendDisplayText(received), codePage);
  // Runs after the conversion to UTF-8, on what SendDisplayText left as raw control bytes. The
  // bytes of multi-byte characters are 0x80 or above, so they are not touched.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') c = '?';
  }
  return text;
}

// What the board was told, the key masked: the terminal may be watched or logged.
void PrintRecord(const sim::V20SimRecord& record, const std::string& codePage) {
  std::string keys;
  // Each key is converted as a string of its own, so a space separates the keys even where a
  // control byte is shown by a longer name.
  for (const char key : record.keys) {
    if (!keys.empty()) keys += ' ';
    keys += Printable(std::string(1, key), codePage);
  }
  std::printf("Команды меню: %s\n", keys.empty() ? "нет" : keys.c_str());
  if (record.ssid) std::printf("Имя WiFi: %s\n", Printable(*record.ssid, codePage).c_str());
  // The fixed mask is printed in place of the key, so not even the key's length shows. The line
  // appears only if the board received a key, as the name's line does for a name.
  if (record.key) std::printf("Ключ: %s\n", std::string(kSecretShown).c_str());
  std::fflush(stdout);
}

int RunSimV20(const V20SimOptions& options) {
  sim::V20SimFaults faults;
  for (const std::string& fault : options.faults)
    if (!sim::ParseV20SimFault(fault, faults)) return RefuseOption("Неизвестный сбой", fault);
  // Checked before serving although it is used only afterwards, so a mistyped code page does not
  // come to light after a whole session.
  if (!IsKnownCodePage(options.codePage))
    return RefuseOption("Неизвестная кодовая страница", options.codePage);
  sim::V20SimEngine engine(faults);
  // The pace is fixed at 0 because this command has no --pace option.
  const int code = ServeNewBoard(
      options.number, 0,
      [&](sim::PtyBoard& board, const std::atomic<bool>& stop) {
        sim::ServeV20Sim(board, engine, stop);
      },
      "Симулятор V20");
  // With any other status the record is not printed and the code is returned as it is.
  if (code == 0) PrintRecord(engine.record(), options.codePage);
  return code;
}

}  // namespace

Command AddSimV20Command(CLI::App& sim) {
  auto options = std::make_shared<V20SimOptions>();
  CLI::App* app = sim.add_subcommand(
      "v20",
      "Симулятор консоли платы V20: приглашение активации, системное меню, запросы имени и "
      "ключа Wi-Fi. Первой строкой выводит 'COM<n> <tty>', работает, пока не прервут (Ctrl-C), "
      "затем выводит, что ему отправили (ключ скрыт).");
  app->add_option("--number", options->number,
                  "COM-номер, который занять (по умолчанию — наименьший свободный)")
      ->check(CLI::Range(0, 255));
  app->add_option("--code-page", options->codePage,
                  "Кодовая страница полученного имени сети (по умолчанию "
                  "CP1251)");
  // Several --fault options can be given; they are parsed in order into one set of faults.
  app->add_option(
         "--fault", options->faults,
         "Сбой: silent, silent-after:K (начиная с K-й команды меню), unplug-after:K, "
         "zero (байт 0 в тексте загрузки), slow[:MS] (пауза перед каждой порцией "
         "вывода, по умолчанию 800 мс), echo (эхо имени и ключа при вводе), echo-part:N (эхо "
         "только первых N символов ключа), stall-in-key:N (эхо ключа, после N-го символа "
         "молчит), boot-log[:N] (N байт сообщений ядра перед первым приглашением, по "
         "умолчанию 3000), repeat-key (эхо ключа, затем ключ ещё раз и в словах платы в CP1251), "
         "usb (эхо каждого введённого символа, ответы мелкими "
         "порциями с паузами)")
      ->take_all();
  // The command holds its own share of the options, which the parser fills after this function has
  // returned.
  return {app, [options] { return RunSimV20(*options); }};
}

}  // namespace corvane::cli
