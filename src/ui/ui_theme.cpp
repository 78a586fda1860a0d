/*
 * Defines the two constant themes and the blend used for hover tints. Each theme colour except the
 * shadow is opaque; the shadow's low alpha makes it a faint darkening of whatever lies beneath.
 */
#include "ui/ui_theme.h"

namespace host {

const theme lightTheme{
    .bg = {243, 244, 246, 255},
    .card = {255, 255, 255, 255},
    .border = {229, 231, 235, 255},
    .text = {17, 24, 39, 255},
    .muted = {107, 114, 128, 255},
    .accent = {37, 99, 235, 255},
    .accentHover = {29, 78, 216, 255},
    .accentText = {255, 255, 255, 255},
    .btn = {238, 240, 244, 255},
    .btnHover = {224, 228, 234, 255},
    .btnText = {31, 41, 55, 255},
    .danger = {220, 38, 38, 255},
    .dangerHover = {185, 28, 28, 255},
    .switchOff = {203, 213, 225, 255},
    .shadow = {0, 0, 0, 14},
    .dark = false,
};

const theme darkTheme{
    .bg = {17, 19, 24, 255},
    .card = {27, 31, 39, 255},
    .border = {43, 49, 60, 255},
    .text = {243, 244, 246, 255},
    .muted = {156, 163, 175, 255},
    .accent = {59, 130, 246, 255},
    .accentHover = {96, 165, 250, 255},
    .accentText = {255, 255, 255, 255},
    .btn = {39, 44, 54, 255},
    .btnHover = {52, 59, 72, 255},
    .btnText = {229, 231, 235, 255},
    .danger = {239, 68, 68, 255},
    .dangerHover = {248, 113, 113, 255},
    .switchOff = {75, 85, 99, 255},
    .shadow = {0, 0, 0, 40},
    .dark = true,
};

color mixColor(color a, color b, double t) {
  // The result is truncated, not rounded. Blending a track channel of 37 toward white at t = 0.12
  // gives 255*0.12 + 37*0.88 = 63.16, which becomes 63.
  auto mix = [t](std::uint8_t from, std::uint8_t to) {
    return static_cast<std::uint8_t>(static_cast<int>(to * t + from * (1 - t)));
  };
  return color{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), a.a};
}

}  // namespace host
