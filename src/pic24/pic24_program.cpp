#include "pic24/pic24_program.h"

#include <algorithm>
#include <cstring>

#include "pic24/pic24_sequence.h"
#include "ports/no_answer.h"
#include "ports/run_port.h"
#include "report/counted_noun.h"
#include "report/log_line.h"

namespace corvane {
namespace {

inline constexpr uint32_t kConfigMemoryLow = 0xF80000;
inline constexpr uint32_t kConfigMemoryHigh = 0xF80011;
inline constexpr uint32_t kFlashConfigKeptBlock = 1024;  // addresses of the top erase block
inline constexpr size_t kPiecesPerBlock = kPic24MaxData / 16;
inline constexpr uint32_t kPieceAddresses = 8;  // 16 image bytes

bool StopAsked(const ProgrammingJob& job) {
  return job.stopCheck && job.stopCheck();
}

// A failed exchange; one the link gave up because a stop was asked is a stop.
Pic24Result LinkLost(const ProgrammingJob& job) {
  return StopAsked(job) ? Pic24Result::Aborted : Pic24Result::NoLink;
}

// How many consecutive pieces from `next` on make one block.
size_t BlockPieces(std::span<const ImagePiece> pieces, size_t next) {
  const uint32_t start = pieces[next].address;
  size_t taken = 0;
  while (next + taken < pieces.size() && taken < kPiecesPerBlock &&
         pieces[next + taken].address == start + kPieceAddresses * taken) {
    ++taken;
  }
  return taken;
}

// Takes the pieces from `next` on that make one block into the file block;
// returns how many were taken.
size_t GatherBlock(std::span<const ImagePiece> pieces, size_t next, Pic24BlockState& state) {
  const size_t taken = BlockPieces(pieces, next);
  for (size_t i = 0; i < taken; ++i) {
    std::memcpy(state.fileBlock.data() + 16 * i, pieces[next + i].data.data(), 16);
    state.given[i] = pieces[next + i].given;
  }
  return taken;
}

// Compares the block as read back, the bytes the file gives; advances the
// failing address over the others and the equal ones.
bool CompareBlock(Pic24BlockState& state) {
  for (uint32_t i = 0; i < state.blockLength; ++i) {
    const bool fromFile = (state.given[i / 16] >> (i % 16) & 1) != 0;
    if (fromFile && state.fileBlock[i] != state.deviceBlock[i]) return false;
    ++state.failingAddress;
  }
  return true;
}

uint64_t FileBytesIn(std::span<const ImagePiece> pieces) {
  uint64_t n = 0;
  for (const ImagePiece& piece : pieces)
    n += static_cast<uint64_t>(GivenBytes(piece));
  return n;
}

// The first difference in the chip's own terms: the program-memory address of
// the instruction word and its 24 bits as the file and the chip have them (the
// address above counts the block's bytes, two to an address).
void LogFirstDifference(const ProgrammingJob& job, const Pic24BlockState& state) {
  const uint32_t byte = state.failingAddress - state.blockStart;
  const uint32_t word = byte / 4 * 4;
  const uint32_t address = state.blockStart + word / 2;
  const auto value = [word](const std::array<uint8_t, kPic24MaxData>& block) {
    return block[word] | block[word + 1] << 8 | block[word + 2] << 16;
  };
  if (byte % 4 == 3) {
    // The phantom byte, which the file gives but the chip has not.
    LogLine(job.logWindow, LogLevel::Error,
            "Первое различие: слово программной памяти по адресу 0x%.6x, его четвёртый байт в "
            "файле HEX: в файле 0x%.2x, в микросхеме 0x%.2x",
            address, state.fileBlock[byte], state.deviceBlock[byte]);
    return;
  }
  LogLine(job.logWindow, LogLevel::Error,
          "Первое различие: слово программной памяти по адресу 0x%.6x, в файле 0x%.6x, в "
          "микросхеме 0x%.6x",
          address, value(state.fileBlock), value(state.deviceBlock));
}

void ReportStageFailure(const ProgrammingJob& job, Pic24Result result,
                        const Pic24BlockState& state) {
  if (result == Pic24Result::Mismatch && job.verifyOnly) {
    LogLine(job.logWindow, LogLevel::Error, "Ошибка проверки, адрес 0x%.6x.%s",
            state.failingAddress, Pic24RevisionHint(state.failingAddress).c_str());
    LogLine(job.logWindow, LogLevel::Info, "Данные из файла");
    Pic24LogHexDump(job, state.fileBlock.data(), state.blockLength);
    LogLine(job.logWindow, LogLevel::Info, "Запрограммированные данные");
    Pic24LogHexDump(job, state.deviceBlock.data(), state.blockLength);
    LogFirstDifference(job, state);
  } else if (result == Pic24Result::Mismatch) {
    LogFirstDifference(job, state);
  } else if (result != Pic24Result::Aborted) {
    // A block cut short by a stop is no failure of the board: the stop's own
    // line has said what happened.
    LogLine(job.logWindow, LogLevel::Error, "Ошибка, адрес 0x%.6x.%s", state.failingAddress, "");
  }
}

void LogFileContents(const ProgrammingJob& job, const FirmwareImage& image,
                     const Pic24Layout& layout, bool hasProgram) {
  if (!hasProgram)
    LogLine(job.logWindow, LogLevel::Warning, "Файл не содержит данных программной памяти!");
  if (layout.reportsEeprom) {
    if (SelectPieces(image, kPic24EepromLow, kPic24EepromHigh).empty()) {
      LogLine(job.logWindow, LogLevel::Info, "Файл не содержит данных EEPROM");
    } else {
      LogLine(job.logWindow, LogLevel::Warning, "Файл содержит данные EEPROM, не реализовано");
    }
  }
  if (!SelectPieces(image, layout.configLow, layout.configHigh).empty())
    LogLine(job.logWindow, LogLevel::Warning, "Файл содержит данные конфигурационной памяти!");
}

// Every range of the file the run neither writes nor compares.
void LogRangesNotWritten(const ProgrammingJob& job, const std::vector<SkippedRange>& ranges) {
  const char* what = job.verifyOnly ? "не проверяются" : "не записываются";
  for (const SkippedRange& range : ranges) {
    LogLine(job.logWindow, LogLevel::Warning, "Данные файла по адресам 0x%.6x-0x%.6x (%s) %s",
            range.first, range.last, range.reason.c_str(), what);
  }
}

// A file whose configuration words sit where other parts keep them, and not
// where this one does, may be built for another chip: a warning, and where the
// job asks for it, a refusal before anything is erased. True when refused.
bool RefuseOtherChip(const ProgrammingJob& job, const FirmwareImage& image,
                     const Pic24Device& device) {
  const std::vector<const Pic24DeviceEntry*> chips = Pic24ChipsTheFileFits(image);
  if (chips.empty()) return false;
  std::string names;
  for (const Pic24DeviceEntry* chip : chips) {
    if (chip->id == device.id) return false;
    names += (names.empty() ? "" : ", ") + std::string(chip->name);
  }
  LogLine(job.logWindow, LogLevel::Warning,
          "Конфигурационные слова файла стоят там, где их хранят %s, а не %s: файл, "
          "возможно, собран для другого чипа",
          names.c_str(), device.name.c_str());
  if (!job.refuseOtherChip) return false;
  LogLine(job.logWindow, LogLevel::Error,
          "%s отменена: на плате %s, а файл для %s. Если файл всё же для этого чипа, "
          "повторите с параметром --force",
          job.verifyOnly ? "Проверка" : "Запись", device.name.c_str(), names.c_str());
  return true;
}

RunFacts FactsOf(const Pic24Device& device, uint64_t written, uint64_t verified,
                 const std::vector<SkippedRange>& ranges, std::span<const ImagePiece> program) {
  RunFacts facts{.chip = device.name, .bytesWritten = written, .bytesVerified = verified};
  facts.bytesTaken = FileBytesIn(program);
  facts.skipped = ranges;
  for (const SkippedRange& range : ranges)
    facts.bytesSkipped += range.bytes;
  return facts;
}

// The reasons to refuse the file for this chip before anything changes it; true
// when one was logged. Verify reads only, so it is refused only data the chip
// cannot hold, which it would otherwise pass over as if it compared.
bool RefuseFile(const ProgrammingJob& job, const FirmwareImage& image, const Pic24Device& device,
                const Pic24Layout& layout, std::span<const ImagePiece> program) {
  const std::span<const ImagePiece> beyond = PiecesBeyondProgramMemory(
      image, device.lastAddress, layout.reportsEeprom ? kPic24EepromLow : kPic24UserSpaceEnd);
  if (!beyond.empty()) {
    const uint32_t from = std::max(beyond.front().address, device.lastAddress + 1);
    const uint32_t to = beyond.back().address + kPieceAddresses - 1;
    LogLine(job.logWindow, LogLevel::Error,
            "Файл содержит данные по адресам 0x%.6x-0x%.6x, выше программной памяти "
            "чипа (до 0x%.6x): файл не для этого чипа",
            from, to, device.lastAddress);
    return true;
  }
  if (job.verifyOnly) return false;
  if (program.empty()) {
    // The warning above says why; nothing is erased for a file with nothing to write.
    LogLine(job.logWindow, LogLevel::Error, "Ошибка данных");
    return true;
  }
  if (const std::optional<uint32_t> at = Pic24FirstPartialRow(program, layout.rowSize)) {
    LogLine(job.logWindow, LogLevel::Error,
            "Данные программной памяти не составляют целых строк по %s: адрес 0x%.6x",
            Counted(layout.rowSize, kBytes).c_str(), *at);
    return true;
  }
  return false;
}

// A stop before the chip was touched: nothing to report but the stop.
Verdict Stopped(const ProgrammingJob& job) {
  Pic24ReportResult(job, Pic24Result::Aborted);
  return Verdict::Stopped;
}

Verdict VerdictOf(Pic24Result result) {
  if (result == Pic24Result::Ok) return Verdict::Succeeded;
  return result == Pic24Result::Aborted ? Verdict::Stopped : Verdict::Failed;
}

// Steps from the identified chip to the end of the block stage, on an open link.
Verdict ProgramDevice(Pic24Link& link, const Pic24Device& device, const ProgrammingJob& job,
                      const FirmwareImage& image) {
  const Pic24Layout layout = Pic24LayoutOf(device);
  const std::vector<SkippedRange> skipped =
      Pic24RangesNotWritten(image, layout.reportsEeprom ? kPic24EepromLow : kPic24UserSpaceEnd);
  const std::span<const ImagePiece> program = SelectPieces(image, 0, device.lastAddress);
  LogFileContents(job, image, layout, !program.empty());
  LogRangesNotWritten(job, skipped);
  if (RefuseOtherChip(job, image, device)) {
    // Nothing of the file is taken: the chip is all there is to tell.
    job.pageWindow->Facts({.chip = device.name});
    return Verdict::Failed;
  }
  job.pageWindow->Facts(FactsOf(device, 0, 0, skipped, program));
  if (RefuseFile(job, image, device, layout, program)) return Verdict::Failed;

  const bool verifyOnly = job.verifyOnly;
  if (!verifyOnly) {
    LogLine(job.logWindow, LogLevel::Info, "Стирание...");
    bool changing = false;
    const Pic24Result erased = Pic24Erase(
        link, 0, layout.eraseEnd, layout.eraseBlock,
        [&](uint32_t done, uint32_t total) {
          // An erase request follows: from now on the board may be erased.
          if (!changing) {
            RunFacts facts = FactsOf(device, 0, 0, skipped, program);
            facts.boardChanged = true;
            job.pageWindow->Facts(facts);
          }
          changing = true;
          job.pageWindow->Progress(done, total);
        },
        [&job] { return StopAsked(job); });
    if (!Pic24ReportResult(job, erased)) return VerdictOf(erased);
    LogLine(job.logWindow, LogLevel::Info, "Запись");
  } else {
    LogLine(job.logWindow, LogLevel::Info, "Сравнение");
  }
  Pic24BlockState state;
  const Pic24Result result =
      Pic24WriteAndVerify(link, job, program, device.kind, verifyOnly, state);
  if (Pic24ReportResult(job, result)) {
    const uint64_t bytes = FileBytesIn(program);
    job.pageWindow->Facts(FactsOf(device, verifyOnly ? 0 : bytes, bytes, skipped, program));
    return Verdict::Succeeded;
  }
  ReportStageFailure(job, result, state);
  // The blocks before the failing one were written and compared whole.
  const uint64_t done = FileBytesIn(SelectPieces(image, 0, state.blockStart));
  job.pageWindow->Facts(FactsOf(device, verifyOnly ? 0 : done, done, skipped, program));
  return VerdictOf(result);
}

}  // namespace

Pic24Layout Pic24LayoutOf(const Pic24Device& device) {
  if (device.kind == Pic24Kind::ConfigMemory) {
    return {.eraseBlock = 128,
            .eraseEnd = device.lastAddress,
            .rowSize = 128,
            .configLow = kConfigMemoryLow,
            .configHigh = kConfigMemoryHigh,
            .reportsEeprom = true};
  }
  // A piece starts up to 7 addresses before the words it holds, and every piece
  // is 8 addresses long: the configuration words at the very top of memory are
  // held by a piece that starts below configStart, so that is where to look.
  return {.eraseBlock = 2048,
          .eraseEnd = device.lastAddress - kFlashConfigKeptBlock,
          .rowSize = 256,
          .configLow = device.configStart - (kPieceAddresses - 1),
          .configHigh = device.lastAddress,
          .reportsEeprom = false};
}

std::span<const ImagePiece> SelectPieces(const FirmwareImage& image, uint32_t low, uint32_t high) {
  const auto& pieces = image.pieces;
  const auto first = std::partition_point(pieces.begin(), pieces.end(),
                                          [low](const ImagePiece& p) { return p.address < low; });
  const auto last = std::partition_point(first, pieces.end(),
                                         [high](const ImagePiece& p) { return p.address < high; });
  return {first, last};
}

std::span<const ImagePiece> PiecesBeyondProgramMemory(const FirmwareImage& image,
                                                      uint32_t lastAddress, uint32_t userSpaceEnd) {
  // A piece covers 8 addresses: one that starts within the last 7 still reaches
  // past the end.
  const uint32_t low = lastAddress >= kPieceAddresses - 1 ? lastAddress - (kPieceAddresses - 2) : 0;
  return SelectPieces(image, low, userSpaceEnd);
}

std::optional<uint32_t> Pic24FirstPartialRow(std::span<const ImagePiece> pieces, uint16_t rowSize) {
  const uint32_t rowAddresses = rowSize / 2;
  if (rowAddresses == 0) return std::nullopt;
  for (size_t next = 0; next < pieces.size();) {
    const uint32_t address = pieces[next].address;
    if (address % rowAddresses != 0) return address;
    const size_t taken = BlockPieces(pieces, next);
    const uint32_t length = static_cast<uint32_t>(16 * taken);
    // The row that is cut short ends where the block does.
    if (length % rowSize != 0) return address + length / 2;
    next += taken;
  }
  return std::nullopt;
}

Pic24Result Pic24WriteAndVerify(Pic24Link& link, const ProgrammingJob& job,
                                std::span<const ImagePiece> pieces, Pic24Kind kind, bool verifyOnly,
                                Pic24BlockState& state) {
  if (pieces.empty()) return Pic24Result::NoData;
  const uint32_t first = pieces.front().address;
  const uint32_t total = pieces.back().address - first;
  const uint16_t rowSize = kind == Pic24Kind::ConfigMemory ? 128 : 256;
  for (size_t next = 0; next < pieces.size();) {
    const uint32_t address = pieces[next].address;
    state.blockStart = address;
    state.failingAddress = address;
    job.pageWindow->Progress(address - first, total);
    if (StopAsked(job)) return Pic24Result::Aborted;
    const size_t taken = GatherBlock(pieces, next, state);
    const uint16_t length = static_cast<uint16_t>(16 * taken);
    if (!verifyOnly) {
      const Pic24Request write{.command = CMD_WRITE_PROGRAM,
                               .byteCount = length,
                               .address = address,
                               .unitSize = rowSize,
                               .addressScale = 2,
                               .attempts = 2};
      if (Pic24WriteMemory(link, write, state.fileBlock.data()) < 0) return LinkLost(job);
    }
    const Pic24Request read{.command = CMD_READ_PROGRAM,
                            .byteCount = length,
                            .address = address,
                            .unitSize = 4,
                            .addressScale = 2,
                            .attempts = 2};
    // A reply that carries less than the block is a failed read: the rest of the
    // buffer still holds the previous block and would compare as if read.
    if (Pic24ReadMemory(link, read, state.deviceBlock.data()) < length) return LinkLost(job);
    state.blockLength = length;
    if (!CompareBlock(state)) return Pic24Result::Mismatch;
    next += taken;
  }
  job.pageWindow->Progress(total, total);
  if (StopAsked(job)) return Pic24Result::Aborted;
  return Pic24Result::Ok;
}

bool Pic24ReportResult(const ProgrammingJob& job, Pic24Result result) {
  switch (result) {
    case Pic24Result::Ok:
      LogLine(job.logWindow, LogLevel::Success, "Успешно");
      return true;
    case Pic24Result::NoLink:
      LogLine(job.logWindow, LogLevel::Error, "Нет связи");
      break;
    case Pic24Result::NoData:
      LogLine(job.logWindow, LogLevel::Error, "Ошибка данных");
      break;
    case Pic24Result::Mismatch:
      LogLine(job.logWindow, LogLevel::Error, "Ошибка проверки");
      break;
    case Pic24Result::Aborted:
      LogLine(job.logWindow, LogLevel::Warning, "Прервано пользователем");
      break;
    case Pic24Result::BadRange:
      LogLine(job.logWindow, LogLevel::Error, "Ошибка данных");
      break;
  }
  return false;
}

void Pic24LogHexDump(const ProgrammingJob& job, const uint8_t* bytes, size_t count) {
  for (size_t line = 0; line < count; line += 16) {
    std::string text;
    for (size_t i = line; i < std::min(count, line + 16); ++i)
      text += FormatText("%2.2x ", bytes[i]);
    LogLine(job.logWindow, LogLevel::Info, "%s", text.c_str());
  }
}

std::string Pic24RevisionHint(uint32_t failingAddress) {
  if (failingAddress == 0x1400)
    return "\n\nВозможно, вы пытаетесь загрузить прошивку QL5 на плату с бутлоадером QL6";
  if (failingAddress == 0x2000)
    return "\n\nВозможно, вы пытаетесь загрузить прошивку QL6 на плату с бутлоадером QL5";
  return {};
}

Verdict Pic24IdentifyChip(Pic24Link& link, const ProgrammingJob& job, Pic24Device& device,
                          const LineListener* heard) {
  if (StopAsked(job)) return Stopped(job);
  if (!Pic24ReadDeviceId(link, device)) {
    if (StopAsked(job)) return Stopped(job);
    LogLine(job.logWindow, LogLevel::Error, "Ошибка чтения DeviceID");
    if (heard != nullptr)
      LogNoAnswer(job.logWindow, BoardKind::Pic24Bootloader, job.portNumber, job.portDevice,
                  job.baudRate, *heard);
    return Verdict::Failed;
  }
  if (device.kind == Pic24Kind::Unlisted) {
    LogLine(job.logWindow, LogLevel::Error,
            "Неизвестный чип, идентификатор 0x%.4x, не поддерживается", device.id);
    return Verdict::Failed;
  }
  LogLine(job.logWindow, LogLevel::Info, "%s", device.name.c_str());
  return Verdict::Succeeded;
}

Verdict Pic24RunOnChip(const ProgrammingJob& job,
                       const std::function<Verdict(Pic24Link&, const Pic24Device&)>& step) {
  Verdict verdict = Verdict::Failed;
  Pic24Link link;
  link.SetStopCheck([&job] { return StopAsked(job); });
  LineListener heard(job.trace);
  if (OpenProgrammingPort(job, [&] {
        return link.Open(job.portDevice, static_cast<uint32_t>(job.baudRate), &heard,
                         job.bootLines);
      })) {
    Pic24Device device;
    verdict = Pic24IdentifyChip(link, job, device, &heard);
    if (verdict == Verdict::Succeeded) verdict = step(link, device);
    link.Close();
  }
  job.pageWindow->ProgDone(job);
  return verdict;
}

Verdict Pic24Program(const ProgrammingJob& job, const FirmwareImage& image) {
  return Pic24RunOnChip(job, [&](Pic24Link& link, const Pic24Device& device) {
    return ProgramDevice(link, device, job, image);
  });
}

}  // namespace corvane
