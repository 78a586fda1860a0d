// A clipboard for tests: formats kept in memory as whole blocks, a switch
// that makes it busy (opens fail, writes are lost), and counts of opens and
// writes. Locked: clipboard tasks use it while the test looks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "clip/clipboard_access.h"

namespace testing_support {

class testClipboard : public host::clipboardAccess {
 public:
  // Identifiers the registered formats get; 0 as if registration failed.
  explicit testClipboard(std::uint32_t png = 0xC100, std::uint32_t dropEffect = 0xC101)
      : png_(png), dropEffect_(dropEffect) {}

  // Sets the content as another program would: the blocks as given.
  void put(std::map<std::uint32_t, std::string> formats) {
    std::lock_guard lock(mu_);
    formats_ = std::move(formats);
  }
  std::map<std::uint32_t, std::string> content() const {
    std::lock_guard lock(mu_);
    return formats_;
  }
  void busy(bool on) {
    std::lock_guard lock(mu_);
    busy_ = on;
  }
  // The next `count` writes fail as if another program held the clipboard.
  void refuseWrites(int count) {
    std::lock_guard lock(mu_);
    refusals_ = count;
  }
  void setScreenPixels(std::uint64_t pixels) {
    std::lock_guard lock(mu_);
    screenPixels_ = pixels;
  }
  int opens() const {
    std::lock_guard lock(mu_);
    return opens_;
  }
  int writes() const {
    std::lock_guard lock(mu_);
    return writes_;
  }

  std::uint32_t pngFormat() const override { return png_; }
  std::uint32_t dropEffectFormat() const override { return dropEffect_; }
  // The privacy marks get fixed identifiers next to the two above.
  host::privacyFormats privacy() const override { return {0xC102, 0xC103, 0xC104, 0xC105}; }

  std::unique_ptr<host::openedClipboard> open() override {
    std::lock_guard lock(mu_);
    ++opens_;
    if (busy_) return nullptr;
    return std::make_unique<opened>(*this);
  }

  bool setClipboard(std::span<const host::clipboardFormat> formats) override {
    std::lock_guard lock(mu_);
    if (busy_) return false;
    if (refusals_ > 0) {
      --refusals_;
      return false;
    }
    ++writes_;
    formats_.clear();
    for (const auto& f : formats)
      if (f.id != 0) formats_[f.id] = std::string(f.bytes);
    return true;
  }

  std::uint64_t screenPixels() override {
    std::lock_guard lock(mu_);
    return screenPixels_;
  }

 private:
  class opened : public host::openedClipboard {
   public:
    explicit opened(testClipboard& owner) : owner_(owner) {}
    bool available(std::uint32_t format) override {
      std::lock_guard lock(owner_.mu_);
      return owner_.formats_.count(format) != 0;
    }
    std::string bytes(std::uint32_t format, std::size_t limit) override {
      std::lock_guard lock(owner_.mu_);
      auto found = owner_.formats_.find(format);
      if (found == owner_.formats_.end() || found->second.size() > limit) return {};
      return found->second;
    }

   private:
    testClipboard& owner_;
  };

  const std::uint32_t png_;
  const std::uint32_t dropEffect_;
  mutable std::mutex mu_;
  std::map<std::uint32_t, std::string> formats_;
  bool busy_ = false;
  int refusals_ = 0;
  std::uint64_t screenPixels_ = 1920 * 1080;
  int opens_ = 0;
  int writes_ = 0;
};

}  // namespace testing_support
