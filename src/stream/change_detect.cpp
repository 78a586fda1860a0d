#include "stream/change_detect.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace host {

namespace {

// The first of rows y0..y1-1 in which the `width` bytes starting at `at`
// (in row y0; one row is `row` bytes) differ, or y1 when they all match.
int firstDifferingRow(const uint8_t* buf, const uint8_t* prev, size_t at, size_t row, size_t width, int y0, int y1) {
  for (int y = y0; y < y1; ++y, at += row)
    if (std::memcmp(buf + at, prev + at, width) != 0) return y;
  return y1;
}

}  // namespace

change detectChange(const uint8_t* buf, std::vector<uint8_t>& prev, int w, int h, bool force) {
  const size_t row = size_t(w) * 4;
  const size_t length = row * size_t(h);
  if (force || prev.empty()) {
    // Only the first full frame allocates; later ones copy into place.
    if (prev.size() != length) prev.assign(length, 0);
    std::memcpy(prev.data(), buf, length);
    return {rect{0, 0, w, h}, true};
  }

  const int columns = (w + tileSize - 1) / tileSize;
  const int bands = (h + tileSize - 1) / tileSize;
  int minTX = columns, minTY = bands, maxTX = -1, maxTY = -1;
  for (int ty = 0; ty < bands; ++ty) {
    const int y0 = ty * tileSize;
    const int yEnd = std::min(h, y0 + tileSize);
    // The band is compared whole, a full row at a time, before any tile is
    // looked at; rows above the first differing one are equal in every
    // tile, so the tiles are compared from there on only.
    int first = y0;
    while (first < yEnd && std::memcmp(buf + size_t(first) * row, prev.data() + size_t(first) * row, row) == 0) ++first;
    if (first == yEnd) continue;
    for (int tx = 0; tx < columns; ++tx) {
      const size_t x0 = size_t(tx) * tileSize * 4;
      const size_t width = std::min(row, x0 + tileSize * 4) - x0;
      const int changedFrom = firstDifferingRow(buf, prev.data(), size_t(first) * row + x0, row, width, first, yEnd);
      if (changedFrom == yEnd) continue;
      minTX = std::min(minTX, tx);
      maxTX = std::max(maxTX, tx);
      minTY = std::min(minTY, ty);
      maxTY = std::max(maxTY, ty);
      // Bring prev level with buf here and now: everything outside the
      // changed tiles, and every row above where a tile starts to differ,
      // already matches, so prev equals buf once the loop is done.
      for (int y = changedFrom; y < yEnd; ++y) {
        const size_t at = size_t(y) * row + x0;
        std::memcpy(prev.data() + at, buf + at, width);
      }
    }
  }
  if (maxTX < 0) return {};

  return {rect{minTX * tileSize, minTY * tileSize, std::min(w, (maxTX + 1) * tileSize),
               std::min(h, (maxTY + 1) * tileSize)},
          true};
}

bool isBlank(const uint8_t* buf, int w, int h) {
  const size_t pixels = size_t(w) * size_t(h);
  for (size_t i = 0; i < pixels; i += 997) {
    const uint8_t* p = buf + i * 4;
    if (p[0] != 0 || p[1] != 0 || p[2] != 0) return false;
  }
  return true;
}

}  // namespace host
