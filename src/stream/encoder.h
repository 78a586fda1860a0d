// Frame encoding: scale the whole grabbed frame notionally to the level's
// width, cut out the piece covering the changed rectangle by nearest-
// neighbour sampling and compress it as one JPEG (4:2:0) behind the 13-byte
// frame header. The encoder keeps its scratch buffers and compressors from
// frame to frame, so steady streaming does not allocate. Made, used and
// dropped on the capture loop's task only; no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/rect.h"
#include "base/unique_handle.h"

namespace host {

class stripJpeg;

// One grabbed frame: w × h pixels of 4 bytes (BGRX), rows top-down, no
// padding.
struct frameView {
  const uint8_t* pixels = nullptr;
  int w = 0;
  int h = 0;
};

// Where the piece covering a changed rectangle lies in the scaled picture.
struct piece {
  int tw, th;  // whole scaled picture
  int x0, y0;  // piece origin in it
  int sw, sh;  // piece size
};

// The piece of the w × h frame scaled to at most maxW wide that covers
// `changed`, rounded outward.
[[nodiscard]] piece placePiece(const rect& changed, int w, int h, int maxW);

// The frame row that piece row i samples, and the frame column that piece
// column j samples.
[[nodiscard]] int sourceRow(const piece& p, int i, int h);
[[nodiscard]] int sourceColumn(const piece& p, int j, int w);

// A TurboJPEG compressor (tjInitCompress); closed with tjDestroy in
// encoder.cpp, so this header needs no TurboJPEG.
struct jpegCompressorTraits {
  using handle = void*;
  static void* none() { return nullptr; }
  static void close(void* compressor);
};
using jpegCompressor = uniqueHandle<jpegCompressorTraits>;

class frameEncoder {
 public:
  frameEncoder();
  ~frameEncoder();
  frameEncoder(const frameEncoder&) = delete;
  frameEncoder& operator=(const frameEncoder&) = delete;

  // The frame message for the piece of `frame`, scaled to at most maxW
  // wide, that covers `changed`. The result is a view of the encoder's
  // buffer, valid until the next call; empty only if the JPEG compressor
  // failed. Hands TurboJPEG the frame's own BGRX pixels.
  [[nodiscard]] std::span<const uint8_t> encode(const frameView& frame, const rect& changed, int maxW, int q);

  // The frame message for piece `p` whose pixels are already laid out
  // (rows `pitch` bytes apart, a TurboJPEG pixel format).
  [[nodiscard]] std::span<const uint8_t> compress(const piece& p, const uint8_t* pixels, int pitch, int format, int q);

 private:
  // Up to four piece columns that sample neighbouring frame columns: one
  // 16-byte copy, its excess overwritten by the next run.
  struct columnRun {
    uint32_t from;  // byte offset in a frame row
    uint32_t n;     // columns, 1 to 4
  };

  std::span<const uint8_t> compressScaled(const frameView& frame, const piece& p, int q);
  void planColumns(const frameView& frame, const piece& p);
  void sampleRows(const frameView& frame, const piece& p, int first, int count);
  void gatherRow(const uint8_t* src, const uint8_t* next, uint8_t* dst, int sw) const;
  void copyRuns(const uint8_t* src, const uint8_t* next, uint8_t* dst) const;

  std::vector<uint8_t> scaled_;        // one band of the scaled piece as BGRX, 16 bytes spare
  std::vector<int> xs_;                // byte offset in a source row of each piece column
  std::vector<columnRun> runs_;        // the same columns as runs, when they are long enough
  size_t wideRuns_ = 0;                // leading runs whose 16 bytes lie inside the frame row
  std::vector<uint8_t> out_;           // grows only; the message is its first bytes
  jpegCompressor jpeg_;                // made at the first whole-piece encode
  std::unique_ptr<stripJpeg> strips_;  // band-wise compressor for scaled pieces
};

}  // namespace host
