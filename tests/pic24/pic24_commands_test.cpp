// Command payloads, their refusals, the erase arithmetic and the device table.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "pic24/pic24_commands.h"
#include "pic24/pic24_device_table.h"
#include "pic24/pic24_sequence.h"

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Pic24Commands, ReadRequests) {
  struct Case {
    Pic24Request request;
    int result;
    Bytes payload;
  };
  const Case cases[] = {
      {{1, 4, 0xFF0000, 4, 2, 2}, 5, {0x01, 0x01, 0x00, 0x00, 0xFF}},    // device identifier
      {{1, 256, 0x012345, 4, 2, 2}, 5, {0x01, 0x40, 0x45, 0x23, 0x01}},  // one full block
      {{6, 8, 0xAB123456, 4, 2, 2}, 5, {0x06, 0x02, 0x56, 0x34, 0x12}},  // bits 24+ dropped
      {{2, 4, 0, 4, 2, 2}, Pic24CommandCode::BadCode, {}},
      {{1, 4, 0, 4, 0, 2}, Pic24CommandCode::NoScale, {}},
      {{1, 4, 0, 4, 4, 2}, Pic24CommandCode::ScaleTooLarge, {}},
      {{1, 1048, 0, 4, 2, 2}, Pic24CommandCode::TooManyUnits, {}},  // 262 units
      {{1, 1024, 0, 4, 2, 2},
       Pic24CommandCode::TooManyUnits,
       {}},  // 256 units do not fit the count byte
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 5> payload{};
    const int result = Pic24BuildReadRequest(c.request, payload);
    EXPECT_EQ(result, c.result) << "command " << int(c.request.command);
    if (result > 0) {
      EXPECT_EQ(Bytes(payload.begin(), payload.end()), c.payload);
    }
  }
}

TEST(Pic24Commands, WriteRequests) {
  struct Case {
    Pic24Request request;
    int result;
  };
  const Case cases[] = {
      {{2, 256, 0x0000, 256, 2, 2}, 261},
      {{2, 256, 0x0080, 256, 2, 2}, 261},
      {{2, 128, 0x0040, 128, 2, 2}, 133},
      {{2, 256, 0x0040, 128, 2, 2}, 261},  // two rows of a KA part
      {{2, 240, 0x0000, 256, 2, 2}, Pic24CommandCode::PartialUnit},
      {{2, 256, 0x0040, 256, 2, 2},
       Pic24CommandCode::Misaligned},  // 2 * 0x40 is not a multiple of 256
      {{1, 256, 0x0000, 256, 2, 2}, Pic24CommandCode::BadCode},
      {{7, 16, 0x0000, 16, 0, 2}, Pic24CommandCode::NoScale},
      {{5, 16, 0x0000, 16, 9, 2}, Pic24CommandCode::ScaleTooLarge},
      {{2, 512, 0x0000, 1, 2, 2}, Pic24CommandCode::TooManyUnits},
      {{2, 260, 0x0000, 4, 2, 2},
       Pic24CommandCode::TooManyUnits},  // more than the block buffer holds
      {{2, 16, 0x0000, 0, 2, 2}, Pic24CommandCode::PartialUnit},
  };
  Bytes source(256);
  for (size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<uint8_t>(i);
  for (const Case& c : cases) {
    Bytes payload;
    const int result = Pic24BuildWriteRequest(c.request, source.data(), payload);
    EXPECT_EQ(result, c.result) << "bytes " << c.request.byteCount << " at " << c.request.address;
    if (result > 0) {
      ASSERT_EQ(payload.size(), 5u + c.request.byteCount);
      EXPECT_EQ(payload[0], c.request.command);
      EXPECT_EQ(payload[1], c.request.byteCount / c.request.unitSize);
      EXPECT_EQ(payload[2], c.request.address & 0xFF);
      EXPECT_EQ(payload[3], c.request.address >> 8 & 0xFF);
      EXPECT_EQ(Bytes(payload.begin() + 5, payload.end()),
                Bytes(source.begin(), source.begin() + c.request.byteCount));
    }
  }
}

// A reply is taken only for the request it echoes (bodies end with a checksum
// byte, not looked at here).
TEST(Pic24Commands, RepliesAnswerOnlyTheirOwnRequest) {
  const uint8_t read[] = {0x01, 0x40, 0x80, 0x00, 0x00};
  const uint8_t write[] = {0x02, 0x01, 0x80, 0x00, 0x00};
  struct Case {
    const char* name;
    const uint8_t* header;
    bool headerRequired;
    Bytes body;
    bool answers;
  };
  const Case cases[] = {
      {"read, its own header", read, true, {0x01, 0x40, 0x80, 0x00, 0x00, 0xAA, 0x00}, true},
      {"read, the previous block", read, true, {0x01, 0x40, 0x00, 0x00, 0x00, 0xAA, 0x00}, false},
      {"read, another count", read, true, {0x01, 0x01, 0x80, 0x00, 0x00, 0xAA, 0x00}, false},
      {"read, a write's acknowledgement", read, true, {0x02, 0x00}, false},
      {"read, the command alone", read, true, {0x01, 0x00}, false},
      {"write, the command alone", write, false, {0x02, 0x00}, true},
      {"write, its own header", write, false, {0x02, 0x01, 0x80, 0x00, 0x00, 0x00}, true},
      {"write, another address", write, false, {0x02, 0x01, 0x00, 0x01, 0x00, 0x00}, false},
      {"write, a read's reply", write, false, {0x01, 0x40, 0x80, 0x00, 0x00, 0xAA, 0x00}, false},
      {"write, an empty frame", write, false, {0x00}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pic24ReplyAnswers(c.header, c.headerRequired, c.body.data(),
                                static_cast<int>(c.body.size())),
              c.answers)
        << c.name;
  }
}

TEST(Pic24Commands, EraseCoversEachTablePartInOneRequest) {
  EXPECT_EQ(Pic24EraseRequest(42, 0x012345), (std::array<uint8_t, 5>{3, 42, 0x45, 0x23, 0x01}));
  for (const Pic24DeviceEntry& entry : Pic24DeviceTable) {
    const Pic24Layout layout = Pic24LayoutOf(Pic24LookupDevice(entry.id));
    const uint32_t blocks = Pic24EraseBlockCount(0, layout.eraseEnd, layout.eraseBlock);
    EXPECT_EQ(blocks * layout.eraseBlock / 2, layout.eraseEnd + 1) << entry.name;
  }
  EXPECT_EQ(Pic24EraseBlockCount(0, 0xA7FF, 2048), 42);
  EXPECT_EQ(Pic24EraseBlockCount(0, 0x15FF, 128), 88);
  EXPECT_EQ(Pic24EraseBlockCount(0, 0x2ABFF, 128), 255);  // capped at one count byte
  EXPECT_EQ(Pic24EraseBlockCount(0x100, 0x13F, 128), 1);
  EXPECT_EQ(Pic24EraseBlockCount(0x100, 0x13E, 128), 0);
}

TEST(Pic24DeviceTable, RowsAndLookups) {
  EXPECT_EQ(Pic24DeviceTable.size(), 42u);
  std::set<uint16_t> ids;
  for (const Pic24DeviceEntry& entry : Pic24DeviceTable)
    ids.insert(entry.id);
  EXPECT_EQ(ids.size(), 42u);
  EXPECT_EQ(Pic24DeviceTable.front().name, "PIC24FJ64GA006");
  EXPECT_EQ(Pic24DeviceTable.back().name, "PIC24F08KA102");

  struct Case {
    uint16_t id;
    const char* name;
    Pic24Kind kind;
    uint32_t configStart, lastAddress, eraseEnd;
  };
  const Case cases[] = {
      {0x0405, "PIC24FJ64GA006", Pic24Kind::FlashConfig, 0xABFC, 0xABFF, 0xA7FF},
      {0x101F, "PIC24FJ256GB110", Pic24Kind::FlashConfig, 0x2ABFA, 0x2ABFF, 0x2A7FF},
      {0x0D0A, "PIC24F08KA102", Pic24Kind::ConfigMemory, 0x1600, 0x15FF, 0x15FF},
      {0x1234, "", Pic24Kind::Unlisted, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const Pic24Device device = Pic24LookupDevice(c.id);
    EXPECT_EQ(device.id, c.id);
    EXPECT_EQ(device.name, c.name);
    EXPECT_EQ(device.kind, c.kind);
    if (c.kind == Pic24Kind::Unlisted) continue;
    EXPECT_EQ(device.configStart, c.configStart);
    EXPECT_EQ(device.lastAddress, c.lastAddress);
    EXPECT_EQ(Pic24LayoutOf(device).eraseEnd, c.eraseEnd);
  }
}

FirmwareImage ImageAt(std::initializer_list<uint32_t> addresses) {
  FirmwareImage image;
  for (uint32_t a : addresses)
    image.pieces.push_back({a, {}});
  return image;
}

TEST(Pic24Sequence, SelectsPiecesInHalfOpenRanges) {
  const FirmwareImage image = ImageAt({0x0, 0x8, 0xABF8, 0xABFF, 0xF80000, 0xF80010, 0xF80018});
  struct Case {
    uint32_t low, high;
    std::vector<uint32_t> addresses;
  };
  const Case cases[] = {
      {0, 0xABFF, {0x0, 0x8, 0xABF8}},
      {0xABFC, 0xABFF, {}},
      {0xF80000, 0xF80011, {0xF80000, 0xF80010}},
      {0, 0, {}},
      {0x9, 0x8, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> got;
    for (const ImagePiece& piece : SelectPieces(image, c.low, c.high))
      got.push_back(piece.address);
    EXPECT_EQ(got, c.addresses) << c.low << ".." << c.high;
  }
}

TEST(Pic24Sequence, ConfigurationRangeFindsThePiecesThatHoldConfigurationWords) {
  struct Case {
    uint16_t id;
    uint32_t piece;
    bool found;
  };
  const Case cases[] = {
      {0x0405, 0xABF8, true},  // the top piece holds the two words at 0xABFC and 0xABFE
      {0x0405, 0xABF0, false},
      {0x0405, 0xABF5, true},  // a piece off the 8-address grid still reaching 0xABFC
      {0x0405, 0xABF4, false},
      {0x101F, 0x2ABF8, true},  // three words from 0x2ABFA
      {0x101F, 0x2ABF2, false},
      {0x0D0A, 0xF80010, true},  // configuration memory of a KA part
      {0x0D0A, 0xF80018, false},
      {0x0D0A, 0x15F8, false},
  };
  for (const Case& c : cases) {
    const Pic24Layout layout = Pic24LayoutOf(Pic24LookupDevice(c.id));
    const FirmwareImage image = ImageAt({c.piece});
    EXPECT_EQ(!SelectPieces(image, layout.configLow, layout.configHigh).empty(), c.found)
        << std::hex << c.id << " piece " << c.piece;
  }
}

TEST(Pic24Sequence, RevisionHints) {
  EXPECT_EQ(Pic24RevisionHint(0x1400),
            "\n\nВозможно, вы пытаетесь загрузить прошивку QL5 на плату с бутлоадером QL6");
  EXPECT_EQ(Pic24RevisionHint(0x2000),
            "\n\nВозможно, вы пытаетесь загрузить прошивку QL6 на плату с бутлоадером QL5");
  EXPECT_EQ(Pic24RevisionHint(0x1401), "");
  EXPECT_EQ(Pic24RevisionHint(0x0), "");
}

}  // namespace
}  // namespace corvane
