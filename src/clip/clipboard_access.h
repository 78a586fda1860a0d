// What clipboard synchronisation and the copy-ID button need of the
// desktop's clipboard: open it and look at its formats, or replace its
// whole content. The Windows implementation makes the real calls
// (clipboard_access_windows.h); tests keep the formats in memory.
//
// Threads: every method may be called from any worker task, never from the
// window thread (opening may wait for another program). An opened clipboard
// is used and closed on the thread that opened it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace host {

// The system's own clipboard formats used here.
inline constexpr std::uint32_t cfDIB = 8;
inline constexpr std::uint32_t cfUnicodeText = 13;
inline constexpr std::uint32_t cfHDROP = 15;

// The registered formats with which programs (password managers above all)
// mark content that watchers of the clipboard must leave alone; 0 where
// the registration failed.
struct privacyFormats {
  std::uint32_t excludeFromMonitor = 0;  // "ExcludeClipboardContentFromMonitorProcessing"
  std::uint32_t viewerIgnore = 0;        // "Clipboard Viewer Ignore"
  std::uint32_t historyConsent = 0;      // "CanIncludeInClipboardHistory", a DWORD; 0 says no
  std::uint32_t cloudConsent = 0;        // "CanUploadToCloudClipboard", a DWORD; 0 says no
};

// The data to place under one format; a view, copied by the write.
struct clipboardFormat {
  std::uint32_t id = 0;
  std::string_view bytes;
};

// The clipboard while it is open; closes it when destroyed.
class openedClipboard {
 public:
  virtual ~openedClipboard() = default;
  [[nodiscard]] virtual bool available(std::uint32_t format) = 0;
  // A copy of the whole block held under the format, padding included;
  // empty when there is none, or it is empty, larger than limit or
  // unreadable.
  [[nodiscard]] virtual std::string bytes(std::uint32_t format, std::size_t limit) = 0;
};

class clipboardAccess {
 public:
  virtual ~clipboardAccess() = default;
  // The registered formats "PNG" and "Preferred DropEffect"; 0 when their
  // registration failed (the format is then neither read nor written).
  [[nodiscard]] virtual std::uint32_t pngFormat() const = 0;
  [[nodiscard]] virtual std::uint32_t dropEffectFormat() const = 0;
  [[nodiscard]] virtual privacyFormats privacy() const = 0;
  // Opens the clipboard, waiting briefly while another program holds it;
  // null when it stayed busy.
  [[nodiscard]] virtual std::unique_ptr<openedClipboard> open() = 0;
  // Replaces the whole content with these formats (format 0 is left out);
  // false when the clipboard stayed busy or refused one of them.
  virtual bool setClipboard(std::span<const clipboardFormat> formats) = 0;
  // Pixels of the virtual screen, which bounds the images worth taking.
  [[nodiscard]] virtual std::uint64_t screenPixels() = 0;
};

// A clipboard that is never there: it cannot be opened and writes are lost.
// For sessions made without a desktop clipboard.
[[nodiscard]] clipboardAccess& absentClipboard();

}  // namespace host
