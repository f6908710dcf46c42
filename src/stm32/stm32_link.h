// The byte link to an STM32 ROM bootloader: 8 data bits, even parity, one stop
// bit, and reads that give up after two seconds of silence. One Stm32Link owns
// the open port of one run; the command functions take it explicitly, so two
// runs in one process never share a port.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "serial/modem_lines.h"
#include "serial/serial_port.h"

namespace corvane {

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
// How often a long wait tells how long it has lasted.
inline constexpr std::chrono::milliseconds kStm32TickInterval{200};
// A line that never stops talking is drained this far, then read as it comes.
inline constexpr size_t kStm32MaxDrainBytes = 64 * 1024;

// Called every kStm32TickInterval while a long wait goes on.
using Stm32WaitTick = std::function<void()>;

// Writes all count bytes through writeCall (one port write: bytes moved, or -1),
// pausing between partial writes. False when a call failed, claimed more than
// it was given, or moved nothing more than kStm32MaxIdleWrites times in a row.
bool Stm32WriteAll(const std::function<long(const uint8_t*, size_t)>& writeCall,
                   const uint8_t* bytes, size_t count);

class Stm32Link {
 public:
  Stm32Link() = default;
  Stm32Link(const Stm32Link&) = delete;
  Stm32Link& operator=(const Stm32Link&) = delete;

  // Opens the device as ResolvePort gave it. Fails when this link already holds
  // an open port (which is left alone), when the device cannot be opened, or
  // when its line settings or time-outs cannot be applied. The trace (nullptr:
  // none) sees every byte the port moves. With bootLines, their enter sequence
  // is played once the line is set up, and their leave sequence by Close.
  bool Open(const std::string& device, uint32_t baudRate, PortTrace* trace = nullptr,
            const BootLines* bootLines = nullptr);
  // Plays the leave sequence, if any, and closes the port.
  void Close();
  bool IsOpen() const { return port_.IsOpen(); }

  // Writes all count bytes; false when a write call failed or kept moving nothing.
  // On an echoing line the echo is read back too, and a write whose echo does
  // not come back whole and unchanged fails: the line is not carrying our bytes.
  bool Write(const uint8_t* bytes, size_t count);
  // Reads up to count bytes: the number stored (fewer when the line went quiet
  // for the read time-out, 0 when nothing came at all), or -1 when a read failed.
  int32_t Read(uint8_t* buffer, size_t count);
  // The same with another wait for the first byte: longer for answers a chip
  // gives only after slow work (an erase), shorter where silence itself is the
  // answer; the usual time-out applies again after it. A long wait is made in
  // slices of kStm32TickInterval, calling tick (when given) after each.
  int32_t ReadWithin(uint8_t* buffer, size_t count, std::chrono::milliseconds firstByteTimeout,
                     const Stm32WaitTick& tick = {});

  // Drops every byte waiting now, without waiting for more: what an earlier
  // exchange left answers nothing asked from now on. The number dropped, or -1
  // when the port failed.
  long Drain();
  // The number of bytes waiting now, or -1 when the port failed.
  long Waiting();

  // A half-duplex (one-wire) adapter hands every byte we send back to us before
  // the chip's answer. The synchronisation finds out (a chip never answers the
  // sync byte with itself) and tells the link, which drops the echo of each
  // write from then on.
  void SetEchoes(bool echoes) { echoes_ = echoes; }
  bool echoes() const { return echoes_; }

 private:
  bool SetReadTimeout(std::chrono::milliseconds timeout);

  SerialPort port_;
  const BootLines* bootLines_ = nullptr;
  bool echoes_ = false;
};

}  // namespace corvane
