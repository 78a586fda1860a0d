// The viewer is plain JavaScript without a build step, so it keeps its own
// copies of the message names, close codes, tags, header sizes and limits;
// they must be the host's, every one of them and nothing more.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "proto/binary.h"
#include "proto/chunk.h"
#include "proto/close_codes.h"
#include "proto/frame.h"
#include "proto/limits.h"
#include "proto/names.h"

namespace {

// Name to value, both as text: a string's content, a number in decimal.
using constants = std::map<std::string, std::string>;

std::string readSource(const std::string& path) {
  std::ifstream in(VELMORA_SOURCE_DIR "/" + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A literal as the constant's value: '…' or "…" gives its content, a number
// (with digit separators, decimal or hexadecimal) its decimal form, anything
// else (an expression) a mark the other side never matches.
std::string valueOf(std::string literal) {
  if (literal.size() >= 2 && (literal[0] == '"' || literal[0] == '\'')) return literal.substr(1, literal.size() - 2);
  std::erase(literal, '\'');
  std::erase(literal, '_');
  if (!std::regex_match(literal, std::regex(R"(0x[0-9a-fA-F]+|[0-9]+)"))) return "<not a literal: " + literal + ">";
  return std::to_string(std::stoull(literal, nullptr, 0));
}

// Every `inline constexpr TYPE kName = VALUE;` of a header of proto, under
// the name the viewer gives it (kFrameTag: frameTag).
constants hostConstants(const std::string& header) {
  const std::string source = readSource("src/proto/" + header);
  constants out;
  const std::regex line(R"(inline constexpr [\w:]+ k(\w+) =\s+([^;]+);)");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), line); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[1];
    name[0] = static_cast<char>(name[0] - 'A' + 'a');
    out[name] = valueOf((*it)[2]);
  }
  return out;
}

const std::string literal = R"(('[^']*'|[0-9_]+))";

// The members of `export const GROUP = Object.freeze({ name: value, ... });`
// of the viewer's protocol module.
constants viewerGroup(const std::string& source, const std::string& group) {
  std::smatch body;
  const std::regex block("export const " + group + R"( = Object\.freeze\(\{([^}]*)\}\);)");
  if (!std::regex_search(source, body, block)) return {};
  const std::string members = body[1];
  constants out;
  const std::regex member(R"((\w+): )" + literal + ",?");
  for (auto it = std::sregex_iterator(members.begin(), members.end(), member); it != std::sregex_iterator(); ++it)
    out[(*it)[1]] = valueOf((*it)[2]);
  return out;
}

// Every `export const name = NUMBER|'TEXT';` of the viewer's protocol module.
constants viewerPlain(const std::string& source) {
  constants out;
  const std::regex line(R"(export const (\w+) = )" + literal + ";");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), line); it != std::sregex_iterator(); ++it)
    out[(*it)[1]] = valueOf((*it)[2]);
  return out;
}

// Each constant of the host's under the same name and value in the viewer's
// module, and nothing there that the host lacks.
void expectSame(const constants& viewer, const constants& host) {
  ASSERT_FALSE(host.empty());
  for (const auto& [name, value] : host) {
    auto found = viewer.find(name);
    if (found == viewer.end()) ADD_FAILURE() << name << " (" << value << ") is missing in protocol.js";
    else EXPECT_EQ(found->second, value) << name;
  }
  for (const auto& [name, value] : viewer)
    if (!host.contains(name)) ADD_FAILURE() << name << " (" << value << ") is in protocol.js but not in proto";
}

TEST(SharedLimits, TheReaderSeesWhatTheCompilerSees) {
  // a few of each header, so that a reader that misreads one fails here
  const constants names = hostConstants("names.h");
  EXPECT_EQ(names.at("fileStart"), proto::names::kFileStart);
  EXPECT_EQ(names.at("fixedQuality"), proto::names::kFixedQuality);
  EXPECT_EQ(hostConstants("close_codes.h").at("kicked"), std::to_string(proto::closeCodes::kKicked));
  EXPECT_EQ(hostConstants("binary.h").at("imageTag"), std::to_string(proto::kImageTag));
  EXPECT_EQ(hostConstants("frame.h").at("frameHeaderSize"), std::to_string(proto::kFrameHeaderSize));
  EXPECT_EQ(hostConstants("chunk.h").at("chunkHeaderSize"), std::to_string(proto::kChunkHeaderSize));
  const constants limits = hostConstants("limits.h");
  EXPECT_EQ(limits.at("messageLimit"), std::to_string(proto::kMessageLimit)) << "digit separators";
  EXPECT_EQ(limits.at("clipTextLimit"), std::to_string(proto::kClipTextLimit)) << "hexadecimal";
}

TEST(SharedLimits, TheViewerUsesTheHostsNamesCodesTagsAndSizes) {
  const std::string viewer = readSource("tools/viewer/protocol.js");
  ASSERT_FALSE(viewer.empty()) << "tools/viewer/protocol.js not read";

  {
    SCOPED_TRACE("names");
    expectSame(viewerGroup(viewer, "names"), hostConstants("names.h"));
  }
  {
    SCOPED_TRACE("closeCodes");
    expectSame(viewerGroup(viewer, "closeCodes"), hostConstants("close_codes.h"));
  }
  SCOPED_TRACE("tags, header sizes and limits");
  constants plain;
  for (const char* header : {"binary.h", "frame.h", "chunk.h", "limits.h"}) plain.merge(hostConstants(header));
  expectSame(viewerPlain(viewer), plain);
}

}  // namespace
