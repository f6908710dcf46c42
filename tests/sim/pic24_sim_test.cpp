// The simulated PIC24F bootloader as a pure engine: frames in, replies out.
// Frames are written out by hand here, so that the simulator is checked against
// the bootloader's rules and not against our own client.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "sim/pic24_sim.h"

namespace corvane::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// A request frame: escapes 04, 05 and 55 and appends the checksum.
Bytes Frame(const Bytes& payload, uint8_t checksumError = 0) {
  // The start pair goes out unescaped, as does the closing 04, so on the wire an unescaped 55 or
  // 04 is always framing and never data.
  Bytes out{0x55, 0x55};
  uint8_t sum = 0;
  auto put = [&out](uint8_t b) {
    if (b == 0x04 || b == 0x05 || b == 0x55) out.push_back(0x05);
    out.push_back(b);
  };
  // The sum runs over the payload as it was before escaping; the 05 marks put in by put are not
  // counted.
  for (uint8_t b : payload) {
    put(b);
    sum = static_cast<uint8_t>(sum + b);
  }
  // The checksum brings the payload's sum to zero modulo 256: 01 02 00 00 FF sums to 02 in a byte,
  // so FE follows. It goes through put because it may itself need an escape. A nonzero
  // checksumError spoils the sum and leaves the framing intact.
  put(static_cast<uint8_t>(0x100 - sum + checksumError));
  out.push_back(0x04);
  return out;
}

// Payload of a read: command 01, the count in words, then a 24-bit address with its low byte
// first. The answer repeats these five bytes and adds four bytes for each word.
Bytes Read(uint32_t address, uint8_t words) {
  return {0x01, words, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
          static_cast<uint8_t>(address >> 16)};
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

constexpr uint16_t kFj64Ga006 = 0x0405;
constexpr uint16_t kF08Ka102 = 0x0D0A;

Pic24SimConfig Plain(uint16_t id) {
  // No protected range and no faults, so a test sees only the plain protocol until it adds to the
  // config.
  return {.deviceId = id, .revision = 0x3003, .protect = std::nullopt, .faults = {}};
}

TEST(Pic24SimEngine, FramingRules) {
  // Two words follow the repeated header: the identifier 0x0405 and the revision 0x3003, low byte
  // first. The identifier's bytes 05 and 04 both need an escape, so this reply also checks the
  // simulator's own escaping.
  const Bytes idReply =
      Frame({0x01, 0x02, 0x00, 0x00, 0xFF, 0x05, 0x04, 0x00, 0x00, 0x03, 0x30, 0x00, 0x00});
  const Bytes request = Frame(Read(0xFF0000, 2));
  // An empty reply means that the engine must stay silent.
  struct Case {
    const char* name;
    Bytes wire;
    Bytes reply;
  };
  const Case cases[] = {
      {"a good frame", request, idReply},
      {"noise before the start pair", Concat({{0x00, 0x55, 0x13}, request}), idReply},
      {"a single start byte is not a frame", Bytes(request.begin() + 1, request.end()), {}},
      {"an unescaped 55 starts the frame again", Concat({{0x55, 0x55, 0x01, 0x07}, request}),
       idReply},
      {"a bad sum is dropped without a word", Frame(Read(0xFF0000, 2), 1), {}},
      {"an over-long frame is dropped", Frame(Bytes(263, 0x11)), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new engine, so a half-received frame cannot leak into the next one.
    Pic24SimEngine engine(Plain(kFj64Ga006));
    EXPECT_EQ(engine.Feed(c.wire), c.reply);
  }
}

TEST(Pic24SimEngine, WritesProgramOnlyOnesToZerosInRowsOfThePart) {
  // The two sizes have different units: a word takes four bytes in a frame but two addresses in
  // memory. A row of 256 bytes is thus 64 words over 128 addresses.
  struct Case {
    uint16_t id;
    size_t rowBytes;
    uint32_t pageAddresses;
  };
  for (const Case& c : {Case{kFj64Ga006, 256, 1024}, Case{kF08Ka102, 128, 64}}) {
    SCOPED_TRACE(c.id);
    Pic24SimEngine engine(Plain(c.id));
    // The word is loaded with some bits already zero, to show that a write can only clear bits: F0
    // F0 F0 written with 0F 3C FF must leave 00 30 F0.
    engine.Load(0x0100, {0xF0, 0xF0, 0xF0, 0x00});
    // One row at 0x0100, every word 0F 3C FF with a phantom byte that must not matter.
    Bytes write{0x02, 0x01, 0x00, 0x01, 0x00};
    for (size_t i = 0; i < c.rowBytes / 4; ++i)
      write.insert(write.end(), {0x0F, 0x3C, 0xFF, 0x77});
    EXPECT_EQ(engine.Feed(Frame(write)), Frame({0x02}));
    EXPECT_EQ(engine.Word(0x0100), (std::array<uint8_t, 4>{0x00, 0x30, 0xF0, 0x00}));
    EXPECT_EQ(engine.Word(0x0102), (std::array<uint8_t, 4>{0x0F, 0x3C, 0xFF, 0x00}));
    // The last word the row covers: 0x100 + 128 - 2 = 0x17E for the larger row, 0x100 + 64 - 2 =
    // 0x13E for the smaller. The word after it must still read as erased.
    const uint32_t lastOfRow = 0x0100 + static_cast<uint32_t>(c.rowBytes / 2) - 2;
    EXPECT_EQ(engine.Word(lastOfRow)[0], 0x0F);
    EXPECT_EQ(engine.Word(lastOfRow + 2)[0], 0xFF);

    // Erase one page from 0: the written row goes (it lies in the first page of
    // both kinds only for the larger page).
    EXPECT_EQ(engine.Feed(Frame({0x03, 0x01, 0x00, 0x00, 0x00})), Frame({0x03}));
    // 0x100 is 256, below the 1024 addresses of the larger page but beyond the 64 of the smaller,
    // where the written row must survive.
    const bool inFirstPage = 0x0100 < c.pageAddresses;
    EXPECT_EQ(engine.Word(0x0102)[0], inFirstPage ? 0xFF : 0x0F);
    EXPECT_EQ(engine.Word(c.pageAddresses - 2)[0], 0xFF);
  }
}

TEST(Pic24SimEngine, ReadsIdentifierRevisionErasedAndMissingMemory) {
  Pic24SimEngine engine(Plain(kF08Ka102));
  EXPECT_EQ(engine.Feed(Frame(Read(0xFF0000, 2))),
            Frame({0x01, 0x02, 0x00, 0x00, 0xFF, 0x0A, 0x0D, 0x00, 0x00, 0x03, 0x30, 0x00, 0x00}));
  // The read straddles the end of this part's memory: 0x15FE is there and erased, so FF FF FF 00,
  // while 0x1600 is missing and reads as zeros.
  EXPECT_EQ(engine.Feed(Frame(Read(0x15FE, 2))),
            Frame({0x01, 0x02, 0xFE, 0x15, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(Pic24SimEngine, CountZeroStartsTheProgramAndUnknownCommandsRepeat) {
  Pic24SimEngine engine(Plain(kFj64Ga006));
  const Bytes erased = engine.Feed(Frame({0x03, 0x01, 0x00, 0x00, 0x00}));
  // Command 09 is unknown, and the engine answers it with its previous reply, here the one to the
  // erase.
  EXPECT_EQ(engine.Feed(Frame({0x09, 0x01, 0x00, 0x00, 0x00})), erased);
  EXPECT_EQ(engine.Feed(Frame({0x01, 0x00, 0x00, 0x00, 0x00})), Bytes{});
  EXPECT_TRUE(engine.userProgramStarted());
  EXPECT_EQ(engine.Feed(Frame(Read(0, 1))), Bytes{});  // the bootloader is gone
}

TEST(Pic24SimEngine, ProtectedRegionKeepsTheBootloader) {
  Pic24SimEngine engine({.deviceId = kFj64Ga006,
                         .revision = 1,
                         .protect = std::make_pair(0x0400u, 0x13FFu),
                         .faults = {}});
  for (uint8_t high : {0x13, 0x14}) {  // the rows at 0x1380 (protected) and 0x1400
    Bytes write{0x02, 0x01, 0x80, high, 0x00};
    if (high == 0x14) write[2] = 0x00;
    // Five header bytes and one full row of zeros, which would clear every bit wherever the write
    // takes effect.
    write.resize(5 + 256, 0x00);
    // The protected row is acknowledged like the other, so the reply alone does not tell whether
    // anything was written; the memory checks below do.
    EXPECT_EQ(engine.Feed(Frame(write)), Frame({0x02}));
  }
  engine.Feed(Frame({0x03, 0x02, 0x00, 0x00, 0x00}));  // 0 to 0x7FF
  const auto boot = Pic24SimBootloaderWord(0x13FE);
  EXPECT_EQ(engine.Word(0x13FE), boot);
  // One read across the upper edge of the protected region: the bootloader's word at 0x13FE, then
  // the zeros written at 0x1400.
  EXPECT_EQ(
      engine.Feed(Frame(Read(0x13FE, 2))),
      Frame({0x01, 0x02, 0xFE, 0x13, 0x00, boot[0], boot[1], 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(engine.Word(0x1400), (std::array<uint8_t, 4>{0x00, 0x00, 0x00, 0x00}));
}

TEST(Pic24SimEngine, Faults) {
  const Bytes request = Frame(Read(0, 1));
  const Bytes good = Frame({0x01, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00});
  struct Case {
    const char* fault;
    std::vector<Bytes> replies;  // to three requests in a row
  };
  const Bytes damaged = Frame({0x01, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00}, 1);
  // The noise holds a single 55 and a stray 04 but no start pair, so a reader that follows the
  // framing rules can still find the reply behind it.
  const Bytes noise{0x00, 0x55, 0x13, 0x04, 0xAA, 0x05, 0xFF};
  // The number picks the reply a fault strikes, as in checksum:2, where only the second is
  // damaged. For silent it is how many replies come before the silence, and garbage without a
  // number strikes each of the three.
  const Case cases[] = {
      {"silent:1", {good, {}, {}}},
      {"checksum:2", {good, damaged, good}},
      {"drop:1", {{}, good, good}},
      {"garbage:3", {good, good, Concat({noise, good})}},
      {"garbage", {Concat({noise, good}), Concat({noise, good}), Concat({noise, good})}},
      {"duplicate:2", {good, Concat({good, good}), good}},
      {"stale:1",
       {Concat({Frame({0x01, 0x01, 0x00, 0x00, 0x7F, 0x12, 0x34, 0x56, 0x00}), good}), good, good}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Pic24SimConfig config = Plain(kFj64Ga006);
    ASSERT_TRUE(ParsePic24SimFault(c.fault, config.faults));
    Pic24SimEngine engine(config);
    for (const Bytes& reply : c.replies)
      EXPECT_EQ(engine.Feed(request), reply);
  }

  Pic24SimConfig unplug = Plain(kFj64Ga006);
  ASSERT_TRUE(ParsePic24SimFault("unplug:12", unplug.faults));
  Pic24SimEngine engine(unplug);
  EXPECT_EQ(engine.Feed(request), good);  // 9 bytes
  EXPECT_FALSE(engine.unplugRequested());
  // The limit of 12 falls three bytes into the second 9-byte request, so that request is never
  // complete, and the bytes after the limit are not counted.
  EXPECT_EQ(engine.Feed(request), Bytes{});
  EXPECT_TRUE(engine.unplugRequested());
  EXPECT_EQ(engine.bytesReceived(), 12u);
}

TEST(Pic24SimEngine, LateAndTricklingRepliesComeAfterPauses) {
  using std::chrono::milliseconds;
  const Bytes request = Frame(Read(0, 1));
  const Bytes good = Frame({0x01, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00});
  struct Case {
    std::vector<const char*> faults;
    std::vector<milliseconds> pauses;  // of the segments of the reply to the first request
  };
  const Case cases[] = {
      {{"late:1"}, {kPic24SimLateBy}},
      // 14 reply bytes in pieces of 5.
      {{"trickle:30"}, {milliseconds{0}, milliseconds{30}, milliseconds{30}}},
      {{"trickle:30", "late:1"}, {kPic24SimLateBy, milliseconds{30}, milliseconds{30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults.back());
    Pic24SimConfig config = Plain(kFj64Ga006);
    // Faults gather in the same config, so a case can combine them: with trickle and late
    // together, the late pause takes the place of the first segment's zero.
    for (const char* fault : c.faults)
      ASSERT_TRUE(ParsePic24SimFault(fault, config.faults));
    Pic24SimEngine engine(config);
    std::vector<milliseconds> pauses;
    Bytes joined;
    for (const Pic24SimSegment& segment : engine.FeedPaced(request.data(), request.size())) {
      pauses.push_back(segment.pause);
      joined.insert(joined.end(), segment.bytes.begin(), segment.bytes.end());
    }
    EXPECT_EQ(pauses, c.pauses);
    // Pacing changes only when the bytes come; joined, they are the ordinary reply.
    EXPECT_EQ(joined, good);
  }
}

TEST(Pic24SimEngine, ParsesOptions) {
  Pic24SimFaults faults;
  // Refused are a missing, zero or non-numeric count, an unknown name, a pause of 1000 and an
  // address wider than 24 bits.
  for (const char* bad : {"silent", "checksum:0", "drop:x", "stuck:0x1000000", "melt:1",
                          "unplug:", "late:0", "trickle:1000", "stale"})
    EXPECT_FALSE(ParsePic24SimFault(bad, faults)) << bad;
  EXPECT_TRUE(ParsePic24SimFault("stuck:0x0805", faults));
  // An odd address is rounded down to its word, since words start at even addresses.
  EXPECT_EQ(faults.stuckAddress, 0x0804u);

  std::optional<std::pair<uint32_t, uint32_t>> protect;
  EXPECT_TRUE(ParsePic24SimProtect("0x400-0x1FFF", protect));
  EXPECT_EQ(protect, std::make_pair(0x400u, 0x1FFFu));
  EXPECT_TRUE(ParsePic24SimProtect("none", protect));
  EXPECT_FALSE(protect.has_value());
  // A reversed range, one lacking either end, and ends that are not numbers are refused.
  for (const char* bad : {"0x2000-0x1000", "0x400", "-5", "a-b"})
    EXPECT_FALSE(ParsePic24SimProtect(bad, protect)) << bad;

  // A part is given by name or by number; 0x10000 is refused because it does not fit the 16-bit
  // identifier.
  uint16_t id = 0;
  EXPECT_TRUE(ParsePic24SimDevice("PIC24F08KA102", id));
  EXPECT_EQ(id, 0x0D0A);
  EXPECT_TRUE(ParsePic24SimDevice("0x1234", id));
  EXPECT_EQ(id, 0x1234);
  EXPECT_FALSE(ParsePic24SimDevice("PIC99", id));
  EXPECT_FALSE(ParsePic24SimDevice("0x10000", id));
}

}  // namespace
}  // namespace corvane::sim
