// The file a read writes, on POSIX: two reads of one name each write their
// own file and never take the other's away; only a regular file is replaced,
// a link's target is written and the link stays; a replaced file keeps its
// mode, and a refusal gives the true reason, as an ordinary user too.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "image/backup_file.h"
#include "support/forked.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t Entries(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(BackupFile, TwoReadsIntoOneFileEachWriteTheirOwnAndLeaveTheUsersPartFile) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "same.hex";
  // A file of the user's that happens to have the name an older version used.
  const std::string part = dir.Write("same.hex.part", "mine\n");
  std::string reason;
  HexFileOutput first, second;
  ASSERT_TRUE(first.Open(path.string(), reason)) << reason;
  ASSERT_TRUE(second.Open(path.string(), reason)) << reason;
  EXPECT_TRUE(first.Commit("first\n", reason)) << reason;
  EXPECT_EQ(Text(path), "first\n");
  EXPECT_TRUE(second.Commit("second\n", reason)) << reason;
  EXPECT_EQ(Text(path), "second\n");
  {
    // A read that fails after its file was opened removes only its own.
    HexFileOutput failed;
    ASSERT_TRUE(failed.Open(path.string(), reason)) << reason;
  }
  EXPECT_EQ(Text(path), "second\n");
  EXPECT_EQ(Text(part), "mine\n");
  EXPECT_EQ(Entries(dir.path()), 2u) << "nothing else is left";
}

TEST(BackupFile, OnlyARegularFileIsReplacedALinksTargetIsWrittenAndTheModeKept) {
  testing::TempDir dir;
  const fs::path fifo = dir.path() / "fifo.hex";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  struct Refused {
    std::string path;
    const char* reason;
  } const refused[] = {
      {fifo.string(), "это не обычный файл (устройство, канал или сокет)"},
      {"/dev/null", "это не обычный файл (устройство, канал или сокет)"},
      {dir.path().string(), "это папка, а не файл"},
      {(dir.path() / "missing" / "b.hex").string(), "папка не найдена"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.path);
    HexFileOutput output;
    std::string reason;
    EXPECT_FALSE(output.Open(c.path, reason));
    EXPECT_EQ(reason, c.reason);
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // Through a link, relative to the link's folder: the link stays a link.
  fs::create_directory(dir.path() / "real");
  const std::string target = dir.Write("real/backup.hex", "old\n");
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  fs::create_symlink("real/backup.hex", dir.path() / "link.hex");
  std::string reason;
  HexFileOutput output;
  // Root may write a file of mode 0444; it keeps its mode all the same.
  if (::geteuid() == 0) {
    ASSERT_TRUE(output.Open((dir.path() / "link.hex").string(), reason)) << reason;
    ASSERT_TRUE(output.Commit("new\n", reason)) << reason;
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.hex"));
    EXPECT_EQ(Text(target), "new\n");
    EXPECT_EQ(ModeOf(target), 0444u);
  }

  // A new file gets the mode the user's umask gives, not 0600.
  const mode_t old = ::umask(027);
  HexFileOutput fresh;
  ASSERT_TRUE(fresh.Open((dir.path() / "fresh.hex").string(), reason)) << reason;
  ASSERT_TRUE(fresh.Commit("x\n", reason)) << reason;
  ::umask(old);
  EXPECT_EQ(ModeOf(dir.path() / "fresh.hex"), 0640u);
}

// Root writes anything, so the refusals of an ordinary user are looked at as
// one: the reason is the true one, and nothing is changed.
TEST(BackupFile, AnOrdinaryUserIsToldTheTrueReason) {
  testing::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string locked = dir.Write("locked.hex", "old\n");
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  fs::create_directory(dir.path() / "closed");
  ASSERT_EQ(::chmod((dir.path() / "closed").c_str(), 0555), 0);
  struct Case {
    std::string path;
    const char* reason;
  } const cases[] = {
      {"/dev/null", "это не обычный файл (устройство, канал или сокет)"},
      {locked, "нет прав на запись в файл"},
      {(dir.path() / "closed" / "b.hex").string(), "нет прав на запись в папку"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing::Forked child(
        [&](int out) {
          HexFileOutput output;
          std::string reason;
          if (output.Open(c.path, reason)) return 1;
          testing::Forked::Put(out, reason);
          return 0;
        },
        /*unprivileged=*/true);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(child.text(), c.reason);
  }
  EXPECT_EQ(Text(locked), "old\n");
  EXPECT_EQ(Entries(dir.path()), 2u);
}

}  // namespace
}  // namespace corvane
