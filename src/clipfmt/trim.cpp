/*
 * Keeps data through the last "IEND" and the four CRC bytes after it; when those bytes would run
 * past the end, the data is returned whole.
 */
#include <algorithm>
#include <array>
#include <cstddef>

#include "clipfmt/image.h"

namespace clipfmt {

std::span<const std::uint8_t> TrimPNG(std::span<const std::uint8_t> data) {
  static constexpr std::array<std::uint8_t, 4> kEnd = {'I', 'E', 'N', 'D'};
  const auto it = std::find_end(data.begin(), data.end(), kEnd.begin(), kEnd.end());
  if (it == data.end()) return data;
  const auto end = static_cast<std::size_t>(it - data.begin()) + 8;  // type and CRC
  if (data.size() < end) return data;
  return data.first(end);
}

}  // namespace clipfmt
