#include "net/url_parts.h"

#include <algorithm>
#include <vector>

namespace host {

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool splitHostPort(std::string_view authority, std::string& host, std::string& port) {
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    std::string_view rest = authority.substr(close + 1);
    if (rest.empty()) {
      port.clear();
    } else if (rest.starts_with(':')) {
      port = rest.substr(1);
    } else {
      return false;
    }
  } else {
    size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos) {
      host = authority;
      port.clear();
    } else {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (host.find(':') != std::string::npos) return false;
    }
  }
  return std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) && port.size() <= 5;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::array<uint8_t, 16>> parseIP(std::string_view s) {
  std::array<uint8_t, 16> out{};
  if (s.find(':') == std::string_view::npos) {
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
      size_t j = i;
      int v = 0;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9' && j - i < 3) v = v * 10 + (s[j++] - '0');
      if (j == i || v > 255) return std::nullopt;
      out[12 + parts++] = static_cast<uint8_t>(v);
      if (parts < 4) {
        if (j >= s.size() || s[j] != '.') return std::nullopt;
        ++j;
      }
      i = j;
    }
    if (i != s.size()) return std::nullopt;
    out[10] = out[11] = 0xFF;
    return out;
  }
  // IPv6: groups of hex digits, one "::" allowed.
  std::vector<uint16_t> head, tail;
  bool gap = false;
  size_t i = 0;
  if (s.starts_with("::")) {
    gap = true;
    i = 2;
  }
  while (i < s.size()) {
    size_t j = i;
    uint32_t v = 0;
    while (j < s.size() && hexValue(s[j]) >= 0 && j - i < 4) v = v * 16 + hexValue(s[j++]);
    if (j == i) return std::nullopt;
    (gap ? tail : head).push_back(static_cast<uint16_t>(v));
    if (j == s.size()) break;
    if (s[j] != ':') return std::nullopt;
    if (j + 1 < s.size() && s[j + 1] == ':') {
      if (gap) return std::nullopt;
      gap = true;
      j += 2;
      if (j == s.size()) break;
    } else {
      ++j;
    }
    i = j;
  }
  size_t groups = head.size() + tail.size();
  if (groups > 8 || (!gap && groups != 8) || (gap && groups == 8)) return std::nullopt;
  for (size_t k = 0; k < head.size(); ++k) {
    out[2 * k] = head[k] >> 8;
    out[2 * k + 1] = head[k] & 0xFF;
  }
  for (size_t k = 0; k < tail.size(); ++k) {
    size_t at = 8 - tail.size() + k;
    out[2 * at] = tail[k] >> 8;
    out[2 * at + 1] = tail[k] & 0xFF;
  }
  return out;
}

}  // namespace host
