// The capture loop of a relay session: it paces the stream, owns the
// adaptive quality controller and the grabber, and sends frames, quality,
// monitor, cursor and black-screen messages through the session's sender.
// It runs on the session's own task after the read task has started and
// returns when the read task ends or a frame cannot be written. The read
// task reaches it only through the captureControl they share.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapt/controller.h"
#include "base/error.h"
#include "base/rect.h"
#include "net/sender.h"
#include "stream/capture_control.h"
#include "stream/capturer.h"
#include "stream/encoder.h"
#include "stream/delivery_ledger.h"
#include "stream/frame_pacer.h"
#include "stream/screen_source.h"

namespace host {

// What the loop needs besides the control record and the way out.
struct captureSettings {
  screenSource* screen = nullptr;
  std::atomic<std::uint64_t>* framesSent = nullptr;  // counted after each frame written
  std::int64_t startLevel = 1;                       // any number; brought into the ladder
  // Told the level index and mode whenever "qual" is sent (the window's
  // quality text); may be empty.
  std::function<void(int index, bool automatic)> showQuality;
};

class captureLoop {
 public:
  captureLoop(captureControl& control, sender& out, captureSettings settings);
  captureLoop(const captureLoop&) = delete;
  captureLoop& operator=(const captureLoop&) = delete;

  // Shows the current level and sends "qual"; a send error is ignored.
  void sendQuality();

  // Streams the screen while a viewer is attached and sleeps otherwise;
  // returns the error that ended the session.
  [[nodiscard]] error run();

  // The quality controller; read it on the loop's task or after run returned.
  [[nodiscard]] const adapt::Controller& quality() const { return quality_; }

 private:
  [[nodiscard]] error cycle(framePacer& pace, std::chrono::steady_clock::time_point began);
  void adopt(framePacer& pace, const adapt::Entry& next);
  void applyQualityChoices(framePacer& pace);
  void takeAcknowledgements(framePacer& pace);
  void reportMonitors(bool full);
  [[nodiscard]] bool grabberFor(const rect& area, bool& full);
  void reportCursor();
  void reportBlack();

  captureControl& control_;
  sender& out_;
  captureSettings settings_;
  adapt::Controller quality_;
  // Kept across cycles and viewing periods of one session.
  std::unique_ptr<capturer> grabber_;
  std::unique_ptr<frameEncoder> encoder_;  // lives as long as the grabber
  adapt::Entry level_;
  std::vector<monitor> known_;                                    // the monitor list last sent
  std::optional<std::chrono::steady_clock::time_point> listed_;   // last enumeration; none: long ago
  std::string cursor_;                                            // last cursor name sent
  bool black_ = false;                                            // last black-screen state sent
  std::optional<std::chrono::steady_clock::time_point> grabbed_;  // start of the last grab
  deliveryLedger delivery_;                                       // of the current viewing
  std::vector<frameAck> acks_;                                    // taken from the control, reused
};

// The starting level of the ladder for a -level value of any size.
[[nodiscard]] int clampLevel(std::int64_t level);

// Sends "mons" with the list and the index to report as current.
void sendMonitors(sender& out, const std::vector<monitor>& list, int current);

// The viewer's monitor choice, with the primary monitor's index for "none
// chosen yet" (-2).
[[nodiscard]] int monitorIndex(const captureControl& control, const std::vector<monitor>& list);

}  // namespace host
