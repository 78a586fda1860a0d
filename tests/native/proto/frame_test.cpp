#include "proto/frame.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

TEST(PutFrameHeader, WritesTagAndSixLittleEndianFields) {
  std::array<std::uint8_t, proto::kFrameHeaderSize> b{};
  proto::PutFrameHeader(b, 1920, 1080, 64, 0, 0x1234, 800);
  const std::array<std::uint8_t, 13> want = {1, 0x80, 0x07, 0x38, 0x04, 64, 0, 0, 0, 0x34, 0x12, 0x20, 0x03};
  EXPECT_EQ(b, want);
}

TEST(PutFrameHeader, KeepsOnlyTheLow16Bits) {
  std::array<std::uint8_t, proto::kFrameHeaderSize> b{};
  proto::PutFrameHeader(b, 0x12345, -1, 65536, 65535, 0, 1);
  const std::array<std::uint8_t, 13> want = {1, 0x45, 0x23, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 1, 0};
  EXPECT_EQ(b, want);
}

}  // namespace
