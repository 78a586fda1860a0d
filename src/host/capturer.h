// The grabber of one capture rectangle: the current frame (a view of the
// platform's screen copy), the frame last reported for change detection,
// and the encoder's scratch buffers reused from frame to frame. Made, used
// and closed on the capture loop's task only; no lock.
#pragma once

#include "host/change_detect.h"
#include "host/rect.h"
#include "host/screen_source.h"
#include "host/strip_jpeg.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace host {

struct capturer {
  capturer(const rect& area, std::unique_ptr<screenCopy> source);
  ~capturer();
  capturer(const capturer&) = delete;
  capturer& operator=(const capturer&) = delete;

  // Copies the screen and reports the changed tiles' bounding rectangle;
  // the first grab and every forced one report the whole area.
  [[nodiscard]] change grab(bool force);

  // True when the current frame is black by sampling every 997th pixel.
  [[nodiscard]] bool blank() const;

  // The frame message (13-byte header, then one JPEG) for the piece of the
  // picture, scaled to at most maxW wide, that covers `changed`. The result
  // is a view of `out`, valid until the next encode; empty only if the JPEG
  // compressor failed. Hands TurboJPEG the screen's own BGRX pixels.
  [[nodiscard]] std::span<const uint8_t> encode(const rect& changed, int maxW, int q);

  // The same message built through an RGBA copy of the piece; the JPEG
  // bytes are identical to `encode`'s. Kept as the reference for it.
  [[nodiscard]] std::span<const uint8_t> encodeRGBA(const rect& changed, int maxW, int q);

  // Releases the screen copy and the compressor; the record must not be
  // used afterwards. Also done by the destructor.
  void close();

  rect r;     // the captured area, virtual-screen coordinates
  int w = 0;  // fixed for the record's life
  int h = 0;
  std::unique_ptr<screenCopy> copy;
  uint8_t* buf = nullptr;        // w × h × 4, BGRX, owned by `copy`
  std::vector<uint8_t> prev;     // the frame as last reported; empty until the first grab
  std::vector<uint8_t> rgba;     // piece as RGBA (encodeRGBA)
  std::vector<uint8_t> scaled;   // one band of the scaled piece as BGRX (encode)
  std::vector<int> xs;           // byte offset in a source row of each piece column
  std::vector<uint8_t> out;      // grows only; the message is its first outLen bytes
  size_t outLen = 0;
  void* jpeg = nullptr;          // TurboJPEG compressor, made at the first encode
  std::unique_ptr<stripJpeg> strips;  // band-wise compressor for scaled pieces
};

// A grabber for `r` on the current platform's screen; null for a rectangle
// without area.
[[nodiscard]] std::unique_ptr<capturer> newCapturer(const rect& r);

}  // namespace host
