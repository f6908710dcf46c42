// What a run says when the board on its port does not answer as the board it
// looks for: what answered instead, when something did, and what to check (the
// device behind the port, power, boot mode, speed). The runs keep their own
// failure line; these lines follow it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "report/report.h"
#include "serial/serial_port.h"

namespace corvane {

class PortEnumerator;

// The talker a run looks for on its port.
enum class BoardKind {
  Pic24Bootloader,  // PIC24F serial bootloader: frames 55 55 ... 04
  Stm32Bootloader,  // STM32 ROM bootloader: ACK 0x79, NACK 0x1F
  V20Console,       // the V20 board's text console
};

// Sits between a port and the trace a run was given: keeps the first bytes the
// port received and passes every byte on.
class LineListener : public PortTrace {
 public:
  static constexpr size_t kKept = 256;

  explicit LineListener(PortTrace* next = nullptr) : next_(next) {}
  void Traffic(bool sent, const uint8_t* bytes, size_t count) override;
  void LineSet(ModemLine line, bool on) override {
    if (next_ != nullptr) next_->LineSet(line, on);
  }

  // The first kKept bytes received, and how many came in all.
  std::span<const uint8_t> heard() const { return heard_; }
  uint64_t heardCount() const { return heardCount_; }

 private:
  PortTrace* next_;
  std::vector<uint8_t> heard_;
  uint64_t heardCount_ = 0;
};

// Which kind of talker the received bytes come from: ACK/NACK (with data) is an
// STM32 bootloader, a frame a PIC24F bootloader, text a console; none when
// nothing came or the bytes do not tell.
std::optional<BoardKind> Talker(std::span<const uint8_t> heard);

// Who the received bytes come from when it is not the board looked for: a
// phrase for the user, or empty when nothing came or they are its own answers.
std::string ForeignAnswer(std::span<const uint8_t> heard, uint64_t heardCount, BoardKind expected);

// The port as the port list shows it: "COM5 («FT232R USB UART — ttyUSB0 (COM5)»)",
// or with the device behind it when the list does not have it.
std::string PortShownName(int32_t portNumber, const std::string& device, PortEnumerator& ports);

// "Проверьте: ..." for a board that gave no usable answer on port (as
// PortShownName gives it) at baudRate.
std::string NoAnswerAdvice(BoardKind expected, const std::string& port, int32_t baudRate);

// Logs, at Error level, what answered (when it tells) and the advice; the port
// is looked up in the system's port list.
void LogNoAnswer(LogWindow* log, BoardKind expected, int32_t portNumber, const std::string& device,
                 int32_t baudRate, const LineListener& listener);

}  // namespace corvane
