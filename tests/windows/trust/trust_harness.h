// Small owners for what the trust tests change on the machine: a scratch
// folder, environment variables, folders created outside the scratch
// folder, and a child process. Each undoes its change when it goes.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace trust_testing {

namespace fs = std::filesystem;

// The folder of the running test program.
inline fs::path selfDir() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path();
}

// A fresh folder under the user's temporary folder (on drive C:).
class scratchDir {
 public:
  scratchDir() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static int count = 0;
    path = fs::path(temp) / (L"velmora-trust-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(++count));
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

// An environment variable of this process (and so of its children) set for
// the owner's lifetime.
class scopedEnv {
 public:
  scopedEnv(std::wstring name, const std::wstring& value) : name_(std::move(name)) {
    wchar_t old[32768];
    DWORD n = GetEnvironmentVariableW(name_.c_str(), old, 32768);
    if (n > 0 && n < 32768) old_ = std::wstring(old, n);
    SetEnvironmentVariableW(name_.c_str(), value.c_str());
  }
  ~scopedEnv() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }
  scopedEnv(const scopedEnv&) = delete;
  scopedEnv& operator=(const scopedEnv&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

// The full path Windows makes of `path` for a process whose current folder
// is `from`.
inline fs::path resolvedFrom(const std::string& path, const fs::path& from) {
  wchar_t old[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, old);
  SetCurrentDirectoryW(from.c_str());
  std::wstring wide(path.begin(), path.end());
  wchar_t full[MAX_PATH];
  DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
  SetCurrentDirectoryW(old);
  return n > 0 && n < MAX_PATH ? fs::path(full) : fs::path(wide);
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

// A program started in a given folder, ended when the owner goes.
class childProcess {
 public:
  childProcess(std::wstring commandLine, const fs::path& folder) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              folder.c_str(), &si, &info_) != FALSE;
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
