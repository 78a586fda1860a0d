#include "support/x_clipboard_windows.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <iterator>

namespace testing_support {

bool runUnix(const std::string& commandLine) {
  // Wine does not wait for a Unix program it started, nor tell its exit
  // status: a shell runs the command and writes the status to a file.
  static std::atomic<int> runs{0};
  const std::string status = unixTemp("status-" + std::to_string(++runs));
  std::wstring command = L"/bin/sh -c \"";
  for (char c : commandLine + "; echo $? > " + status + ".part && mv " + status + ".part " + status)
    command.push_back(static_cast<wchar_t>(c));
  command += L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::string code;
  for (int waited = 0; waited < 1000 && code.empty(); ++waited) {
    Sleep(10);
    std::ifstream in(windowsPath(status));
    std::getline(in, code);
  }
  DeleteFileW(windowsPath(status).c_str());
  return code == "0";
}

std::string unixTemp(const std::string& name) {
  return "/tmp/velmora-test-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

std::filesystem::path windowsPath(const std::string& unixPath) {
  std::wstring path = L"Z:";
  for (char c : unixPath) path.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
  return path;
}

bool xclipIn(const std::string& type, const std::string& data) {
  const std::string file = unixTemp("in");
  std::ofstream(windowsPath(file), std::ios::binary) << data;
  // xclip serves the selection from a background process until another
  // program takes the selection or the X server ends.
  const bool ok = runUnix("/usr/bin/xclip -selection clipboard -t " + type + " -i " + file);
  DeleteFileW(windowsPath(file).c_str());
  return ok;
}

std::string xclipOut(const std::string& type) {
  const std::string file = unixTemp("out");
  std::string out;
  if (runUnix("/usr/bin/xclip -selection clipboard -t " + type + " -o > " + file)) {
    std::ifstream in(windowsPath(file), std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), {});
  }
  DeleteFileW(windowsPath(file).c_str());
  return out;
}

}  // namespace testing_support
