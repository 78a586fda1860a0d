// The grabber of one capture rectangle: the current frame (a view of the
// screen source's copy) and the frame last reported for change detection.
// Made, used and closed on the capture loop's task only; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/rect.h"
#include "stream/change_detect.h"
#include "stream/encoder.h"
#include "stream/screen_source.h"

namespace host {

struct capturer {
  capturer(const rect& area, std::unique_ptr<screenCopy> source);
  ~capturer();
  capturer(const capturer&) = delete;
  capturer& operator=(const capturer&) = delete;

  // Copies the screen and reports the changed tiles' bounding rectangle;
  // the first grab and every forced one report the whole area.
  [[nodiscard]] change grab(bool force);
  // The two halves of grab, for timing them apart: the copy of the screen,
  // then the comparison with the frame last reported.
  void copyScreen();
  [[nodiscard]] change compare(bool force);

  // True when the current frame is black by sampling every 997th pixel.
  [[nodiscard]] bool blank() const;

  // The current frame, for the encoder.
  [[nodiscard]] frameView frame() const { return {buf, w, h}; }

  // Releases the screen copy; the record must not be used afterwards. Also
  // done by the destructor.
  void close();

  rect r;     // the captured area, virtual-screen coordinates
  int w = 0;  // fixed for the record's life
  int h = 0;
  std::unique_ptr<screenCopy> copy;
  uint8_t* buf = nullptr;     // w × h × 4, BGRX, owned by `copy`
  std::vector<uint8_t> prev;  // the frame as last reported; empty until the first grab
};

// A grabber for `r` on the screen; null for a rectangle without area.
[[nodiscard]] std::unique_ptr<capturer> newCapturer(screenSource& screen, const rect& r);

}  // namespace host
