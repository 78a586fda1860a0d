// VelmoraHost.exe moving files to and from a viewer through the relay
// fixture. The person at the PC allows the connection, presses "파일 보내기"
// and answers the open-file dialog from the X side (xdotool).
#include <windows.h>
#include <oleidl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/command_line_windows.h"
#include "proto/chunk.h"
#include "support/clipboard_files_windows.h"
#include "support/eventually.h"
#include "support/file_bytes.h"
#include "support/host_process_windows.h"
#include "support/pick_file_dialog_windows.h"
#include "support/relay_fixture.h"
#include "support/screen_windows.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using testing_support::chunkOf;
using testing_support::eventually;
using testing_support::hostProcess;
using testing_support::pattern;
using testing_support::pickFileDialog;
using testing_support::readFile;
using testing_support::relayFixture;
using testing_support::xdotool;

fs::path downloads() { return fs::path(_wgetenv(L"USERPROFILE")) / L"Downloads" / L"velmora"; }
// Where a file of that (ASCII) name is saved.
fs::path downloaded(const std::string& name) { return downloads() / std::wstring(name.begin(), name.end()); }

// A name no earlier run has left in the download folder.
std::string freshName(const std::string& stem, const std::string& extension) {
  return stem + "-" + std::to_string(GetTickCount64()) + extension;
}

struct sentFile {
  std::string name;
  std::int64_t size = -1;
  std::string content;
};

// The host, connected, with a viewer attached after the person at the PC
// allowed it.
class viewingHost {
 public:
  viewingHost() {
    const std::string url = relay.url();
    host.emplace(L"-server " + std::wstring(url.begin(), url.end()));
    EXPECT_TRUE(host->started());
    EXPECT_TRUE(relay.accept(20s));
    EXPECT_TRUE(eventually([&] { return host->window() && IsWindowVisible(host->window()); }, 10s));
    relay.sendText(R"({"type":"req","rid":1,"ip":"10.1.2.3"})");
    EXPECT_NE(host->answerablePopup(), nullptr);
    xdotool(L"key y");
    EXPECT_TRUE(nextOfType("accept", 10s));
    attach(true);
  }

  // Attaches the viewer or detaches it, and waits until the host took it:
  // the stream begins, or the viewing's end is logged.
  void attach(bool on) {
    if (on) {
      relay.sendText(R"({"type":"viewer","on":true})");
      EXPECT_TRUE(relay.nextBinary(10s)) << "no stream";
      return;
    }
    auto ends = [] {
      const std::vector<std::string> log = testing_support::hostActivityLog();
      return std::count_if(log.begin(), log.end(),
                           [](const std::string& text) { return text.starts_with("접속 종료 "); });
    };
    const auto before = ends();
    relay.sendText(R"({"type":"viewer","on":false})");
    EXPECT_TRUE(eventually([&] { return ends() > before; }, 10s)) << "the viewing's end was not logged";
  }

  // The types of the text messages up to and including the first of that
  // type; empty when it did not come.
  std::vector<std::string> typesUntil(const std::string& type, std::chrono::milliseconds limit = 8s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::vector<std::string> seen;
    while (auto m = relay.next(left(end))) {
      if (m->binary) continue;
      json j = json::parse(m->data, nullptr, false);
      if (!j.is_object()) continue;
      seen.push_back(j.value("type", ""));
      if (seen.back() == type) return seen;
    }
    return {};
  }

  // The next text message of that type, skipping the rest of the stream.
  std::optional<json> nextOfType(const std::string& type, std::chrono::milliseconds limit = 8s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (auto m = relay.next(left(end))) {
      if (m->binary) continue;
      json j = json::parse(m->data, nullptr, false);
      if (j.is_object() && j.value("type", "") == type) return j;
    }
    return std::nullopt;
  }

  // One file the host sends: its announce, its chunks and its end.
  std::optional<sentFile> nextSentFile(std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    auto announce = nextOfType("fs", limit);
    if (!announce) return std::nullopt;
    const std::uint32_t id = (*announce)["id"];
    sentFile file{(*announce)["name"], (*announce)["size"], {}};
    while (auto m = relay.next(left(end))) {
      if (m->binary) {
        auto chunk = proto::ParseChunk({reinterpret_cast<const std::uint8_t*>(m->data.data()), m->data.size()});
        if (chunk && chunk->id == id)
          file.content.append(reinterpret_cast<const char*>(chunk->data.data()), chunk->data.size());
        continue;
      }
      json j = json::parse(m->data, nullptr, false);
      if (j.is_object() && j.value("type", "") == "fe" && j["id"] == id) return file;
    }
    return std::nullopt;
  }

  void sendFile(std::uint32_t id, const std::string& name, const std::string& content, bool paste = false) {
    relay.sendText(json{{"t", "fs"}, {"id", id}, {"name", name}, {"size", content.size()}, {"paste", paste}}.dump());
    for (std::size_t at = 0; at < content.size(); at += 65536) relay.sendBinary(chunkOf(id, content.substr(at, 65536)));
    relay.sendText(json{{"t", "fe"}, {"id", id}}.dump());
  }

  // Clicks a point of the main window given in its client coordinates.
  void clickWindow(int x, int y) {
    POINT at{x, y};
    ClientToScreen(host->window(), &at);
    xdotool(L"mousemove " + std::to_wstring(at.x) + L" " + std::to_wstring(at.y) + L" click 1");
  }
  void pressSendFile() { clickWindow(16 + 80, 286 + 21); }
  // The button is enabled once the window has taken in that a viewer is
  // attached, which it learns by a posted message: a click that came first
  // did nothing, and the button is clicked again. A click that did open
  // the dialog is not repeated.
  bool pressSendFileUntilDialog() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      pressSendFile();
      if (eventually([] { return pickFileDialog() != nullptr; }, 10s)) return true;
    }
    return false;
  }

  relayFixture relay;
  std::optional<hostProcess> host;
  std::vector<fs::path> made;  // removed at the end

  ~viewingHost() {
    std::error_code ec;
    for (const fs::path& p : made) fs::remove(p, ec);
  }

 private:
  static std::chrono::milliseconds left(std::chrono::steady_clock::time_point end) {
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return d.count() > 0 ? d : 0ms;
  }
};

fs::path tempFile(const std::wstring& name, const std::string& content) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  fs::path path = fs::path(temp) / name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

TEST(FilesThroughTheHost, ReceivedFilesLandInDownloadsAndPartialOnesGoWhenTheViewerLeaves) {
  viewingHost v;
  const std::string name = freshName("from-viewer", ".bin");
  const std::string content = pattern(200000);
  v.sendFile(1, name, content);
  auto saved = v.nextOfType("saved");
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["name"], name);
  v.made.push_back(downloaded(name));
  EXPECT_EQ(readFile(downloaded(name)), content);

  std::error_code ec;
  fs::remove(downloads() / L"evil.dll", ec);
  v.sendFile(2, "..\\..\\Windows\\evil.dll", "MZ");
  saved = v.nextOfType("saved");
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["name"], "evil.dll");
  v.made.push_back(downloads() / L"evil.dll");
  EXPECT_EQ(readFile(downloads() / L"evil.dll"), "MZ");
  EXPECT_FALSE(fs::exists(L"C:\\windows\\evil.dll"));

  const std::string half = freshName("half", ".bin");
  const fs::path halfPath = downloaded(half);
  v.relay.sendText(json{{"t", "fs"}, {"id", 3}, {"name", half}, {"size", 1000000}}.dump());
  v.relay.sendBinary(chunkOf(3, pattern(500000)));
  ASSERT_TRUE(eventually([&] { return fs::exists(halfPath); }));
  v.attach(false);
  EXPECT_TRUE(eventually([&] { return !fs::exists(halfPath); }));
  EXPECT_TRUE(fs::exists(downloads() / L"evil.dll"));  // completed files stay
}

TEST(FilesThroughTheHost, PasteBatchEndsOnTheClipboardAsFilesToCopy) {
  viewingHost v;
  const std::string first = freshName("paste-a", ".txt");
  const std::string second = freshName("paste-b", ".txt");
  v.made = {downloaded(first), downloaded(second)};
  v.sendFile(1, first, "A", true);
  v.sendFile(2, second, "B", true);
  v.relay.sendText(R"({"t":"fpaste"})");
  // no "saved" for paste files, one "filesready"
  std::vector<std::string> types = v.typesUntil("filesready");
  EXPECT_EQ(std::count(types.begin(), types.end(), "saved"), 0);
  EXPECT_EQ(std::count(types.begin(), types.end(), "filesready"), 1);
  // Under Wine another process may see the new clipboard a moment late
  // (its clipboard manager syncs with X's), so the reading is repeated.
  const std::vector<fs::path> pasted{downloaded(first), downloaded(second)};
  testing_support::clipboardFiles clip;
  EXPECT_TRUE(eventually([&] {
    clip = testing_support::readClipboardFiles();
    return clip.paths == pasted && clip.effect.has_value();
  }));
  EXPECT_EQ(clip.paths, pasted);
  EXPECT_EQ(clip.effect, std::optional<DWORD>(DROPEFFECT_COPY));
  // The clipboard change the paste made is not offered back to the viewer.
  EXPECT_FALSE(v.nextOfType("files", 3s));
}

TEST(FilesThroughTheHost, GetOpensTheDialogAndSendsThePickedFile) {
  viewingHost v;
  const fs::path picked = tempFile(L"asked-for.txt", pattern(70000));
  v.made.push_back(picked);
  v.relay.sendText(R"({"t":"get"})");
  ASSERT_TRUE(eventually([] { return pickFileDialog() != nullptr; }, 10s)) << "no dialog";
  EXPECT_EQ(testing_support::answerPickFile(pickFileDialog(), picked), "");
  auto file = v.nextSentFile();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "asked-for.txt");
  EXPECT_EQ(file->size, 70000);
  EXPECT_EQ(file->content, pattern(70000));
}

TEST(FilesThroughTheHost, SendFileButtonWorksOnlyWithAViewer) {
  viewingHost v;
  const fs::path picked = tempFile(L"button.txt", "from the button");
  v.made.push_back(picked);
  ASSERT_TRUE(v.pressSendFileUntilDialog()) << "no dialog";
  EXPECT_EQ(testing_support::answerPickFile(pickFileDialog(), picked), "");
  auto file = v.nextSentFile();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "button.txt");
  EXPECT_EQ(file->content, "from the button");

  // Without a viewer the button is disabled: no dialog opens.
  v.attach(false);
  v.pressSendFile();
  EXPECT_FALSE(eventually([] { return pickFileDialog() != nullptr; }, 3s));
}

}  // namespace
