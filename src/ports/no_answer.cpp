#include "ports/no_answer.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "ports/port_list.h"
#include "report/log_line.h"

namespace corvane {
namespace {

constexpr uint8_t kStm32Ack = 0x79;
constexpr uint8_t kStm32Nack = 0x1F;
constexpr uint8_t kPic24Start = 0x55;
constexpr uint8_t kPic24End = 0x04;
// How much of an answer a line shows.
constexpr size_t kShownText = 40;
constexpr size_t kShownBytes = 12;

bool Printable(uint8_t byte) {
  return byte >= 0x20 && byte < 0x7F;
}

// Text a console or a shell prints: printable characters and line ends, some of
// them letters; bytes above 0x7F count as text (UTF-8 or an 8-bit code page).
bool LooksLikeText(std::span<const uint8_t> heard) {
  size_t textual = 0, letters = 0;
  for (const uint8_t byte : heard) {
    if (Printable(byte) || byte >= 0x80 || byte == '\r' || byte == '\n' || byte == '\t') ++textual;
    if ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z') ++letters;
  }
  return letters >= 3 && textual * 10 >= heard.size() * 9;
}

// ACK and NACK bytes alone: an STM32 bootloader answering requests it does not know.
bool LooksLikeStm32(std::span<const uint8_t> heard) {
  return std::all_of(heard.begin(), heard.end(),
                     [](uint8_t byte) { return byte == kStm32Ack || byte == kStm32Nack; });
}

// A start pair with an end byte somewhere after it.
bool HasPic24Frame(std::span<const uint8_t> heard) {
  for (size_t i = 0; i + 2 < heard.size(); ++i) {
    if (heard[i] == kPic24Start && heard[i + 1] == kPic24Start)
      return std::find(heard.begin() + static_cast<std::ptrdiff_t>(i) + 2, heard.end(),
                       kPic24End) != heard.end();
  }
  return false;
}

// The first printable stretch of the text, blanks folded, cut to a line's worth.
std::string TextExcerpt(std::span<const uint8_t> heard) {
  std::string text;
  for (const uint8_t byte : heard) {
    const char c = Printable(byte) ? static_cast<char>(byte) : byte >= 0x80 ? '?' : ' ';
    if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
    text += c;
    if (text.size() >= kShownText) {
      text += "…";
      break;
    }
  }
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

std::string ByteExcerpt(std::span<const uint8_t> heard, uint64_t heardCount) {
  std::string text;
  for (size_t i = 0; i < std::min(heard.size(), kShownBytes); ++i)
    text += FormatText(i == 0 ? "%.2X" : " %.2X", heard[i]);
  if (heardCount > kShownBytes) text += " …";
  return text;
}

const char* LookedFor(BoardKind kind) {
  switch (kind) {
    case BoardKind::Pic24Bootloader:
      return "бутлоадер PIC24F";
    case BoardKind::Stm32Bootloader:
      return "загрузчик STM32";
    case BoardKind::V20Console:
      break;
  }
  return "консоль платы Тарвел V20";
}

// Device names come from the system; control bytes would reach the log.
std::string Shown(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return text;
}

}  // namespace

void LineListener::Traffic(bool sent, const uint8_t* bytes, size_t count) {
  if (!sent) {
    heardCount_ += count;
    const size_t room = kKept - std::min(kKept, heard_.size());
    heard_.insert(heard_.end(), bytes, bytes + std::min(room, count));
  }
  if (next_ != nullptr) next_->Traffic(sent, bytes, count);
}

std::optional<BoardKind> Talker(std::span<const uint8_t> heard) {
  if (heard.empty()) return std::nullopt;
  if (LooksLikeStm32(heard)) return BoardKind::Stm32Bootloader;
  if (HasPic24Frame(heard)) return BoardKind::Pic24Bootloader;
  if (LooksLikeText(heard)) return BoardKind::V20Console;
  // An answer with data (Get, Get ID) starts with the ACK.
  if (heard.front() == kStm32Ack || heard.front() == kStm32Nack) return BoardKind::Stm32Bootloader;
  return std::nullopt;
}

std::string ForeignAnswer(std::span<const uint8_t> heard, uint64_t heardCount, BoardKind expected) {
  if (heard.empty()) return {};
  const std::optional<BoardKind> talker = Talker(heard);
  if (talker == expected) return {};
  const std::string notThat = std::string("Ответил не ") + LookedFor(expected) + ": ";
  if (!talker) {
    return notThat + "пришли байты " + ByteExcerpt(heard, heardCount) + " (" +
           std::to_string(heardCount) +
           " байт), не похожие на его ответ: другое устройство или другая скорость линии";
  }
  switch (*talker) {
    case BoardKind::Stm32Bootloader:
      return notThat + "пришли байты ACK/NACK (0x79, 0x1F), так отвечает загрузчик STM32; " +
             (expected == BoardKind::Pic24Bootloader ? "файл же собран для PIC24F"
                                                     : "консоль платы на другом порту");
    case BoardKind::Pic24Bootloader:
      return notThat + "пришли кадры 55 55 … 04, так отвечает бутлоадер PIC24F";
    case BoardKind::V20Console:
      break;
  }
  return notThat + "пришёл текст «" + TextExcerpt(heard) +
         "», так отвечает текстовая консоль (например, платы Тарвел V20), а не бутлоадер";
}

std::string PortShownName(int32_t portNumber, const std::string& device, PortEnumerator& ports) {
  const std::string name = "COM" + std::to_string(portNumber);
  std::vector<PortDevice> present;
  ports.Enumerate(true, present);
  for (const PortDevice& port : present) {
    if (port.portName == name && port.friendlyName)
      return name + " («" + Shown(*port.friendlyName) + "»)";
  }
  // Windows opens every port by its own name.
  if (device.empty() || device.starts_with("\\\\.\\")) return name;
  // The port map's link says less than the device it leads to.
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(device, error);
  const std::string shown = error ? device : target.string();
  return name + " (" + Shown(shown) + ")";
}

std::string NoAnswerAdvice(BoardKind expected, const std::string& port, int32_t baudRate) {
  switch (expected) {
    case BoardKind::Pic24Bootloader:
      return FormatText(
          "Проверьте: к порту %s подключена плата; у платы есть питание; плата в бутлоадере "
          "(сбросьте её в бутлоадер PIC24F); бутлоадер работает на скорости %d",
          port.c_str(), baudRate);
    case BoardKind::Stm32Bootloader:
      return FormatText(
          "Проверьте: к порту %s подключена плата; у платы есть питание; микросхема STM32 в "
          "загрузчике (BOOT0 в 1, затем сброс); линия работает на скорости %d",
          port.c_str(), baudRate);
    case BoardKind::V20Console:
      break;
  }
  return FormatText(
      "Проверьте: к порту %s подключена консоль платы Тарвел V20; у платы есть питание и она "
      "загрузилась; консоль работает на скорости %d",
      port.c_str(), baudRate);
}

void LogNoAnswer(LogWindow* log, BoardKind expected, int32_t portNumber, const std::string& device,
                 int32_t baudRate, const LineListener& listener) {
  // A bootloader that answered in its own way is on the line, powered and
  // listening: what failed was the exchange, which its own line tells. Text
  // does not tell which console it is.
  if (expected != BoardKind::V20Console && Talker(listener.heard()) == expected) return;
  const std::string foreign = ForeignAnswer(listener.heard(), listener.heardCount(), expected);
  if (!foreign.empty()) LogLine(log, LogLevel::Error, "%s", foreign.c_str());
  std::unique_ptr<PortEnumerator> ports = MakeSystemPortEnumerator();
  ports->SetAssignNumbers(false);
  LogLine(log, LogLevel::Error, "%s",
          NoAnswerAdvice(expected, PortShownName(portNumber, device, *ports), baudRate).c_str());
}

}  // namespace corvane
