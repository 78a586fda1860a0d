#include "files/transfer.h"

#include <span>
#include <utility>

#include "base/user_text.h"
#include "files/download_folder.h"
#include "files/file_names.h"
#include "proto/outgoing.h"

namespace host {

struct transfer::recvFile {
  std::mutex mu;                       // a chunk being written against closeAll from the session task
  std::unique_ptr<writableFile> file;  // null once closed
  std::string name;                    // the name used
  std::string path;
  bool paste = false;
  std::int64_t announced = 0;            // the most it may grow to
  std::atomic<std::int64_t> written{0};  // changed under mu, read under the transfer's mu_
};

transfer::transfer(sender& out, fileSystem& files, fileDialogs& dialogs, transferHooks hooks, receiveLimits limits)
    : out_(out), files_(files), dialogs_(dialogs), hooks_(std::move(hooks)), limits_(limits) {}

// Files still open can never be completed once their session is gone.
transfer::~transfer() { closeAll(); }

void transfer::start(const fileAnnouncement& announce) {
  // The viewer gave up on the older file when it reused its id, whether or
  // not the new one can be taken: the new file's chunks and end must never
  // reach the old partial.
  abort(announce.id);
  const std::string dir = saveDir(files_);
  if (std::string why = refusal(announce, dir); !why.empty()) {
    refuse(announce.id, why);
    return;
  }
  uniqueFile made = createUnique(files_, dir, safeName(announce.name));
  if (!made.file) {
    refuse(announce.id, made.err.message);
    return;
  }
  // Marked before its first byte: a received file is never on disk without
  // the warning the system gives for downloads, even when the session dies
  // before the end. A file that cannot carry it is not kept.
  if (error marked = files_.markDownloaded(made.path)) {
    made.file->close();
    (void)files_.remove(made.path);
    refuse(announce.id, marked.message);
    return;
  }
  auto added = std::make_shared<recvFile>();
  added->file = std::move(made.file);
  added->name = made.name;
  added->path = std::move(made.path);
  added->paste = announce.paste;
  added->announced = announce.size;
  {
    std::lock_guard lock(mu_);
    recv_[announce.id] = added;
  }
  if (hooks_.setStatus) hooks_.setStatus(std::string(receivingText) + made.name);
}

std::string transfer::refusal(const fileAnnouncement& announce, const std::string& dir) {
  if (announce.size < 0) return std::string(badSizeText);
  std::size_t open = 0;
  std::int64_t committed = 0;    // written and still announced for this viewer
  std::int64_t outstanding = 0;  // still to be written by the files being received
  {
    std::lock_guard lock(mu_);
    open = recv_.size();
    committed = spent_;
    for (const auto& [id, file] : recv_) {
      committed += file->announced;
      outstanding += file->announced - file->written;
    }
  }
  if (open >= limits_.openFiles) return std::string(tooManyFilesText);
  if (announce.size > limits_.viewingBytes - committed) return std::string(viewingBytesText);
  // A volume whose free space cannot be learnt is written without the floor.
  if (std::optional<std::int64_t> free = files_.freeSpace(dir))
    if (*free - outstanding - limits_.freeSpaceFloor < announce.size) return std::string(lowDiskText);
  return {};
}

void transfer::refuse(std::uint32_t id, std::string_view reason) {
  (void)out_.sendJSON(proto::SaveFailed(id, std::string(cannotSaveText) + std::string(reason)));
}

void transfer::chunk(std::string_view message) {
  auto parsed = proto::ParseChunk({reinterpret_cast<const std::uint8_t*>(message.data()), message.size()});
  if (!parsed) return;
  entry target;
  {
    std::lock_guard lock(mu_);
    auto it = recv_.find(parsed->id);
    if (it == recv_.end()) return;
    target = it->second;
  }
  error failed;
  {
    std::lock_guard lock(target->mu);
    if (!target->file) return;  // closed by closeAll meanwhile
    const auto size = static_cast<std::int64_t>(parsed->data.size());
    if (size > target->announced - target->written) {
      failed = {std::string(longerThanAnnouncedText)};
    } else {
      failed = target->file->write(parsed->data);
      if (!failed) target->written += size;
    }
  }
  if (!failed) return;
  // Later chunks of this id are ignored; the viewer learns why its file is missing.
  if (drop(parsed->id, target)) refuse(parsed->id, failed.message);
}

void transfer::abort(std::uint32_t id) {
  entry gone;
  {
    std::lock_guard lock(mu_);
    auto it = recv_.find(id);
    if (it == recv_.end()) return;
    gone = std::move(it->second);
    recv_.erase(it);
  }
  discard(*gone);
}

bool transfer::drop(std::uint32_t id, const entry& which) {
  {
    std::lock_guard lock(mu_);
    auto it = recv_.find(id);
    if (it == recv_.end() || it->second != which) return false;
    recv_.erase(it);
  }
  discard(*which);
  return true;
}

void transfer::discard(recvFile& file) {
  std::int64_t written = 0;
  {
    std::lock_guard lock(file.mu);
    if (file.file) file.file->close();
    file.file.reset();
    written = file.written;
  }
  (void)files_.remove(file.path);
  std::lock_guard lock(mu_);
  spent_ += written;
}

void transfer::end(std::uint32_t id) {
  entry done;
  {
    std::lock_guard lock(mu_);
    auto it = recv_.find(id);
    if (it == recv_.end()) return;
    done = std::move(it->second);
    recv_.erase(it);
  }
  std::int64_t written = 0;
  {
    std::lock_guard lock(done->mu);
    if (done->file) done->file->close();
    done->file.reset();
    written = done->written;
  }
  {
    std::lock_guard lock(mu_);
    spent_ += written;
  }
  // Complete: now it may be seen and opened.
  if (error shown = files_.showFile(done->path)) {
    (void)files_.remove(done->path);
    refuse(id, shown.message);
    return;
  }
  if (done->paste) {
    std::lock_guard lock(mu_);
    pasted_.push_back(done->path);
  }
  if (hooks_.setStatus) hooks_.setStatus(std::string(savedText) + done->name);
  if (hooks_.logEvent) hooks_.logEvent(std::string(fileReceivedText) + done->name);
  if (!done->paste) (void)out_.sendJSON(proto::Saved(done->name));
}

void transfer::finishPaste() {
  std::vector<std::string> paths;
  {
    std::lock_guard lock(mu_);
    paths.swap(pasted_);
  }
  if (paths.empty()) return;
  if (hooks_.pasteFiles) hooks_.pasteFiles(paths);
  (void)out_.sendJSON(proto::FilesReady());
}

void transfer::closeAll() {
  std::map<std::uint32_t, entry> open;
  {
    std::lock_guard lock(mu_);
    open.swap(recv_);
    pasted_.clear();
  }
  for (auto& [id, file] : open) discard(*file);
  // The next viewer is allowed afresh.
  std::lock_guard lock(mu_);
  spent_ = 0;
}

std::optional<sendTurn> transfer::takeSendTurn() {
  if (sending_.exchange(true)) return std::nullopt;
  return sendTurn(sending_);
}

bool transfer::sendDialog() {
  std::optional<sendTurn> turn = takeSendTurn();
  if (!turn) {
    if (hooks_.setStatus) hooks_.setStatus(std::string(sendBusyText));
    return false;
  }
  sendDialog(std::move(*turn));
  return true;
}

void transfer::sendDialog(sendTurn turn) {
  if (!hooks_.viewing || !hooks_.viewing()) {
    if (hooks_.setStatus) hooks_.setStatus(std::string(noViewerText));
    return;
  }
  std::string path = dialogs_.pickFile();
  if (path.empty()) return;
  sendPaths(std::move(turn), {path});
}

bool transfer::sendPaths(const std::vector<std::string>& paths) {
  std::optional<sendTurn> turn = takeSendTurn();
  if (!turn) return false;
  sendPaths(std::move(*turn), paths);
  return true;
}

// The turn, held by value, is released when the last file has gone.
void transfer::sendPaths([[maybe_unused]] sendTurn turn, const std::vector<std::string>& paths) {
  for (const std::string& path : paths)
    if (!sendOne(path)) return;
}

bool transfer::sendOne(const std::string& path) {
  std::unique_ptr<readableFile> file = files_.openRead(path);
  if (!file) return true;
  auto info = file->stat();
  if (!info || info->directory) return true;
  const std::uint32_t id = nextID_.fetch_add(1) + 1;
  const std::string name = baseName(files_, path);
  (void)out_.sendJSON(proto::FileStart(id, name, info->size));

  std::vector<std::uint8_t> buffer(sendBufferSize);
  proto::PutChunkHeader(std::span<std::uint8_t, proto::kChunkHeaderSize>(buffer.data(), proto::kChunkHeaderSize), id);
  const std::span<std::uint8_t> content = std::span(buffer).subspan(proto::kChunkHeaderSize);
  std::int64_t count = 0;
  for (;;) {
    readableFile::piece got = file->read(content);
    if (got.count > 0) {
      std::string_view message(reinterpret_cast<const char*>(buffer.data()), proto::kChunkHeaderSize + got.count);
      if (out_.send(messageKind::binary, message)) return false;
      count += static_cast<std::int64_t>(got.count);
      if (hooks_.setStatus) hooks_.setStatus(sendingText(name, count * 100 / (info->size + 1)));
    }
    if (got.failed) {
      // No end: what went is not the file, and the viewer is told so.
      (void)out_.sendJSON(proto::SendFailed(id, std::string(cannotSendText) + name));
      if (hooks_.setStatus) hooks_.setStatus(std::string(sendFailedText) + name);
      return true;
    }
    if (!got.more) break;
  }
  (void)out_.sendJSON(proto::FileEnd(id));
  if (hooks_.setStatus) hooks_.setStatus(std::string(sentText) + name);
  if (hooks_.logEvent) hooks_.logEvent(std::string(fileSentText) + name);
  return true;
}

}  // namespace host
