// u16 in the form the Windows W functions take: UTF-8 text to a
// NUL-terminated wide string (pass its c_str(); it lives as long as the
// caller keeps the string). The one conversion every Windows call uses.
#pragma once

#include <string>
#include <string_view>

#include "base/utf16.h"

namespace host {

[[nodiscard]] inline std::wstring widen(std::string_view text) {
  const std::u16string units = u16(text);
  return std::wstring(units.begin(), units.end());
}

}  // namespace host
