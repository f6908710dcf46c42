// The Windows serial twin where no port is needed: refusals and the system's
// words for them. Whole runs over COM ports are the Wine step's checks.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "serial/serial_port.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

TEST(SerialWin32, MissingPortFailsWithTheSystemsReason) {
  SerialPort port;
  EXPECT_FALSE(port.Open("\\\\.\\COM231"));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(LastPortError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(PortErrorText(LastPortError()).empty());
  EXPECT_EQ(PortErrorText(0), "");
}

TEST(SerialWin32, FileIsNotAPort) {
  const testing::TempDir dir("corvane-serial");
  const std::string file = dir.Write("firmware.hex", ":00000001FF\n");
  SerialPort port;
  EXPECT_FALSE(port.Open(file));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_NE(LastPortError(), 0);
  uint8_t byte = 0;
  EXPECT_EQ(port.Read(&byte, 1), -1);
  EXPECT_EQ(port.Write(&byte, 1), -1);
}

}  // namespace
}  // namespace corvane
