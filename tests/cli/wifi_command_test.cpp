// `corvane wifi` and `corvane sim v20` run as a user runs them, against a port
// map of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "console/v20_sim_fixture.h"
#include "sim/v20_sim.h"
#include "support/child_process.h"
#include "support/temp_port_map.h"
#include "support/terminal_child.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The command's process: standard input from a text, standard output and
// error together on a pipe.
struct Child : testing::ChildProcess {
  Child(const std::vector<std::string>& args, const std::string& input)
      : ChildProcess(testing::kCorvaneProgram, args,
                     {.input = input, .errors = testing::ChildOptions::Errors::kWithOutput}) {}
};

// A simulated console served in this process, so that its record can be read.
using Board = testing::V20SimOnPty;

// `corvane wifi` for COM7 (not there) without a key, on a terminal of its own,
// where it asks for the key: the child's pid (-1 when it could not start), and
// the terminal's other side in terminal.
pid_t StartAtTheKeyPrompt(int& terminal) {
  const char* const corvane = testing::kCorvaneProgram.c_str();
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execl(corvane, corvane, "wifi", "--port", "7", "--ssid", "n", "--interface", "rsgate",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

class WifiCommandTest : public ::testing::Test {
 protected:
  std::string KeyFile(const std::string& content, const std::string& name = "key.txt") {
    const auto path = map_.dir() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  testing::TempPortMap map_;
};

TEST_F(WifiCommandTest, TakesTheKeyFromAFileOrStandardInputAndSucceedsOnTheRunsResult) {
  const struct {
    const char* name;
    std::string interface, keyFileContent, input;
    std::string keys;
    std::optional<std::string> key;
  } cases[] = {
      {"key from standard input", "rsgate", "", "k3y-from-stdin\n", "56egh", "k3y-from-stdin"},
      {"key from a file", "rsgate", "k3y-from-file\r\nsecond line\n", "ignored\n", "56egh",
       "k3y-from-file"},
      {"no key for PPPoS", "PPPoS", "", "", "83f", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    std::vector<std::string> args{"wifi",     "--port",    std::to_string(board.portNumber()),
                                  "--ssid",   "brookmill", "--interface",
                                  c.interface};
    if (!c.keyFileContent.empty()) {
      args.push_back("--key-file");
      args.push_back(KeyFile(c.keyFileContent));
    }
    Child wifi(args, c.input);
    EXPECT_EQ(wifi.Finish(), 0) << wifi.output();
    EXPECT_NE(wifi.output().find("  Успешно\n"), std::string::npos) << wifi.output();
    const sim::V20SimRecord& record = board.Stop();
    EXPECT_EQ(record.keys, c.keys);
    EXPECT_EQ(record.key, c.key);
  }
}

// Whatever stands behind the key, the command ends with a reason and exit 2,
// before the port is opened (port 3 is not there: a run would exit 1).
TEST_F(WifiCommandTest, RefusesKeysItCannotTakeWithExitTwo) {
  // The command stops reading long before the end of a long input.
  signal(SIGPIPE, SIG_IGN);
  const std::string fifo = (map_.dir() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string keyFile, input;
    std::string says;
  } cases[] = {
      {map_.dir().string(), "", "это папка"},
      {"/dev/zero", "", "это не обычный файл"},
      {fifo, "", "это не обычный файл"},
      {"/proc/self/mem", "", "Не могу прочитать файл ключа /proc/self/mem"},
      {KeyFile(std::string(100000, 'k'), "long.txt"), "", "длиннее 256 байт"},
      {KeyFile("\nsecond line\n", "empty.txt"), "", "Ключ не может быть пустым"},
      {"", std::string(10000, 'k'), "Первая строка стандартного ввода длиннее 256 байт"},
      {"", "", "Ключ не может быть пустым"},
      {"", "pässwörd☃\n", "Ключ содержит символ, которого нет в кодовой странице консоли CP1251"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyFile + " / " + c.says);
    std::vector<std::string> args{"wifi", "--port", "3", "--ssid", "n", "--interface", "rsgate"};
    if (!c.keyFile.empty()) {
      args.push_back("--key-file");
      args.push_back(c.keyFile);
    }
    Child wifi(args, c.input);
    EXPECT_EQ(wifi.Finish(), 2) << wifi.output();
    EXPECT_NE(wifi.output().find(c.says), std::string::npos) << wifi.output();
    EXPECT_EQ(wifi.output().find("pässwörd"), std::string::npos) << wifi.output();
  }
}

// Also a board that repeats the key in its own words: not in the -v lines,
// the -vv trace or the JSON log.
TEST_F(WifiCommandTest, SimulatorAndVerboseRunNeverShowTheKey) {
  for (const char* fault : {"echo", "repeat-key"}) {
    SCOPED_TRACE(fault);
    Child sim({"sim", "v20", "--fault", fault}, "");
    ASSERT_TRUE(sim.ReadUntil("\n")) << sim.output();
    const std::string port = sim.output().substr(0, sim.output().find(' '));
    ASSERT_EQ(port.rfind("COM", 0), 0u) << sim.output();

    for (const char* more : {"-vv", "--json"}) {
      Child run(
          {"wifi", "--port", port, "--ssid", "brookmill", "--interface", "rsgate", "-v", more},
          "27184052\n");
      EXPECT_EQ(run.Finish(), 0) << run.output();
      EXPECT_EQ(run.output().find("27184052"), std::string::npos) << run.output();
    }
    Child wifi(
        {"wifi", "--port", port, "--ssid", "brookmill", "--interface", "rsgate", "--verbose"},
        "27184052\n");
    EXPECT_EQ(wifi.Finish(), 0) << wifi.output();
    const std::string out = wifi.output();
    EXPECT_NE(out.find("Отправка: ********"), std::string::npos) << out;
    EXPECT_NE(out.find("Ожидание: 'Select action: '"), std::string::npos) << out;
    EXPECT_EQ(out.find("Send "), std::string::npos) << out;
    EXPECT_EQ(out.find("Wait '"), std::string::npos) << out;
    EXPECT_EQ(out.find("27184052"), std::string::npos) << out;
    // The summary closes the run: the board, the network, the interface, the time.
    EXPECT_NE(out.find("Итог: плата V20, сеть brookmill, интерфейс RsGate, за "), std::string::npos)
        << out;

    sim.Signal(SIGINT);
    EXPECT_EQ(sim.Finish(), 0);
    const std::string said = sim.output();
    EXPECT_NE(said.find("Имя WiFi: brookmill\nКлюч: ********\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("27184052"), std::string::npos) << said;
  }
}

TEST_F(WifiCommandTest, PromptsForTheKeyOnTheTerminalWithoutEcho) {
  int terminal = -1;
  const pid_t pid = StartAtTheKeyPrompt(terminal);
  ASSERT_GE(pid, 0);
  std::string seen;
  bool typed = false;
  const auto deadline = Clock::now() + testing::kWaitLimit;
  for (char buffer[256]; Clock::now() < deadline;) {
    if (!typed && seen.find("Ключ: ") != std::string::npos) {
      ASSERT_EQ(write(terminal, "topsecret\n", 10), 10);
      typed = true;
    }
    pollfd pfd{terminal, POLLIN, 0};
    if (poll(&pfd, 1, 100) <= 0) continue;
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // the command has ended
    seen.append(buffer, static_cast<size_t>(got));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(terminal);
  EXPECT_TRUE(typed) << seen;
  EXPECT_EQ(seen.find("topsecret"), std::string::npos) << seen;
  // COM7 is not there: the run itself fails, after the key was taken.
  EXPECT_NE(seen.find("Вызов функции CreateFile завершился с ошибкой"), std::string::npos) << seen;
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

// `corvane wifi` for COM7 (not there) without a key, where it asks for the key.
const std::vector<std::string> kAsksForTheKey = {"wifi", "--port",      "7",     "--ssid",
                                                 "n",    "--interface", "rsgate"};

// Any signal that ends the key prompt gives the terminal its echo back, also
// those whose default action is to end the program without a word.
TEST_F(WifiCommandTest, SignalAtTheKeyPromptRestoresTheTerminal) {
  for (const int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
                           SIGXCPU, SIGSYS, SIGABRT, SIGUSR1, SIGRTMIN, SIGRTMIN + 3, SIGRTMAX}) {
    SCOPED_TRACE(signal);
    testing::TerminalChild wifi(testing::kCorvaneProgram, kAsksForTheKey);
    ASSERT_TRUE(wifi.started());
    ASSERT_TRUE(wifi.ReadUntil("Ключ: ")) << wifi.output();
    ASSERT_TRUE(wifi.WaitForEcho(false));
    kill(wifi.pid(), signal);
    EXPECT_EQ(wifi.Finish(), 128 + signal) << wifi.output();
    EXPECT_TRUE(wifi.Echoing()) << "echo left off";
  }
}

// Ctrl-Z at the key prompt: the terminal shows what is typed while the program
// is stopped, and hides it again once the program goes on.
TEST_F(WifiCommandTest, CtrlZAtTheKeyPromptGivesTheEchoBackUntilContinued) {
  testing::TerminalChild wifi(testing::kCorvaneProgram, kAsksForTheKey, true);
  ASSERT_TRUE(wifi.started());
  ASSERT_TRUE(wifi.ReadUntil("Ключ: ")) << wifi.output();
  ASSERT_TRUE(wifi.WaitForEcho(false));
  const pid_t job = wifi.foreground();
  ASSERT_GT(job, 0);
  wifi.Type("\x1a");
  ASSERT_TRUE(wifi.ReadUntil("[stopped]")) << wifi.output();
  EXPECT_TRUE(wifi.Echoing()) << "echo left off while stopped";

  kill(-job, SIGCONT);
  ASSERT_TRUE(wifi.ReadUntil("[continued]")) << wifi.output();
  EXPECT_TRUE(wifi.WaitForEcho(false)) << "typing shown after continue";
  wifi.Type("topsecret\n");
  // COM7 is not there: the run itself fails, after the key was taken.
  EXPECT_EQ(wifi.Finish(), 1) << wifi.output();
  EXPECT_EQ(wifi.output().find("topsecret"), std::string::npos) << wifi.output();
  EXPECT_NE(wifi.output().find("Вызов функции CreateFile завершился с ошибкой"), std::string::npos)
      << wifi.output();
  EXPECT_TRUE(wifi.Echoing());
}

TEST_F(WifiCommandTest, UsageErrorsExitTwoAndRunFailuresOne) {
  const std::string keyFile = KeyFile("k\n");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"wifi", "--port", "3", "--ssid", "n"}, 2, "--interface"},
      {{"wifi", "--port", "3", "--ssid", "n", "--interface", "wlan"}, 2, "--interface"},
      {{"wifi", "--port", "0", "--ssid", "n", "--interface", "rsgate"},
       2,
       "Неправильный номер порта 0"},
      {{"wifi", "--port", "3", "--interface", "rsgate"}, 2, "--ssid"},
      {{"wifi", "--port", "3", "--ssid", "n", "--interface", "rsgate", "--key", "k"}, 2, "--key"},
      {{"wifi", "--port", "3", "--ssid", "n", "--interface", "pppos", "--code-page", "XX-9"},
       2,
       "Неизвестная кодовая страница: XX-9"},
      {{"wifi", "--port", "3", "--ssid", "n", "--interface", "rsgate", "--key-file", "/no/such"},
       2,
       "Не могу прочитать файл ключа /no/such"},
      {{"wifi", "--port", "3", "--ssid", "a\r5", "--interface", "rsgate", "--key-file", keyFile},
       2,
       "Имя WiFi содержит управляющие символы"},
      {{"wifi", "--port", "3", "--ssid", "", "--interface", "rsgate", "--key-file", keyFile},
       2,
       "Имя WiFi не может быть пустым"},
      {{"wifi", "--port", "3", "--ssid", "дом☃", "--interface", "rsgate", "--key-file", keyFile},
       2,
       "Имя WiFi содержит символ «☃», которого нет в кодовой странице консоли CP1251"},
      {{"wifi", "--port", "3", "--ssid", "n", "--interface", "rsgate", "--key-file", keyFile},
       1,
       "Вызов функции CreateFile завершился с ошибкой"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Child wifi(c.args, "");
    EXPECT_EQ(wifi.Finish(), c.status) << wifi.output();
    EXPECT_NE(wifi.output().find(c.says), std::string::npos) << wifi.output();
  }
}

}  // namespace
}  // namespace corvane
