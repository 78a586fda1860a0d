#include "host/capture_loop.h"

#include "host/capturer.h"
#include "host/cursor_name.h"
#include "host/frame_timer.h"
#include "host/frames_sent.h"
#include "host/monitors.h"
#include "host/session.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace host {

namespace {

using steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view blackScreenText =
    "호스트 PC 화면이 검정색으로 캡처됩니다. 잠금 화면, 절전/모니터 꺼짐, UAC(권한 상승) 창, 원격 데스크톱 연결 끊김 상태인지 확인하세요.";

std::chrono::nanoseconds intervalOf(int fps) { return std::chrono::nanoseconds(1'000'000'000 / fps); }

// What the loop keeps across cycles and viewing periods of one session.
struct loopState {
  std::unique_ptr<capturer> grabber;
  adapt::Entry level;
  std::vector<monitor> known;               // the monitor list last sent
  std::optional<steady::time_point> listed;  // last enumeration; none: long ago
  std::string cursor;                       // last cursor name sent
  bool black = false;                       // last black-screen state sent
};

// Takes `next` as the current level, restarting the timer at its interval.
void adopt(session& s, loopState& st, frameTimer& tick, const adapt::Entry& next) {
  if (next.w != st.level.w) s.force = true;
  tick.reset(intervalOf(next.fps), steady::now());
  st.level = next;
}

// One capture cycle after a tick or a wake-up; an error only when the frame
// could not be written.
error cycle(session& s, loopState& st, frameTimer& tick) {
  if (s.qdirty.exchange(false)) {
    const adapt::Entry next = s.level();
    if (next != st.level) adopt(s, st, tick, next);
    s.sendQuality();
  }

  bool full = s.force.exchange(false);
  if (full) {
    st.cursor.clear();
    st.black = false;
  }

  const steady::time_point now = steady::now();
  if (full || !st.listed || now - *st.listed > 2s) {
    st.listed = now;
    std::vector<monitor> list = listMonitors();
    if (full || !sameMonitors(list, st.known)) {
      sendMonitors(s, list, monitorIndex(s, list));
      st.known = std::move(list);
    }
  }

  const rect area = resolveRect(st.known, monitorIndex(s, st.known));
  if (!st.grabber || st.grabber->r != area) {
    st.grabber.reset();  // the old grabber's GDI objects go before new ones are made
    st.grabber = newCapturer(area);
    if (!st.grabber) return {};  // nothing to capture; the next cycle tries again
    s.captureRect.store(std::make_shared<const rect>(area));
    full = true;
  }

  std::string name = cursorName();
  if (name != st.cursor) {
    (void)s.sendJSON({{"type", "cur"}, {"c", name}});
    st.cursor = std::move(name);
  }

  const change c = st.grabber->grab(full);
  if (!c.changed) return {};

  const bool black = st.grabber->blank();
  if (black != st.black) {
    (void)s.sendJSON({{"type", "info"}, {"msg", black ? blackScreenText : std::string_view()}});
    st.black = black;
  }

  const std::span<const uint8_t> frame = st.grabber->encode(c.r, st.level.w, st.level.q);
  if (frame.empty()) {
    // The compressor failed: the viewer gets the whole picture next time.
    s.force = true;
    return {};
  }
  const steady::time_point start = steady::now();
  if (error err = s.send(messageKind::binary, {reinterpret_cast<const char*>(frame.data()), frame.size()}))
    return err;
  const std::chrono::nanoseconds took = steady::now() - start;
  framesSent.fetch_add(1, std::memory_order_relaxed);

  if (s.observe(took)) {
    adopt(s, st, tick, s.level());
    s.sendQuality();
  }
  return {};
}

}  // namespace

int monitorIndex(const session& s, const std::vector<monitor>& list) {
  const int chosen = s.mon.load();
  return chosen == -2 ? primaryIndex(list) : chosen;
}

void sendMonitors(session& s, const std::vector<monitor>& list, int current) {
  jarray items;
  items.reserve(list.size());
  for (const monitor& m : list) items.push_back(jobject{{"w", m.w()}, {"h", m.h()}, {"p", m.Primary}});
  (void)s.sendJSON({{"type", "mons"}, {"list", std::move(items)}, {"cur", current}});
}

error captureLoop(session& s) {
  loopState st;  // the grabber, if any, is closed on every return
  for (;;) {
    if (!s.viewing) {
      st.grabber.reset();
      const session::wakeResult w = s.waitWake(steady::now() + 24h);
      if (w.ended) return *w.ended;
      continue;
    }
    st.level = s.level();
    frameTimer tick(intervalOf(st.level.fps), steady::now());
    while (s.viewing) {
      const session::wakeResult w = s.waitWake(tick.due());
      if (w.ended) return *w.ended;
      if (!s.viewing) break;  // the wake-up that ended the viewing
      if (!w.woken) tick.taken(steady::now());
      if (error err = cycle(s, st, tick)) return err;
    }
  }
}

}  // namespace host
