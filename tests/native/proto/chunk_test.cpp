#include "proto/chunk.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

TEST(PutChunkHeader, WritesTagAndId) {
  std::array<std::uint8_t, proto::kChunkHeaderSize> b{};
  proto::PutChunkHeader(b, 0xA1B2C3D4u);
  EXPECT_EQ(b, (std::array<std::uint8_t, 5>{2, 0xD4, 0xC3, 0xB2, 0xA1}));
}

TEST(ParseChunk, ReadsIdAndContentAsAViewOfTheMessage) {
  std::vector<std::uint8_t> msg(5);
  proto::PutChunkHeader(std::span<std::uint8_t, 5>(msg.data(), 5), 0xFFFFFFFFu);
  msg.insert(msg.end(), {'a', 'b', 'c'});
  auto c = proto::ParseChunk(msg);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->id, 0xFFFFFFFFu);
  ASSERT_EQ(c->data.size(), 3u);
  EXPECT_EQ(c->data.data(), msg.data() + 5);
}

TEST(ParseChunk, OneByteOfContentIsTheSmallestChunk) {
  const std::vector<std::uint8_t> msg = {2, 7, 0, 0, 0, 0x42};
  auto c = proto::ParseChunk(msg);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->id, 7u);
  EXPECT_EQ(std::vector<std::uint8_t>(c->data.begin(), c->data.end()), std::vector<std::uint8_t>{0x42});
}

TEST(ParseChunk, RefusesShortMessagesAndOtherTags) {
  const std::vector<std::vector<std::uint8_t>> cases = {
      {},
      {2},
      {2, 1},
      {2, 1, 0},
      {2, 1, 0, 0},
      {2, 1, 0, 0, 0},     // 0 to 5 bytes
      {1, 1, 0, 0, 0, 9},  // a frame
      {3, 1, 0, 0, 0, 9},  // a clipboard image
  };
  for (const auto& msg : cases) {
    EXPECT_FALSE(proto::ParseChunk(msg)) << "size " << msg.size();
  }
}

}  // namespace
