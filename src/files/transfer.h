// File transfers of one session, both directions.
//
// Receiving: the viewer announces a file ("fs"), streams it as binary
// chunks (tag 2) and ends it ("fe"); plain files stay in the download
// folder and are confirmed with "saved", the files of a paste batch go onto
// the clipboard as one file list at "fpaste". Sending: a picked or offered
// file is announced, streamed in chunks of at most 65,536 content bytes
// with one buffer per file, and ended.
//
// Threads: start, chunk, abort, end and finishPaste run on the session's
// read task, one message at a time; closeAll runs on the read task or on
// the session task while the read task may still be finishing a chunk;
// sendDialog, sendPaths and sendOne run on worker tasks; sendOne may run
// several at once, but only one send task (a dialog and the file it
// picked, or the offered files) runs at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_dialogs.h"
#include "files/file_system.h"
#include "net/sender.h"
#include "proto/chunk.h"
#include "proto/limits.h"

namespace host {

// What a transfer reaches above its own layer. Each may be called from any
// of the threads above.
struct transferHooks {
  std::function<void(std::string text)> setStatus;                        // the six-second status line
  std::function<void(std::string_view text)> logEvent;                    // one line of activity
  std::function<void(const std::vector<std::string>& paths)> pasteFiles;  // onto the clipboard, not offered back
  std::function<bool()> viewing;                                          // a viewer is attached
};

// A file the viewer is about to send.
struct fileAnnouncement {
  std::uint32_t id = 0;   // its chunks carry this id; a reused id replaces the older file
  std::string name;       // as the viewer named it, made safe before use
  bool paste = false;     // to be put on the clipboard with its batch, not reported as saved
  std::int64_t size = 0;  // its length in bytes; a file that grows past it is dropped
};

// What one viewer can make the host write. The viewer's announced sizes
// count when it announces (so a refusal comes before any byte is written),
// and each file is held to its announced size.
struct receiveLimits {
  // Files being received at once; the viewer sends one after the other.
  std::size_t openFiles = 16;
  // Bytes announced while one viewer is attached (closeAll starts afresh):
  // above any support session's needs, small enough that one attachment
  // cannot fill a disk that has room to spare.
  std::int64_t viewingBytes = std::int64_t{16} << 30;
  // Bytes that stay free on the download folder's volume after every file
  // being received is complete, for the system and the user's own work.
  std::int64_t freeSpaceFloor = std::int64_t{1} << 30;
};

// The right to run the session's one send task, released when destroyed.
// Taken before a worker starts, so a burst of requests starts no threads.
class sendTurn {
 public:
  sendTurn(sendTurn&& other) noexcept : busy_(other.busy_) { other.busy_ = nullptr; }
  sendTurn& operator=(sendTurn&&) = delete;
  ~sendTurn() {
    if (busy_) busy_->store(false);
  }

 private:
  friend class transfer;
  explicit sendTurn(std::atomic<bool>& busy) : busy_(&busy) {}
  std::atomic<bool>* busy_;
};

class transfer {
 public:
  transfer(sender& out, fileSystem& files, fileDialogs& dialogs, transferHooks hooks, receiveLimits limits = {});
  ~transfer();
  transfer(const transfer&) = delete;
  transfer& operator=(const transfer&) = delete;

  // Incoming files.
  void start(const fileAnnouncement& announce);
  void chunk(std::string_view message);  // the whole binary message, tag included
  void abort(std::uint32_t id);
  void end(std::uint32_t id);
  void finishPaste();
  // Drops every file still being received (deleting it) and forgets the
  // paste batch; completed files stay.
  void closeAll();

  // Outgoing files. While a send task runs (its dialog open or its files
  // streaming) no other starts: a request then is ignored.
  [[nodiscard]] std::optional<sendTurn> takeSendTurn();
  // Each takes the turn itself when not given one; false: ignored (the
  // dialog's caller, the send-file button, then says so in the status line).
  bool sendDialog();
  void sendDialog(sendTurn turn);
  bool sendPaths(const std::vector<std::string>& paths);
  void sendPaths(sendTurn turn, const std::vector<std::string>& paths);
  // False only when a chunk could not be written to the connection. A file
  // that cannot be read to its end gets no end message: the viewer is told
  // by a note that it failed, and so is the status line.
  [[nodiscard]] bool sendOne(const std::string& path);

 private:
  struct recvFile;
  using entry = std::shared_ptr<recvFile>;

  // Why a file of this announcement cannot be taken now (empty: it can).
  std::string refusal(const fileAnnouncement& announce, const std::string& dir);
  // Removes the entry if id still names it, then closes and deletes its file.
  bool drop(std::uint32_t id, const entry& which);
  void discard(recvFile& file);
  void refuse(std::uint32_t id, std::string_view reason);

  sender& out_;
  fileSystem& files_;
  fileDialogs& dialogs_;
  transferHooks hooks_;
  const receiveLimits limits_;
  std::atomic<std::uint32_t> nextID_{0};
  std::atomic<bool> sending_{false};  // a send task holds its turn

  std::mutex mu_;  // guards recv_, pasted_ and spent_
  std::map<std::uint32_t, entry> recv_;
  std::vector<std::string> pasted_;  // completed paths of the current paste batch
  std::int64_t spent_ = 0;           // bytes written for the attached viewer, files completed or dropped
};

// Sizes of an outgoing chunk message.
inline constexpr std::size_t sendPiece = proto::kFilePiece;
inline constexpr std::size_t sendBufferSize = proto::kChunkHeaderSize + sendPiece;

}  // namespace host
