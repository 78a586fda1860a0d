#include "stream/capturer.h"

namespace host {

capturer::capturer(const rect& area, std::unique_ptr<screenCopy> source)
    : r(area), w(area.w()), h(area.h()), copy(std::move(source)), buf(copy->pixels()) {}

capturer::~capturer() { close(); }

change capturer::grab(bool force) {
  copyScreen();
  return compare(force);
}

void capturer::copyScreen() { copy->blit(); }

change capturer::compare(bool force) { return detectChange(buf, prev, w, h, force); }

bool capturer::blank() const { return isBlank(buf, w, h); }

void capturer::close() {
  buf = nullptr;
  copy.reset();
}

std::unique_ptr<capturer> newCapturer(screenSource& screen, const rect& r) {
  if (r.w() <= 0 || r.h() <= 0) return nullptr;
  auto source = screen.open(r);
  if (!source) return nullptr;
  return std::make_unique<capturer>(r, std::move(source));
}

}  // namespace host
