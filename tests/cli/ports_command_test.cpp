// `corvane ports` run as a user runs it, against a port map of its own with a
// simulated board and a hand-made link to a pty. The machine's own serial
// ports may show too; only ours are checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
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
  const int status = child.Finish();
  return {child.output(), status};
}

// The table's rows split into their columns, each column with the place on
// the screen where it starts. Columns are padded to the widest entry, which
// changes with the numbers the system hands out (pts/9 beside pts/10) and with
// the machine's own ports, so only the separation of two spaces or more is
// relied on.
struct TableRow {
  std::vector<std::string> columns;
  std::vector<size_t> starts;
};

std::vector<TableRow> TableRows(const std::string& table) {
  const auto width = [](std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
  };
  std::vector<TableRow> rows;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    TableRow row;
    for (size_t at = 0; at < line.size();) {
      const size_t gap = line.find("  ", at);
      row.columns.push_back(line.substr(at, gap - at));
      row.starts.push_back(width(std::string_view(line).substr(0, at)));
      at = gap == std::string::npos ? line.size() : line.find_first_not_of(' ', gap);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

bool HasRow(const std::vector<TableRow>& rows, const std::vector<std::string>& columns) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const TableRow& row) { return row.columns == columns; });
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
  const std::vector<std::string> boardRow = {
      com,
      "Псевдотерминал — " + board.slavePath().lexically_relative("/dev").string() + " (" + com +
          ")",
      board.slavePath().string(), "pty"};
  const std::string link =
      "Псевдотерминал — " + other.slavePath().lexically_relative("/dev").string() + " (COM7)";
  const std::vector<std::string> linkRow = {"COM7", link, other.slavePath().string(), "pty"};

  const auto [first, status] = RunCorvane({"ports"});
  EXPECT_EQ(status, 0);
  const auto rows = TableRows(first);
  EXPECT_TRUE(HasRow(rows, boardRow)) << first;
  EXPECT_TRUE(HasRow(rows, linkRow)) << first;
  for (const TableRow& row : rows)  // the columns line up, Cyrillic names or not
    EXPECT_EQ(row.starts, rows.front().starts) << first;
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
  // Its watch thread starts once it has taken its first look at the ports;
  // only a port that comes after that is an arrival.
  ASSERT_TRUE(watch.WaitForThreads(2)) << watch.output();
  ASSERT_FALSE(watch.ReadUntil("\n", 1s));  // settled, nothing to say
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
