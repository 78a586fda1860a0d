// The real clipboard behind clipboardAccess. Start-up registers the two
// named formats once, before any session exists; afterwards every method
// may be called from any worker task.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "clip/clipboard_access.h"

namespace host {

class windowsClipboard final : public clipboardAccess {
 public:
  // Registers "PNG", "Preferred DropEffect" and the four privacy marks; a
  // failed registration leaves that format out of every read and write.
  void initClipboardFormats();

  [[nodiscard]] std::uint32_t pngFormat() const override { return png_.load(); }
  [[nodiscard]] std::uint32_t dropEffectFormat() const override { return dropEffect_.load(); }
  [[nodiscard]] privacyFormats privacy() const override {
    return {excludeFromMonitor_.load(), viewerIgnore_.load(), historyConsent_.load(), cloudConsent_.load()};
  }
  [[nodiscard]] std::unique_ptr<openedClipboard> open() override;
  bool setClipboard(std::span<const clipboardFormat> formats) override;
  [[nodiscard]] std::uint64_t screenPixels() override;

 private:
  std::atomic<std::uint32_t> png_{0};
  std::atomic<std::uint32_t> dropEffect_{0};
  std::atomic<std::uint32_t> excludeFromMonitor_{0};
  std::atomic<std::uint32_t> viewerIgnore_{0};
  std::atomic<std::uint32_t> historyConsent_{0};
  std::atomic<std::uint32_t> cloudConsent_{0};
};

}  // namespace host
