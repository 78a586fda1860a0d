#include "stream/capture_loop.h"

#include <algorithm>
#include <chrono>

#include "base/user_text.h"
#include "proto/outgoing.h"
#include "stream/cursor_name.h"
#include "stream/monitors.h"

namespace host {

namespace {

using steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::int64_t micros(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

}  // namespace

int clampLevel(std::int64_t level) {
  return adapt::clamp(static_cast<int>(std::clamp<std::int64_t>(level, -1, adapt::kLevels)));
}

captureLoop::captureLoop(captureControl& control, sender& out, captureSettings settings)
    : control_(control),
      out_(out),
      settings_(std::move(settings)),
      quality_(adapt::New(clampLevel(settings_.startLevel))) {}

void captureLoop::sendQuality() {
  const int index = quality_.Index();
  const adapt::Entry entry = quality_.Level();
  const bool automatic = quality_.Auto();
  if (settings_.showQuality) settings_.showQuality(index, automatic);
  (void)out_.sendJSON(proto::Quality({index, adapt::kLevels, automatic, entry.fps, entry.w, entry.q}));
}

// Takes `next` as the current level, restarting the ticks at its interval.
void captureLoop::adopt(framePacer& pace, const adapt::Entry& next) {
  if (next.w != level_.w) control_.force = true;
  pace.reset(next.fps, steady::now());
  level_ = next;
}

// Applies the viewer's quality choices made since the last cycle, in
// order, and announces the level they lead to.
void captureLoop::applyQualityChoices(framePacer& pace) {
  std::vector<qualityChoice> choices = control_.takeQualityChoices();
  if (choices.empty()) return;
  for (const qualityChoice& choice : choices) {
    if (choice.automatic) {
      quality_.SetAuto(true);
    } else {
      quality_.SetFixed(clampLevel(choice.level));
    }
  }
  const adapt::Entry next = quality_.Level();
  if (next != level_) adopt(pace, next);
  sendQuality();
}

// The viewer's acknowledgements: for a viewer that sends them, the time
// each frame took to reach it is what the controller hears.
void captureLoop::takeAcknowledgements(framePacer& pace) {
  control_.takeAcks(acks_);
  for (const frameAck& ack : acks_) {
    delivery_.acknowledged(ack.count, ack.at, [&](std::chrono::nanoseconds took) {
      if (quality_.Observe(took)) {
        adopt(pace, quality_.Level());
        sendQuality();
      }
    });
  }
}

// Enumerates the monitors every 2 s (at once when full) and sends the list
// when it changed or everything is to be sent again.
void captureLoop::reportMonitors(bool full) {
  const steady::time_point now = steady::now();
  if (!full && listed_ && now - *listed_ <= 2s) return;
  listed_ = now;
  std::vector<monitor> list = listMonitors(*settings_.screen);
  if (full || !sameMonitors(list, known_)) {
    sendMonitors(out_, list, monitorIndex(control_, list));
    known_ = std::move(list);
  }
}

// A grabber for the area the viewer's monitor choice names, made anew when
// the area changed; false when there is nothing to capture.
bool captureLoop::grabberFor(const rect& area, bool& full) {
  if (grabber_ && grabber_->r == area) return true;
  // The old grabber's GDI objects and buffers go before new ones are made.
  grabber_.reset();
  encoder_.reset();
  grabber_ = newCapturer(*settings_.screen, area);
  if (!grabber_) return false;
  encoder_ = std::make_unique<frameEncoder>();
  control_.area.store(std::make_shared<const rect>(area));
  full = true;
  return true;
}

// Sends the cursor name and the black-screen note when they changed.
void captureLoop::reportCursor() {
  std::string name = cursorName(*settings_.screen);
  if (name == cursor_) return;
  (void)out_.sendJSON(proto::Cursor(name));
  cursor_ = std::move(name);
}

void captureLoop::reportBlack() {
  const bool black = grabber_->blank();
  if (black == black_) return;
  (void)out_.sendJSON(proto::Info(black ? blackScreenText : std::string_view()));
  black_ = black;
}

// One capture cycle after a tick or a wake-up; an error only when the frame
// could not be written.
error captureLoop::cycle(framePacer& pace, steady::time_point began) {
  applyQualityChoices(pace);

  bool full = control_.force.exchange(false);
  if (full) {
    cursor_.clear();
    black_ = false;
  }
  reportMonitors(full);
  if (!grabberFor(resolveRect(*settings_.screen, known_, monitorIndex(control_, known_)), full)) {
    return {};  // nothing to capture; the next cycle tries again
  }
  reportCursor();

  // Each stage is timed for the viewer that asks for it; the wall clock
  // lets a benchmark on the same machine line the grab up with the change.
  const auto wall = std::chrono::system_clock::now();
  const steady::time_point grabStart = steady::now();
  const std::chrono::nanoseconds idle = grabbed_ ? grabStart - *grabbed_ : std::chrono::nanoseconds(0);
  grabbed_ = grabStart;
  grabber_->copyScreen();
  const steady::time_point copied = steady::now();
  const change c = grabber_->compare(full);
  if (!c.changed) return {};
  const steady::time_point compared = steady::now();
  reportBlack();

  const std::span<const uint8_t> frame = encoder_->encode(grabber_->frame(), c.r, level_.w, level_.q);
  if (frame.empty()) {
    // The compressor failed: the viewer gets the whole picture next time.
    control_.force = true;
    return {};
  }
  const steady::time_point start = steady::now();
  if (error err = out_.send(messageKind::binary, {reinterpret_cast<const char*>(frame.data()), frame.size()}))
    return err;
  const steady::time_point sent = steady::now();
  const std::chrono::nanoseconds took = sent - start;
  if (settings_.framesSent) settings_.framesSent->fetch_add(1, std::memory_order_relaxed);
  pace.sent(began);
  delivery_.sent(start);
  if (control_.timing) {
    (void)out_.sendJSON(proto::FrameTiming({
        .grabbedAt = micros(wall.time_since_epoch()),
        .grab = micros(copied - grabStart),
        .detect = micros(compared - copied),
        .encode = micros(start - compared),
        .send = micros(took),
        .idle = micros(idle),
    }));
  }

  // A viewer that acknowledges frames tells the controller more than the
  // write can (above); the others are judged by the write.
  if (!delivery_.acking() && quality_.Observe(took)) {
    adopt(pace, quality_.Level());
    sendQuality();
  }
  return {};
}

error captureLoop::run() {
  struct closeGrabber {
    captureLoop& loop;
    ~closeGrabber() {
      loop.grabber_.reset();
      loop.encoder_.reset();
    }
  } atEnd{*this};  // the grabber, if any, is closed on every return
  for (;;) {
    if (!control_.viewing) {
      grabber_.reset();
      encoder_.reset();
      grabbed_.reset();
      const captureControl::wakeResult w = control_.waitWake(steady::now() + 24h);
      if (w.ended) return *w.ended;
      continue;
    }
    level_ = quality_.Level();
    std::uint64_t viewing = control_.viewings.load();
    delivery_.restart();
    framePacer pace(level_.fps, steady::now());
    while (control_.viewing) {
      const captureControl::wakeResult w = control_.waitWake(pace.due());
      if (w.ended) return *w.ended;
      if (!control_.viewing) break;  // the wake-up that ended the viewing
      if (const std::uint64_t now = control_.viewings.load(); now != viewing) {
        // A viewer left and another came while the loop looked away: the
        // frames on their way to the one before are not the new one's to count.
        viewing = now;
        delivery_.restart();
      }
      if (const std::optional<steady::time_point> input = control_.takeInput()) pace.input(*input);
      takeAcknowledgements(pace);
      const steady::time_point now = steady::now();
      if (!pace.grabNow(now, delivery_.lineFree(pace.interval()))) continue;
      if (error err = cycle(pace, now)) return err;
    }
  }
}

int monitorIndex(const captureControl& control, const std::vector<monitor>& list) {
  const int chosen = control.mon.load();
  return chosen == -2 ? primaryIndex(list) : chosen;
}

void sendMonitors(sender& out, const std::vector<monitor>& list, int current) {
  std::vector<proto::MonitorEntry> items;
  items.reserve(list.size());
  for (const monitor& m : list) items.push_back({m.w(), m.h(), m.Primary});
  (void)out.sendJSON(proto::Monitors(items, current));
}

}  // namespace host
