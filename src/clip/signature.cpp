/*
 * Computes content signatures as a prefix plus a 64-bit FNV-1a hash in hex. A file list hashes
 * every path followed by a zero byte, so ["ab","c"] and ["a","bc"] hash different bytes.
 */
#include "clip/signature.h"

#include <charconv>

namespace host {
namespace {

std::string withHex(std::string_view prefix, std::uint64_t hash) {
  // Sixteen hex digits hold any 64-bit value, so to_chars always has room.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, hash, 16).ptr;
  std::string out(prefix);
  out.append(digits, end);
  return out;
}

}  // namespace

std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash) {
  constexpr std::uint64_t prime = 0x100000001b3;
  for (const char c : bytes) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= prime;
  }
  return hash;
}

std::string sig(std::string_view prefix, std::string_view bytes) { return withHex(prefix, fnv1a64(bytes)); }

std::string sigFiles(const std::vector<std::string>& paths) {
  std::uint64_t hash = kFNVOffsetBasis;
  for (const std::string& path : paths) {
    hash = fnv1a64(path, hash);
    hash = fnv1a64(std::string_view("\0", 1), hash);
  }
  return withHex("f", hash);
}

}  // namespace host
