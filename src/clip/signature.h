// Short strings that stand for a clipboard content, so that a content can be
// recognised when it comes back: equal content, equal signature. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

inline constexpr std::uint64_t kFNVOffsetBasis = 0xcbf29ce484222325;

// 64-bit FNV-1a of the bytes, continuing from hash.
[[nodiscard]] std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash = kFNVOffsetBasis);

// prefix followed by the FNV-1a hash of the bytes in lowercase hexadecimal
// without leading zeros: "t" for text (LF line ends), "i" for PNG bytes.
[[nodiscard]] std::string sig(std::string_view prefix, std::string_view bytes);

// "f" and the hash of every path followed by a zero byte, in list order.
[[nodiscard]] std::string sigFiles(const std::vector<std::string>& paths);

}  // namespace host
