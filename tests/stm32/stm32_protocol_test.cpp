// Frames, the set of known commands and the family table: pure code.
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "stm32/stm32_family_table.h"
#include "stm32/stm32_protocol.h"

namespace corvane {
namespace {

TEST(Stm32Frames, CommandFrameIsTheCodeAndItsComplement) {
  struct Case {
    uint8_t code;
    std::array<uint8_t, 2> frame;
  };
  // For a Read Memory count the byte sent is the count minus one, so 0xFF asks for 256 bytes and
  // 0x00 for one.
  for (const Case& c : {Case{0x00, {0x00, 0xFF}}, Case{0x01, {0x01, 0xFE}},
                        Case{0x02, {0x02, 0xFD}}, Case{0x11, {0x11, 0xEE}},
                        // Read Memory byte counts travel the same way: 256 and 1 bytes.
                        Case{0xFF, {0xFF, 0x00}}}) {
    // The braces turn the code into an int because a uint8_t would be streamed as a character.
    EXPECT_EQ(Stm32CommandFrame(c.code), c.frame) << int{c.code};
  }
}

TEST(Stm32Frames, AddressFrameIsBigEndianWithXorChecksum) {
  struct Case {
    uint32_t address;
    std::array<uint8_t, 5> frame;
  };
  // The last byte is the XOR of the four before it: for 0x12345678, 0x12 ^ 0x34 = 0x26, ^ 0x56 =
  // 0x70, ^ 0x78 = 0x08.
  for (const Case& c :
       {Case{0x08000000, {0x08, 0x00, 0x00, 0x00, 0x08}},
        Case{0x1FFFF800, {0x1F, 0xFF, 0xF8, 0x00, 0x18}},
        Case{0x12345678, {0x12, 0x34, 0x56, 0x78, 0x08}}, Case{0x00000000, {0, 0, 0, 0, 0}}}) {
    EXPECT_EQ(Stm32AddressFrame(c.address), c.frame) << std::hex << c.address;
  }
}

TEST(Stm32CommandSet, KeepsOnlyTheKnownCodes) {
  Stm32CommandSet set;
  for (uint8_t code : {0x00, 0x02, 0x44, 0x92, 0x7F, 0x03})
    set.Add(code);
  for (uint8_t code : {0x00, 0x02, 0x44, 0x92})
    EXPECT_TRUE(set.Has(code)) << int{code};
  // 0x7F and 0x03 were passed to Add above and must have been dropped; the other three were never
  // added, so storing one code must not switch on another.
  for (uint8_t code : {0x01, 0x11, 0x43, 0x7F, 0x03})
    EXPECT_FALSE(set.Has(code)) << int{code};
}

TEST(Stm32FamilyTable, LookupFindsTheRowOfTheProductId) {
  struct Case {
    uint16_t pid;
    std::string_view name;  // empty: no row
    unsigned flashKb, sramKb;
  };
  for (const Case& c : {Case{0x412, "Low density", 32, 10}, Case{0x410, "Medium density", 128, 20},
                        Case{0x436, "Medium density ultralow power line", 384, 48},
                        Case{0x416, "High density ultralow power line", 128, 16},
                        Case{0x413, "STM32F4xx devices", 1024, 128},
                        Case{0x440, "STM32F051x6 and STM32F051x8 devices", 64, 8},
                        Case{0x419, "", 0, 0}, Case{0x000, "", 0, 0}}) {
    const Stm32Family* family = Stm32FindFamily(c.pid);
    if (c.name.empty()) {
      EXPECT_EQ(family, nullptr) << std::hex << c.pid;
      continue;
    }
    // ASSERT leaves the test here, before the lines below would dereference a null row.
    ASSERT_NE(family, nullptr) << std::hex << c.pid;
    EXPECT_EQ(family->name, c.name);
    // flashEnd is one past the last byte: 128 KB from 0x08000000 ends at 0x08020000, and an
    // inclusive end would divide down to 127.
    EXPECT_EQ((family->flashEnd - family->flashStart) / 1024, c.flashKb) << c.name;
    // SRAM is measured from the fixed base, not from ramStart, so a row whose ramStart lies higher
    // still reports the full size.
    EXPECT_EQ((family->ramEnd - 0x20000000) / 1024, c.sramKb) << c.name;
  }
}

TEST(Stm32FamilyTable, EveryRowIsUniqueAndStartsFlashAtTheSamePlace) {
  for (size_t i = 0; i < Stm32FamilyTable.size(); ++i) {
    const Stm32Family& f = Stm32FamilyTable[i];
    // Comparing addresses proves uniqueness: if two rows shared a product ID, the lookup could
    // return only one of them and the other would fail here.
    EXPECT_EQ(Stm32FindFamily(f.pid), &f) << f.name;
    EXPECT_EQ(f.flashStart, 0x08000000u) << f.name;
    EXPECT_LT(f.ramStart, f.ramEnd) << f.name;
    EXPECT_LT(f.optionStart, f.optionEnd) << f.name;
    EXPECT_LT(f.systemStart, f.systemEnd) << f.name;
  }
  // The odd ones kept as the chips' documents give them.
  EXPECT_EQ(Stm32FindFamily(0x411)->systemEnd, 0x1FFF77FFu);
  EXPECT_EQ(Stm32FindFamily(0x416)->optionEnd, 0x1FF80020u);
  EXPECT_EQ(Stm32FindFamily(0x418)->systemStart, 0x1FFFB000u);
}

// Scripts and summaries get the chip's whole name, the series included.
TEST(Stm32FamilyTable, ChipNamesCarryTheirSeries) {
  const struct {
    uint16_t pid;
    const char* name;
  } cases[] = {
      {0x410, "STM32F10x Medium density"},
      {0x418, "STM32F10x Connectivity line"},
      {0x416, "STM32L1xx High density ultralow power line"},
      {0x413, "STM32F4xx devices"},
      {0x440, "STM32F051x6 and STM32F051x8 devices"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Stm32ChipName(*Stm32FindFamily(c.pid)), c.name);
}

}  // namespace
}  // namespace corvane
