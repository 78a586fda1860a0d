#pragma once
// The CF_HDROP block (DROPFILES header plus a list of wide paths) to and from
// UTF-8 paths.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace clipfmt {

// Empty paths and paths holding a NUL character are left out: either would
// end the list early for every reader of the block.
[[nodiscard]] std::vector<std::uint8_t> BuildDropFiles(std::span<const std::string> paths);

// An empty list when the block is unusable or holds 8-bit paths.
[[nodiscard]] std::vector<std::string> ParseDropFiles(std::span<const std::uint8_t> block);

}  // namespace clipfmt
