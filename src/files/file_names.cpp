/*
 * Cleans a viewer's file name into one element: safeName takes the last path element, maps
 * forbidden characters to "_" by way of UTF-16, trims dots and spaces, and prefixes reserved
 * device names. isDeviceName compares the part before the first dot, less trailing spaces, with
 * ASCII case folding. numberedName makes the candidates that createUnique tries.
 */
#include "files/file_names.h"

#include <array>

#include "base/clean_text.h"
#include "text/utf16.h"

namespace host {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsUpper(std::string_view text, std::string_view upperWord) {
  if (text.size() != upperWord.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (upper(text[i]) != upperWord[i]) return false;
  return true;
}

// The last element, the way a Windows path is read.
std::string_view lastElement(std::string_view name) {
  // Empty input gives ".", which the trim in safeName then turns into "file".
  if (name.empty()) return ".";
  while (!name.empty() && isSeparator(name.back())) name.remove_suffix(1);
  // Runs after trailing separators are gone, so "C:\" leaves nothing and returns "/", which later
  // becomes "_"; "C:a.txt" gives "a.txt".
  if (name.size() >= 2 && name[1] == ':' && isAsciiLetter(name[0])) name.remove_prefix(2);
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.empty()) return "/";  // separators only
  return name;
}

bool isForbidden(char32_t c) {
  if (isUnfitCharacter(c)) return true;
  switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*': return true;
    default: return false;
  }
}

}  // namespace

bool isDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view word : plain)
    if (equalsUpper(base, word)) return true;
  // COM and LPT forms need a fourth character, either one ASCII digit or a two-byte superscript,
  // so "COM" alone or "COM10" is not a device.
  if (base.size() < 4) return false;
  std::string_view prefix = base.substr(0, 3);
  if (!equalsUpper(prefix, "COM") && !equalsUpper(prefix, "LPT")) return false;
  std::string_view digit = base.substr(3);
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  // superscript one, two and three in UTF-8
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

namespace {

// Each forbidden character becomes "_"; invalid UTF-8 becomes U+FFFD, one
// for each byte, as the file would be named anyway.
std::string replaceForbidden(std::string_view name) {
  std::u16string wide = text::ToUTF16(name, text::Invalid::EachByte);
  std::u16string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size();) {
    char32_t c = wide[i];
    std::size_t units = 1;
    // A valid surrogate pair is tested as one code point and replaced by a single "_"; an unpaired
    // surrogate is tested alone.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      units = 2;
    }
    if (isForbidden(c)) {
      out += u'_';
    } else {
      out.append(wide, i, units);
    }
    i += units;
  }
  return text::ToUTF8(out);
}

}  // namespace

std::string safeName(std::string_view name) {
  std::string out = replaceForbidden(lastElement(name));
  // " . a.txt. " becomes "a.txt"; a name of only dots and spaces, such as "..", becomes "file".
  std::size_t first = out.find_first_not_of(". ");
  if (first == std::string::npos) return "file";
  std::size_t last = out.find_last_not_of(". ");
  out = out.substr(first, last - first + 1);
  // Tested after trimming, so "nul.txt" and "CON .log" both gain the prefix.
  if (isDeviceName(out)) out = "_" + out;
  return out;
}

std::string numberedName(std::string_view name, int attempt) {
  if (attempt == 0) return std::string(name);
  // The last dot splits off the extension: "a.tar.gz" at attempt 2 gives "a.tar (2).gz"; without a
  // dot the number goes last.
  std::size_t dot = name.rfind('.');
  std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
  std::string out(stem);
  out += " (" + std::to_string(attempt) + ")";
  out += extension;
  return out;
}

}  // namespace host
