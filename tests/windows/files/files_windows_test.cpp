// File transfers on the Windows file system and with the real open-file
// dialog, under Wine: received files land in the profile's
// Downloads\velmora, hostile names stay there, and the dialog answers from
// the keyboard.
#include <windows.h>
#include <oleidl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/command_line_windows.h"
#include "clip/clip_sync.h"
#include "clip/clipboard_access_windows.h"
#include "base/utf16_windows.h"
#include "files/file_dialogs_windows.h"
#include "files/local_files.h"
#include "files/transfer.h"
#include "proto/chunk.h"
#include "support/clipboard_files_windows.h"
#include "support/eventually.h"
#include "support/file_bytes.h"
#include "support/pick_file_dialog_windows.h"
#include "support/fake_connection.h"
#include "support/screen_windows.h"
#include "support/test_file_dialogs.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::answerPickFile;
using testing_support::cancelPickFile;
using testing_support::chunkOf;
using testing_support::eventually;
using testing_support::pattern;
using testing_support::pickFileDialog;
using testing_support::readFile;

fs::path profile() { return fs::path(_wgetenv(L"USERPROFILE")); }
// Received files land under the user's profile; the tests build expected paths from here.
fs::path downloads() { return profile() / L"Downloads" / L"velmora"; }

std::string utf8(const fs::path& path) { return host::utf8(path.c_str()); }

// Names travel as UTF-8 and are widened for the file system; utf8 above goes the other way.
fs::path fromUTF8(const std::string& text) { return fs::path(host::widen(text)); }

// Runs sendDialog on a worker thread, as the send-file button and "get"
// do. Whatever the test's outcome, the worker's windows (the dialog and any
// message box over it) are cancelled until it ends, and it is joined.
class dialogTask {
 public:
  explicit dialogTask(host::transfer& xfer)
      : thread_([this, &xfer] {
          // The id is recorded first, so the destructor can find the dialog's windows while
          // sendDialog runs.
          threadID_ = GetCurrentThreadId();
          xfer.sendDialog();
          done_ = true;
        }) {}
  ~dialogTask() {
    // Up to 50 rounds of 200 ms, about 10 s. Each round cancels every top-level window of the
    // worker; an id of 0 means the thread has not started yet. After that it is joined anyway.
    for (int i = 0; i < 50 && !done_; ++i) {
      if (DWORD id = threadID_) EnumThreadWindows(id, cancel, 0);
      std::this_thread::sleep_for(200ms);
    }
    thread_.join();
  }
  dialogTask(const dialogTask&) = delete;
  dialogTask& operator=(const dialogTask&) = delete;

 private:
  static BOOL CALLBACK cancel(HWND window, LPARAM) {
    // Posted rather than sent, so the test thread never blocks on the dialog's message loop;
    // returning TRUE keeps enumerating.
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
  }
  std::atomic<DWORD> threadID_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A viewer is attached; what reaches the host state is not looked at here.
host::transferHooks quietHooks() {
  return {[](std::string) {}, [](std::string_view) {}, [](const std::vector<std::string>&) {}, [] { return true; }};
}

class FilesOnWindows : public ::testing::Test {
 protected:
  // Plain transfers pass false as the third field; the paste batch below passes true.
  void announce(std::uint32_t id, const std::string& name, std::int64_t size) { xfer.start({id, name, false, size}); }
  void receive(std::uint32_t id, const std::string& name, const std::string& content) {
    announce(id, name, static_cast<std::int64_t>(content.size()));
    // Chunks are at most 65536 bytes. 300000 bytes give four full chunks and one of 37856; empty
    // content sends no chunk, only start and end.
    for (std::size_t at = 0; at < content.size(); at += 65536) xfer.chunk(chunkOf(id, content.substr(at, 65536)));
    xfer.end(id);
  }
  // The name the last "saved" reply carried.
  std::string lastSaved() {
    auto all = out.sent();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      const std::string key = "\"name\":\"";
      auto at = it->data.find(key);
      if (!it->binary && it->data.find("\"saved\"") != std::string::npos && at != std::string::npos)
        return it->data.substr(at + key.size(), it->data.find('"', at + key.size()) - at - key.size());
    }
    return {};
  }
  void TearDown() override {
    std::error_code ec;
    // Errors are ignored, so a file that was never made does not fail TearDown.
    for (const fs::path& p : made) fs::remove(p, ec);
  }

  testing_support::fakeConnection out;
  testing_support::testFileDialogs scripted;
  // Built after out and scripted, which it uses; the scripted dialogs keep the real dialog out of
  // most tests.
  host::transfer xfer{out, host::localFiles(), scripted, quietHooks()};
  std::vector<fs::path> made;  // removed after the test
};

TEST_F(FilesOnWindows, ReceivedFileLandsInTheProfileDownloadsFolder) {
  // The tick count makes the name unique, so leftovers from earlier runs cannot match.
  const std::string name = "received-" + std::to_string(GetTickCount64()) + ".bin";
  const std::string content = pattern(300000);
  receive(1, name, content);
  made.push_back(downloads() / fromUTF8(name));
  EXPECT_EQ(lastSaved(), name);
  EXPECT_EQ(readFile(downloads() / fromUTF8(name)), content);
  EXPECT_TRUE(utf8(downloads()).starts_with("C:\\users\\")) << utf8(downloads());
}

TEST_F(FilesOnWindows, PathsInNamesCannotLeaveTheDownloadFolder) {
  std::error_code ec;
  // Removes any evil.dll from an earlier run, so what is read back is this run's file.
  fs::remove(downloads() / L"evil.dll", ec);
  const fs::path windowsDir = L"C:\\windows\\evil.dll";
  ASSERT_FALSE(fs::exists(windowsDir));
  // Only the last part of the name survives. The checks below confirm that nothing was written in
  // the Windows folder or the profile.
  receive(1, "..\\..\\Windows\\evil.dll", "MZ payload");
  made.push_back(downloads() / L"evil.dll");
  EXPECT_EQ(lastSaved(), "evil.dll");
  EXPECT_EQ(readFile(downloads() / L"evil.dll"), "MZ payload");
  EXPECT_FALSE(fs::exists(windowsDir));
  EXPECT_FALSE(fs::exists(profile() / L".." / L".." / L"Windows" / L"evil.dll"));
  EXPECT_FALSE(fs::exists(profile() / L"evil.dll"));
}

TEST_F(FilesOnWindows, DeviceNamesArriveAsOrdinaryFiles) {
  for (const char* device : {"nul.txt", "COM1", "con", "Lpt1.log", "CONOUT$"}) {
    SCOPED_TRACE(device);
    std::error_code ec;
    fs::remove(downloads() / fromUTF8(std::string("_") + device), ec);
    // Each device name is saved with an underscore prefix as an ordinary file. The same id is
    // reused because the previous transfer has already ended.
    receive(1, device, "not a device");
    const std::string saved = lastSaved();
    EXPECT_EQ(saved, std::string("_") + device);
    made.push_back(downloads() / fromUTF8(saved));
    EXPECT_EQ(readFile(downloads() / fromUTF8(saved)), "not a device");
    // Cleared each round, so lastSaved sees only this name.
    out.clear();
  }
}

TEST_F(FilesOnWindows, PasteBatchEndsOnTheClipboardAsFilesToCopyAndIsNotOfferedBack) {
  host::windowsClipboard clipboard;
  clipboard.initClipboardFormats();
  std::atomic<bool> viewing{true};
  host::clipSync clip(out, clipboard, viewing);
  host::transferHooks hooks = quietHooks();
  // The paste hook writes to the clipboard through clip, so clip knows the write is its own.
  hooks.pasteFiles = [&](const std::vector<std::string>& paths) { clip.fromViewerFiles(paths); };
  host::transfer pasting(out, host::localFiles(), scripted, hooks);

  const std::string first = "paste-a-" + std::to_string(GetTickCount64()) + ".txt";
  const std::string second = "paste-b-" + std::to_string(GetTickCount64()) + ".txt";
  // Both files are listed before the transfer, so TearDown removes them even if a check fails.
  made = {downloads() / fromUTF8(first), downloads() / fromUTF8(second)};
  for (const auto& [id, name] : {std::pair{1u, first}, std::pair{2u, second}}) {
    pasting.start({id, name, true, static_cast<std::int64_t>(name.size())});
    pasting.chunk(chunkOf(id, name));
    pasting.end(id);
  }
  pasting.finishPaste();
  auto sent = out.sent();
  ASSERT_EQ(sent.size(), 1u);  // no "saved" for paste files
  // The batch ends with a single filesready message.
  EXPECT_EQ(sent[0].data, R"({"type":"filesready"})");

  testing_support::clipboardFiles onClipboard = testing_support::readClipboardFiles();
  EXPECT_EQ(onClipboard.paths, (std::vector<fs::path>{downloads() / fromUTF8(first), downloads() / fromUTF8(second)}));
  EXPECT_EQ(onClipboard.effect, std::optional<DWORD>(DROPEFFECT_COPY));
  // The change the paste made to the clipboard is not offered back.
  clip.onChange();
  EXPECT_EQ(out.sent().size(), 1u);
}

TEST_F(FilesOnWindows, ViewerLeavingMidFileDeletesThePartialFile) {
  const std::string name = "partial-" + std::to_string(GetTickCount64()) + ".bin";
  announce(1, name, 200000);
  xfer.chunk(chunkOf(1, pattern(100000)));
  // The partial file exists on disk before closeAll.
  ASSERT_TRUE(fs::exists(downloads() / fromUTF8(name)));
  xfer.closeAll();
  EXPECT_FALSE(fs::exists(downloads() / fromUTF8(name)));
}

// Until its end a file being received is hidden, so that it is not there
// to be opened half-written; complete, it is an ordinary file.
TEST_F(FilesOnWindows, PartialFileIsHiddenUntilItsEnd) {
  const std::string name = "hidden-" + std::to_string(GetTickCount64()) + ".exe";
  const fs::path file = downloads() / fromUTF8(name);
  made.push_back(file);
  announce(1, name, 8);
  xfer.chunk(chunkOf(1, "MZ.."));
  DWORD attributes = GetFileAttributesW(file.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  // Hidden after 4 of the 8 announced bytes; the second chunk and end clear the mark.
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  xfer.chunk(chunkOf(1, "...."));
  xfer.end(1);
  EXPECT_EQ(lastSaved(), name);
  attributes = GetFileAttributesW(file.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(readFile(file), "MZ......");
}

// A path past MAX_PATH characters (a long name in the download folder) is
// created, written, shown and deleted like any other.
TEST_F(FilesOnWindows, PathsLongerThanMaxPathWork) {
  const std::string stem = "long-" + std::to_string(GetTickCount64()) + "-";
  // The stem is padded to 240 characters plus ".bin", so the full path goes past MAX_PATH.
  const std::string name = stem + std::string(240 - stem.size(), 'x') + ".bin";
  const fs::path file = downloads() / fromUTF8(name);
  ASSERT_GT(file.native().size(), static_cast<std::size_t>(MAX_PATH));
  made.push_back(file);
  receive(1, name, "long");
  EXPECT_EQ(lastSaved(), name);
  EXPECT_EQ(readFile(file), "long");
  EXPECT_EQ(GetFileAttributesW((LR"(\\?\)" + file.native()).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  const std::string other = stem + std::string(240 - stem.size(), 'y') + ".bin";
  announce(2, other, 10);
  xfer.chunk(chunkOf(2, "part"));
  // An unfinished long-named file is deleted like a short one.
  xfer.closeAll();
  EXPECT_FALSE(fs::exists(downloads() / fromUTF8(other)));
}

TEST_F(FilesOnWindows, DownloadMarkIsWrittenWhereTheFileSystemKeepsStreams) {
  const std::string name = "marked-" + std::to_string(GetTickCount64()) + ".exe";
  receive(1, name, "MZ");
  const fs::path file = downloads() / fromUTF8(name);
  made.push_back(file);
  ASSERT_EQ(lastSaved(), name);
  // Read the stream back if the file system has it; a system without
  // alternate streams must not get a stray file beside the download.
  std::wstring stream = file.native() + L":Zone.Identifier";
  HANDLE h = CreateFileW(stream.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    char buffer[256];
    DWORD n = 0;
    ReadFile(h, buffer, sizeof buffer, &n, nullptr);
    CloseHandle(h);
    EXPECT_EQ(std::string(buffer, n), host::downloadedMark);
  } else {
    std::cout << "no alternate stream here (error " << GetLastError() << ")\n";
  }
  // Without streams, a name with a colon must not leave a file beside the download.
  for (const auto& entry : fs::directory_iterator(downloads()))
    EXPECT_EQ(utf8(entry.path().filename()).find("Zone.Identifier"), std::string::npos) << utf8(entry.path());
}

TEST_F(FilesOnWindows, TheOpenFileDialogSendsThePickedFile) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const fs::path picked = fs::path(temp) / L"pick-me.txt";
  std::ofstream(picked, std::ios::binary) << "picked content";
  made.push_back(picked);
  // Unlike the fixture's transfer, this one uses the real open-file dialog.
  host::transfer dialogXfer(out, host::localFiles(), host::windowsFileDialogs(), quietHooks());

  {  // cancelled: nothing is sent
    dialogTask run(dialogXfer);
    ASSERT_TRUE(eventually([] { return pickFileDialog() != nullptr; }, 10s)) << "the dialog did not open";
    EXPECT_TRUE(cancelPickFile(pickFileDialog()));
    EXPECT_TRUE(eventually([] { return pickFileDialog() == nullptr; }));
  }
  EXPECT_TRUE(out.sent().empty());

  {  // picked: announce, chunk and end
    dialogTask run(dialogXfer);
    ASSERT_TRUE(eventually([] { return pickFileDialog() != nullptr; }, 10s));
    // An empty string back from answerPickFile is what the test expects.
    EXPECT_EQ(answerPickFile(pickFileDialog(), picked), "");
    EXPECT_TRUE(eventually([] { return pickFileDialog() == nullptr; }));
  }
  auto sent = out.sent();
  // Three messages: the announcement, one chunk holding the whole small file, and the end for id
  // 1.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_NE(sent[0].data.find("\"name\":\"pick-me.txt\""), std::string::npos) << sent[0].data;
  EXPECT_EQ(sent[1].data, chunkOf(1, "picked content"));
  EXPECT_EQ(sent[2].data, R"({"id":1,"type":"fe"})");
}

}  // namespace
