/*
 * Checks the wording shown to a user when a board does not answer as expected. Three pieces are
 * covered: sorting the received bytes into a message about what answered, a trace listener that
 * collects those bytes while forwarding traffic, and the port name and checklist that complete the
 * advice. The expected strings are compared whole, so a change to punctuation or word order in a
 * message needs a matching change here. An in-memory port list stands in for real hardware.
 */
#include "ports/no_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/port_list.h"

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters without a terminating zero, so the byte count equals the text length.
Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// What answered, told from the bytes alone: another kind of board is named, the
// board looked for is not, and bytes that tell nothing are shown.
TEST(NoAnswer, NamesTheKindOfBoardThatAnswered) {
  // The verdict depends on the board looked for as well as the bytes: NACKs alone give no message
  // for the STM32 loader, while ACK/NACK bytes do give one when a PIC24F was expected.
  struct Case {
    const char* name;
    // Console text is tidied before quoting: the leading line break goes, the inner one becomes a
    // space, and 60 characters are cut to 40 plus an ellipsis. Unrecognised bytes are shown as
    // hex, the first 12 of the 14 here, followed by the total.
    Bytes heard;
    BoardKind expected;
    std::string said;  // "" : nothing to say
  } const cases[] = {
      {"silence", {}, BoardKind::Pic24Bootloader, ""},
      {"a console's boot text to PIC24F frames",
       Text("\r\nBusyBox v1.20 built-in shell\r\n# "), BoardKind::Pic24Bootloader,
       "Ответил не бутлоадер PIC24F: пришёл текст «BusyBox v1.20 built-in shell #», так "
       "отвечает текстовая консоль (например, платы Тарвел V20), а не бутлоадер"},
      {"a long line is cut", Text(std::string(60, 'x')), BoardKind::Stm32Bootloader,
       "Ответил не загрузчик STM32: пришёл текст «" + std::string(40, 'x') +
           "…», так отвечает текстовая консоль (например, платы Тарвел V20), а не бутлоадер"},
      {"an STM32 bootloader's NACKs to PIC24F frames", {0x1F, 0x1F, 0x79, 0x1F},
       BoardKind::Pic24Bootloader,
       "Ответил не бутлоадер PIC24F: пришли байты ACK/NACK (0x79, 0x1F), так отвечает "
       "загрузчик STM32; файл же собран для PIC24F"},
      {"an STM32 answer with data", {0x79, 0x01, 0x04, 0x10, 0x79}, BoardKind::V20Console,
       "Ответил не консоль платы Тарвел V20: пришли байты ACK/NACK (0x79, 0x1F), так отвечает "
       "загрузчик STM32; консоль платы на другом порту"},
      {"NACKs to the STM32 run are its own", {0x1F, 0x1F}, BoardKind::Stm32Bootloader, ""},
      {"a PIC24F frame to STM32 requests", {0x55, 0x55, 0x01, 0x02, 0x05, 0x04, 0xF6, 0x04},
       BoardKind::Stm32Bootloader,
       "Ответил не загрузчик STM32: пришли кадры 55 55 … 04, так отвечает бутлоадер PIC24F"},
      {"a PIC24F frame to the console", {0x55, 0x55, 0x01, 0xFF, 0x04},
       BoardKind::V20Console,
       "Ответил не консоль платы Тарвел V20: пришли кадры 55 55 … 04, так отвечает "
       "бутлоадер PIC24F"},
      {"text is the console's own", Text("login: "), BoardKind::V20Console, ""},
      {"bytes at the wrong speed",
       {0xE0, 0x00, 0xFC, 0x80, 0x00, 0xE0, 0x18, 0x00, 0xFE, 0x00, 0x80, 0x00, 0xE0, 0x06},
       BoardKind::Pic24Bootloader,
       "Ответил не бутлоадер PIC24F: пришли байты E0 00 FC 80 00 E0 18 00 FE 00 80 00 … (14 "
       "байт), не похожие на его ответ: другое устройство или другая скорость линии"},
  };
  for (const Case& c : cases) {
    // The expectation below does not stop the loop, so the case name is what tells several
    // failures apart.
    SCOPED_TRACE(c.name);
    // The total is passed apart from the bytes because a listener can count more than it keeps;
    // here the two are equal.
    EXPECT_EQ(ForeignAnswer(c.heard, c.heard.size(), c.expected), c.said);
  }
}

// The listener keeps the first bytes received, never the ones sent, and hands
// every byte on to the trace behind it.
TEST(NoAnswer, ListenerKeepsWhatCameAndPassesAllOn) {
  // Counts bytes in both directions, so a drop in forwarding shows up as a smaller sum.
  struct Seen : PortTrace {
    void Traffic(bool, const uint8_t*, size_t count) override { bytes += count; }
    size_t bytes = 0;
  } next;
  LineListener listener(&next);
  // Parentheses matter: they mean ten copies of 0x55, whereas braces would make a two-byte vector.
  const Bytes sent(10, 0x55), received(300, 'a');
  listener.Traffic(true, sent.data(), sent.size());
  listener.Traffic(false, received.data(), received.size());
  listener.Traffic(false, received.data(), 5);
  // 300 + 5 received; the 10 sent bytes are left out.
  EXPECT_EQ(listener.heardCount(), 305u);
  EXPECT_EQ(listener.heard().size(), LineListener::kKept);
  // 10 + 300 + 5: forwarding continues in full after the listener's own buffer has filled.
  EXPECT_EQ(next.bytes, 315u);
}

class FixedPorts : public PortEnumerator {
 public:
  explicit FixedPorts(std::vector<PortDevice> ports) : ports_(std::move(ports)) {}
  bool Enumerate(bool, std::vector<PortDevice>& out) override {
    // Appends, leaving entries already in the caller's vector in place.
    out.insert(out.end(), ports_.begin(), ports_.end());
    return true;
  }

 private:
  std::vector<PortDevice> ports_;
};

// The port is named as the port list shows it, else by the device behind it.
TEST(NoAnswer, AdviceNamesThePortAsTheListShowsIt) {
  // Designated initializers must follow the member order of PortDevice. The line break in the name
  // is deliberate: it must come out as a question mark, keeping the advice on one line.
  FixedPorts ports({{.friendlyName = "FT232R USB UART — ttyUSB0\n(COM5)",
                     .service = "ftdi_sio",
                     .portName = "COM5",
                     .devicePath = "/dev/ttyUSB0"}});
  EXPECT_EQ(PortShownName(5, "/no/such/link", ports), "COM5 («FT232R USB UART — ttyUSB0?(COM5)»)");
  // Port 6 is not in the list, so the device path is shown instead.
  EXPECT_EQ(PortShownName(6, "/no/such/link", ports), "COM6 (/no/such/link)");
  // This path merely spells COM7 in Windows device form, so it is not repeated in brackets.
  EXPECT_EQ(PortShownName(7, "\\\\.\\COM7", ports), "COM7");
  EXPECT_EQ(PortShownName(8, "", ports), "COM8");

  // What to check for each kind of board: the port, power, boot mode, speed.
  EXPECT_EQ(NoAnswerAdvice(BoardKind::Pic24Bootloader, "COM5", 57600),
            "Проверьте: к порту COM5 подключена плата; у платы есть питание; плата в бутлоадере "
            "(сбросьте её в бутлоадер PIC24F); бутлоадер работает на скорости 57600");
  // BOOT0 is named before the reset because the chip samples that pin as it starts.
  EXPECT_EQ(NoAnswerAdvice(BoardKind::Stm32Bootloader, "COM5", 115200),
            "Проверьте: к порту COM5 подключена плата; у платы есть питание; микросхема STM32 в "
            "загрузчике (BOOT0 в 1, затем сброс); линия работает на скорости 115200");
  EXPECT_EQ(NoAnswerAdvice(BoardKind::V20Console, "COM5", 57600),
            "Проверьте: к порту COM5 подключена консоль платы Тарвел V20; у платы есть питание и "
            "она загрузилась; консоль работает на скорости 57600");
}

}  // namespace
}  // namespace corvane
