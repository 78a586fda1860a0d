/*
 * Quotes arguments so CommandLineToArgvW splits them back unchanged, and joins them for a
 * relaunch.
 */
#include "base/windows_args.h"

namespace host {

std::string quoteWindowsArg(std::string_view arg) {
  // An empty argument would vanish without quotes.
  if (arg.empty()) return "\"\"";
  if (arg.find_first_of(" \t\"") == std::string_view::npos) return std::string(arg);
  // Only spaces or tabs need enclosing; a lone quote is escaped in place, so a"b becomes a\"b.
  bool enclose = arg.find_first_of(" \t") != std::string_view::npos;
  std::string out;
  if (enclose) out += '"';
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are doubled and one more escapes the quote: \" becomes \\\".
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes would escape the closing quote.
  out.append(enclose ? backslashes * 2 : backslashes, '\\');
  if (enclose) out += '"';
  return out;
}

std::string relaunchParameters(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& arg : args) {
    if (arg == "-tray") continue;
    if (!out.empty()) out += ' ';
    out += quoteWindowsArg(arg);
  }
  return out;
}

}  // namespace host
