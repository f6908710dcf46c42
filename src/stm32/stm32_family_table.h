// The STM32 chip families the identification run knows, in lookup order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// One chip family: its display name and memory map. Ends are exclusive except
// optionEnd, the last option-byte address.
struct Stm32Family {
  std::string_view name;
  uint16_t pid;
  uint32_t ramStart;  // first RAM address the bootloader leaves free
  uint32_t ramEnd;
  uint32_t flashStart;
  uint32_t flashEnd;
  uint16_t pagesPerSector;  // pages per write-protection sector; 0: no fixed page layout
  uint16_t pageSize;        // bytes of an erase page; 0 as above (see Stm32EraseUnitAt)
  uint32_t optionStart;
  uint32_t optionEnd;
  uint32_t systemStart;
  uint32_t systemEnd;
};

// Names and sizes belong together as listed, including the two ultralow power
// rows whose names look swapped against their flash sizes, and the F2/F4 system
// memory ending at 0x1FFF77FF.
inline constexpr std::array<Stm32Family, 12> Stm32FamilyTable = {{
    {"Low density", 0x412, 0x20000200, 0x20002800, 0x08000000, 0x08008000, 4, 1024, 0x1FFFF800,
     0x1FFFF80F, 0x1FFFF000, 0x1FFFF800},
    {"Medium density", 0x410, 0x20000200, 0x20005000, 0x08000000, 0x08020000, 4, 1024, 0x1FFFF800,
     0x1FFFF80F, 0x1FFFF000, 0x1FFFF800},
    {"High density", 0x414, 0x20000200, 0x20010000, 0x08000000, 0x08080000, 2, 2048, 0x1FFFF800,
     0x1FFFF80F, 0x1FFFF000, 0x1FFFF800},
    {"Connectivity line", 0x418, 0x20001000, 0x20010000, 0x08000000, 0x08040000, 2, 2048,
     0x1FFFF800, 0x1FFFF80F, 0x1FFFB000, 0x1FFFF800},
    {"Medium density value line", 0x420, 0x20000200, 0x20002000, 0x08000000, 0x08020000, 4, 1024,
     0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800},
    {"High density value line", 0x428, 0x20000200, 0x20008000, 0x08000000, 0x08080000, 2, 2048,
     0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800},
    {"XL density", 0x430, 0x20000800, 0x20018000, 0x08000000, 0x08100000, 2, 2048, 0x1FFFF800,
     0x1FFFF80F, 0x1FFFE000, 0x1FFFF800},
    {"Medium density ultralow power line", 0x436, 0x20001000, 0x2000C000, 0x08000000, 0x08060000,
     16, 256, 0x1FF80000, 0x1FF8000F, 0x1FF00000, 0x1FF01000},
    {"High density ultralow power line", 0x416, 0x20000800, 0x20004000, 0x08000000, 0x08020000, 16,
     256, 0x1FF80000, 0x1FF80020, 0x1FF00000, 0x1FF02000},
    {"STM32F2xx devices", 0x411, 0x20002000, 0x20020000, 0x08000000, 0x08100000, 0, 0, 0x1FFFC000,
     0x1FFFC00F, 0x1FFF0000, 0x1FFF77FF},
    {"STM32F4xx devices", 0x413, 0x20002000, 0x20020000, 0x08000000, 0x08100000, 0, 0, 0x1FFFC000,
     0x1FFFC00F, 0x1FFF0000, 0x1FFF77FF},
    {"STM32F051x6 and STM32F051x8 devices", 0x440, 0x20000800, 0x20002000, 0x08000000, 0x08010000,
     4, 1024, 0x1FFFF800, 0x1FFFF80B, 0x1FFFEC00, 0x1FFFF800},
}};

// The unit an erase request names: a page, or on the parts without a fixed page
// layout (F2, F4) a sector of 16, 64 or 128 KiB.
struct Stm32EraseUnit {
  uint16_t number;
  uint32_t start;
  uint32_t end;  // exclusive
};

// Sector sizes of the F2/F4 flash in KiB: four of 16, one of 64, then 128 each.
constexpr uint32_t Stm32SectorKiB(uint32_t sector) {
  return sector < 4 ? 16 : sector == 4 ? 64 : 128;
}

// The erase unit holding a flash address of the family (the caller keeps the
// address within [flashStart, flashEnd)).
constexpr Stm32EraseUnit Stm32EraseUnitAt(const Stm32Family& family, uint32_t address) {
  const uint32_t offset = address - family.flashStart;
  if (family.pageSize != 0) {
    const uint32_t page = offset / family.pageSize;
    const uint32_t start = family.flashStart + page * family.pageSize;
    return {static_cast<uint16_t>(page), start, start + family.pageSize};
  }
  uint32_t start = family.flashStart;
  for (uint16_t sector = 0;; ++sector) {
    const uint32_t end = start + Stm32SectorKiB(sector) * 1024;
    if (address < end) return {sector, start, end};
    start = end;
  }
}

// Where a family's chips say how much flash they have: a 16-bit register in
// their system area holding the size in KiB (the "flash size" register of the
// reference manuals). Families not listed keep it elsewhere or in another form
// (the medium+/high density ultralow power line counts in units of its own),
// and their size is the table's.
struct Stm32FlashSizeRegister {
  uint16_t pid;
  uint32_t address;
};
inline constexpr std::array<Stm32FlashSizeRegister, 11> Stm32FlashSizeRegisters = {{
    {0x412, 0x1FFFF7E0},
    {0x410, 0x1FFFF7E0},
    {0x414, 0x1FFFF7E0},
    {0x418, 0x1FFFF7E0},
    {0x420, 0x1FFFF7E0},
    {0x428, 0x1FFFF7E0},
    {0x430, 0x1FFFF7E0},
    {0x416, 0x1FF8004C},
    {0x411, 0x1FFF7A22},
    {0x413, 0x1FFF7A22},
    {0x440, 0x1FFFF7CC},
}};

// The flash size register of a product ID, or 0 when its family has none we read.
constexpr uint32_t Stm32FlashSizeAddress(uint16_t pid) {
  for (const Stm32FlashSizeRegister& r : Stm32FlashSizeRegisters)
    if (r.pid == pid) return r.address;
  return 0;
}

// The first row with this product ID, or nullptr.
constexpr const Stm32Family* Stm32FindFamily(uint16_t pid) {
  for (const Stm32Family& family : Stm32FamilyTable)
    if (family.pid == pid) return &family;
  return nullptr;
}

// The series a family's row belongs to, where its name does not say it: the
// F1 rows and the two L1 rows.
constexpr std::string_view Stm32SeriesOf(const Stm32Family& family) {
  if (family.name.starts_with("STM32")) return {};
  return family.name.find("ultralow power") != std::string_view::npos ? "STM32L1xx" : "STM32F10x";
}

// The chip's full name for a summary or a script: "STM32F10x Medium density".
inline std::string Stm32ChipName(const Stm32Family& family) {
  const std::string_view series = Stm32SeriesOf(family);
  if (series.empty()) return std::string(family.name);
  return std::string(series) + " " + std::string(family.name);
}

}  // namespace corvane
