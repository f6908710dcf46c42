// The file side of the reader on POSIX: what is not a readable regular file is
// refused at once, with the reason, also for a user who is not root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "image/hex_reader.h"
#include "image/hex_text.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::HexData;

class HexFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    return dir_.Write(name, text);
  }
  testing::TempDir dir_{"corvane-hex"};
};

// Anything but a regular file is refused at once, before a line is read (line
// 0), with the path and the reason; a FIFO without a writer or an endless device
// must not hold the reader.
TEST_F(HexFileTest, RefusesWhatIsNotAReadableRegularFileAndSaysWhy) {
  const std::string fifo = (dir_.path() / "fifo.hex").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* reason;
    uint32_t lineNumber;
  };
  const Case cases[] = {
      {(dir_.path() / "missing.hex").string(), "файл не найден", 0},
      {(dir_.path() / "missing" / "a.hex").string(), "файл не найден", 0},
      {dir_.path().string(), "это папка, а не файл", 0},
      {fifo, "это не обычный файл", 0},
      {"/dev/zero", "это не обычный файл", 0},
      {Write("cut.hex", HexData(0) + "\n"), "файл кончается без записи конца файла", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ByteImage image;
    image.segments.push_back({});
    EXPECT_EQ(ReadHexFileBytes(c.path, image), READ_FAILED);
    EXPECT_EQ(image.lineNumber, c.lineNumber);
    EXPECT_EQ(image.failure, c.path + ": " + c.reason);
  }
}

// Root reads any file, so the refusal is looked at as an ordinary user too.
TEST_F(HexFileTest, AFileTheUserMayNotReadIsRefusedWithTheReason) {
  const std::string path = Write("locked.hex", ":00000001FF\n");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    ByteImage image;
    const bool refused = ReadHexFileBytes(path, image) == READ_FAILED && image.lineNumber == 0 &&
                         image.failure == path + ": нет прав на чтение файла";
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace corvane
