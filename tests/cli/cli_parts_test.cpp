// The command's parts that need no child process: the serial trace, the JSON
// text, the choice of a port nobody named and options written before the command.
#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/json_text.h"
#include "cli/option_order.h"
#include "cli/port_choice.h"
#include "cli/serial_trace.h"
#include "json_check.h"
#include "ports/port_list.h"
#include "support/temp_port_map.h"

namespace corvane {
namespace {

// What a trace printed, without the time stamps.
class TraceOutput {
 public:
  TraceOutput() : file_(open_memstream(&buffer_, &size_)) {}
  ~TraceOutput() {
    std::fclose(file_);
    std::free(buffer_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    std::fflush(file_);
    std::string out;
    const std::string all(buffer_, size_);
    for (size_t from = 0; from < all.size();) {
      const size_t end = all.find('\n', from);
      out += all.substr(from + 13, end + 1 - from - 13);  // "HH:MM:SS.mmm "
      from = end + 1;
    }
    return out;
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

void Feed(cli::SerialTrace& trace, bool sent, const std::string& bytes) {
  trace.Traffic(sent, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(SerialTrace, ShowsHexAndPrintableByDirection) {
  TraceOutput out;
  cli::SerialTrace trace(out.file());
  Feed(trace, true,
       std::string("\x55\x01"
                   "AB",
                   4));
  Feed(trace, false, "0123456789abcdefZ");
  // A log line is about to print: what the trace holds goes first.
  trace.Release();
  EXPECT_EQ(out.text(),
            ">> 55 01 41 42                                     |U.AB|\n"
            "<< 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 |0123456789abcdef|\n"
            "<< 5A                                              |Z|\n");
}

// The key must not show however the line cuts it: whole, split over writes,
// echoed back byte by byte, or cut off at the end of the run.
TEST(SerialTrace, NeverShowsTheSecret) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, std::string>> traffic;
    std::string shown;  // the printable columns, joined
  };
  const std::vector<Case> cases = {
      {"whole", {{true, "k=hunter2\r"}}, "k=*******."},
      {"split", {{true, "k=hun"}, {true, "ter2\r"}}, "k=*******."},
      {"echo",
       {{true, "h"}, {false, "h"}, {true, "unter2"}, {false, "unter2\r\n"}},
       "**************.."},
      {"start only, then other text", {{true, "hunt"}, {true, "ing\r"}}, "hunting."},
      {"start at the end of the run", {{true, "ok hunte"}}, "ok *****"},
      // A board that echoes only the start of what was typed, or stalls in it.
      {"partial echo", {{true, "hunter2"}, {true, "\r"}, {false, "hunt\r\n"}}, "*******.****.."},
      {"partial echo in pieces",
       {{true, "hunter2\r"}, {false, "hu"}, {false, "nt"}, {false, "\r\nok"}},
       "*******.****..ok"},
      {"echo stalls", {{true, "hunter2\r"}, {false, "hunte"}}, "*******.*****"},
      {"no echo: the same letters later show",
       {{true, "hunter2\r"}, {false, "\r\nhunt ok"}},
       "*******...hunt ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceOutput out;
    {
      cli::SerialTrace trace(out.file());
      trace.SetSecret({"hunter2"});
      for (const auto& [sent, bytes] : c.traffic) {
        Feed(trace, sent, bytes);
        trace.Release();  // as a log line between two reads would
      }
    }  // the trace flushes what it held back
    const std::string text = out.text();
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_EQ(text.find("68 75 6E 74 65 72 32"), std::string::npos) << text;
    std::string shown;
    for (size_t bar = text.find('|'); bar != std::string::npos;) {
      const size_t end = text.find("|\n", bar + 1);
      shown += text.substr(bar + 1, end - bar - 1);
      bar = text.find('|', end + 2);
    }
    EXPECT_EQ(shown, c.shown) << text;
  }
}

TEST(JsonText, EscapesWhatWouldBreakTheString) {
  const std::string text = "COM5 \"адаптер\" \\ \x01\x7F\n";
  const std::string literal = cli::JsonString(text);
  EXPECT_EQ(literal, "\"COM5 \\\"адаптер\\\" \\\\ \\u0001\\u007f\\u000a\"");
  const auto parsed =
      testing::JsonReader::Parse(cli::JsonObject().Text("t", text).Number("n", 7).Null("z").str());
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["t"].text, text);
  EXPECT_EQ((*parsed)["n"].number, 7);
  EXPECT_EQ((*parsed)["z"].kind, testing::Json::Kind::Null);
}

// Text from the system need not be UTF-8: each piece that is not becomes one
// U+FFFD, the longest start of a character counting as one piece.
TEST(JsonText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const std::string kBad = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    std::string shown;
  } const cases[] = {
      {"fw\xFF\xFE.hex", "fw" + kBad + kBad + ".hex"},
      {"\xD0\xBF\xD1", "\xD0\xBF" + kBad},              // cut short at the end
      {"\xE2\x82x", kBad + "x"},                        // cut short by another byte
      {"\xC0\xAF", kBad + kBad},                        // an overlong form
      {"\xED\xA0\x80", kBad + kBad + kBad},             // a surrogate
      {"\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},  // above U+10FFFF
      {"\xF0\x9F\x94\x8C \xE2\x82\xAC", "\xF0\x9F\x94\x8C \xE2\x82\xAC"},  // kept as they are
  };
  for (const Case& c : cases) {
    const auto parsed = testing::JsonReader::Parse(cli::JsonObject().Text("t", c.text).str());
    ASSERT_TRUE(parsed) << cli::JsonString(c.text);
    EXPECT_EQ((*parsed)["t"].text, c.shown);
  }
}

class FixedPorts : public PortEnumerator {
 public:
  explicit FixedPorts(std::vector<PortDevice> ports) : ports_(std::move(ports)) {}
  bool Enumerate(bool, std::vector<PortDevice>& out) override {
    out.insert(out.end(), ports_.begin(), ports_.end());
    return true;
  }

 private:
  std::vector<PortDevice> ports_;
};

TEST(PortChoice, TakesTheOnlyPortAndAsksWhenThereAreSeveral) {
  const testing::TempPortMap map;  // COM names resolve in a map of the test's own
  const PortDevice usb{"FT232R USB UART", "ftdi_sio", "COM7", "/dev/ttyUSB0"};
  const PortDevice acm{"STM32 \x1b[31mVCP", "cdc_acm", "COM9", "/dev/ttyACM0"};

  FixedPorts one({usb});
  cli::Result<PortIdentity> port = cli::ChoosePort("", one);
  ASSERT_TRUE(port) << port.error().message;
  EXPECT_EQ(port->number, 7);

  // A named port is taken as named, whatever is present.
  port = cli::ChoosePort("3", one);
  ASSERT_TRUE(port);
  EXPECT_EQ(port->number, 3);

  FixedPorts two({usb, acm});
  port = cli::ChoosePort("", two);
  ASSERT_FALSE(port);
  const std::string& message = port.error().message;
  EXPECT_EQ(port.error().status, 2);
  EXPECT_NE(message.find("несколько"), std::string::npos) << message;
  EXPECT_NE(message.find("COM7  /dev/ttyUSB0"), std::string::npos) << message;
  EXPECT_NE(message.find("COM9  /dev/ttyACM0"), std::string::npos) << message;
  EXPECT_EQ(message.find('\x1b'), std::string::npos) << "a device name reached the terminal raw";

  FixedPorts none({});
  port = cli::ChoosePort("", none);
  ASSERT_FALSE(port);
  EXPECT_NE(port.error().message.find("не найдены"), std::string::npos) << port.error().message;
}

// Line changes take their place among the bytes: what was sent before them is
// printed first.
TEST(SerialTrace, ShowsEachLineChangeInOrderWithTheBytes) {
  TraceOutput out;
  {
    cli::SerialTrace trace(out.file());
    Feed(trace, true, "\x7f");
    trace.LineSet(ModemLine::Dtr, true);
    trace.LineSet(ModemLine::Rts, false);
    Feed(trace, false, "y");
  }
  EXPECT_EQ(out.text(),
            ">> 7F                                              |.|\n"
            "~~ DTR=1 (включена)\n"
            "~~ RTS=0 (выключена)\n"
            "<< 79                                              |y|\n");
}

TEST(OptionOrder, OptionsBeforeTheCommandGoBehindItsArguments) {
  CLI::App root;
  root.set_version_flag("--version", "1");
  std::string text;
  int number = 0;
  bool flag = false;
  CLI::App* write = root.add_subcommand("write");
  write->add_option("FILE", text);
  write->add_option("-p,--port", text);
  write->add_option("-b,--baud", number);
  write->add_flag("-q,--quiet", flag);
  write->add_flag("-v,--verbose", number);
  write->add_option("--boot", text);
  CLI::App* sim = root.add_subcommand("sim");
  sim->add_subcommand("stm32")->add_option("--pid", text);

  using Args = std::vector<std::string>;
  struct Case {
    Args given;
    Args taken;
  } const cases[] = {
      {{"-p", "5", "-b", "115200", "write", "app.hex"},
       {"write", "app.hex", "-p", "5", "-b", "115200"}},
      // Values joined to their option, counted flags, long names with "=".
      {{"-p5", "-vv", "--port=COM5", "-q", "write", "a.hex", "-v"},
       {"write", "a.hex", "-v", "-p5", "-vv", "--port=COM5", "-q"}},
      // A value that looks like a command is the option's value.
      {{"--boot", "write", "write", "a.hex"}, {"write", "a.hex", "--boot", "write"}},
      // Before a "--", whatever follows it is the command's.
      {{"-q", "write", "a.hex", "--", "-b"}, {"write", "a.hex", "-q", "--", "-b"}},
      // After a command of a command.
      {{"--pid", "0x410", "sim", "stm32"}, {"sim", "stm32", "--pid", "0x410"}},
      // Already in order, or nothing to move.
      {{"write", "a.hex", "-p", "5"}, {"write", "a.hex", "-p", "5"}},
      {{}, {}},
      // Left for the parser to judge: the root's own options, no command, "--",
      // an unknown word where the command should be.
      {{"--version", "write"}, {"--version", "write"}},
      {{"-p", "5"}, {"-p", "5"}},
      {{"-p"}, {"-p"}},
      {{"-q", "--", "write"}, {"-q", "--", "write"}},
      {{"-p", "5", "frob", "a.hex"}, {"-p", "5", "frob", "a.hex"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.given));
    EXPECT_EQ(cli::CommandFirst(root, c.given), c.taken);
  }
}

}  // namespace
}  // namespace corvane
