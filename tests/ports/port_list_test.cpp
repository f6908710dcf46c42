#include "ports/port_list.h"

#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <utility>

namespace corvane {
namespace {

// Hands out a fixed list of records; can fail after them, or run out of memory.
class FakeEnumerator : public PortEnumerator {
 public:
  enum class Ending { Done, Failure, OutOfMemory };

  explicit FakeEnumerator(std::vector<PortDevice> devices, Ending ending = Ending::Done)
      : devices_(std::move(devices)), ending_(ending) {}

  bool Enumerate(bool presentOnly, std::vector<PortDevice>& out) override {
    lastPresentOnly = presentOnly;
    out.insert(out.end(), devices_.begin(), devices_.end());
    if (ending_ == Ending::OutOfMemory) throw std::bad_alloc();
    return ending_ == Ending::Done;
  }

  void set(std::vector<PortDevice> devices) { devices_ = std::move(devices); }
  bool lastPresentOnly = false;

 private:
  std::vector<PortDevice> devices_;
  Ending ending_;
};

PortDevice Port(std::optional<std::string> friendlyName, std::optional<std::string> service,
                std::optional<std::string> portName) {
  return {std::move(friendlyName), std::move(service), std::move(portName), {}};
}

PortDevice SerialPort(int number) {
  const std::string name = "COM" + std::to_string(number);
  return Port("Последовательный порт (" + name + ")", "Serial", name);
}

TEST(PortNumberFromName, ReadsTheNumberOfACOMName) {
  struct Case {
    const char* name;
    int number;
  };
  const Case cases[] = {
      {nullptr, -1},
      {"", 0},
      {"\\\\.\\COM12", 12},
      {"COM3", 3},
      {"com3", 3},
      {"cOm7", 7},
      {"COM0", -1},
      {"LPT1", -1},
      {"COM", -1},
      {"COM-4", -1},
      {"COM 5", 5},
      {"COM+6", 6},
      {"COM8x", 8},
      {"\\\\.\\LPT1", -1},
      {"\\\\.COM3", -1},
      {"CO", -1},
      {"COM99999999999999999999", INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PortNumberFromName(c.name), c.number) << (c.name ? c.name : "(null)");
  }
}

TEST(PortItemValue, FollowsTheDeviceRecord) {
  struct Case {
    const char* what;
    PortDevice device;
    bool serialOnly;
    std::optional<uint32_t> value;
  };
  const Case cases[] = {
      {"port name from the friendly name", Port("USB Serial Port (COM5)", "Serial", {}), false, 5},
      {"usbser is not Serial", Port("x", "usbser", "COM12"), false, 0x1000C},
      {"service compared without case", Port("x", "SERIAL", "COM4"), false, 4},
      {"unknown service", Port("x", {}, "COM4"), false, 4},
      {"serialOnly leaves usbser out", Port("x", "usbser", "COM12"), true, std::nullopt},
      {"serialOnly keeps Serial", Port("x", "Serial", "COM2"), true, 2},
      {"LPT1", Port("Printer Port (LPT1)", "Parport", "LPT1"), false, std::nullopt},
      {"lower-case com3", Port("x", "Serial", "com3"), false, std::nullopt},
      {"PortName wins over the friendly name", Port("A (COM5)", "Serial", "COM6"), false, 6},
      {"no name at all", Port({}, "Serial", {}), false, std::nullopt},
      {"no (COM in the friendly name", Port("USB Serial Port", "Serial", {}), false, std::nullopt},
      {"no ) after (COM", Port("USB Serial Port (COM5", "Serial", {}), false, std::nullopt},
      {"COM0 with a service", Port("x", "usbser", "COM0"), false, std::nullopt},
      {"COM without digits, no service", Port("x", {}, "COM"), false, std::nullopt},
      {"negative number", Port("x", "usbser", "COM-3"), false, std::nullopt},
      {"blanks and a sign", Port("x", "Serial", "COM +9"), false, 9},
      {"highest 16-bit number", Port("x", "Serial", "COM65535"), false, 65535},
      // Would otherwise alias COM1 with the not-serial bit set.
      {"number beyond 16 bits", Port("x", "Serial", "COM65537"), false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PortItemValue(c.device, c.serialOnly), c.value) << c.what;
  }
}

TEST(PortList, ListsTheNoneEntryThenThePortsInTheirOrder) {
  FakeEnumerator source({Port("USB Serial Port (COM5)", "Serial", {}),
                         Port("Printer Port (LPT1)", "Parport", "LPT1"),
                         Port("USB-устройство (COM12)", "usbser", "COM12"), Port({}, {}, "COM7")});
  PortList list;
  EXPECT_TRUE(list.Refill(0, source));
  EXPECT_TRUE(source.lastPresentOnly);
  ASSERT_EQ(list.items().size(), 4u);
  EXPECT_EQ(list.items()[0].text, "<Не выбрано>");
  EXPECT_EQ(list.items()[0].value, 0u);
  EXPECT_EQ(list.items()[1].text, "USB Serial Port (COM5)");
  EXPECT_EQ(list.items()[1].value, 5u);
  EXPECT_EQ(list.items()[2].value, 0x1000Cu);
  EXPECT_EQ(list.items()[3].text, "");
  EXPECT_EQ(list.items()[3].value, 7u);
  EXPECT_EQ(list.currentIndex(), 0);
  EXPECT_EQ(list.SelectedPort(), 0);

  ASSERT_TRUE(list.SetCurrentIndex(2));
  EXPECT_EQ(list.SelectedPort(), 12);  // a page sees the port, not the flag
  EXPECT_FALSE(list.SetCurrentIndex(4));
  EXPECT_EQ(list.currentIndex(), 2);

  list.presentOnly = false;
  list.Refill(0, source);
  EXPECT_FALSE(source.lastPresentOnly);
}

TEST(PortList, SelectsTheWantedPortOrFallsBack) {
  struct Case {
    const char* what;
    bool includeNone;
    std::vector<PortDevice> ports;
    int wanted;
    int index;  // expected selection, -1 for none
  };
  const Case cases[] = {
      {"wanted port present", true, {SerialPort(3), SerialPort(7)}, 7, 2},
      {"wanted COM7 absent: none entry", true, {SerialPort(3)}, 7, 0},
      {"two items with the number: the last", true, {SerialPort(7), SerialPort(7)}, 7, 2},
      {"without none, single port", false, {SerialPort(3)}, 9, 0},
      {"without none, two ports, no match", false, {SerialPort(3), SerialPort(4)}, 9, -1},
      {"without none, two ports, a match", false, {SerialPort(3), SerialPort(4)}, 4, 1},
      {"without none, no ports", false, {}, 1, -1},
  };
  for (const Case& c : cases) {
    FakeEnumerator source(c.ports);
    PortList list;
    list.includeNone = c.includeNone;
    EXPECT_TRUE(list.Refill(c.wanted, source)) << c.what;
    EXPECT_EQ(list.currentIndex(), c.index) << c.what;
    EXPECT_EQ(list.wantedPort, c.wanted) << c.what;
  }
}

TEST(PortList, RefillWithMinusOneKeepsTheSelectedPort) {
  FakeEnumerator source({SerialPort(1), SerialPort(3)});
  PortList list;
  list.Refill(3, source);
  ASSERT_EQ(list.SelectedPort(), 3);

  source.set({SerialPort(2), SerialPort(3)});
  EXPECT_TRUE(list.Refill(-1, source));
  EXPECT_EQ(list.wantedPort, 3);
  EXPECT_EQ(list.currentIndex(), 2);
  EXPECT_EQ(list.SelectedPort(), 3);

  source.set({SerialPort(2)});  // COM3 unplugged
  EXPECT_TRUE(list.Refill(-1, source));
  EXPECT_EQ(list.currentIndex(), 0);
  EXPECT_EQ(list.SelectedPort(), 0);

  // Nothing selected at all keeps nothing wanted.
  list.includeNone = false;
  source.set({SerialPort(2), SerialPort(3)});
  list.Refill(9, source);
  ASSERT_EQ(list.currentIndex(), -1);
  list.Refill(-1, source);
  EXPECT_EQ(list.wantedPort, 0);
}

TEST(PortList, AFailedEnumerationKeepsWhatWasFoundAndSkipsTheFallback) {
  for (auto ending : {FakeEnumerator::Ending::Failure, FakeEnumerator::Ending::OutOfMemory}) {
    FakeEnumerator source({SerialPort(2)}, ending);
    PortList list;
    list.noneText = "(нет)";
    EXPECT_FALSE(list.Refill(5, source));
    ASSERT_EQ(list.items().size(), 2u);
    EXPECT_EQ(list.items()[1].value, 2u);
    EXPECT_EQ(list.items()[0].text, "(нет)");
    EXPECT_EQ(list.currentIndex(), -1);
  }
  // The wanted port, when found before the failure, is still selected.
  FakeEnumerator source({SerialPort(2)}, FakeEnumerator::Ending::Failure);
  PortList list;
  EXPECT_FALSE(list.Refill(2, source));
  EXPECT_EQ(list.SelectedPort(), 2);
}

}  // namespace
}  // namespace corvane
