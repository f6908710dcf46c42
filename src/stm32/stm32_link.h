// The byte link to an STM32 ROM bootloader: 8 data bits, even parity, one stop
// bit, and reads that give up after two seconds of silence. The link holds one
// open port at a time in its own state; Stm32Write and Stm32Read use it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

class PortTrace;

// A read returns with what has arrived once the line has been quiet this long.
inline constexpr std::chrono::milliseconds kStm32ReadTimeout{2000};
// One write call may take this long before it reports what it managed; the
// bootloader's frames are a few bytes, so this only trips on a stuck adapter.
inline constexpr std::chrono::milliseconds kStm32WriteTimeout{2000};
// Pause between the calls that write the rest of a partly written string.
inline constexpr std::chrono::milliseconds kStm32WritePause{10};
// Write calls in a row that may move no byte before the write fails, so that a
// write can never hang: at most (1 + this) write time-outs plus the pauses.
inline constexpr int kStm32MaxIdleWrites = 3;

// Opens the port by its system name ("COM5", "\\.\COM12"). Fails when the
// link already holds an open port (which is left alone), when the device
// cannot be opened, or when its line settings or time-outs cannot be applied.
bool Stm32OpenPort(const std::string& portName, uint32_t baudRate, PortTrace* trace = nullptr);
// Closes the link's port if it is open.
void Stm32ClosePort();
bool Stm32PortIsOpen();

// Writes all count bytes; false when a write call failed or kept moving nothing.
bool Stm32Write(const uint8_t* bytes, size_t count);
// Reads up to count bytes: the number stored (fewer when the line went quiet for
// kStm32ReadTimeout, 0 when nothing came at all), or -1 when a read call failed.
int32_t Stm32Read(uint8_t* buffer, size_t count);

}  // namespace corvane
