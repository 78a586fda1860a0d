// Small owners for what the trust tests change on the machine: a scratch
// folder, environment variables, folders created outside the scratch
// folder, and a child process. Each undoes its change when it goes.
#pragma once

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "support/file_bytes.h"

namespace trust_testing {

namespace fs = std::filesystem;

// The folder of the running test program.
inline fs::path selfDir() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path();
}

using testing_support::readFile;

// A fresh folder in the user's profile, which Wine keeps inside the prefix
// on drive C: (unlike the temporary folder, which may be the machine's).
class scratchDir {
 public:
  scratchDir() {
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    static int count = 0;
    path = fs::path(profile ? profile : L"C:\\users\\Public") /
           (L"velmora-trust-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count));
    fs::create_directories(path);
  }
  ~scratchDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  scratchDir(const scratchDir&) = delete;
  scratchDir& operator=(const scratchDir&) = delete;

  fs::path path;
};

using environment = std::map<std::wstring, std::wstring>;

// This process's environment block with the given variables set, sorted by
// name as Windows expects.
inline std::wstring environmentWith(const environment& extra) {
  auto key = [](std::wstring name) {
    for (wchar_t& c : name) c = static_cast<wchar_t>(towupper(c));
    return name;
  };
  std::map<std::wstring, std::wstring> entries;  // upper-case name -> "name=value"
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* at = block; *at; at += wcslen(at) + 1) {
    std::wstring entry = at;
    size_t eq = entry.find(L'=', 1);
    if (eq != std::wstring::npos) entries[key(entry.substr(0, eq))] = entry;
  }
  FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : extra) entries[key(name)] = name + L"=" + value;
  std::wstring out;
  for (const auto& [name, entry] : entries) out += entry + L'\0';
  return out + L'\0';
}

// The folder Windows makes of `path` for a process whose current folder is
// `from`: a path without a drive ("/x/y") lands on from's drive. Worked out
// here rather than by Wine, which takes such a path for one of the machine.
inline fs::path resolvedFrom(const std::string& path, const fs::path& from) {
  fs::path p = fs::path(std::wstring(path.begin(), path.end())).make_preferred();
  if (p.root_name().empty() && p.has_root_directory()) p = from.root_name() / p;
  return p;
}

// Tries to create a folder with its missing parents; removes what it
// created when it goes.
class createdTree {
 public:
  explicit createdTree(const fs::path& folder) {
    std::error_code ec;
    fs::path top = folder;
    while (top.has_parent_path() && top.parent_path() != top && !fs::exists(top.parent_path(), ec))
      top = top.parent_path();
    if (fs::exists(folder, ec)) return;  // not ours to remove
    fs::create_directories(folder, ec);
    if (!ec && fs::is_directory(folder, ec)) top_ = top;
  }
  ~createdTree() {
    std::error_code ignored;
    if (top_) fs::remove_all(*top_, ignored);
  }
  createdTree(const createdTree&) = delete;
  createdTree& operator=(const createdTree&) = delete;

  bool created() const { return top_.has_value(); }

 private:
  std::optional<fs::path> top_;
};

// A program started in a given folder with extra environment variables,
// ended when the owner goes.
class childProcess {
 public:
  childProcess(std::wstring commandLine, const fs::path& folder, const environment& extra = {}) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring block = environmentWith(extra);
    started_ = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                              block.data(), folder.c_str(), &si, &info_) != FALSE;
  }
  ~childProcess() {
    if (!started_) return;
    TerminateProcess(info_.hProcess, 0);
    WaitForSingleObject(info_.hProcess, 5000);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  childProcess(const childProcess&) = delete;
  childProcess& operator=(const childProcess&) = delete;

  bool started() const { return started_; }

 private:
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

}  // namespace trust_testing
