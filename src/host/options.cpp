/*
 * Parses the command line into options with flag-style rules, reporting the first bad argument
 * with exit status 2 and the option list, and -h or -help with status 0. Integers take a sign, a
 * base prefix and digit-separating underscores, and must fit a signed 64-bit value.
 */
#include "host/options.h"

#include "base/user_text.h"

#include <cstdio>
#include <limits>

namespace host {
namespace {

enum class optionKind { text, integer, toggle };

struct optionDef {
  const char* name;
  optionKind kind;
  std::string_view help;
  const char* defaultText;  // shown when not the zero value
};

// Listed in the order of the option list.
const optionDef definedOptions[] = {
    {"debug", optionKind::toggle, debugOptionText, nullptr},
    {"level", optionKind::integer, levelOptionText, "1"},
    {"server", optionKind::text, serverOptionText, nullptr},
    {"tray", optionKind::toggle, trayOptionText, nullptr},
};

const optionDef* find(std::string_view name) {
  for (const optionDef& s : definedOptions)
    if (name == s.name) return &s;
  return nullptr;
}

// Only these twelve spellings are accepted; anything else, such as "yes", is a parse error.
std::optional<bool> parseBool(std::string_view v) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
    if (v == t) return true;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
    if (v == f) return false;
  return std::nullopt;
}

char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Underscores may only separate digits (or follow a base prefix).
bool underscoresOK(std::string_view s) {
  // saw is the class of the last character: '^' for the start, '0' for a digit or prefix, '_' for
  // an underscore, '!' for anything else. So "1__2" fails at the second underscore and "1_" fails
  // at the end.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lowerChar(s[1]) == 'b' || lowerChar(s[1]) == 'o' || lowerChar(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lowerChar(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = lowerChar(s[i]);
    // Letters count as digits here only after 0x; after 0b or 0o they are left for parseInteger's
    // digit check.
    if ((c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// A signed 64-bit integer with an optional sign and base prefix (0x, 0o,
// 0b, or a leading 0 for octal); "parse error" or "value out of range".
std::optional<std::int64_t> parseInteger(std::string_view text, const char*& why) {
  // Set first so that every failure before the range check reports a parse error.
  why = "parse error";
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int base = 10;
  // A lone "0" stays decimal, and a prefix needs a character after it, so "0x" alone is read as
  // octal "x" and fails as a parse error.
  if (s[0] == '0') {
    if (s.size() >= 3 && lowerChar(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lowerChar(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lowerChar(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 2) {
      base = 8;
      s.remove_prefix(1);
    }
  }
  // Given the whole text, sign included, because underscoresOK strips the sign and prefix itself.
  if (!underscoresOK(text)) return std::nullopt;
  unsigned long long value = 0;
  bool overflow = false;
  bool any = false;
  for (char c : s) {
    if (c == '_') continue;
    char l = lowerChar(c);
    int digit = (l >= '0' && l <= '9') ? l - '0' : (l >= 'a' && l <= 'z') ? l - 'a' + 10 : 99;
    if (digit >= base) return std::nullopt;
    any = true;
    // After an overflow the loop keeps scanning, so a bad digit later on still gives a parse error
    // rather than out of range.
    if (value > (std::numeric_limits<unsigned long long>::max() - digit) / base) {
      overflow = true;
    } else {
      value = value * base + digit;
    }
  }
  if (!any) return std::nullopt;
  // A negative value may reach 2^63: "-9223372036854775808" gives value 2^63, and 0 - value wraps
  // to the same bits, which cast to the smallest int64.
  unsigned long long limit = negative ? 1ULL << 63 : (1ULL << 63) - 1;
  if (overflow || value > limit) {
    why = "value out of range";
    return std::nullopt;
  }
  return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    // Quotes and backslashes are escaped; control bytes become \xNN, so a tab shows as \x09.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string optionList(std::string_view program) {
  std::string out = "Usage of " + std::string(program) + ":\n";
  for (const optionDef& s : definedOptions) {
    out += "  -";
    out += s.name;
    if (s.kind == optionKind::text) out += " string";
    if (s.kind == optionKind::integer) out += " int";
    out += "\n    \t";
    out += s.help;
    // Only level has a default text, printed as " (default 1)".
    if (s.defaultText) out += std::string(" (default ") + s.defaultText + ")";
    out += "\n";
  }
  return out;
}

parsedOptions parseOptions(const std::vector<std::string>& args, std::string_view program) {
  parsedOptions out;
  auto fail = [&](const std::string& message) {
    out.exitStatus = 2;
    out.errors = message + "\n" + optionList(program);
    return out;
  };
  for (size_t i = 0; i < args.size();) {
    std::string_view arg = args[i];
    // An argument without a leading dash, or "-" alone, ends the options and is left unparsed.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) break;  // "--" ends the options
    }
    std::string_view name = arg.substr(dashes);
    // Rejects forms such as "---x" and "-=x", which also makes the search for '=' from index 1
    // below sound.
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + std::string(arg));
    ++i;
    std::optional<std::string> value;
    if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
    }
    const optionDef* option = find(name);
    if (option == nullptr) {
      // Help is looked for only after the defined names, so "-h=x" also gives help; options parsed
      // before it stay in values.
      if (name == "h" || name == "help") {
        out.exitStatus = 0;
        out.help = optionList(program);
        return out;
      }
      return fail("flag provided but not defined: -" + std::string(name));
    }
    if (option->kind == optionKind::toggle) {
      bool on = true;
      if (value) {
        auto parsed = parseBool(*value);
        if (!parsed)
          return fail("invalid boolean value " + quote(*value) + " for -" + std::string(name) + ": parse error");
        on = *parsed;
      }
      (name == "tray" ? out.values.tray : out.values.debug) = on;
      continue;
    }
    if (!value) {
      if (i >= args.size()) return fail("flag needs an argument: -" + std::string(name));
      // The next argument is taken whatever it looks like, so "-server -tray" sets server to
      // "-tray".
      value = args[i++];
    }
    // server is the only text option and level the only integer option.
    if (option->kind == optionKind::text) {
      out.values.server = *value;
    } else {
      const char* why = nullptr;
      auto parsed = parseInteger(*value, why);
      if (!parsed) return fail("invalid value " + quote(*value) + " for flag -" + std::string(name) + ": " + why);
      out.values.level = *parsed;
    }
  }
  return out;
}

}  // namespace host
