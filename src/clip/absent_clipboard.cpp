/*
 * A clipboardAccess with no clipboard: one shared instance whose formats are zero, whose open
 * yields null and whose writes report failure.
 */
#include "clip/clipboard_access.h"

namespace host {
namespace {

class absent final : public clipboardAccess {
 public:
  std::uint32_t pngFormat() const override { return 0; }
  std::uint32_t dropEffectFormat() const override { return 0; }
  privacyFormats privacy() const override { return {}; }
  std::unique_ptr<openedClipboard> open() override { return nullptr; }
  bool setClipboard(std::span<const clipboardFormat>) override { return false; }
  std::uint64_t screenPixels() override { return 0; }
};

}  // namespace

clipboardAccess& absentClipboard() {
  // Constructed on first call; every caller gets the same object.
  static absent clipboard;
  return clipboard;
}

}  // namespace host
