// The PIC24F parts the bootloader client supports, in the order they are
// searched: identifier as read from 0xFF0000, part name, highest program-memory
// address, and how many configuration words sit at the top of program memory
// (0 when the part keeps its configuration in a memory of its own).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace corvane {

struct Pic24DeviceEntry {
  uint16_t id;
  std::string_view name;
  uint32_t lastAddress;
  uint8_t configWords;
};

inline constexpr std::array<Pic24DeviceEntry, 42> Pic24DeviceTable = {{
    {0x0405, "PIC24FJ64GA006", 0xABFF, 2},   {0x0406, "PIC24FJ96GA006", 0xFFFF, 2},
    {0x0407, "PIC24FJ128GA006", 0x157FF, 2}, {0x0408, "PIC24FJ64GA008", 0xABFF, 2},
    {0x0409, "PIC24FJ96GA008", 0xFFFF, 2},   {0x040A, "PIC24FJ128GA008", 0x157FF, 2},
    {0x040B, "PIC24FJ64GA010", 0xABFF, 2},   {0x040C, "PIC24FJ96GA010", 0xFFFF, 2},
    {0x040D, "PIC24FJ128GA010", 0x157FF, 2}, {0x0444, "PIC24FJ16GA002", 0x2BFF, 2},
    {0x0445, "PIC24FJ32GA002", 0x57FF, 2},   {0x0446, "PIC24FJ48GA002", 0x83FF, 2},
    {0x0447, "PIC24FJ64GA002", 0xABFF, 2},   {0x044C, "PIC24FJ16GA004", 0x2BFF, 2},
    {0x044D, "PIC24FJ32GA004", 0x57FF, 2},   {0x044E, "PIC24FJ48GA004", 0x83FF, 2},
    {0x044F, "PIC24FJ64GA004", 0xABFF, 2},   {0x1001, "PIC24FJ64GB106", 0xABFF, 3},
    {0x1003, "PIC24FJ64GB108", 0xABFF, 3},   {0x1007, "PIC24FJ64GB110", 0xABFF, 3},
    {0x1008, "PIC24FJ128GA106", 0x157FF, 3}, {0x1009, "PIC24FJ128GB106", 0x157FF, 3},
    {0x100A, "PIC24FJ128GA108", 0x157FF, 3}, {0x100B, "PIC24FJ128GB108", 0x157FF, 3},
    {0x100E, "PIC24FJ128GA110", 0x157FF, 3}, {0x100F, "PIC24FJ128GB110", 0x157FF, 3},
    {0x1010, "PIC24FJ192GA106", 0x20BFF, 3}, {0x1011, "PIC24FJ192GB106", 0x20BFF, 3},
    {0x1012, "PIC24FJ192GA108", 0x20BFF, 3}, {0x1013, "PIC24FJ192GB108", 0x20BFF, 3},
    {0x1016, "PIC24FJ192GA110", 0x20BFF, 3}, {0x1017, "PIC24FJ192GB110", 0x20BFF, 3},
    {0x1018, "PIC24FJ256GA106", 0x2ABFF, 3}, {0x1019, "PIC24FJ256GB106", 0x2ABFF, 3},
    {0x101A, "PIC24FJ256GA108", 0x2ABFF, 3}, {0x101B, "PIC24FJ256GB108", 0x2ABFF, 3},
    {0x101E, "PIC24FJ256GA110", 0x2ABFF, 3}, {0x101F, "PIC24FJ256GB110", 0x2ABFF, 3},
    {0x0D01, "PIC24F16KA101", 0x2BFF, 0},    {0x0D03, "PIC24F16KA102", 0x2BFF, 0},
    {0x0D08, "PIC24F08KA101", 0x15FF, 0},    {0x0D0A, "PIC24F08KA102", 0x15FF, 0},
}};

}  // namespace corvane
