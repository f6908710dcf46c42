#include "pic24/pic24_program.h"

#include <algorithm>
#include <cstring>

#include "pic24/pic24_sequence.h"
#include "report/log_line.h"

namespace corvane {
namespace {

inline constexpr uint32_t kConfigMemoryLow = 0xF80000;
inline constexpr uint32_t kConfigMemoryHigh = 0xF80011;
inline constexpr uint32_t kFlashConfigKeptBlock = 1024;  // addresses of the top erase block
inline constexpr size_t kPiecesPerBlock = kPic24MaxData / 16;
inline constexpr uint32_t kPieceAddresses = 8;  // 16 image bytes

void Log(const ProgrammingJob& job, const std::string& text, LogLevel level) {
  job.logWindow->Log(text, level);
}

bool StopAsked(const ProgrammingJob& job) {
  return job.stopCheck && job.stopCheck() != 0;
}

// Takes the consecutive pieces from `next` on that make one block into the file
// block; returns how many were taken.
size_t GatherBlock(std::span<const ImagePiece> pieces, size_t next, Pic24BlockState& state) {
  const uint32_t start = pieces[next].address;
  size_t taken = 0;
  while (next + taken < pieces.size() && taken < kPiecesPerBlock &&
         pieces[next + taken].address == start + 8 * taken) {
    std::memcpy(state.fileBlock.data() + 16 * taken, pieces[next + taken].data.data(), 16);
    ++taken;
  }
  return taken;
}

// Compares the block as read back; advances the failing address over equal bytes.
bool CompareBlock(Pic24BlockState& state) {
  for (uint32_t i = 0; i < state.blockLength; ++i) {
    if (state.fileBlock[i] != state.deviceBlock[i]) return false;
    ++state.failingAddress;
  }
  return true;
}

void ReportStageFailure(const ProgrammingJob& job, int result, const Pic24BlockState& state) {
  if (result == RESULT_MISMATCH && job.verifyOnly != 0) {
    Log(job,
        FormatText("Ошибка проверки, адрес 0x%.6x.%s", state.failingAddress,
                   Pic24RevisionHint(state.failingAddress).c_str()),
        LogLevel::Error);
    Log(job, "Данные из файла", LogLevel::Info);
    Pic24LogHexDump(job, state.fileBlock.data(), state.blockLength);
    Log(job, "Запрограммированные данные", LogLevel::Info);
    Pic24LogHexDump(job, state.deviceBlock.data(), state.blockLength);
  } else if (result != RESULT_MISMATCH) {
    Log(job, FormatText("Ошибка, адрес 0x%.6x.%s", state.failingAddress, ""), LogLevel::Error);
  }
}

void LogFileContents(const ProgrammingJob& job, const FirmwareImage& image,
                     const Pic24Layout& layout, bool hasProgram) {
  if (!hasProgram) Log(job, "Файл не содержит данных программной памяти!", LogLevel::Warning);
  if (layout.reportsEeprom) {
    if (SelectPieces(image, kPic24EepromLow, kPic24EepromHigh).empty()) {
      Log(job, "Файл не содержит данных EEPROM", LogLevel::Info);
    } else {
      Log(job, "Файл содержит данные EEPROM, не реализовано", LogLevel::Warning);
    }
  }
  if (!SelectPieces(image, layout.configLow, layout.configHigh).empty())
    Log(job, "Файл содержит данные конфигурационной памяти!", LogLevel::Warning);
}

// Steps from the identified chip to the end of the block stage, on an open port.
// True when the whole request succeeded.
bool ProgramDevice(SerialPort& port, const ProgrammingJob& job, const FirmwareImage& image) {
  Pic24Device device;
  if (!Pic24ReadDeviceId(port, device)) {
    Log(job, "Ошибка чтения DeviceID", LogLevel::Error);
    return false;
  }
  if (device.kind == KIND_UNLISTED) {
    Log(job, FormatText("Неизвестный чип, идентификатор 0x%.4x, не поддерживается", device.id),
        LogLevel::Error);
    return false;
  }
  Log(job, device.name, LogLevel::Info);
  job.pageWindow->Facts({device.name, 0, 0});
  const Pic24Layout layout = Pic24LayoutOf(device);
  const std::span<const ImagePiece> program = SelectPieces(image, 0, device.lastAddress);
  LogFileContents(job, image, layout, !program.empty());

  const bool verifyOnly = job.verifyOnly != 0;
  if (!verifyOnly) {
    Log(job, "Стирание...", LogLevel::Info);
    if (!Pic24ReportResult(job, Pic24Erase(port, job, 0, layout.eraseEnd, layout.eraseBlock)))
      return false;
    Log(job, "Запись", LogLevel::Info);
  } else {
    Log(job, "Сравнение", LogLevel::Info);
  }
  Pic24BlockState state;
  const Pic24Result result =
      Pic24WriteAndVerify(port, job, program, device.kind, verifyOnly, state);
  if (Pic24ReportResult(job, result)) {
    const uint64_t bytes = 16u * program.size();
    job.pageWindow->Facts({device.name, verifyOnly ? 0 : bytes, bytes});
    return true;
  }
  ReportStageFailure(job, result, state);
  return false;
}

}  // namespace

Pic24Layout Pic24LayoutOf(const Pic24Device& device) {
  if (device.kind == KIND_CONFIG_MEMORY) {
    return {128, device.lastAddress, 128, kConfigMemoryLow, kConfigMemoryHigh, true};
  }
  // A piece starts up to 7 addresses before the words it holds, and every piece
  // is 8 addresses long: the configuration words at the very top of memory are
  // held by a piece that starts below configStart, so that is where to look.
  const uint32_t configLow = device.configStart - (kPieceAddresses - 1);
  return {2048, device.lastAddress - kFlashConfigKeptBlock, 256, configLow, device.lastAddress,
          false};
}

std::span<const ImagePiece> SelectPieces(const FirmwareImage& image, uint32_t low, uint32_t high) {
  const auto& pieces = image.pieces;
  const auto first = std::partition_point(pieces.begin(), pieces.end(),
                                          [low](const ImagePiece& p) { return p.address < low; });
  const auto last = std::partition_point(first, pieces.end(),
                                         [high](const ImagePiece& p) { return p.address < high; });
  return {first, last};
}

Pic24Result Pic24WriteAndVerify(SerialPort& port, const ProgrammingJob& job,
                                std::span<const ImagePiece> pieces, uint8_t kind, bool verifyOnly,
                                Pic24BlockState& state) {
  if (pieces.empty()) return RESULT_NO_DATA;
  const uint32_t first = pieces.front().address;
  const uint32_t total = pieces.back().address - first;
  const uint16_t rowSize = kind == KIND_CONFIG_MEMORY ? 128 : 256;
  for (size_t next = 0; next < pieces.size();) {
    const uint32_t address = pieces[next].address;
    state.failingAddress = address;
    job.pageWindow->Progress(address - first, total);
    if (StopAsked(job)) return RESULT_ABORTED;
    const size_t taken = GatherBlock(pieces, next, state);
    const uint16_t length = static_cast<uint16_t>(16 * taken);
    if (!verifyOnly) {
      const Pic24Request write{CMD_WRITE_PROGRAM, length, address, rowSize, 2, 2};
      if (Pic24WriteMemory(port, write, state.fileBlock.data()) < 0) return RESULT_NO_LINK;
    }
    const Pic24Request read{CMD_READ_PROGRAM, length, address, 4, 2, 2};
    // A reply that carries less than the block is a failed read: the rest of the
    // buffer still holds the previous block and would compare as if read.
    if (Pic24ReadMemory(port, read, state.deviceBlock.data()) < length) return RESULT_NO_LINK;
    state.blockLength = length;
    if (!CompareBlock(state)) return RESULT_MISMATCH;
    next += taken;
  }
  job.pageWindow->Progress(total, total);
  if (StopAsked(job)) return RESULT_ABORTED;
  return RESULT_OK;
}

bool Pic24ReportResult(const ProgrammingJob& job, int result) {
  switch (result) {
    case RESULT_OK:
      Log(job, "Успешно", LogLevel::Success);
      return true;
    case RESULT_NO_LINK:
      Log(job, "Нет связи", LogLevel::Error);
      break;
    case RESULT_NO_DATA:
      Log(job, "Ошибка данных", LogLevel::Error);
      break;
    case RESULT_MISMATCH:
      Log(job, "Ошибка проверки", LogLevel::Error);
      break;
    case RESULT_ABORTED:
      Log(job, "Прервано пользователем", LogLevel::Warning);
      break;
    default:
      break;
  }
  return false;
}

void Pic24LogHexDump(const ProgrammingJob& job, const uint8_t* bytes, size_t count) {
  for (size_t line = 0; line < count; line += 16) {
    std::string text;
    for (size_t i = line; i < std::min(count, line + 16); ++i)
      text += FormatText("%2.2x ", bytes[i]);
    Log(job, text, LogLevel::Info);
  }
}

std::string Pic24RevisionHint(uint32_t failingAddress) {
  if (failingAddress == 0x1400)
    return "\n\nВозможно, вы пытаетесь загрузить прошивку QL5 на плату с бутлоадером QL6";
  if (failingAddress == 0x2000)
    return "\n\nВозможно, вы пытаетесь загрузить прошивку QL6 на плату с бутлоадером QL5";
  return {};
}

Verdict Pic24Program(const ProgrammingJob& job, const FirmwareImage& image) {
  bool succeeded = false;
  if (job.portNumber < 1) {
    Log(job, FormatText("Неправильный номер порта %d", job.portNumber), LogLevel::Error);
  } else {
    SerialPort port = Pic24OpenPort(job.portDevice, static_cast<uint32_t>(job.baudRate));
    port.SetTrace(job.trace);
    if (!port.IsOpen()) {
      const int error = LastPortError();
      Log(job, FormatText("Не могу открыть порт COM%d", job.portNumber), LogLevel::Error);
      Log(job, PortOpenFailureReason(job.portDevice, error), LogLevel::Error);
    } else {
      Log(job, FormatText("Порт COM%d, скорость %d", job.portNumber, job.baudRate), LogLevel::Info);
      succeeded = ProgramDevice(port, job, image);
      port.Close();
    }
  }
  job.pageWindow->ProgDone(job);
  return succeeded ? Verdict::Succeeded : Verdict::Failed;
}

}  // namespace corvane
