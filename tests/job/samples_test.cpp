// The sample files run through the whole program, real clients and all, against
// the simulated boards: they must program (or identify) cleanly.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "job/programming_job.h"
#include "ports/port_names.h"
#include "sim/pic24_sim.h"
#include "stm32/stm32_sim_fixture.h"
#include "support/recorded_job.h"
#include "support/recorder.h"
#include "support/temp_port_map.h"

namespace corvane {
namespace {

using testing::RecordedJob;
using testing::Recorder;
using Lines = std::vector<std::string>;

std::string Sample(const char* name) {
  return std::string(CORVANE_SOURCE_DIR) + "/samples/" + name;
}

Lines RunJob(int port, const std::string& file, bool verifyOnly) {
  Recorder recorder;
  ProgrammingJob job = RecordedJob(recorder, port);
  job.filePath = file;
  job.verifyOnly = verifyOnly;
  RunProgrammingJob(job);
  EXPECT_EQ(recorder.endCount(), 1);
  EXPECT_TRUE(recorder.endsWithEnd());
  return recorder.lines();
}

// Both write and verify end well above the bootloader the simulated board keeps
// (0x0400-0x13FF). The configuration row of the PIC24FJ64GA002 sample may draw a
// warning; the demo file must run without one.
TEST(Samples, Pic24SamplesWriteAndVerify) {
  struct Case {
    const char* sample;
    uint16_t deviceId;
    const char* part;
    bool warningAllowed;
  } const cases[] = {
      {"pic24fj64ga002_app.hex", 0x0447, "PIC24FJ64GA002", true},
      {"pic24fj_demo.hex", sim::Pic24SimConfig{}.deviceId, "PIC24FJ256GB110", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    testing::TempPortMap map;
    sim::Pic24SimConfig config;
    config.deviceId = c.deviceId;
    sim::Pic24SimBoard board(config);
    const int port = board.Start();
    ASSERT_GT(port, 0);
    for (const bool verifyOnly : {false, true}) {
      SCOPED_TRACE(verifyOnly ? "verify" : "write");
      const Lines lines = RunJob(port, Sample(c.sample), verifyOnly);
      ASSERT_GE(lines.size(), 3u);
      EXPECT_EQ(lines[0], "0|Порт COM" + std::to_string(port) + ", скорость 57600");
      EXPECT_EQ(lines[1], std::string("0|") + c.part);
      EXPECT_EQ(lines.back(), "1|Успешно");
      for (const std::string& line : lines) {
        EXPECT_NE(line.rfind("3|", 0), 0u) << line;
        if (!c.warningAllowed) {
          EXPECT_NE(line.rfind("2|", 0), 0u) << line;
        }
      }
    }
    if (c.deviceId == 0x0447) {
      board.Stop();
      EXPECT_EQ(board.engine().Word(0xABFC), (std::array<uint8_t, 4>{0xDF, 0xF9, 0x00, 0x00}));
      EXPECT_EQ(board.engine().Word(0xABFE), (std::array<uint8_t, 4>{0x7F, 0x3F, 0x00, 0x00}));
    }
  }
}

TEST(Samples, Stm32SamplesIdentifyTheChip) {
  testing::Stm32SimOnPty chip({});
  ASSERT_GT(chip.port(), 0);
  struct Case {
    const char* sample;
    Lines first;
  } const cases[] = {
      {"stm32_bootloader.hex",
       {"2|Файл бутлоадера STM32. Установите высокий сигнал BOOT0!",
        "0|Исполняемый адрес 0x08000101"}},
      {"stm32_app.hex", {"0|Файл прошивки STM32", "0|Исполняемый адрес 0x080004c1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    const Lines lines = RunJob(chip.port(), Sample(c.sample), 0);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 2), c.first);
    for (const std::string& line : lines)
      EXPECT_NE(line.rfind("3|", 0), 0u) << line;
  }
}

}  // namespace
}  // namespace corvane
