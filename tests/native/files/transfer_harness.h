// A transfer wired to test doubles: a fresh home folder (USERPROFILE) under
// the temporary folder, a recording sender, scripted file dialogs, the real
// file system behind a fault injector, and a record of what reached the
// host state and the clipboard.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/user_text.h"
#include "files/local_files.h"
#include "files/transfer.h"
#include "proto/chunk.h"
#include "support/file_bytes.h"
#include "support/fake_connection.h"
#include "support/test_file_dialogs.h"
#include "support/temp_dir.h"
#include "faulty_files.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing_support::chunkOf;
using testing_support::pattern;
using testing_support::readFile;

class tempHome {
 public:
  tempHome() : dir_("USERPROFILE", "velmora-files") {}

  const fs::path& path() const { return dir_.path(); }
  fs::path downloads() const { return dir_.path() / "Downloads" / "velmora"; }

 private:
  testing_support::tempEnvDir dir_;
};

// What the transfer told the layers above it.
class hostRecord {
 public:
  host::transferHooks hooks() {
    return {
        [this](std::string text) {
          std::lock_guard lock(mu_);
          statuses.push_back(std::move(text));
        },
        [this](std::string_view text) {
          std::lock_guard lock(mu_);
          activity.emplace_back(text);
        },
        [this](const std::vector<std::string>& paths) {
          std::lock_guard lock(mu_);
          pastes.push_back(paths);
        },
        [this] { return viewing.load(); },
    };
  }

  std::mutex mu_;
  std::vector<std::string> statuses;
  std::vector<std::string> activity;
  std::vector<std::vector<std::string>> pastes;
  std::atomic<bool> viewing{true};
};

inline void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

struct transferHarness {
  explicit transferHarness(host::receiveLimits limits = {}) : xfer{out, files, dialogs, record.hooks(), limits} {}

  tempHome home;
  testing_support::fakeConnection out;
  faultyFiles files{host::localFiles()};
  testing_support::testFileDialogs dialogs;
  hostRecord record;
  host::transfer xfer;

  void announce(std::uint32_t id, const std::string& name, bool paste = false, std::int64_t size = 1 << 20) {
    xfer.start({id, name, paste, size});
  }

  // Announces (with its true size), streams in pieces of `piece` bytes and
  // ends one file.
  void receive(std::uint32_t id, const std::string& name, const std::string& content, bool paste = false,
               std::size_t piece = 1000) {
    announce(id, name, paste, static_cast<std::int64_t>(content.size()));
    for (std::size_t at = 0; at < content.size(); at += piece) xfer.chunk(chunkOf(id, content.substr(at, piece)));
    xfer.end(id);
  }

  // The text messages sent, decoded.
  std::vector<json> texts() {
    std::vector<json> out;
    for (const auto& m : this->out.sent())
      if (!m.binary) out.push_back(json::parse(m.data));
    return out;
  }
  std::vector<std::string> binaries() {
    std::vector<std::string> out;
    for (const auto& m : this->out.sent())
      if (m.binary) out.push_back(m.data);
    return out;
  }

  // Names in the download folder, sorted.
  std::vector<std::string> downloaded() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home.downloads(), ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};
