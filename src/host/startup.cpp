#include "host/startup.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "base/os.h"
#include "net/ws_url.h"

namespace host {
namespace {

std::string trimSpace(const std::string& s) {
  const char* space = " \t\n\v\f\r";
  size_t begin = s.find_first_not_of(space);
  if (begin == std::string::npos) return "";
  size_t end = s.find_last_not_of(space);
  return s.substr(begin, end - begin + 1);
}

std::optional<std::string> readWhole(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return content.str();
}

}  // namespace

std::string randDigits(int n) {
  std::string out;
  std::array<std::byte, 32> pool{};
  size_t used = pool.size();
  while (static_cast<int>(out.size()) < n) {
    if (used == pool.size()) {
      if (!os::secureRandom(pool)) {
        // The system source failed: take the library's nondeterministic one.
        std::random_device fallback;
        for (auto& b : pool) b = static_cast<std::byte>(fallback() & 0xFF);
      }
      used = 0;
    }
    unsigned value = static_cast<unsigned>(pool[used++]);
    if (value >= 250) continue;  // keeps the ten digits equally likely
    out += static_cast<char>('0' + value % 10);
  }
  return out;
}

namespace {

// The configuration folder, made when missing; none without one.
std::optional<std::filesystem::path> configFolder() {
  auto base = os::appDataDir();
  if (!base) return std::nullopt;
  auto dir = *base / "velmora";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

bool isSecret(const std::string& text) {
  if (text.size() != 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string loadID() {
  auto dir = configFolder();
  if (!dir) return randDigits(9);
  auto file = *dir / "id.txt";
  if (auto content = readWhole(file)) {
    std::string id = trimSpace(*content);
    if (id.size() == 9) return id;
  }
  std::string id = randDigits(9);
  (void)os::writePrivateFile(file, id, false);
  return id;
}

std::string loadSecret() {
  auto dir = configFolder();
  if (!dir) return {};
  auto file = *dir / "secret.txt";
  if (auto content = readWhole(file)) {
    std::string secret = trimSpace(*content);
    if (isSecret(secret)) return secret;
  }
  std::array<std::byte, 32> random{};
  if (!os::secureRandom(random)) return {};
  std::string secret;
  for (std::byte b : random) {
    secret += "0123456789abcdef"[static_cast<unsigned>(b) >> 4];
    secret += "0123456789abcdef"[static_cast<unsigned>(b) & 15];
  }
  if (!os::writePrivateFile(file, secret, false)) return {};
  // Kept only if it reads back: the next start must send the same one.
  auto stored = readWhole(file);
  return stored && trimSpace(*stored) == secret ? secret : std::string();
}

std::string resolveServer(const std::string& value, const std::optional<std::filesystem::path>& programFile) {
  std::string address = value;
  if (address.empty() && programFile) {
    if (auto content = readWhole(programFile->parent_path() / "server.txt")) address = trimSpace(*content);
  }
  if (address.empty()) address = defaultRelayURL;
  if (address.starts_with("https://")) {
    address = "wss://" + address.substr(8);
  } else if (address.starts_with("http://")) {
    address = "ws://" + address.substr(7);
  } else if (!address.starts_with("ws://") && !address.starts_with("wss://")) {
    address = "ws://" + address;
  }
  std::string afterScheme = address.substr(address.find("://") + 3);
  if (afterScheme.find('/') == std::string::npos) {
    address += "/ws";
  } else if (address.ends_with("/")) {
    address += "ws";
  }
  return address;
}

std::string resolveServer(const std::string& value) { return resolveServer(value, os::programPath()); }

bool serverAddressUsable(const std::string& value) {
  std::string address = trimSpace(value);
  if (address.empty()) return false;
  auto url = parseWsURL(resolveServer(address, std::nullopt));
  // Dialling takes "host:" as the default port and any five digits as a
  // port; neither is what anyone writing an address meant (an unknown
  // scheme such as "ftp://relay" or "HTTPS://relay" ends up as "host:").
  if (!url || url->hostHeader.ends_with(':')) return false;
  int port = std::stoi(url->port);
  return port >= 1 && port <= 65535;
}

}  // namespace host
