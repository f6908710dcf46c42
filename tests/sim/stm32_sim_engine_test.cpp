// The simulated STM32 bootloader's protocol engine, bytes in and bytes out.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "sim/stm32_sim.h"
#include "stm32/stm32_protocol.h"

namespace corvane::sim {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t ACK = kStm32Ack;
constexpr uint8_t NACK = kStm32Nack;

// Joins frames in the order given, so one Feed can carry several steps of an exchange and one
// expected value can hold the answers to all of them.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}
// A command goes out as its code and the complement of it: 0x02 becomes 02 FD. Read uses the same
// form for its count byte.
Bytes Cmd(uint8_t code) {
  auto f = Stm32CommandFrame(code);
  return {f.begin(), f.end()};
}
// The last byte of the frame is its check byte; the broken-frame test flips a bit there to get a
// refusal.
Bytes Addr(uint32_t address) {
  auto f = Stm32AddressFrame(address);
  return {f.begin(), f.end()};
}
// The count travels as one less than its value, so 256 fits in a byte: 4 is sent as 03 FC and 256
// as FF 00. Keep count within 1 to 256, because 0 would wrap round and ask for 256 bytes.
Bytes Read(uint32_t address, size_t count) {
  return Cat({Cmd(0x11), Addr(address), Cmd(static_cast<uint8_t>(count - 1))});
}

// Hands back an engine that has already taken the sync byte, ready for a command. The check is
// EXPECT because ASSERT cannot be used in a function that returns a value. A fault that strikes at
// the sync step would fail here, so such tests build the engine themselves.
Stm32SimEngine Synced(Stm32SimConfig config = {}) {
  Stm32SimEngine engine(std::move(config));
  EXPECT_EQ(engine.Feed({kStm32Sync}), Bytes{ACK});
  return engine;
}

TEST(Stm32SimEngine, SyncIsAcknowledgedOnceThenTakenAsACommandByte) {
  Stm32SimEngine engine({});
  EXPECT_EQ(engine.Feed({0x00, 0x55}), Bytes{}) << "noise before the sync byte is ignored";
  EXPECT_EQ(engine.Feed({kStm32Sync}), Bytes{ACK});
  // Once listening, a second sync byte is the first byte of a command, and the
  // third is not its complement.
  EXPECT_EQ(engine.Feed({kStm32Sync}), Bytes{});
  EXPECT_EQ(engine.Feed({kStm32Sync}), Bytes{NACK});
  // The refused pair is dropped whole, so the next command starts on a clean boundary. The 1 is
  // the number of ID bytes less one, and the ID 0x0410 follows with its high byte first.
  EXPECT_EQ(engine.Feed(Cmd(0x02)), (Bytes{ACK, 1, 0x04, 0x10, ACK}));

  // A chip an earlier session left listening answers no lone sync byte.
  Stm32SimConfig listening;
  // Starts the engine past the sync step, so the first byte fed is already half of a command.
  listening.listening = true;
  Stm32SimEngine left(listening);
  EXPECT_TRUE(left.synchronised());
  EXPECT_EQ(left.Feed({kStm32Sync}), Bytes{});
  EXPECT_EQ(left.Feed({kStm32Sync}), Bytes{NACK});
  EXPECT_EQ(left.Feed(Cmd(0x02)), (Bytes{ACK, 1, 0x04, 0x10, ACK}));
}

TEST(Stm32SimEngine, AnswerOfSlowWorkWaitsWhereTheChipWorks) {
  Stm32SimConfig config;
  config.pageEraseTime = std::chrono::milliseconds(30);
  config.massEraseTime = std::chrono::milliseconds(3000);
  config.readProtected = true;
  Stm32SimEngine engine = Synced(config);
  // Readout Unprotect: the first ACK at once, the second after the mass erase.
  EXPECT_EQ(engine.Feed(Cmd(0x92)), (Bytes{ACK, ACK}));
  // Work carries a duration and the place in the answer where it falls. Here at is 1: one ACK goes
  // out, 3000 ms pass, then the second ACK follows.
  Stm32SimEngine::Work work = engine.TakeWork();
  EXPECT_EQ(work.time, std::chrono::milliseconds(3000));
  EXPECT_EQ(work.at, 1u);
  EXPECT_EQ(engine.TakeWork().time, std::chrono::milliseconds(0)) << "taken once";
  // Readout Unprotect resets the chip, so it needs a new sync before the erase below.
  EXPECT_EQ(engine.Feed({kStm32Sync}), Bytes{ACK});
  // A page erase answers only once its pages are erased.
  EXPECT_EQ(engine.Feed(Cmd(0x43)), Bytes{ACK});
  // The command byte alone costs no time; the work is known only once the page list has come.
  EXPECT_EQ(engine.TakeWork().time, std::chrono::milliseconds(0));
  // 01 is the page count less one, 04 and 05 are the pages, and 00 is the check: 01 ^ 04 ^ 05 =
  // 00.
  EXPECT_EQ(engine.Feed({0x01, 0x04, 0x05, 0x00}), Bytes{ACK});
  work = engine.TakeWork();
  // Two pages at 30 ms each. With at 0 the whole wait comes before the only ACK of this answer.
  EXPECT_EQ(work.time, std::chrono::milliseconds(60));
  EXPECT_EQ(work.at, 0u);
}

TEST(Stm32SimEngine, AnswersTheIdentificationCommands) {
  Stm32SimConfig config;
  config.productId = 0x0413;
  config.version = 0x31;
  config.optionByte1 = 0x12;
  config.optionByte2 = 0x34;
  Stm32SimEngine engine = Synced(config);
  // The 11 counts the bytes after it less one: the version and eleven commands are twelve bytes.
  // Version 0x31 lists Extended Erase 0x44 where the default 0x22 lists Erase 0x43.
  EXPECT_EQ(engine.Feed(Cmd(0x00)), (Bytes{ACK, 11, 0x31, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44,
                                           0x63, 0x73, 0x82, 0x92, ACK}));
  EXPECT_EQ(engine.Feed(Cmd(0x01)), (Bytes{ACK, 0x31, 0x12, 0x34, ACK}));
  EXPECT_EQ(engine.Feed(Cmd(0x02)), (Bytes{ACK, 1, 0x04, 0x13, ACK}));
}

TEST(Stm32SimEngine, ListsTheGivenCommandsAndRefusesTheOthers) {
  Stm32SimConfig config;
  config.version = 0x10;
  // Replaces the default list. It decides both what Get reports and what the engine accepts, so
  // the two commands refused below fail at the command byte with a lone NACK.
  config.commands = {0x00, 0x11};
  Stm32SimEngine engine = Synced(config);
  EXPECT_EQ(engine.Feed(Cmd(0x00)), (Bytes{ACK, 2, 0x10, 0x00, 0x11, ACK}));
  EXPECT_EQ(engine.Feed(Cmd(0x02)), Bytes{NACK});
  EXPECT_EQ(engine.Feed(Cmd(0x01)), Bytes{NACK});
}

TEST(Stm32SimEngine, RefusesUnknownCommandsAndBrokenFrames) {
  Stm32SimEngine engine = Synced();
  EXPECT_EQ(engine.Feed(Cmd(0x63)), Bytes{NACK}) << "Write Protect is not simulated";
  EXPECT_EQ(engine.Feed(Cmd(0x55)), Bytes{NACK}) << "no such command";
  // The complement of 0x00 is 0xFF, so FE breaks the pair.
  EXPECT_EQ(engine.Feed({0x00, 0xFE}), Bytes{NACK}) << "wrong complement";
  Bytes badChecksum = Cat({Cmd(0x11), Addr(0x08000000)});
  // One flipped bit in the check byte: the command is still acknowledged, and the NACK answers the
  // address.
  badChecksum.back() ^= 1;
  EXPECT_EQ(engine.Feed(badChecksum), (Bytes{ACK, NACK}));
  EXPECT_EQ(engine.Feed(Cat({Cmd(0x11), Addr(0x40000000)})), (Bytes{ACK, NACK}))
      << "no memory there";
  // A count byte of 0F needs F0 after it. Command and address pass, so the NACK comes third.
  EXPECT_EQ(engine.Feed(Cat({Cmd(0x11), Addr(0x08000000), Bytes{0x0F, 0xF1}})),
            (Bytes{ACK, ACK, NACK}))
      << "count with a wrong complement";
  // The read would run from 0x0801FF80 to 0x0802007F, while the 128 KiB of flash end at
  // 0x0801FFFF. The start is valid, so the refusal can come only when the count is known.
  EXPECT_EQ(engine.Feed(Read(0x0801FF80, 256)), (Bytes{ACK, ACK, NACK}))
      << "a read past the end of flash";
  // After each refusal above the engine went back to waiting for a command; a half-finished one
  // would spoil this answer.
  EXPECT_EQ(engine.Feed(Cmd(0x02)), (Bytes{ACK, 1, 0x04, 0x10, ACK})) << "still listening";
}

TEST(Stm32SimEngine, ReadsFlashAsPatternOrLoadedImage) {
  Stm32SimEngine pattern = Synced();
  Bytes reply = pattern.Feed(Read(0x08000100, 256));
  ASSERT_EQ(reply.size(), 3u + 256u);
  // One ACK each for command, address and count; the data starts at index 3 and has no check byte
  // after it.
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 3), (Bytes{ACK, ACK, ACK}));
  for (size_t i = 0; i < 256; ++i)
    ASSERT_EQ(reply[3 + i], Stm32SimPatternByte(0x08000100 + static_cast<uint32_t>(i))) << i;

  Stm32SimConfig config;
  // Flash beyond a loaded image reads as erased. The read below starts at the second byte, so it
  // gives 2 and 3 and then two bytes of 0xFF.
  config.flashImage = {1, 2, 3};
  Stm32SimEngine loaded = Synced(config);
  EXPECT_EQ(loaded.Feed(Read(0x08000001, 4)), (Bytes{ACK, ACK, ACK, 2, 3, 0xFF, 0xFF}));
  // RAM, system memory and option bytes read too (the pattern stands in).
  for (uint32_t address : {0x20000000u, 0x1FFFF000u, 0x1FFFF80Fu})
    EXPECT_EQ(loaded.Feed(Read(address, 1)), (Bytes{ACK, ACK, ACK, Stm32SimPatternByte(address)}))
        << std::hex << address;
}

TEST(Stm32SimEngine, FaultsChangeTheAnswerAtTheirStep) {
  // The input holds the sync byte too, so the answer starts with the reply to it. The part of the
  // fault after the colon names the step it strikes or gives a number, as in short:2, which cuts a
  // read of four bytes to two.
  struct Case {
    const char* fault;
    Bytes input;
    Bytes answer;
    bool unplug = false;
  };
  const Bytes sync{kStm32Sync};
  const Bytes read = Read(0x08000000, 4);
  // Silence lasts once it has begun: with silent:id the Get before it is answered in full, and
  // neither Get ID nor the command after it gets a byte. A refusal does not last: after nack:sync
  // the next command is served. In dup-ack:address the five ACKs are sync, command, address twice,
  // and count.
  const Case cases[] = {
      {"silent", sync, {}},
      {"silent:id", Cat({sync, Cmd(0x00), Cmd(0x02), Cmd(0x01)}),
       Cat({Bytes{ACK, ACK, 11, 0x22, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x43, 0x63, 0x73, 0x82,
                  0x92, ACK}})},
      {"nack:sync", Cat({sync, Cmd(0x02)}), {NACK, ACK, 1, 0x04, 0x10, ACK}},
      {"nack:version", Cat({sync, Cmd(0x01)}), {ACK, NACK}},
      {"nack:address", Cat({sync, Cmd(0x11), Addr(0x08000000)}), {ACK, ACK, NACK}},
      {"nack:count", Cat({sync, read}), {ACK, ACK, ACK, NACK}},
      {"garbage:sync", sync, {0x5A, 0xC3, 0x00}},
      {"garbage:read", Cat({sync, Cmd(0x11)}), {ACK, 0x5A, 0xC3, 0x00}},
      {"dup-ack:address",
       Cat({sync, Read(0x08000000, 1)}),
       {ACK, ACK, ACK, ACK, ACK, Stm32SimPatternByte(0x08000000)}},
      {"get-n0", Cat({sync, Cmd(0x00)}), {ACK, ACK, 0, 0x22, ACK}},
      {"id-count2", Cat({sync, Cmd(0x02)}), {ACK, ACK, 2, 0x04, 0x10, 0x00, ACK}},
      {"short:2",
       Cat({sync, read}),
       {ACK, ACK, ACK, ACK, Stm32SimPatternByte(0x08000000), Stm32SimPatternByte(0x08000001)}},
      {"unplug:get", Cat({sync, Cmd(0x00), Cmd(0x02)}), {ACK}, true},
      // Each byte comes back before the answer to it, and with a silent chip too.
      {"echo", Cat({sync, Cmd(0x02)}), {kStm32Sync, ACK, 0x02, 0xFD, ACK, 1, 0x04, 0x10, ACK}},
  };
  for (const Case& c : cases) {
    // A new config for each case keeps the faults of one from reaching the next.
    Stm32SimConfig config;
    ASSERT_TRUE(ParseStm32SimFault(c.fault, config.faults)) << c.fault;
    // Built without Synced, since the input brings its own sync byte and some faults strike at
    // that step.
    Stm32SimEngine engine(config);
    EXPECT_EQ(engine.Feed(c.input), c.answer) << c.fault;
    EXPECT_EQ(engine.unplugRequested(), c.unplug) << c.fault;
  }
}

// Builds a whole Write Memory exchange. The data frame is the count less one, the data, and the
// XOR of both: 1, 2, 3, 4 goes out as 03 01 02 03 04 07. The data must not be empty, and its
// length is not rounded up, so a test can send a count the chip refuses.
Bytes Write(uint32_t address, const Bytes& data) {
  Bytes frame{static_cast<uint8_t>(data.size() - 1)};
  frame.insert(frame.end(), data.begin(), data.end());
  uint8_t check = 0;
  for (uint8_t b : frame)
    check ^= b;
  frame.push_back(check);
  return Cat({Cmd(0x31), Addr(address), frame});
}
// Appends the XOR of the bytes before it, the check that page and sector lists end with: 01 01 02
// gets 02.
Bytes WithCheck(Bytes frame) {
  uint8_t check = 0;
  for (uint8_t b : frame)
    check ^= b;
  frame.push_back(check);
  return frame;
}
// Looks into the engine's memory directly, without the protocol, so it also works when no session
// is open. Each address must be one the engine has memory for, because the result is dereferenced
// unchecked.
Bytes FlashAt(const Stm32SimEngine& engine, uint32_t address, size_t count) {
  Bytes out;
  for (size_t i = 0; i < count; ++i)
    out.push_back(*engine.MemoryByte(address + static_cast<uint32_t>(i)));
  return out;
}

TEST(Stm32SimEngine, WritesErasesAndStartsLikeAChip) {
  Stm32SimConfig config;  // medium density: 1 KiB pages, legacy Erase
  // Four pages of zeros, so that an erased byte, 0xFF, stands out from an untouched one.
  config.flashImage.assign(4096, 0x00);
  Stm32SimEngine engine = Synced(config);
  // Pages 1 and 2 by the legacy Erase; pages 0 and 3 keep their bytes.
  EXPECT_EQ(engine.Feed(Cat({Cmd(0x43), WithCheck({0x01, 0x01, 0x02})})), (Bytes{ACK, ACK}));
  // Each pair straddles a page border: the last byte of page 0 and the first of page 1 here, then
  // the last of page 2 and the first of page 3.
  EXPECT_EQ(FlashAt(engine, 0x080003FF, 2), (Bytes{0x00, 0xFF}));
  EXPECT_EQ(FlashAt(engine, 0x08000BFF, 2), (Bytes{0xFF, 0x00}));
  EXPECT_EQ(engine.Feed(Write(0x08000400, {1, 2, 3, 4, 5, 6, 7, 8})), (Bytes{ACK, ACK, ACK}));
  EXPECT_EQ(FlashAt(engine, 0x08000400, 9), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0xFF}));
  // Programming clears bits only: a second write over written bytes is refused.
  EXPECT_EQ(engine.Feed(Write(0x08000400, {0xF0, 0xF0, 0xF0, 0xF0})), (Bytes{ACK, ACK, NACK}));
  // The cases run one after another on the same engine, so each also shows that the refusal before
  // it left the engine ready for a command. Flash ends before 0x08020000, and its last page is
  // 127, so page 0x80 is the first one out of range.
  struct Refused {
    const char* why;
    Bytes input;
    Bytes answer;
  } const refused[] = {
      {"address not word-aligned", Cat({Cmd(0x31), Addr(0x08000802)}), {ACK, NACK}},
      {"count not a multiple of four", Write(0x08000800, {1, 2, 3}), {ACK, ACK, NACK}},
      {"no flash there", Cat({Cmd(0x31), Addr(0x08020000)}), {ACK, NACK}},
      {"page list checksum", Cat({Cmd(0x43), Bytes{0x00, 0x05, 0x00}}), {ACK, NACK}},
      {"page past the end", Cat({Cmd(0x43), WithCheck({0x00, 0x80})}), {ACK, NACK}},
      {"Extended Erase is not listed", Cmd(0x44), {NACK}},
  };
  for (const Refused& r : refused)
    EXPECT_EQ(engine.Feed(r.input), r.answer) << r.why;
  // FF with its complement stands in place of a page list and asks for the whole flash.
  EXPECT_EQ(engine.Feed(Cat({Cmd(0x43), Bytes{0xFF, 0x00}})), (Bytes{ACK, ACK})) << "mass erase";
  EXPECT_EQ(FlashAt(engine, 0x08000000, 2), (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(engine.Feed(Cat({Cmd(0x21), Addr(0x08000400)})), (Bytes{ACK, ACK}));
  EXPECT_EQ(engine.startedAt(), 0x08000400u);
  // After Go the bootloader no longer listens, so not even a sync byte is answered.
  EXPECT_EQ(engine.Feed({kStm32Sync, 0x00, 0xFF}), Bytes{}) << "the application has the line";
}

TEST(Stm32SimEngine, ExtendedEraseNamesSectorsOfTheSectoredParts) {
  Stm32SimConfig config;
  config.productId = 0x413;
  config.version = 0x31;
  // 0x24000 bytes reach 16 KiB past the end of sector 4, so the byte after that sector is a known
  // zero.
  config.flashImage.assign(0x24000, 0x00);
  Stm32SimEngine engine = Synced(config);
  // Sector 1 is 0x08004000-0x08007FFF, sector 4 is 64 KiB from 0x08010000.
  EXPECT_EQ(engine.Feed(Cat({Cmd(0x44), WithCheck({0x00, 0x01, 0x00, 0x01, 0x00, 0x04})})),
            (Bytes{ACK, ACK}));
  EXPECT_EQ(FlashAt(engine, 0x08003FFF, 2), (Bytes{0x00, 0xFF}));
  EXPECT_EQ(FlashAt(engine, 0x08007FFF, 2), (Bytes{0xFF, 0x00}));
  // The last byte of sector 3 is untouched and the first of sector 4 is erased; the next check
  // does the same at the far end of sector 4.
  EXPECT_EQ(FlashAt(engine, 0x0800FFFF, 2), (Bytes{0x00, 0xFF}));
  EXPECT_EQ(FlashAt(engine, 0x0801FFFF, 2), (Bytes{0xFF, 0x00}));
  // The count FFFF asks for a mass erase. Sector 0 was left alone until now, so its first byte
  // shows the difference.
  EXPECT_EQ(engine.Feed(Cat({Cmd(0x44), WithCheck({0xFF, 0xFF})})), (Bytes{ACK, ACK}));
  EXPECT_EQ(FlashAt(engine, 0x08000000, 1), (Bytes{0xFF}));
}

TEST(Stm32SimEngine, ProtectionRefusesUntilRemoved) {
  Stm32SimConfig config;
  config.readProtected = true;
  config.flashImage.assign(16, 0x00);
  Stm32SimEngine engine = Synced(config);
  // These are refused at the command byte, so no address or data may follow: the engine would take
  // it for a new command.
  for (uint8_t code : {0x11, 0x31, 0x43, 0x21})
    EXPECT_EQ(engine.Feed(Cmd(code)), Bytes{NACK}) << int{code};
  EXPECT_EQ(engine.Feed(Cmd(0x02)), (Bytes{ACK, 1, 0x04, 0x10, ACK}))
      << "identification still works";
  // Readout Unprotect erases everything and resets into the bootloader.
  EXPECT_EQ(engine.Feed(Cmd(0x92)), (Bytes{ACK, ACK}));
  EXPECT_FALSE(engine.synchronised());
  EXPECT_FALSE(engine.readProtected());
  EXPECT_EQ(FlashAt(engine, 0x08000000, 1), (Bytes{0xFF}));
  EXPECT_EQ(engine.Feed({kStm32Sync}), Bytes{ACK});

  Stm32SimConfig wp;
  // With 1 KiB pages the protected range starts at page 4 (4 x 0x400 = 0x1000). Page 3 lies just
  // below it and can still be erased.
  wp.writeProtectedFrom = 0x08001000;
  wp.writeProtectedTo = 0x08002000;
  Stm32SimEngine writeProtected = Synced(wp);
  EXPECT_EQ(writeProtected.Feed(Cat({Cmd(0x43), WithCheck({0x00, 0x04})})), (Bytes{ACK, NACK}));
  EXPECT_EQ(writeProtected.Feed(Cat({Cmd(0x43), WithCheck({0x00, 0x03})})), (Bytes{ACK, ACK}));
  EXPECT_EQ(writeProtected.Feed(Write(0x08001000, {0, 0, 0, 0})), (Bytes{ACK, ACK, NACK}));
  // Write Unprotect resets the chip as well, hence the new sync before the erase that was refused
  // above is tried again.
  EXPECT_EQ(writeProtected.Feed(Cmd(0x73)), (Bytes{ACK, ACK}));
  EXPECT_EQ(writeProtected.Feed({kStm32Sync}), Bytes{ACK});
  EXPECT_EQ(writeProtected.Feed(Cat({Cmd(0x43), WithCheck({0x00, 0x04})})), (Bytes{ACK, ACK}));
}

TEST(Stm32SimEngine, WriteFaultsStrikeWhereAsked) {
  struct Case {
    const char* fault;
    Bytes answer;  // to two writes of one word at 0x08000000 and 0x08000004
    Bytes flash;   // the eight bytes afterwards
  } const cases[] = {
      {"nack:data@2", {ACK, ACK, ACK, ACK, ACK, NACK}, {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"silent:data@2", {ACK, ACK, ACK, ACK, ACK}, {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"stuck:0x08000005", {ACK, ACK, ACK, ACK, ACK, ACK}, {1, 2, 3, 4, 5, 0xFF, 7, 8}},
  };
  for (const Case& c : cases) {
    Stm32SimConfig config;
    // Programming needs erased bytes, so the two words start as 0xFF; any byte still 0xFF
    // afterwards was not written.
    config.flashImage.assign(8, 0xFF);
    ASSERT_TRUE(ParseStm32SimFault(c.fault, config.faults)) << c.fault;
    Stm32SimEngine engine = Synced(config);
    // The @2 in a fault counts passes through the data step, so the first write goes through and
    // the second is struck.
    EXPECT_EQ(engine.Feed(Cat({Write(0x08000000, {1, 2, 3, 4}), Write(0x08000004, {5, 6, 7, 8})})),
              c.answer)
        << c.fault;
    // A stuck byte is acknowledged like the others: the answer shows six ACKs, and only the memory
    // tells that 0x08000005 stayed 0xFF.
    EXPECT_EQ(FlashAt(engine, 0x08000000, 8), c.flash) << c.fault;
  }
}

TEST(Stm32SimEngine, FaultParserRejectsWhatItDoesNotKnow) {
  // The rejected forms include a step fault with no step or an unknown one, a count of 0 (counting
  // starts at 1), a number that does not parse, and an argument on a fault that takes none.
  for (const char* bad :
       {"", "nack", "nack:", "nack:flash", "dup-ack", "nack:data@0", "nack:data@x", "short",
        "short:", "short:x", "short:-1", "get-n0:sync", "loud", "garbage", "stuck", "stuck:zz"}) {
    Stm32SimFaults faults;
    EXPECT_FALSE(ParseStm32SimFault(bad, faults)) << bad;
  }
}

}  // namespace
}  // namespace corvane::sim
