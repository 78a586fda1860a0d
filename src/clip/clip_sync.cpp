#include "clip/clip_sync.h"

#include <exception>
#include <new>
#include <utility>

#include "base/debug_log.h"
#include "base/user_text.h"
#include "clip/clipboard_content.h"
#include "clip/signature.h"
#include "clipfmt/image.h"
#include "proto/binary.h"

namespace host {
namespace {

// Another program may hold the clipboard for longer than one open waits
// (a clipboard manager fetching a large copy from a slow program): the
// viewer's content is worth two more tries, and giving it up is logged.
template <class Write>
void putOnClipboard(std::string_view what, Write write) {
  for (int attempt = 1; !write(); ++attempt) {
    if (attempt == 3) {
      debugLog(std::string(what) + " from the viewer not put on the clipboard: it stayed busy");
      return;
    }
  }
}

std::string withoutNUL(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text)
    if (c != '\0') out.push_back(c);
  return out;
}

std::string_view trimmedPNG(std::string_view png) {
  const auto bytes = clipfmt::TrimPNG({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()});
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

clipSync::clipSync(sender& out, clipboardAccess& clipboard, const std::atomic<bool>& viewing)
    : out_(out), clipboard_(clipboard), viewing_(viewing) {}

bool clipSync::swap(const std::string& signature) {
  std::lock_guard lock(mu_);
  const bool same = signature == lastSig_;
  lastSig_ = signature;
  return same;
}

std::vector<std::string> clipSync::offeredFiles() {
  std::lock_guard lock(mu_);
  return offered_;
}

void clipSync::onChange() {
  // Runs as a task of its own: nothing may escape it. Short of memory, the
  // change is simply not offered.
  try {
    offer();
  } catch (const std::exception&) {}
}

void clipSync::offer() {
  if (!viewing_) return;
  clipboardContent content = readClipboard(clipboard_);
  if (!content.text.empty() && content.text.size() <= clipTextLimit) {
    if (swap(sig("t", content.text))) return;
    (void)out_.sendJSON(proto::ClipText(std::move(content.text)));
  } else if (!content.files.empty()) {
    if (swap(sigFiles(content.files))) return;
    std::vector<proto::OfferedFile> list = describeFiles(content.files);
    {
      std::lock_guard lock(mu_);
      offered_ = std::move(content.files);
    }
    // The paths stay here; the viewer asks for the files with "getfiles".
    if (!list.empty()) (void)out_.sendJSON(proto::Files(list));
  } else if (!content.png.empty()) {
    if (swap(sig("i", content.png))) return;
    std::string message = proto::ImageMessage(content.png);
    content.png = {};
    (void)out_.send(messageKind::binary, message);
  }
}

void clipSync::fromViewerText(std::string_view text) {
  if (text.size() > clipTextLimit) return;
  try {
    // Signed as it will read back from the clipboard: without NULs, line
    // ends as LF.
    (void)swap(sig("t", normalizeNL(withoutNUL(text))));
    putOnClipboard("text", [&] { return setClipboardText(clipboard_, text, clipHistory::keptOut); });
  } catch (const std::bad_alloc&) {}
}

void clipSync::fromViewerImage(std::string_view png) {
  if (png.size() > clipImageLimit) return;
  // The "PNG" format reads back cut after its end chunk.
  (void)swap(sig("i", trimmedPNG(png)));
  bool set = false;
  try {
    set = setClipboardImage(clipboard_, png);
  } catch (const std::bad_alloc&) {}
  if (!set) out_.note(imageNotSetText);
}

void clipSync::fromViewerFiles(const std::vector<std::string>& paths) {
  try {
    (void)swap(sigFiles(paths));
    putOnClipboard("file list", [&] { return setClipboardFiles(clipboard_, paths); });
  } catch (const std::bad_alloc&) {}
}

std::string normalizeNL(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace host
