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
};

transfer::transfer(sender& out, fileSystem& files, fileDialogs& dialogs, transferHooks hooks)
    : out_(out), files_(files), dialogs_(dialogs), hooks_(std::move(hooks)) {}

// Files still open can never be completed once their session is gone.
transfer::~transfer() { closeAll(); }

void transfer::start(const fileAnnouncement& announce) {
  uniqueFile made = createUnique(files_, saveDir(files_), safeName(announce.name));
  entry added;
  if (made.file) {
    added = std::make_shared<recvFile>();
    added->file = std::move(made.file);
    added->name = made.name;
    added->path = std::move(made.path);
    added->paste = announce.paste;
  }
  // The viewer gave up on the older file when it reused its id, whether or
  // not the new one could be created: the new file's chunks and end must
  // never reach the old partial.
  entry replaced;
  {
    std::lock_guard lock(mu_);
    auto it = recv_.find(announce.id);
    if (it != recv_.end()) {
      replaced = std::move(it->second);
      recv_.erase(it);
    }
    if (added) recv_[announce.id] = added;
  }
  if (replaced) discard(*replaced);
  if (!added) {
    (void)out_.sendJSON(proto::SaveFailed(announce.id, std::string(cannotSaveText) + made.err.message));
    return;
  }
  if (hooks_.setStatus) hooks_.setStatus(std::string(receivingText) + made.name);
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
    failed = target->file->write(parsed->data);
  }
  if (!failed) return;
  // Later chunks of this id are ignored; the viewer learns why its file is missing.
  if (drop(parsed->id, target))
    (void)out_.sendJSON(proto::SaveFailed(parsed->id, std::string(cannotSaveText) + failed.message));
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
  {
    std::lock_guard lock(file.mu);
    if (file.file) file.file->close();
    file.file.reset();
  }
  (void)files_.remove(file.path);
}

void transfer::end(std::uint32_t id) {
  entry done;
  {
    std::lock_guard lock(mu_);
    auto it = recv_.find(id);
    if (it == recv_.end()) return;
    done = std::move(it->second);
    recv_.erase(it);
    if (done->paste) pasted_.push_back(done->path);
  }
  {
    std::lock_guard lock(done->mu);
    if (done->file) done->file->close();
    done->file.reset();
  }
  // Without the mark the file would open without the warning the system
  // gives for downloads; its absence never fails the transfer.
  (void)files_.markDownloaded(done->path);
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
}

std::optional<sendTurn> transfer::takeSendTurn() {
  if (sending_.exchange(true)) return std::nullopt;
  return sendTurn(sending_);
}

bool transfer::sendDialog() {
  std::optional<sendTurn> turn = takeSendTurn();
  if (!turn) return false;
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
    if (!got.more) break;
  }
  (void)out_.sendJSON(proto::FileEnd(id));
  if (hooks_.setStatus) hooks_.setStatus(std::string(sentText) + name);
  if (hooks_.logEvent) hooks_.logEvent(std::string(fileSentText) + name);
  return true;
}

}  // namespace host
