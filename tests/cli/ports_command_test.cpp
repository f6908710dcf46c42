// `corvane ports` run as a user runs it, against a port map of its own with a
// simulated board and a hand-made link to a pty. The machine's own serial
// ports may show too; only ours are checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/pty_board.h"
#include "support/child_process.h"
#include "support/temp_port_map.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

using namespace std::chrono_literals;

// The command's process with its standard output on a pipe.
struct Child : testing::ChildProcess {
  explicit Child(const std::vector<std::string>& args)
      : ChildProcess(testing::kCorvaneProgram, args) {}
};

// The whole output of a finished run and its exit status.
std::pair<std::string, int> RunCorvane(const std::vector<std::string>& args) {
  Child child(args);
  const int status = child.Finish(5s);
  return {child.output(), status};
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
  ASSERT_FALSE(watch.ReadUntil("\n", 1s));  // settled, nothing to say
  {
    sim::PtyBoard board;
    ASSERT_TRUE(board.Create());
    const std::string com = "COM" + std::to_string(board.Register());
    EXPECT_TRUE(watch.ReadUntil("Добавлен порт: " + com + "\n", 5s)) << watch.output();
    board.Unregister();
    EXPECT_TRUE(watch.ReadUntil("Удалён порт: " + com + "\n", 5s)) << watch.output();
  }
  watch.Signal(SIGINT);
  EXPECT_EQ(watch.Wait(), 0);
  unsetenv("NO_COLOR");
}

}  // namespace
}  // namespace corvane
