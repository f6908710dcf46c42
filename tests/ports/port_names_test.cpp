#include "ports/port_names.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(PortDeviceName, UsesTheDeviceNamespaceFromTenUp) {
  struct Case {
    int number;
    const char* name;
  };
  for (const Case& c : {Case{1, "COM1"}, Case{9, "COM9"}, Case{10, "\\\\.\\COM10"},
                        Case{12, "\\\\.\\COM12"}, Case{255, "\\\\.\\COM255"}}) {
    EXPECT_EQ(PortDeviceName(c.number), c.name) << c.number;
  }
}

}  // namespace
}  // namespace corvane
