// Frames of the bootloader link, both ways, as byte vectors.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "pic24/pic24_link.h"

namespace corvane {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Pic24Frame, EncodesWithChecksumAndEscapes) {
  struct Case {
    Bytes payload;
    Bytes frame;
  };
  const Case cases[] = {
      {{0x01, 0x02}, {0x55, 0x55, 0x01, 0x02, 0xFD, 0x04}},
      {{0xAB}, {0x55, 0x55, 0xAB, 0x05, 0x55, 0x04}},  // the checksum itself escaped
      {{0x04, 0x05, 0x55, 0x06, 0x54, 0x56},
       {0x55, 0x55, 0x05, 0x04, 0x05, 0x05, 0x05, 0x55, 0x06, 0x54, 0x56, 0xF2, 0x04}},
      {{}, {0x55, 0x55, 0x00, 0x04}},
      {{0x01, 0x01, 0x00, 0x00, 0xFF}, {0x55, 0x55, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x04}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pic24EncodeFrame(c.payload.data(), c.payload.size()), c.frame);
  }
}

struct Received {
  int result;
  Bytes body;
  size_t usedBytes;  // where the receiver gave its answer
};

// Feeds the bytes one by one until the receiver answers.
std::optional<Received> Receive(const Bytes& wire, uint16_t capacity) {
  Bytes body(capacity + 8, 0xEE);
  Pic24FrameReceiver receiver(body.data(), capacity);
  for (size_t i = 0; i < wire.size(); ++i) {
    if (std::optional<int> result = receiver.Feed(wire[i])) {
      body.resize(*result > 0 ? static_cast<size_t>(*result) : 0);
      return Received{*result, body, i + 1};
    }
  }
  return std::nullopt;
}

TEST(Pic24Frame, ReceivesVectors) {
  struct Case {
    const char* name;
    Bytes wire;
    uint16_t capacity;
    int result;
    Bytes body;
  };
  const Case cases[] = {
      {"empty body sums to 0", {0x55, 0x55, 0x04}, 262, 0, {}},
      {"lone start byte does not start a frame",
       {0x00, 0x55, 0x00, 0x55, 0x55, 0x01, 0x02, 0xFD, 0x04},
       262,
       3,
       {0x01, 0x02, 0xFD}},
      {"unescaped start abandons the body and the sum",
       {0x55, 0x55, 0x01, 0x55, 0x55, 0x01, 0x02, 0xFD, 0x04},
       262,
       3,
       {0x01, 0x02, 0xFD}},
      {"restart needs the second start byte at once",
       {0x55, 0x55, 0x09, 0x55, 0x01, 0x55, 0x55, 0x01, 0x02, 0xFD, 0x04},
       262,
       3,
       {0x01, 0x02, 0xFD}},
      {"escaped bytes are data",
       {0x55, 0x55, 0x05, 0x04, 0x05, 0x55, 0x05, 0x05, 0xA2, 0x04},
       262,
       4,
       {0x04, 0x55, 0x05, 0xA2}},
      {"body of exactly the capacity",
       {0x55, 0x55, 0x01, 0x02, 0xFD, 0x04},
       3,
       3,
       {0x01, 0x02, 0xFD}},
      {"one byte more than the capacity",
       {0x55, 0x55, 0x01, 0x02, 0xFD, 0x04},
       2,
       Pic24LinkCode::TooLong,
       {}},
      {"bad checksum", {0x55, 0x55, 0x01, 0x02, 0xFC, 0x04}, 262, Pic24LinkCode::BadChecksum, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Received> got = Receive(c.wire, c.capacity);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->result, c.result);
    if (c.result >= 0) {
      EXPECT_EQ(got->body, c.body);
    }
  }
}

TEST(Pic24Frame, EveryEncodedPayloadComesBackWithItsChecksum) {
  Bytes payload;
  for (int i = 0; i < 261; ++i)
    payload.push_back(static_cast<uint8_t>(i * 37 + (i % 3 ? 0x55 : 4)));
  for (size_t length : {size_t{0}, size_t{1}, size_t{5}, size_t{261}}) {
    for (int shift = 0; shift < 256; shift += 17) {
      Bytes sent(payload.begin(), payload.begin() + static_cast<long>(length));
      for (uint8_t& b : sent)
        b = static_cast<uint8_t>(b + shift);
      const std::optional<Received> got = Receive(Pic24EncodeFrame(sent.data(), sent.size()), 262);
      ASSERT_TRUE(got.has_value());
      ASSERT_EQ(got->result, static_cast<int>(length + 1));
      EXPECT_EQ(Bytes(got->body.begin(), got->body.end() - 1), sent);
    }
  }
}

}  // namespace
}  // namespace corvane
