// Frame encoding: scale the whole grabbed area notionally to the level's
// width, cut out the piece covering the changed rectangle by nearest-
// neighbour sampling and compress it as one JPEG (4:2:0) behind the 13-byte
// frame header.
#include "host/capturer.h"

#include "host/strip_jpeg.h"
#include "proto/frame.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// Where the piece lies in the scaled picture.
struct piece {
  int tw, th;  // whole scaled picture
  int x0, y0;  // piece origin in it
  int sw, sh;  // piece size
};

piece placePiece(const rect& c, int w, int h, int maxW) {
  piece p{};
  if (maxW > 0 && maxW < w) {
    p.tw = maxW;
    p.th = int(int64_t(h) * maxW / w);
  } else {
    p.tw = w;
    p.th = h;
  }
  // Round outward so the piece covers the whole changed rectangle.
  p.x0 = int(int64_t(c.x0) * p.tw / w);
  const int x1 = std::min(p.tw, int((int64_t(c.x1) * p.tw + w - 1) / w));
  p.y0 = int(int64_t(c.y0) * p.th / h);
  const int y1 = std::min(p.th, int((int64_t(c.y1) * p.th + h - 1) / h));
  p.sw = x1 - p.x0;
  p.sh = y1 - p.y0;
  return p;
}

// Grows v to n elements without giving back room; a larger need reallocates
// to exactly that size once.
template <class T>
void fit(std::vector<T>& v, size_t n) {
  if (v.capacity() < n) {
    std::vector<T> fresh(n);
    v.swap(fresh);
  } else {
    v.resize(n);
  }
}

// Source column byte offsets for each piece column.
void fillColumns(std::vector<int>& xs, const piece& p, int w) {
  fit(xs, size_t(p.sw));
  for (int i = 0; i < p.sw; ++i) xs[size_t(i)] = int(int64_t(p.x0 + i) * w / p.tw) * 4;
}

int sourceRow(const piece& p, int i, int h) { return int(int64_t(p.y0 + i) * h / p.th); }

std::span<const uint8_t> compress(capturer& c, const piece& p, const uint8_t* pixels, int pitch, int format,
                                  int q) {
  if (!c.jpeg) c.jpeg = tjInitCompress();
  const size_t room = tjBufSize(p.sw, p.sh, TJSAMP_420);
  // The buffer only grows, so steady frames neither allocate nor clear it.
  if (c.out.size() < proto::kFrameHeaderSize + room) c.out.resize(proto::kFrameHeaderSize + room);
  proto::PutFrameHeader(std::span<uint8_t, proto::kFrameHeaderSize>(c.out.data(), proto::kFrameHeaderSize),
                        p.tw, p.th, p.x0, p.y0, p.sw, p.sh);
  unsigned char* dst = c.out.data() + proto::kFrameHeaderSize;
  unsigned long size = (unsigned long)room;
  if (!c.jpeg || tjCompress2(c.jpeg, pixels, p.sw, pitch, p.sh, format, &dst, &size, TJSAMP_420, q,
                             TJFLAG_NOREALLOC) != 0) {
    c.outLen = 0;
    return {};
  }
  c.outLen = proto::kFrameHeaderSize + size;
  return {c.out.data(), c.outLen};
}

// Samples one band of piece rows into `scaled`.
void sampleRows(capturer& c, const piece& p, int first, int count) {
  const size_t row = size_t(c.w) * 4;
  const int* column = c.xs.data();
  for (int i = 0; i < count; ++i) {
    const uint8_t* src = c.buf + size_t(sourceRow(p, first + i, c.h)) * row;
    uint8_t* dst = c.scaled.data() + size_t(i) * size_t(p.sw) * 4;
    // Four loads before four stores: the stores cannot hold up the next
    // loads, which makes the gather markedly faster than pixel by pixel.
    int j = 0;
    for (; j + 4 <= p.sw; j += 4, dst += 16) {
      uint32_t a, b, cc, d;
      std::memcpy(&a, src + column[j], 4);
      std::memcpy(&b, src + column[j + 1], 4);
      std::memcpy(&cc, src + column[j + 2], 4);
      std::memcpy(&d, src + column[j + 3], 4);
      std::memcpy(dst, &a, 4);
      std::memcpy(dst + 4, &b, 4);
      std::memcpy(dst + 8, &cc, 4);
      std::memcpy(dst + 12, &d, 4);
    }
    for (; j < p.sw; ++j, dst += 4) std::memcpy(dst, src + column[j], 4);
  }
}

// The scaled piece is sampled a band at a time and each band compressed
// while it is still in cache, instead of building the whole piece first.
std::span<const uint8_t> compressScaled(capturer& c, const piece& p, int q) {
  if (!c.strips) c.strips = std::make_unique<stripJpeg>();
  const size_t room = tjBufSize(p.sw, p.sh, TJSAMP_420);
  if (c.out.size() < proto::kFrameHeaderSize + room) c.out.resize(proto::kFrameHeaderSize + room);
  proto::PutFrameHeader(std::span<uint8_t, proto::kFrameHeaderSize>(c.out.data(), proto::kFrameHeaderSize),
                        p.tw, p.th, p.x0, p.y0, p.sw, p.sh);
  fillColumns(c.xs, p, c.w);
  fit(c.scaled, size_t(p.sw) * stripJpeg::bandRows * 4);
  c.outLen = 0;
  if (!c.strips->begin(p.sw, p.sh, q, c.out.data() + proto::kFrameHeaderSize, room)) return {};
  for (int first = 0; first < p.sh; first += stripJpeg::bandRows) {
    const int count = std::min(stripJpeg::bandRows, p.sh - first);
    sampleRows(c, p, first, count);
    if (!c.strips->write(c.scaled.data(), size_t(p.sw) * 4, count)) return {};
  }
  const std::optional<size_t> size = c.strips->finish();
  if (!size) return {};
  c.outLen = proto::kFrameHeaderSize + *size;
  return {c.out.data(), c.outLen};
}

}  // namespace

std::span<const uint8_t> capturer::encode(const rect& changed, int maxW, int q) {
  const piece p = placePiece(changed, w, h, maxW);
  const size_t row = size_t(w) * 4;
  if (p.tw == w) {
    // Unscaled: the piece is a window into the frame itself.
    const uint8_t* from = buf + size_t(p.y0) * row + size_t(p.x0) * 4;
    return compress(*this, p, from, int(row), TJPF_BGRX, q);
  }
  return compressScaled(*this, p, q);
}

std::span<const uint8_t> capturer::encodeRGBA(const rect& changed, int maxW, int q) {
  const piece p = placePiece(changed, w, h, maxW);
  const size_t row = size_t(w) * 4;
  fillColumns(xs, p, w);
  fit(rgba, size_t(p.sw) * size_t(p.sh) * 4);
  for (int i = 0; i < p.sh; ++i) {
    const uint8_t* src = buf + size_t(sourceRow(p, i, h)) * row;
    uint8_t* dst = rgba.data() + size_t(i) * size_t(p.sw) * 4;
    for (int j = 0; j < p.sw; ++j) {
      const uint8_t* s = src + xs[size_t(j)];
      uint8_t* d = dst + size_t(j) * 4;
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = 255;
    }
  }
  return compress(*this, p, rgba.data(), p.sw * 4, TJPF_RGBA, q);
}

}  // namespace host
