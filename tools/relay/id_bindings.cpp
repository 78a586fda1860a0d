#include "relay/id_bindings.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "relay/json_scan.h"

namespace relay {
namespace {

constexpr char hexDigits[] = "0123456789abcdef";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool isHostSecret(std::string_view secret) {
  if (secret.size() < 32 || secret.size() > 128) return false;
  for (char c : secret) {
    const bool fits =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    if (!fits) return false;
  }
  return true;
}

idBindings::digest idBindings::digestOf(std::string_view secret) {
  // The secret is random and long: a plain digest is enough to keep it
  // from whoever reads the file, and no salt is needed against guessing.
  digest out{};
  SHA256(reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), out.data());
  return out;
}

std::string idBindings::open(const std::filesystem::path& file, std::size_t* skipped) {
  file_ = file;
  std::size_t bad = 0;
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "cannot read " + file.string();
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string id, hex, rest;
      fields >> id >> hex >> rest;
      digest d{};
      bool ok = isHostId(id) && hex.size() == 2 * d.size() && rest.empty();
      for (std::size_t i = 0; ok && i < d.size(); ++i) {
        const int high = hexValue(hex[2 * i]), low = hexValue(hex[2 * i + 1]);
        ok = high >= 0 && low >= 0;
        d[i] = static_cast<unsigned char>(high * 16 + low);
      }
      if (!ok) {
        ++bad;
        continue;
      }
      if (bound_.size() < capacity_) bound_.emplace(id, d);  // the first binding of an ID holds
    }
    if (in.bad()) return "cannot read " + file.string();
    // A line cut short by a crash is ended, so that the next one is whole.
    in.clear();
    in.seekg(-1, std::ios::end);
    char last = '\n';
    if (in.get(last) && last != '\n' && !append("\n")) return "cannot write " + file.string();
  }
  if (skipped) *skipped = bad;
  return {};
}

// One write of whole lines in append mode, readable by the relay's user
// only: a crash leaves whole lines, or a last partial one.
bool idBindings::append(std::string_view text) const {
  const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

idBindings::verdict idBindings::check(const std::string& id, std::string_view secret) const {
  auto found = bound_.find(id);
  if (found == bound_.end()) return verdict::unbound;
  if (secret.empty()) return verdict::differs;
  const digest d = digestOf(secret);
  return CRYPTO_memcmp(d.data(), found->second.data(), d.size()) == 0 ? verdict::matches : verdict::differs;
}

std::string idBindings::hexOf(const digest& d) {
  std::string hex;
  for (unsigned char byte : d) {
    hex += hexDigits[byte >> 4];
    hex += hexDigits[byte & 15];
  }
  return hex;
}

std::string secretDigestHex(std::string_view secret) { return idBindings::hexOf(idBindings::digestOf(secret)); }

bool idBindings::bind(const std::string& id, std::string_view secret) {
  if (full() || bound_.contains(id)) return false;
  const digest d = digestOf(secret);
  if (!file_.empty() && !append(id + ' ' + hexOf(d) + '\n')) return false;
  bound_.emplace(id, d);
  return true;
}

}  // namespace relay
