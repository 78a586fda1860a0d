// The viewer's files as the relay serves them over HTTP: the regular files
// found directly in one folder when the relay starts, each under "/" plus
// its name ("/" itself is index.html). Only names on that list are ever
// opened, so no request path can reach another file. The benchmark page
// is left out unless asked for: it is a tool for the developers, not for
// the public.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace relay {

struct webFile {
  std::string body;
  std::string_view contentType;
};

class webFiles {
 public:
  webFiles() = default;
  // The benchmark page (files named bench.*) only with `withBench`.
  webFiles(const std::filesystem::path& folder, bool withBench);

  // The file for a request target ("/viewer.js?x=1" finds viewer.js); read
  // from disk at each request, so edits show on a reload.
  [[nodiscard]] std::optional<webFile> find(std::string_view target) const;
  [[nodiscard]] size_t size() const { return files_.size(); }

 private:
  std::map<std::string, std::filesystem::path, std::less<>> files_;
};

}  // namespace relay
