// The identification run end to end: Stm32Program and the commands under it
// against the simulated bootloader on a pseudo-terminal.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "job/programming_job.h"
#include "ports/port_names.h"
#include "serial/serial_port.h"
#include "sim/pty_board.h"
#include "sim/stm32_sim.h"
#include "stm32/stm32_commands.h"
#include "stm32/stm32_link.h"
#include "stm32/stm32_program.h"
#include "stm32_sim_fixture.h"
#include "support/recorded_job.h"
#include "support/recorder.h"
#include "support/temp_dir.h"
#include "support/temp_port_map.h"

namespace corvane {
namespace {

using testing::RecordedJob;
using testing::Recorder;
using testing::Stm32SimOnPty;
using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// The test chips sit on COM3, as a technician's would.
constexpr int kPort = 3;
const std::string kPortLine = "0|Порт COM3, скорость 57600";
const std::string kF1Lines[] = {"0|Версия бутлоадера 2.2, PID 0x0410 (Medium density)",
                                "0|Объём FLASH 128 k, SRAM 20 k"};
const std::string kCommandError = "3|Ошибка команды";
// What to check after a chip that gave no answer of its own, with the port's
// name in the list (or the pseudo-terminal behind it) left out.
const std::string kAdvice =
    "3|Проверьте: к порту COM3 (…) подключена плата; у платы есть питание; микросхема STM32 в "
    "загрузчике (BOOT0 в 1, затем сброс); линия работает на скорости 57600";

struct RunResult {
  Lines lines;
  bool endedOnce = false;
  bool portClosed = false;
  std::optional<bool> verdict;
};

RunResult RunStm32(int portNumber, int32_t verifyOnly = 0) {
  Recorder recorder;
  ProgrammingJob job = RecordedJob(recorder, portNumber);
  job.verifyOnly = verifyOnly;
  const Verdict verdict = Stm32Program(job, ByteImage());
  // The run let go of the device: it can be opened (exclusively) again, unless
  // the adapter was pulled and its link is gone.
  SerialPort after;
  const bool closed = job.portDevice.empty() || !std::filesystem::exists(job.portDevice) ||
                      after.Open(job.portDevice);
  Lines lines = recorder.lines();
  for (std::string& line : lines) {
    const std::string port = "3|Проверьте: к порту COM" + std::to_string(portNumber) + " (";
    const size_t end = line.find(") подключена", port.size());
    if (line.starts_with(port) && end != line.npos)
      line.replace(port.size(), end - port.size(), "…");
  }
  return {lines, recorder.endCount() == 1 && recorder.endsWithEnd(), closed,
          verdict == Verdict::Succeeded};
}

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct RunCase {
  const char* name;
  uint16_t pid = 0x410;
  uint8_t version = 0x22;
  std::vector<uint8_t> commands;  // empty: the usual list
  const char* fault = nullptr;
  Lines expected;  // after the port line
};

std::ostream& operator<<(std::ostream& out, const RunCase& c) {
  return out << c.name;
}

const Lines kF1{kF1Lines[0], kF1Lines[1]};

const RunCase kRunCases[] = {
    {"MediumDensity", 0x410, 0x22, {}, nullptr, Join({kF1, {"1|Ок"}})},
    {"F4",
     0x413,
     0x31,
     {},
     nullptr,
     {"0|Версия бутлоадера 3.1, PID 0x0413 (STM32F4xx devices)", "0|Объём FLASH 1024 k, SRAM 128 k",
      "1|Ок"}},
    {"UnknownProductId",
     0x419,
     0x31,
     {},
     nullptr,
     {"3|Версия нативного бутлоадера 3.1, неизвестный тип микросхемы 0x0419", kCommandError}},
    {"NoGetId",
     0x410,
     0x10,
     {0x00, 0x11},
     nullptr,
     {"3|Версия нативного бутлоадера 1.0, неизвестный тип микросхемы 0x0000", kCommandError}},
    // Without Get Version the version comes from the Get reply.
    {"NoGetVersion", 0x410, 0x22, {0x00, 0x02, 0x11}, nullptr, Join({kF1, {"1|Ок"}})},
    {"NackToSyncIsAccepted", 0x410, 0x22, {}, "nack:sync", Join({kF1, {"1|Ок"}})},
    {"NackToGet", 0x410, 0x22, {}, "nack:get", {kCommandError}},
    {"NackToGetVersion", 0x410, 0x22, {}, "nack:version", {kCommandError}},
    {"NackToGetId", 0x410, 0x22, {}, "nack:id", {kCommandError}},
    {"NackToRead", 0x410, 0x22, {}, "nack:read", Join({kF1, {kCommandError}})},
    {"NackToAddress", 0x410, 0x22, {}, "nack:address", Join({kF1, {kCommandError}})},
    {"NackToCount", 0x410, 0x22, {}, "nack:count", Join({kF1, {kCommandError}})},
    // Bytes that are no answer of a bootloader: the port may lead elsewhere.
    {"GarbageForSync",
     0x410,
     0x22,
     {},
     "garbage:sync",
     {kCommandError,
      "3|Ответил не загрузчик STM32: пришли байты 5A (1 байт), не похожие на его ответ: "
      "другое устройство или другая скорость линии",
      kAdvice}},
    {"GarbageForGetId", 0x410, 0x22, {}, "garbage:id", {kCommandError}},
    {"GetCountZero", 0x410, 0x22, {}, "get-n0", {kCommandError}},
    // Only two-byte product IDs are known: another count is refused.
    {"GetIdCountTwo", 0x410, 0x22, {}, "id-count2", {kCommandError}},
    // A one-wire adapter hands our own bytes back ahead of each answer.
    {"EchoingLine", 0x410, 0x22, {}, "echo", Join({kF1, {"1|Ок"}})},

    // A test read that stops short still shows the link works.
    {"ReadStopsShort", 0x410, 0x22, {}, "short:100", Join({kF1, {"1|Ок"}})},
    {"ReadBringsNothing", 0x410, 0x22, {}, "short:0", Join({kF1, {kCommandError}})},
    {"SilentAfterSync", 0x410, 0x22, {}, "silent:get", {kCommandError}},
    {"SilentAtCount", 0x410, 0x22, {}, "silent:count", Join({kF1, {kCommandError}})},
    // A pulled adapter is a failed port call, not silence.
    {"UnpluggedAtGetId", 0x410, 0x22, {}, "unplug:id", {"3|Ошибка связи"}},
    {"UnpluggedAtRead", 0x410, 0x22, {}, "unplug:read", Join({kF1, {"3|Ошибка связи"}})},
};

class Stm32RunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(Stm32RunTest, LogsWhatTheChipAnswers) {
  const RunCase& c = GetParam();
  sim::Stm32SimConfig config;
  config.productId = c.pid;
  config.version = c.version;
  config.commands = c.commands;
  if (c.fault) {
    ASSERT_TRUE(sim::ParseStm32SimFault(c.fault, config.faults));
  }
  Stm32SimOnPty chip(config, kPort);
  ASSERT_EQ(chip.port(), kPort);

  const RunResult run = RunStm32(kPort);
  EXPECT_EQ(run.lines, Join({{kPortLine}, c.expected}));
  EXPECT_TRUE(run.endedOnce);
  EXPECT_TRUE(run.portClosed);
  // The file was neither written nor compared: never a success.
  EXPECT_EQ(run.verdict, false);
}

INSTANTIATE_TEST_SUITE_P(Chips, Stm32RunTest, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Stm32Run, WriteAndVerifyRunsAreTheSameAndTheChipCanBeAskedAgain) {
  Stm32SimOnPty chip({}, kPort);
  ASSERT_EQ(chip.port(), kPort);
  const Lines expected = Join({{kPortLine}, kF1, {"1|Ок"}});
  EXPECT_EQ(RunStm32(kPort, 0).lines, expected);
  // The chip is still listening from the first run: its first sync byte goes
  // unanswered as half a command, the second is refused, and that will do.
  EXPECT_EQ(RunStm32(kPort, 1).lines, expected);
}

// A chip that an earlier session left in its bootloader takes the sync byte as
// the first byte of a command and says nothing: a second sync byte after a
// short silence is refused, and that will do. A chip that answers later than
// that short wait is reached too, whether it was listening or not; a fresh one
// that answers late shows that the second byte went out without waiting out the
// read time-out, since its late ACK would have come within it. (How long the
// sync takes is measured by bench/stm32_identify_bench.)
TEST(Stm32Run, ChipLeftInItsBootloaderIsReachedWithoutTheSyncTimeOut) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    bool listening;
    milliseconds late;
    size_t syncBytes;
    bool echo = false;
  } const cases[] = {
      {"left listening", true, milliseconds(0), 2},
      {"left listening, answers late", true, milliseconds(300), 2},
      // Its ACK to the first byte comes after the second went out, which it
      // holds as half a command: a third settles it.
      {"fresh, answers late", false, milliseconds(300), 3},
      // The echo of the first sync byte is no answer: the silence after it is.
      {"left listening, one-wire line", true, milliseconds(0), 2, true},
      {"fresh, answers late, one-wire line", false, milliseconds(300), 3, true},
  };
  for (const Case& c : cases) {
    sim::Stm32SimConfig config;
    config.listening = c.listening;
    config.lateAnswer = c.late;
    config.faults.echo = c.echo;
    Stm32SimOnPty chip(config, kPort);
    const RunResult run = RunStm32(kPort);
    EXPECT_EQ(run.lines, Join({{kPortLine}, kF1, {"1|Ок"}})) << c.name;
    EXPECT_EQ(chip.engine().syncBytesReceived(), c.syncBytes) << c.name;
  }
}

// Also on a one-wire line, where the only bytes heard are our own sync bytes:
// no other device answered.
TEST(Stm32Run, SilentChipIsARefusalAfterThreeSyncAttempts) {
  for (const bool oneWire : {false, true}) {
    sim::Stm32SimConfig config;
    ASSERT_TRUE(sim::ParseStm32SimFault("silent", config.faults));
    config.faults.echo = oneWire;
    Stm32SimOnPty chip(config, kPort);
    const auto start = Clock::now();
    const RunResult run = RunStm32(kPort);
    const auto took = Clock::now() - start;
    EXPECT_EQ(run.lines, (Lines{kPortLine, kCommandError, kAdvice})) << oneWire;
    EXPECT_TRUE(run.endedOnce);
    EXPECT_GE(took, 3 * kStm32ReadTimeout - std::chrono::milliseconds(100)) << oneWire;
  }
}

TEST(Stm32Run, PortThatCannotBeUsedEndsTheRunAtOnce) {
  testing::TempPortMap emptyMap;
  struct Case {
    int port;
    Lines lines;
  } const cases[] = {
      {0, {"3|Неправильный номер порта 0"}},
      {-2, {"3|Неправильный номер порта -2"}},
      {5, {"3|Не могу открыть порт COM5", "3|Порт не найден: его нет в списке портов"}},
      {12, {"3|Не могу открыть порт COM12", "3|Порт не найден: его нет в списке портов"}},
  };
  for (const Case& c : cases) {
    const RunResult run = RunStm32(c.port);
    EXPECT_EQ(run.lines, c.lines) << c.port;
    EXPECT_TRUE(run.endedOnce) << c.port;
    EXPECT_EQ(run.verdict, false) << c.port;
  }
}

class Stm32LinkTest : public ::testing::Test {
 protected:
  bool Open(int port) { return link_.Open(ResolvePort(port).device, 57600); }
  Stm32Link link_;
};

TEST_F(Stm32LinkTest, SecondOpenFailsAndLeavesTheOpenPortWorking) {
  Stm32SimOnPty chip({}, kPort);
  sim::PtyBoard other;  // a second free port beside it
  ASSERT_TRUE(other.Create());
  ASSERT_EQ(other.Register(kPort + 1), kPort + 1);
  ASSERT_TRUE(Open(kPort));
  EXPECT_FALSE(Open(kPort + 1));
  Stm32BootInfo info;
  const Stm32Family* family = nullptr;
  EXPECT_EQ(Stm32Identify(link_, info, family), Stm32Result::Accepted);
  EXPECT_EQ(family, Stm32FindFamily(0x410));
  link_.Close();
  link_.Close();  // closing twice is harmless
  EXPECT_TRUE(Open(kPort)) << "the link can be opened again after closing";
}

// Each run owns its link: two identifications on two boards at once, each
// with its own lines and its own chip.
TEST(Stm32Run, TwoRunsAtOnceOnTwoBoardsEachGetTheirOwnChip) {
  testing::TempPortMap map;  // one map holds both boards
  sim::Stm32SimConfig f4;
  f4.productId = 0x413;
  f4.version = 0x31;
  sim::Stm32SimEngine engines[] = {sim::Stm32SimEngine({}), sim::Stm32SimEngine(f4)};
  sim::PtyBoard boards[2];
  std::atomic<bool> stop{false};
  std::vector<std::thread> servers;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(boards[i].Create());
    ASSERT_EQ(boards[i].Register(kPort + i), kPort + i);
    servers.emplace_back([&, i] { sim::ServeStm32Sim(boards[i], engines[i], stop); });
  }
  struct StopServers {
    std::atomic<bool>& stop;
    std::vector<std::thread>& servers;
    ~StopServers() {
      stop = true;
      for (std::thread& t : servers)
        t.join();
    }
  } stopServers{stop, servers};
  RunResult a, b;
  std::thread other([&] { b = RunStm32(kPort + 1); });
  a = RunStm32(kPort);
  other.join();
  EXPECT_EQ(a.lines, Join({{kPortLine}, kF1, {"1|Ок"}}));
  EXPECT_EQ(b.lines, (Lines{"0|Порт COM4, скорость 57600",
                            "0|Версия бутлоадера 3.1, PID 0x0413 (STM32F4xx devices)",
                            "0|Объём FLASH 1024 k, SRAM 128 k", "1|Ок"}));
  EXPECT_TRUE(a.endedOnce && b.endedOnce);
  EXPECT_TRUE(a.portClosed && b.portClosed);
}

// A write that a stuck adapter keeps answering with nothing must end, but a
// long string that moves a little at a time must not.
TEST(Stm32Link, IdleWriteLimitCountsCallsInARow) {
  struct Case {
    const char* name;
    std::vector<long> moves;  // what each write call moves; the last repeats
    bool written;
  } const cases[] = {
      {"whole at once", {8}, true},
      {"a byte between idle calls",
       {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 4},
       true},
      {"four idle calls in a row", {1, 0, 0, 0, 0, 7}, false},
      {"never moves", {0}, false},
      {"a failed call", {2, -1}, false},
      {"claims more than asked", {9}, false},
  };
  for (const Case& c : cases) {
    size_t call = 0;
    const auto writeCall = [&](const uint8_t*, size_t count) {
      return count > 0 ? c.moves[std::min(call++, c.moves.size() - 1)] : -1;
    };
    const std::array<uint8_t, 8> bytes{};
    EXPECT_EQ(Stm32WriteAll(writeCall, bytes.data(), bytes.size()), c.written) << c.name;
  }
}

TEST_F(Stm32LinkTest, SettingsThatCannotBeAppliedLeaveThePortClosed) {
  Stm32SimOnPty chip({}, kPort);
  ASSERT_FALSE(link_.Open(ResolvePort(3).device, 12345)) << "no such baud rate";
  EXPECT_FALSE(link_.IsOpen());
  SerialPort port;
  EXPECT_TRUE(port.Open(ResolvePort(3).device)) << "the device was let go";
  port.Close();

  Recorder recorder;
  ProgrammingJob job = RecordedJob(recorder, kPort);
  job.baudRate = 12345;
  Stm32Program(job, ByteImage());
  EXPECT_EQ(recorder.lines(), (Lines{"3|Не могу открыть порт COM3",
                                     "3|" + PortOpenFailureReason(job.portDevice, EINVAL)}));
  EXPECT_EQ(recorder.endCount(), 1);
}

TEST_F(Stm32LinkTest, IdentifyFillsTheInfoAndReadMemoryBringsTheChipsBytes) {
  sim::Stm32SimConfig config;
  config.productId = 0x0418;
  config.version = 0x22;
  config.optionByte1 = 0xA1;
  config.optionByte2 = 0xB2;
  config.commands = {0x00, 0x01, 0x02, 0x11, 0x7E};
  Stm32SimOnPty chip(config, kPort);
  ASSERT_TRUE(Open(kPort));
  Stm32BootInfo info;
  const Stm32Family* family = nullptr;
  ASSERT_EQ(Stm32Identify(link_, info, family), Stm32Result::Accepted);
  EXPECT_EQ(info.version, 0x22);
  EXPECT_EQ(info.optionByte1, 0xA1);
  EXPECT_EQ(info.optionByte2, 0xB2);
  EXPECT_EQ(info.productId, 0x0418);
  Stm32CommandSet listed;
  for (uint8_t code : {0x00, 0x01, 0x02, 0x11})
    listed.Add(code);
  EXPECT_EQ(info.supportedCommands, listed);
  ASSERT_NE(family, nullptr);
  EXPECT_EQ(family->name, "Connectivity line");

  struct Read {
    uint32_t address;
    size_t count;
    int32_t result;
  } const reads[] = {
      {0x08000000, 256, 256}, {0x0803FFFF, 1, 1}, {0x20000000, 16, 16},
      {0x08000000, 0, 0},     {0x40000000, 4, 0},  // no memory there: the address is refused
  };
  for (const Read& r : reads) {
    std::array<uint8_t, 256> buffer{};
    ASSERT_EQ(Stm32ReadMemory(link_, r.address, buffer.data(), r.count), r.result)
        << std::hex << r.address;
    for (int32_t i = 0; i < r.result; ++i)
      ASSERT_EQ(buffer[i], sim::Stm32SimPatternByte(r.address + static_cast<uint32_t>(i))) << i;
  }
}

TEST_F(Stm32LinkTest, ReadThatStopsShortReturnsWhatCame) {
  sim::Stm32SimConfig config;
  ASSERT_TRUE(sim::ParseStm32SimFault("short:100", config.faults));
  Stm32SimOnPty chip(config, kPort);
  ASSERT_TRUE(Open(kPort));
  Stm32BootInfo info;
  const Stm32Family* family = nullptr;
  ASSERT_EQ(Stm32Identify(link_, info, family), Stm32Result::Accepted);
  std::array<uint8_t, 256> buffer{};
  EXPECT_EQ(Stm32ReadMemory(link_, 0x08000000, buffer.data(), buffer.size()), 100);
}

// The whole road: a HEX file of an STM32 application through the programming job.
TEST(Stm32Run, ApplicationFileGoesThroughTheProgrammingJob) {
  Stm32SimOnPty chip({}, kPort);
  ASSERT_EQ(chip.port(), kPort);
  testing::TempDir dir("corvane-stm32-app");
  const std::string file = dir.Write("app.hex",
                                     ":020000040800F2\n"
                                     ":10040000000102030405060708090A0B0C0D0E0F74\n"
                                     ":0400000508000401EA\n"
                                     ":00000001FF\n");
  Recorder recorder;
  ProgrammingJob job = RecordedJob(recorder, kPort);
  job.filePath = file;
  RunProgrammingJob(job);
  EXPECT_EQ(
      recorder.lines(),
      Join(
          {{"0|Файл прошивки STM32", "0|Исполняемый адрес 0x08000401", kPortLine}, kF1, {"1|Ок"}}));
  EXPECT_EQ(recorder.endCount(), 1);
  EXPECT_TRUE(recorder.endsWithEnd());
}

}  // namespace
}  // namespace corvane
