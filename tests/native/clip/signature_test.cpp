#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "clip/signature.h"

namespace host {
namespace {

std::string hex(std::uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%" PRIx64, v);
  return text;
}

TEST(Signature, FNV1a64MatchesThePublishedVectors) {
  const std::vector<std::pair<std::string, std::uint64_t>> vectors = {
      {"", 0xcbf29ce484222325},
      {"a", 0xaf63dc4c8601ec8c},
      {"foobar", 0x85944171f73967e8},
  };
  for (const auto& [text, hash] : vectors) EXPECT_EQ(fnv1a64(text), hash) << text;
  // Continuing a hash equals hashing the joined bytes.
  EXPECT_EQ(fnv1a64("bar", fnv1a64("foo")), fnv1a64("foobar"));
}

TEST(Signature, PrefixAndLowercaseHexWithoutLeadingZeros) {
  EXPECT_EQ(sig("t", "a"), "taf63dc4c8601ec8c");
  EXPECT_EQ(sig("i", ""), "icbf29ce484222325");
  // A text whose hash starts with a zero digit drops it.
  std::string text;
  for (int i = 0; fnv1a64(text) >> 60 != 0; ++i) text = std::to_string(i);
  const std::string s = sig("t", text);
  EXPECT_EQ(s, "t" + hex(fnv1a64(text)));
  EXPECT_LT(s.size(), 17u);
  EXPECT_NE(s[1], '0');
}

TEST(Signature, FileListHashesEveryPathWithAZeroAfterIt) {
  const std::vector<std::string> list = {"C:\\a.txt", "D:\\b"};
  EXPECT_EQ(sigFiles(list), "f" + hex(fnv1a64(std::string("C:\\a.txt\0D:\\b\0", 14))));
  // The zero bytes keep the path boundaries, and the order counts.
  EXPECT_NE(sigFiles({"ab"}), sigFiles({"a", "b"}));
  EXPECT_NE(sigFiles({"a", "b"}), sigFiles({"b", "a"}));
  EXPECT_EQ(sigFiles({}), "fcbf29ce484222325");
}

}  // namespace
}  // namespace host
