// The history of runs: the digest that names a file, the line format, and
// appends from several processes at once.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <thread>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/json_check.h"
#include "report/history.h"
#include "report/history_table.h"
#include "report/sha256.h"
#include "report/utf8_text.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

TEST(Sha256Test, KnownDigests) {
  struct Case {
    std::string input;
    size_t piece;  // fed in pieces of this size, across block boundaries
    const char* digest;
  };
  const Case cases[] = {
      {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), 4097,
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    Sha256 sha;
    for (size_t at = 0; at < c.input.size(); at += c.piece)
      sha.Add(std::string_view(c.input).substr(at, c.piece));
    EXPECT_EQ(sha.HexDigest(), c.digest) << c.input.size() << " bytes";
  }
  testing::TempDir dir;
  EXPECT_EQ(FileSha256(dir.Write("f.hex", "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(FileSha256((dir.path() / "missing.hex").string()), "");
}

HistoryEntry WifiEntry() {
  HistoryEntry entry;
  entry.time = "2026-12-16T17:49:05+03:00";
  entry.program = "desktop";
  entry.version = "1.2.3";
  entry.operation = "wifi";
  entry.portNumber = 12;
  entry.device = "\\\\.\\COM12";
  entry.verdict = "failed";
  entry.seconds = 3.25;
  entry.error = "Нет ответа: \"Password\"\t\x01";
  entry.ssid = "Цех №2 \"север\"";
  entry.interface = "rsgate";
  return entry;
}

TEST(HistoryLineTest, RoundTripsAndSkipsWhatIsNotALine) {
  HistoryEntry write;
  write.time = "2026-12-16T17:49:05-05:30";
  write.program = "command";
  write.operation = "write";
  write.file = "/tmp/прошивка.hex";
  write.fileSha256 = std::string(64, 'a');
  write.portNumber = 4;
  write.chip = "PIC24FJ64GA002";
  write.verdict = "succeeded";
  write.bytesWritten = 768;
  write.bytesVerified = 768;
  write.seconds = 1.5;
  for (const HistoryEntry& entry : {write, WifiEntry()}) {
    const std::string line = HistoryLine(entry);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    const std::optional<HistoryEntry> back = ParseHistoryLine(line);
    ASSERT_TRUE(back) << line;
    EXPECT_EQ(HistoryLine(*back), line);
    EXPECT_EQ(back->error, entry.error);
    EXPECT_EQ(back->ssid, entry.ssid);
  }
  const std::string whole = HistoryLine(write);
  for (const std::string& bad :
       {whole.substr(0, whole.size() / 2), std::string("{}"), std::string("not json"), whole + "x"})
    EXPECT_FALSE(ParseHistoryLine(bad)) << bad;
}

// Read and erase lines count the bytes they read or erased; a run that did not
// get to its end, and a line written before the count was kept, say it is not
// known, and the table shows a dash rather than a count of nothing.
TEST(HistoryLineTest, ReadAndEraseKeepTheirBytesAndOlderLinesStillRead) {
  HistoryEntry read = WifiEntry();
  read.operation = "read";
  read.file = "/b.hex";
  read.ssid = read.interface = "";
  read.verdict = "succeeded";
  read.bytesRead = 88064;
  HistoryEntry erase = read;
  erase.operation = "erase";
  erase.file = "";
  erase.bytesRead.reset();
  erase.bytesErased = 131072;
  HistoryEntry stopped = erase;
  stopped.verdict = "stopped";
  stopped.bytesErased.reset();
  const struct Case {
    HistoryEntry entry;
    const char* member;  // as the line writes it
    const char* bytes;   // in the table
  } cases[] = {
      {read, "\"bytesRead\":88064", "88064"},
      {erase, "\"bytesErased\":131072", "131072"},
      {stopped, "\"bytesErased\":null", "—"},
  };
  for (const Case& c : cases) {
    const std::string line = HistoryLine(c.entry);
    SCOPED_TRACE(line);
    EXPECT_NE(line.find(c.member), std::string::npos);
    EXPECT_EQ(line.find(c.entry.operation == "read" ? "bytesErased" : "bytesRead"),
              std::string::npos);
    const std::optional<HistoryEntry> back = ParseHistoryLine(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bytesRead, c.entry.bytesRead);
    EXPECT_EQ(back->bytesErased, c.entry.bytesErased);
    EXPECT_EQ(HistoryRow(*back).at(6), c.bytes);
  }
  // A read line from before the count was kept.
  const std::optional<HistoryEntry> older = ParseHistoryLine(
      R"({"time":"2026-12-16T17:49:05+03:00","program":"command","version":"1.0.0",)"
      R"("operation":"read","file":"/b.hex","fileSha256":null,"port":"COM4","device":"/dev/x",)"
      R"("chip":"PIC24FJ64GA002","verdict":"succeeded","bytesWritten":0,"bytesVerified":0,)"
      R"("seconds":17.2,"error":null})");
  ASSERT_TRUE(older);
  EXPECT_FALSE(older->bytesRead);
  EXPECT_EQ(HistoryRow(*older).at(6), "—");
  EXPECT_EQ(HistoryColumnTitles().at(6), "Байт");
}

TEST(HistoryTableTest, ColumnsLineUpInCharacters) {
  HistoryEntry write = WifiEntry();
  write.operation = "write";
  write.file = "/x.hex";
  write.fileSha256 = "0123456789abcdef";
  const std::string text = HistoryTableText({WifiEntry(), write}, 100, true);
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find("Wi-Fi"), std::string::npos);
  EXPECT_NE(lines[2].find("0123456789ab "), std::string::npos);
  // "Итог" starts at the same character in every line, whatever bytes precede it.
  auto column = [](const std::string& line, const std::string& word) {
    const std::string before = line.substr(0, line.find(word));
    size_t characters = 0;
    for (const char c : before)
      characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return characters;
  };
  EXPECT_EQ(column(lines[0], "Итог"), column(lines[1], "Ошибка"));
  EXPECT_EQ(column(lines[0], "Итог"), column(lines[2], "Ошибка"));
}

// Whatever the bytes of a line, what is written and printed again is JSON:
// UTF-8 only (a file name in CP1251 as U+FFFD), no infinity, no lone half of
// a surrogate pair.
TEST(HistoryLineTest, LinesAreJsonWhateverTheirBytes) {
  HistoryEntry cp1251 = WifiEntry();
  cp1251.operation = "write";
  cp1251.file = "/tmp/\xEF\xF0\xEE\xF8\xE8\xE2\xEA\xE0.hex";  // "прошивка" in CP1251
  const std::string prefix =
      R"({"time":"2026-12-16T17:49:05+03:00","program":"command","version":"1.0.0",)"
      R"("operation":"write","port":"COM4","device":"/dev/x","verdict":"failed",)";
  const struct {
    const char* name;
    std::string line;    // as stored
    const char* member;  // as written again
  } cases[] = {
      {"raw CP1251 in the file name", HistoryLine(cp1251), "\"file\":\"/tmp/\xEF\xBF\xBD"},
      {"raw CP1251 in the stored line", prefix + "\"seconds\":1,\"error\":\"\xCE\xF8\"}",
       "\"error\":\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"a time past any double", prefix + R"("seconds":1e999,"error":null})", "\"seconds\":null"},
      {"a lone high surrogate", prefix + R"("seconds":1,"error":"a\ud800b"})",
       "\"error\":\"a\xEF\xBF\xBD"
       "b\""},
      {"a lone low surrogate", prefix + R"("seconds":1,"error":"\udc00"})",
       "\"error\":\"\xEF\xBF\xBD\""},
      {"a high surrogate before a letter", prefix + R"("seconds":1,"error":"\ud800\u0041"})",
       "\"error\":\"\xEF\xBF\xBD"
       "A\""},
      {"a pair", prefix + R"("seconds":1,"error":"\ud83d\ude00"})",
       "\"error\":\"\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<HistoryEntry> entry = ParseHistoryLine(c.line);
    ASSERT_TRUE(entry) << c.line;
    const std::string again = HistoryLine(*entry);
    EXPECT_NE(again.find(c.member), std::string::npos) << again;
    EXPECT_TRUE(testing::JsonReader::Parse(again)) << again;
    EXPECT_EQ(again, ValidUtf8(again));
  }
}

// A terminal of 80 or 100 columns takes the table without a wrapped line:
// a long path keeps its end, a long error its start; --wide has it all.
// Control characters from the file never reach the terminal.
TEST(HistoryTableTest, FitsTheTerminalAndShowsNoControlCharacters) {
  HistoryEntry write = WifiEntry();
  write.operation = "write";
  write.chip = "STM32F10x Medium density";
  write.file = "/home/technician/projects/customer-boards/2026/december/firmware/app-3.2.7.hex";
  write.fileSha256 = std::string(64, 'c');
  write.error = "Плата не ответила на запрос: проверьте питание, кабель и режим загрузки \x1b[2J";
  HistoryEntry cancelled = write;
  cancelled.operation = "erase";
  cancelled.verdict = "cancelled";
  const std::vector<HistoryEntry> entries = {WifiEntry(), write, cancelled};
  const auto columns = [](const std::string& line) {
    return static_cast<size_t>(std::count_if(line.begin(), line.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
  };
  for (const size_t width : {80, 100}) {
    const std::string text = HistoryTableText(entries, width);
    SCOPED_TRACE(text);
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      EXPECT_LE(columns(text.substr(at, end - at)), width);
    EXPECT_NE(text.find("…"), std::string::npos);
    EXPECT_NE(text.find(".7.hex"), std::string::npos);
    EXPECT_NE(text.find("Отменено"), std::string::npos);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
  }
  const std::string wide = HistoryTableText(entries, 80, true);
  EXPECT_NE(wide.find(write.file), std::string::npos);
  EXPECT_NE(wide.find(std::string(12, 'c')), std::string::npos);
  EXPECT_NE(wide.find("STM32F10x Medium density"), std::string::npos);
  EXPECT_NE(wide.find("\\x1b[2J"), std::string::npos) << wide;
  EXPECT_EQ(wide.find('\x1b'), std::string::npos);
  EXPECT_EQ(HistoryRow(cancelled).at(5), "Отменено");
  HistoryEntry raw = write;
  raw.error =
      "\xC2\x9B"
      "31m\xFF";  // C1 CSI, then a byte that is no UTF-8
  EXPECT_EQ(HistoryRow(raw).at(10), "\\u009b31m\xEF\xBF\xBD");
}

// Runs body(0) ... body(n - 1) at once, each in a process of its own; true
// when every one returned true. On Windows they are threads of this process,
// each opening the file with a handle of its own: appends with FILE_APPEND_DATA
// and the named mutex of the rotation make no difference between the two.
bool AtOnce(int n, const std::function<bool(int)>& body) {
#ifdef _WIN32
  std::vector<std::thread> threads;
  std::vector<char> ok(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] { ok[static_cast<size_t>(i)] = body(i); });
  for (std::thread& thread : threads)
    thread.join();
  return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
#else
  std::vector<pid_t> children;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body(i) ? 0 : 1);
    children.push_back(pid);
  }
  bool all = true;
  for (const pid_t pid : children) {
    int status = 0;
    all = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && all;
  }
  return all;
#endif
}

std::vector<std::string> Lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

TEST(HistoryFileTest, TwoProcessesAppendingAtOnceLoseNoLine) {
  testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "state" / "history.jsonl";
  constexpr int kLines = 400;
  ASSERT_TRUE(AtOnce(2, [&](int child) {
    HistoryEntry entry = WifiEntry();
    for (int i = 0; i < kLines; ++i) {
      entry.ssid = std::to_string(child) + ":" + std::to_string(i) + std::string(300, 'x');
      if (!AppendHistoryTo(file, entry).empty()) return false;
    }
    return true;
  }));
  std::set<std::string> seen;
  for (const std::string& line : Lines(file)) {
    const std::optional<HistoryEntry> entry = ParseHistoryLine(line);
    ASSERT_TRUE(entry) << "torn line: " << line;
    seen.insert(entry->ssid.substr(0, entry->ssid.find('x')));
  }
  EXPECT_EQ(seen.size(), 2u * kLines);
}

TEST(HistoryFileTest, AFullFileIsRotatedOnceWhenTwoFindItFull) {
  testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "history.jsonl";
  constexpr uint64_t kLimit = 64 * 1024;
  const std::string full(kLimit, '#');
  std::ofstream(file, std::ios::binary) << full;
  ASSERT_TRUE(AtOnce(2, [&](int child) {
    for (int i = 0; i < 100; ++i) {
      const std::string line = std::to_string(child) + ":" + std::to_string(i) + "\n";
      if (!history_platform::AppendLine(file, line, kLimit).empty()) return false;
    }
    return true;
  }));
  std::filesystem::path older = file;
  older += ".1";
  // A second rotation would have put the first appends in place of the full file.
  EXPECT_EQ(Lines(older), std::vector<std::string>{full});
  EXPECT_EQ(Lines(file).size(), 200u);
}

// The history goes to the platform's per-user folder for such state, each
// line stamped with the local time and its offset from UTC.
TEST(HistoryFileTest, GoesToThePlatformsStateFolderWithTheLocalTime) {
  testing::TempDir dir;
#ifdef _WIN32
  const char* variable = "LOCALAPPDATA";
  const std::filesystem::path expected = dir.path() / "Corvane Programmer" / "history.jsonl";
#else
  const char* variable = "XDG_STATE_HOME";
  const std::filesystem::path expected = dir.path() / "corvane-programmer" / "history.jsonl";
#endif
  const char* before = std::getenv(variable);
  const std::optional<std::string> previous =
      before != nullptr ? std::optional<std::string>(before) : std::nullopt;
  // An empty value takes the variable away on Windows.
  const auto set = [&](const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s(variable, value.value_or("").c_str());
#else
    if (value) {
      setenv(variable, value->c_str(), 1);
    } else {
      unsetenv(variable);
    }
#endif
  };
  set(dir.path().string());
  EXPECT_EQ(HistoryFilePath(), expected);
  HistoryEntry entry = WifiEntry();
  entry.time.clear();
  EXPECT_EQ(AppendHistory(entry), "");
  set(previous);

  const std::vector<HistoryEntry> read = ReadHistory(expected);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_TRUE(std::regex_match(read[0].time,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:[0-5]\d)")))
      << read[0].time;
}

// A last line without its end (a write cut short by a full disk, a file
// edited by hand) gets one before the next line; a line glued to a torn one
// by an older version is still read.
TEST(HistoryFileTest, ATornLastLineLosesNoLaterLine) {
  HistoryEntry first = WifiEntry(), second = WifiEntry();
  first.ssid = "first";
  second.ssid = "second";
  const std::string torn = HistoryLine(first).substr(0, 40);
  const struct {
    const char* name;
    std::string stored;
    bool append;
    std::vector<std::string> ssids;
  } cases[] = {
      {"whole line without its end", HistoryLine(first), true, {"first", "second"}},
      {"torn line", HistoryLine(first) + "\n" + torn, true, {"first", "second"}},
      {"glued by an older version", torn + HistoryLine(second) + "\n", false, {"second"}},
      {"empty file", "", true, {"second"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::filesystem::path file = dir.path() / "history.jsonl";
    std::ofstream(file, std::ios::binary) << c.stored;
    if (c.append) {
      EXPECT_EQ(AppendHistoryTo(file, second), "");
    }
    std::vector<std::string> ssids;
    for (const HistoryEntry& entry : ReadHistory(file))
      ssids.push_back(entry.ssid);
    EXPECT_EQ(ssids, c.ssids);
  }
}

#ifndef _WIN32
// A write the file-size limit cuts short, as a full disk does: a warning,
// and once there is room again the next run's line is read.
TEST(HistoryFileTest, AWriteCutShortCostsOnlyItsOwnLine) {
  testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "history.jsonl";
  HistoryEntry first = WifiEntry(), cut = WifiEntry(), next = WifiEntry();
  first.ssid = "first";
  cut.ssid = "cut";
  next.ssid = "next";
  ASSERT_EQ(AppendHistoryTo(file, first), "");
  const auto size = static_cast<rlim_t>(std::filesystem::file_size(file));
  ASSERT_TRUE(AtOnce(1, [&](int) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{size + 30, size + 30};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0 && !AppendHistoryTo(file, cut).empty();
  }));
  ASSERT_EQ(std::filesystem::file_size(file), size + 30);
  EXPECT_EQ(AppendHistoryTo(file, next), "");
  std::vector<std::string> ssids;
  for (const HistoryEntry& entry : ReadHistory(file))
    ssids.push_back(entry.ssid);
  EXPECT_EQ(ssids, (std::vector<std::string>{"first", "next"}));
}

// A FIFO (or any file that is not a regular one) where the history should be
// holds neither a run nor `corvane history`: a reason, at once.
TEST(HistoryFileTest, AFifoInItsPlaceIsRefusedWithoutWaiting) {
  testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "history.jsonl";
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  // In a process of its own, which a wait that never ends cannot hold past a minute.
  EXPECT_TRUE(AtOnce(1, [&](int) {
    alarm(60);
    std::string problem;
    const bool read =
        ReadHistory(file, &problem).empty() && problem.find("не обычный файл") != std::string::npos;
    const std::string appended = AppendHistoryTo(file, WifiEntry());
    return read && appended.find("не обычный файл") != std::string::npos;
  }));
}

// The history names the device behind the port map's link, which tomorrow may
// lead elsewhere.
TEST(HistoryFileTest, KeepsTheDeviceBehindAPortLink) {
  testing::TempDir dir;
  const std::filesystem::path device = dir.Write("ttyUSB0", "");
  const std::filesystem::path link = dir.path() / "COM1";
  std::filesystem::create_symlink(device, link);
  HistoryEntry entry = WifiEntry();
  entry.device = link.string();
  const std::filesystem::path file = dir.path() / "history.jsonl";
  ASSERT_EQ(AppendHistoryTo(file, entry), "");
  const std::vector<HistoryEntry> read = ReadHistory(file);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].device, std::filesystem::canonical(device).string());
}
#endif

TEST(HistoryFileTest, AFileThatCannotBeWrittenGivesTheReason) {
  testing::TempDir dir;
  const std::string blocker = dir.Write("blocker", "a file, not a folder");
  EXPECT_NE(AppendHistoryTo(std::filesystem::path(blocker) / "history.jsonl", WifiEntry()), "");
}

}  // namespace
}  // namespace corvane
