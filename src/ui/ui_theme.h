// Colours of the custom-drawn windows: the colour record, the two constant
// themes and the fixed colours that belong to no theme. Platform-free; the
// Windows toolkit turns these into GDI+ and GDI colours.
#pragma once

#include <cstdint>

namespace host {

struct color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;

  // GDI+ ARGB.
  [[nodiscard]] constexpr std::uint32_t argb() const {
    return (std::uint32_t{a} << 24) | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
  }
  // GDI COLORREF; alpha is dropped.
  [[nodiscard]] constexpr std::uint32_t ref() const {
    return std::uint32_t{r} | (std::uint32_t{g} << 8) | (std::uint32_t{b} << 16);
  }
  friend constexpr bool operator==(const color&, const color&) = default;
};

[[nodiscard]] constexpr color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return color{r, g, b, 255}; }

// The same colour with another alpha.
[[nodiscard]] constexpr color withAlpha(color c, std::uint8_t a) {
  c.a = a;
  return c;
}

struct theme {
  color bg, card, border, text, muted, accent, accentHover, accentText, btn, btnHover, btnText, danger, dangerHover,
      switchOff, shadow;
  bool dark = false;
};

extern const theme lightTheme;
extern const theme darkTheme;

// Fixed colours shared by both themes.
inline constexpr color successGreen{22, 163, 74, 255};
inline constexpr color successHover{21, 128, 61, 255};
inline constexpr color white{255, 255, 255, 255};
inline constexpr color approvalAmber{245, 158, 11, 255};

// Per channel the integer part of b*t + a*(1-t); alpha stays a's.
[[nodiscard]] color mixColor(color a, color b, double t);

}  // namespace host
