// The reference path of the frame encoder, for tests and the benchmark: the
// piece is first copied out as RGBA by the same nearest-neighbour sampling,
// then compressed. Its JPEG bytes must equal those of the encoder's direct
// BGRX path.
#pragma once

#include <turbojpeg.h>

#include <cstdint>
#include <span>
#include <vector>

#include "stream/encoder.h"

namespace testing_support {

class rgbaEncoder {
 public:
  [[nodiscard]] std::span<const uint8_t> encode(const host::frameView& frame, const host::rect& changed, int maxW,
                                                int q) {
    const host::piece p = host::placePiece(changed, frame.w, frame.h, maxW);
    const size_t row = size_t(frame.w) * 4;
    rgba.assign(size_t(p.sw) * size_t(p.sh) * 4, 0);
    for (int i = 0; i < p.sh; ++i) {
      const uint8_t* src = frame.pixels + size_t(host::sourceRow(p, i, frame.h)) * row;
      uint8_t* dst = rgba.data() + size_t(i) * size_t(p.sw) * 4;
      for (int j = 0; j < p.sw; ++j) {
        const uint8_t* s = src + size_t(host::sourceColumn(p, j, frame.w)) * 4;
        uint8_t* d = dst + size_t(j) * 4;
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = 255;
      }
    }
    return encoder_.compress(p, rgba.data(), p.sw * 4, TJPF_RGBA, q);
  }

  std::vector<uint8_t> rgba;  // the last piece as RGBA

 private:
  host::frameEncoder encoder_;
};

}  // namespace testing_support
