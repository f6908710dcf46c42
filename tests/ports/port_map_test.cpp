// The port map: COM names, numbering and links in a folder of the test's own.
#include "ports/port_map.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_port_map.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(ComPortNumberTest, AcceptsComNamesOnly) {
  struct Case {
    const char* name;
    int number;
  };
  const Case cases[] = {
      {"COM1", 1},
      {"com5", 5},
      {"Com9", 9},
      {"\\\\.\\COM12", 12},
      {"\\\\.\\com3", 3},
      {"COM65535", 65535},
      {"COM65536", 0},
      {"COM0", 0},
      {"COM05", 0},
      {"COM", 0},
      {"COM5 ", 0},
      {"COM-1", 0},
      {"XCOM5", 0},
      {"5", 0},
      {"/dev/ttyUSB0", 0},
      {"\\\\?\\COM5", 0},
      {"", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ComPortNumber(c.name), c.number) << c.name;
}

class PortMapTest : public ::testing::Test {
 protected:
  fs::path Device(const std::string& name) {
    const fs::path path = map_.dir() / "devices" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << name;
    return path;
  }
  testing::TempPortMap map_;
};

TEST_F(PortMapTest, NumbersFromTheLowestFreeAndKeepsThemForTheSameDevice) {
  const fs::path a = Device("a"), b = Device("b"), c = Device("c");
  EXPECT_EQ(RegisterPortDevice(a), 1);
  EXPECT_EQ(RegisterPortDevice(b), 2);
  EXPECT_EQ(RegisterPortDevice(a), 1) << "an already linked device keeps its number";
  EXPECT_TRUE(UnregisterPortDevice(1, a));
  EXPECT_EQ(RegisterPortDevice(c), 1) << "a freed number is reused";
  EXPECT_EQ(RegisterPortDevice(a), 3);
  EXPECT_EQ(ResolvePortName("com3"), map_.link(3));
  EXPECT_EQ(ResolvePortName("\\\\.\\COM3"), map_.link(3));
  EXPECT_EQ(ResolvePortName("COM4"), std::nullopt);
  EXPECT_EQ(ResolvePortName("ttyUSB0"), std::nullopt);
}

TEST_F(PortMapTest, AbsentDeviceKeepsItsNumberForTheReplug) {
  const fs::path a = Device("a");
  ASSERT_EQ(RegisterPortDevice(a), 1);
  fs::remove(a);  // unplugged: the link dangles
  EXPECT_EQ(RegisterPortDevice(Device("b")), 2);
  EXPECT_EQ(ResolvePortName("COM1"), map_.link(1)) << "still resolves; opening it fails";
  Device("a");
  EXPECT_EQ(RegisterPortDevice(a), 1);
}

TEST_F(PortMapTest, SameDeviceByAnotherPathIsRecognised) {
  const fs::path device = Device("ttyUSB0");
  const fs::path byId = map_.dir() / "by-id-link";
  fs::create_symlink(device, byId);
  ASSERT_EQ(RegisterPortDevice(byId), 1);
  EXPECT_EQ(RegisterPortDevice(device), 1);
}

TEST_F(PortMapTest, GivenNumberTakesADanglingLinkButNeverALiveOne) {
  const fs::path a = Device("a"), b = Device("b");
  fs::create_symlink(map_.dir() / "gone", map_.link(4));
  EXPECT_TRUE(RegisterPortDeviceAs(4, a));
  EXPECT_EQ(fs::read_symlink(map_.link(4)), a);
  EXPECT_TRUE(RegisterPortDeviceAs(4, a)) << "already ours";
  EXPECT_FALSE(RegisterPortDeviceAs(4, b));
  EXPECT_EQ(errno, EBUSY);
  EXPECT_FALSE(RegisterPortDeviceAs(0, b));
  EXPECT_FALSE(UnregisterPortDevice(4, b)) << "only the device's own link goes";
  EXPECT_TRUE(fs::is_symlink(map_.link(4)));
  // No temporary link is left behind by the swap.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(map_.dir()))
    entries += entry.is_symlink();
  EXPECT_EQ(entries, 1);
}

TEST_F(PortMapTest, ConcurrentRegistrationsGetDistinctNumbers) {
  constexpr int kDevices = 12;
  std::vector<fs::path> devices;
  for (int i = 0; i < kDevices; ++i) {
    // Appended, not `"d" + std::to_string(i)`, which gcc 12 at -O3 misreads as
    // an overlapping copy (-Werror=restrict).
    std::string name = "d";
    name += std::to_string(i);
    devices.push_back(Device(name));
  }
  std::vector<int> numbers(kDevices);
  std::vector<std::thread> threads;
  for (int i = 0; i < kDevices; ++i) {
    threads.emplace_back([&, i] { numbers[i] = RegisterPortDevice(devices[i]); });
  }
  for (auto& thread : threads)
    thread.join();
  const std::set<int> distinct(numbers.begin(), numbers.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kDevices));
  EXPECT_EQ(*distinct.begin(), 1);
  EXPECT_EQ(*distinct.rbegin(), kDevices);
}

TEST_F(PortMapTest, CreatesItsFolderPrivately) {
  const fs::path nested = map_.dir() / "config" / "ports";
  setenv("CORVANE_PORTS_DIR", nested.c_str(), 1);
  EXPECT_EQ(PortMapDir(), nested);
  ASSERT_EQ(RegisterPortDevice(Device("a")), 1);
  struct stat st {};
  ASSERT_EQ(stat(nested.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PortMapDirTest, FallsBackToTheUsersConfigFolder) {
  testing::TempPortMap map;  // restores CORVANE_PORTS_DIR afterwards
  const char* xdg = getenv("XDG_CONFIG_HOME");
  const std::string savedXdg = xdg ? xdg : "";
  const std::string savedHome = getenv("HOME") ? getenv("HOME") : "";

  unsetenv("CORVANE_PORTS_DIR");
  setenv("XDG_CONFIG_HOME", "/x/config", 1);
  EXPECT_EQ(PortMapDir(), fs::path("/x/config/corvane-programmer/ports"));
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  setenv("HOME", "/home/tech", 1);
  EXPECT_EQ(PortMapDir(), fs::path("/home/tech/.config/corvane-programmer/ports"));

  xdg ? setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Started without HOME (a service, env -i), the map must not land in the
// current folder: the home folder comes from the password database.
TEST(PortMapDirTest, WithoutHomeTheMapIsInTheUsersHomeFolder) {
  const char* names[] = {"CORVANE_PORTS_DIR", "XDG_CONFIG_HOME", "HOME"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = getenv(name);
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    unsetenv(name);
  }
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(PortMapDir(), fs::path(user->pw_dir) / ".config" / "corvane-programmer" / "ports");
  setenv("HOME", "relative/home", 1);
  EXPECT_TRUE(PortMapDir().is_absolute()) << PortMapDir();
  for (size_t i = 0; i < std::size(names); ++i) {
    if (saved[i]) {
      setenv(names[i], saved[i]->c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

}  // namespace
}  // namespace corvane
