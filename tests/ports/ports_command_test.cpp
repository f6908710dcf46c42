// `corvane ports` run as a user runs it, against a port map of its own with a
// simulated board and a hand-made link to a pty. The machine's own serial
// ports may show too; only ours are checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/pty_board.h"
#include "support/temp_port_map.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kCorvane = CORVANE_BINARY_DIR "/src/cli/corvane";

// The command's process with its standard output on a pipe.
class Child {
 public:
  explicit Child(std::initializer_list<const char*> args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv{const_cast<char*>(kCorvane)};
      for (const char* arg : args)
        argv.push_back(const_cast<char*>(arg));
      argv.push_back(nullptr);
      execv(kCorvane, argv.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ >= 0) close(out_);
  }

  // Reads until the output holds text, the output ends, or the time is up.
  bool ReadUntil(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(5)) {
    const auto deadline = Clock::now() + limit;
    while (output_.find(text) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd pfd{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[512];
      const ssize_t got = read(out_, buffer, sizeof buffer);
      if (got <= 0) return false;
      output_.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }

  // Exit status, or -1 when the process did not exit normally.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void Signal(int number) { kill(pid_, number); }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

// The whole output of a finished run and its exit status.
std::pair<std::string, int> RunCorvane(std::initializer_list<const char*> args) {
  Child child(args);
  child.ReadUntil("\x01");  // to the end of the output
  return {child.output(), child.Wait()};
}

class PortsCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(map_.dir().empty()); }
  testing::TempPortMap map_;
};

TEST_F(PortsCommandTest, ListsABoardAndAHandMadeLinkUnderStableNumbers) {
  sim::PtyBoard board, other;
  ASSERT_TRUE(board.Create());
  ASSERT_TRUE(other.Create());
  const int number = board.Register();
  ASSERT_GT(number, 0);
  fs::create_symlink(other.slavePath(), map_.dir() / "COM7");
  const std::string com = "COM" + std::to_string(number);
  const std::string expectedBoard = "Псевдотерминал — " +
                                    board.slavePath().lexically_relative("/dev").string() + " (" +
                                    com + ")";

  const auto [first, status] = RunCorvane({"ports"});
  EXPECT_EQ(status, 0);
  EXPECT_NE(first.find(expectedBoard), std::string::npos) << first;
  EXPECT_NE(first.find(board.slavePath().string() + "  pty\n"), std::string::npos) << first;
  const std::string link =
      "Псевдотерминал — " + other.slavePath().lexically_relative("/dev").string() + " (COM7)";
  EXPECT_NE(first.find(link), std::string::npos) << first;
  EXPECT_EQ(RunCorvane({"ports"}).first, first);  // the numbers stay as they are

  const auto [json, jsonStatus] = RunCorvane({"ports", "--json"});
  EXPECT_EQ(jsonStatus, 0);
  EXPECT_NE(
      json.find("{\"port\": \"COM7\", \"number\": 7, \"name\": \"" + link + "\", \"device\": \"" +
                other.slavePath().string() + "\", \"driver\": \"pty\"}"),
      std::string::npos)
      << json;
  EXPECT_EQ(json.front(), '[');
}

// A link may lead anywhere the user likes, under any file name: the JSON stays
// well-formed and the table sends no control characters to the terminal.
TEST_F(PortsCommandTest, EscapesWhatALinkLeadsTo) {
  const fs::path odd = map_.dir() / "odd\"\\\x1b[2Jname";
  std::ofstream(odd).put('x');
  fs::create_symlink(odd, map_.dir() / "COM5");
  const std::string dir = map_.dir().string();

  const std::string json = RunCorvane({"ports", "--json"}).first;
  EXPECT_NE(json.find("\"device\": \"" + dir + "/odd\\\"\\\\\\u001b[2Jname\""), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"name\": \"Последовательное устройство — odd\\\"\\\\?[2Jname (COM5)\""),
            std::string::npos)
      << json;
  const std::string table = RunCorvane({"ports"}).first;
  EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
  EXPECT_NE(table.find(dir + "/odd\"\\?[2Jname"), std::string::npos) << table;
}

TEST_F(PortsCommandTest, WatchReportsPortsComingAndGoingUntilInterrupted) {
  setenv("NO_COLOR", "1", 1);
  Child watch({"ports", "--watch"});
  ASSERT_FALSE(watch.ReadUntil("\n", std::chrono::seconds(1)));  // settled, nothing to say
  {
    sim::PtyBoard board;
    ASSERT_TRUE(board.Create());
    const std::string com = "COM" + std::to_string(board.Register());
    EXPECT_TRUE(watch.ReadUntil("Добавлен порт: " + com + "\n")) << watch.output();
    board.Unregister();
    EXPECT_TRUE(watch.ReadUntil("Удалён порт: " + com + "\n")) << watch.output();
  }
  watch.Signal(SIGINT);
  EXPECT_EQ(watch.Wait(), 0);
  unsetenv("NO_COLOR");
}

}  // namespace
}  // namespace corvane
