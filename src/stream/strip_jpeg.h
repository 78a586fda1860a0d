// A JPEG compressor fed a band of rows at a time, so a picture built row by
// row (the scaled frame) is compressed while its rows are still in cache
// instead of being written out whole first. Settings and bytes match
// TurboJPEG's tjCompress2 with 4:2:0 subsampling at the same quality.
// Capture loop's task only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace host {

class stripJpeg {
 public:
  stripJpeg();
  ~stripJpeg();
  stripJpeg(const stripJpeg&) = delete;
  stripJpeg& operator=(const stripJpeg&) = delete;

  // Rows handed to one write call at most: one band of 4:2:0 blocks.
  static constexpr int bandRows = 16;

  // Starts an image of width × height BGRX pixels written into dst, which
  // has room for `room` bytes (tjBufSize's worst case).
  [[nodiscard]] bool begin(int width, int height, int quality, uint8_t* dst, size_t room);
  // Compresses the next `count` rows (at most bandRows), stride bytes apart.
  [[nodiscard]] bool write(const uint8_t* first, size_t stride, int count);
  // Ends the image; the number of bytes written.
  [[nodiscard]] std::optional<size_t> finish();

  struct state;  // libjpeg's records; opaque here

 private:
  std::unique_ptr<state> s_;
};

}  // namespace host
