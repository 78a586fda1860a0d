// Keeps the local clipboard and the viewer's in step for one relay session.
// Every content that crosses, in either direction, leaves its signature in
// lastSig, so that the clipboard change caused by writing the viewer's
// content is not offered back, and a local content equal to the one last
// sent is not sent again.
//
// Threads: onChange runs on a worker task of its own for each clipboard
// change, so several may overlap; fromViewerText, fromViewerImage and
// offeredFiles run on the session's read task, fromViewerFiles where a paste
// finishes. mu_ is held only for lastSig_ and offered_; clipboard access and
// sends happen outside it.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "clip/clipboard_access.h"
#include "net/sender.h"
#include "proto/limits.h"
#include "proto/outgoing.h"

namespace host {

// Largest text sent or taken, in UTF-8 bytes.
inline constexpr std::size_t clipTextLimit = proto::kClipTextLimit;
// Largest PNG sent or taken.
inline constexpr std::size_t clipImageLimit = proto::kClipImageLimit;

class clipSync {
 public:
  // viewing: whether a viewer is attached now; read without a lock.
  clipSync(sender& out, clipboardAccess& clipboard, const std::atomic<bool>& viewing);
  clipSync(const clipSync&) = delete;
  clipSync& operator=(const clipSync&) = delete;

  // The local clipboard changed: reads it, while a viewer is attached, and
  // sends its text, file names or image unless it is what last crossed.
  void onChange();
  // Clipboard content from the viewer, put on the local clipboard.
  void fromViewerText(std::string_view text);
  void fromViewerImage(std::string_view png);
  void fromViewerFiles(const std::vector<std::string>& paths);
  // The whole file list last read from the local clipboard, folders included.
  [[nodiscard]] std::vector<std::string> offeredFiles();

  // True when signature equals lastSig; stores it as lastSig either way.
  [[nodiscard]] bool swap(const std::string& signature);

 private:
  void offer();

  sender& out_;
  clipboardAccess& clipboard_;
  const std::atomic<bool>& viewing_;
  std::mutex mu_;
  std::string lastSig_;
  std::vector<std::string> offered_;
};

// The "list" entries of a files message: name without folder and size of
// each path that exists and is not a directory (links followed), in order.
[[nodiscard]] std::vector<proto::OfferedFile> describeFiles(const std::vector<std::string>& paths);

// The text with every CR that directly precedes an LF removed.
[[nodiscard]] std::string normalizeNL(std::string_view text);

}  // namespace host
