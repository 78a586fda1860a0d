// The machine's file system with faults on request: chosen files cannot be
// created, marked or shown, writes to chosen files fail as on a full disk,
// reads of chosen files fail after a number of pieces, the free space can
// be set, and creations, download marks and shown files are recorded.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "files/file_system.h"

class faultyFiles final : public host::fileSystem {
 public:
  explicit faultyFiles(host::fileSystem& real) : real_(real) {}

  // Creating a file whose path ends in the suffix fails (access denied).
  void failCreates(std::string suffix) {
    std::lock_guard lock(mu_);
    createFaults_.push_back(std::move(suffix));
  }
  // Writes to files whose path ends in the suffix fail.
  void failWrites(std::string suffix) {
    std::lock_guard lock(mu_);
    writeFaults_.push_back(std::move(suffix));
  }
  // Reads of files whose path ends in the suffix fail after `pieces` reads.
  void failReads(std::string suffix, int pieces) {
    std::lock_guard lock(mu_);
    readFault_ = std::move(suffix);
    readPieces_ = pieces;
  }
  // Marking or showing a file whose path ends in the suffix fails.
  void failMarks(std::string suffix) {
    std::lock_guard lock(mu_);
    markFaults_.push_back(std::move(suffix));
  }
  void failShows(std::string suffix) {
    std::lock_guard lock(mu_);
    showFaults_.push_back(std::move(suffix));
  }
  // The free space every folder reports from now on.
  void setFreeSpace(std::int64_t bytes) {
    std::lock_guard lock(mu_);
    freeSpace_ = bytes;
  }
  std::vector<std::string> shown() {
    std::lock_guard lock(mu_);
    return shown_;
  }
  int creations() {
    std::lock_guard lock(mu_);
    return creations_;
  }
  std::vector<std::string> marked() {
    std::lock_guard lock(mu_);
    return marked_;
  }

  std::string homeDir() override { return real_.homeDir(); }
  std::string_view separators() const override { return real_.separators(); }
  host::error createDirectories(const std::string& dir) override { return real_.createDirectories(dir); }
  host::error remove(const std::string& path) override { return real_.remove(path); }

  host::createResult createNew(const std::string& path) override {
    {
      std::lock_guard lock(mu_);
      if (matches(path, createFaults_)) return {nullptr, {"Permission denied"}, false};
    }
    host::createResult made = real_.createNew(path);
    std::lock_guard lock(mu_);
    ++creations_;
    if (made.file && matches(path, writeFaults_)) made.file = std::make_unique<fullDisk>(std::move(made.file));
    return made;
  }

  std::unique_ptr<host::readableFile> openRead(const std::string& path) override {
    auto file = real_.openRead(path);
    std::lock_guard lock(mu_);
    if (file && !readFault_.empty() && path.ends_with(readFault_))
      return std::make_unique<failingReads>(std::move(file), readPieces_);
    return file;
  }

  host::error markDownloaded(const std::string& path) override {
    {
      std::lock_guard lock(mu_);
      marked_.push_back(path);
      if (matches(path, markFaults_)) return {"The filename, directory name, or volume label syntax is incorrect."};
    }
    return real_.markDownloaded(path);
  }

  host::error showFile(const std::string& path) override {
    {
      std::lock_guard lock(mu_);
      if (matches(path, showFaults_)) return {"Access is denied."};
      shown_.push_back(path);
    }
    return real_.showFile(path);
  }

  std::optional<std::int64_t> freeSpace(const std::string& dir) override {
    {
      std::lock_guard lock(mu_);
      if (freeSpace_) return freeSpace_;
    }
    return real_.freeSpace(dir);
  }

 private:
  class fullDisk final : public host::writableFile {
   public:
    explicit fullDisk(std::unique_ptr<host::writableFile> real) : real_(std::move(real)) {}
    host::error write(std::span<const std::uint8_t>) override { return {"No space left on device"}; }
    void close() override { real_->close(); }

   private:
    std::unique_ptr<host::writableFile> real_;
  };

  class failingReads final : public host::readableFile {
   public:
    failingReads(std::unique_ptr<host::readableFile> real, int pieces) : real_(std::move(real)), left_(pieces) {}
    std::optional<info> stat() override { return real_->stat(); }
    piece read(std::span<std::uint8_t> into) override {
      if (left_-- <= 0) return {0, false, true};
      return real_->read(into);
    }

   private:
    std::unique_ptr<host::readableFile> real_;
    int left_;
  };

  static bool matches(const std::string& path, const std::vector<std::string>& suffixes) {
    for (const std::string& s : suffixes)
      if (path.ends_with(s)) return true;
    return false;
  }

  host::fileSystem& real_;
  std::mutex mu_;
  std::vector<std::string> createFaults_;
  std::vector<std::string> writeFaults_;
  std::string readFault_;
  int readPieces_ = 0;
  int creations_ = 0;
  std::vector<std::string> marked_;
  std::vector<std::string> markFaults_;
  std::vector<std::string> showFaults_;
  std::vector<std::string> shown_;
  std::optional<std::int64_t> freeSpace_;
};
