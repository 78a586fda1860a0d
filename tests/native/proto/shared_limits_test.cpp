// The viewer is plain JavaScript without a build step, so it keeps its own
// copies of the tags and sizes; they must be the host's.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "proto/binary.h"
#include "proto/limits.h"

namespace {

// Every `export const NAME = NUMBER;` of a module.
std::map<std::string, std::uint64_t> exportedNumbers(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  std::map<std::string, std::uint64_t> out;
  const std::regex line(R"(export const (\w+) = ([0-9_]+);)");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), line); it != std::sregex_iterator(); ++it) {
    std::string digits = (*it)[2];
    std::erase(digits, '_');
    out[(*it)[1]] = std::stoull(digits);
  }
  return out;
}

TEST(SharedLimits, TheViewerUsesTheHostsTagsAndSizes) {
  const auto viewer = exportedNumbers(VELMORA_SOURCE_DIR "/tools/viewer/protocol.js");
  ASSERT_FALSE(viewer.empty()) << "tools/viewer/protocol.js not read";
  const std::map<std::string, std::uint64_t> host = {
      {"tagFrame", proto::kFrameTag},        {"tagChunk", proto::kChunkTag},
      {"tagImage", proto::kImageTag},        {"chunkSize", proto::kFilePiece},
      {"clipTextLimit", proto::kClipTextLimit}, {"clipImageLimit", proto::kClipImageLimit},
  };
  for (const auto& [name, value] : host) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(viewer.contains(name)) << "protocol.js no longer exports it";
    EXPECT_EQ(viewer.at(name), value);
  }
}

}  // namespace
