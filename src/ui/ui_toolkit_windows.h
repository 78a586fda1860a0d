// Drawing toolkit of the custom-drawn windows (main window, approval popup):
// fonts, the per-paint painter, the per-window hover and press tracker, the
// theme choice and DPI helpers. Everything here runs on the user-interface
// thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_handle.h"
#include "ui/gdiplus_windows.h"
#include "ui/hotspots.h"
#include "ui/ui_theme.h"
#include "ui/ui_units.h"

namespace host {

// Format flags of DrawTextW used by the windows (DT_NOPREFIX is always added).
inline constexpr UINT textLeft = DT_VCENTER | DT_SINGLELINE;                        // 0x24
inline constexpr UINT textCenter = DT_CENTER | DT_VCENTER | DT_SINGLELINE;          // 0x25
inline constexpr UINT textEllipsis = DT_END_ELLIPSIS | DT_VCENTER | DT_SINGLELINE;  // 0x8024
inline constexpr UINT textWrapCenter = DT_CENTER | DT_WORDBREAK;                    // 0x11

// Button kinds.
inline constexpr int buttonPrimary = 0;
inline constexpr int buttonSecondary = 1;
inline constexpr int buttonDanger = 2;
inline constexpr int buttonSuccess = 3;

// A font made by makeFont (CreateFontW).
struct fontTraits {
  using handle = HFONT;
  static HFONT none() { return nullptr; }
  static void close(HFONT font) { DeleteObject(font); }
};
using fontHandle = uniqueHandle<fontTraits>;

// The windows' fonts at one scale; replacing the set frees the old fonts,
// so nothing may still have one selected.
struct fontSet {
  fontHandle small, body, bold, title, big, huge, tiny;
};

[[nodiscard]] fontHandle makeFont(int px, bool bold, const wchar_t* face);
[[nodiscard]] fontSet newFonts(double scale);

// The drawing context of one paint pass. Owns the GDI+ graphics object and
// the brushes; neither the DC nor the fonts.
class painter {
 public:
  painter(HDC dc, const theme& th, const fontSet& f, double sc);
  ~painter();
  painter(const painter&) = delete;
  painter& operator=(const painter&) = delete;

  void close();
  [[nodiscard]] gdipBrush* brush(color col);

  void rectI(int x, int y, int w, int h, color col);
  void ellipseI(int x, int y, int w, int h, color col);
  void rrectI(int x, int y, int w, int h, int r, color col);
  void rrect(double x, double y, double w, double h, double r, color col);
  void circle(double cx, double cy, double r, color col);
  void card(double x, double y, double w, double h);
  void text(std::string_view s, const fontHandle& font, color col, UINT flags, double x, double y, double w, double h);
  void addHot(int id, bool enabled, double x, double y, double w, double h);
  void button(int id, std::string_view label, int kind, bool enabled, double x, double y, double w, double h);
  void toggle(int id, bool on, double x, double y);
  [[nodiscard]] int px(double v) const;

  HDC dc;
  gdipGraphicsHandle g;
  double sc;
  const theme& th;
  const fontSet& f;
  std::vector<hotspot> hot;
  std::map<std::uint32_t, gdipBrushHandle> brushes;
  int hover = 0;
  int pressed = 0;
};

// Hover and press state of one custom-drawn window.
struct winCtl {
  HWND hwnd = nullptr;
  pointerState pointer;
  std::function<void(int)> onClick;

  // Consumes WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP and WM_MOUSELEAVE.
  bool handle(UINT msg, LPARAM lParam);
  [[nodiscard]] int hover() const { return pointer.hover; }
  [[nodiscard]] int pressed() const { return pointer.pressed; }
};

// Toolkit state of the user-interface thread.
struct toolkitState {
  const theme* curTheme = nullptr;  // none before the first refresh
  fontSet uiFonts;
  int uiDPI = 96;
};
[[nodiscard]] toolkitState& toolkit();

[[nodiscard]] const theme& systemTheme();
// Follows the Windows app theme; true when it changed. Applies the title bar
// colour to the windows given.
bool refreshTheme(std::initializer_list<HWND> windows);
void applyDarkTitle(HWND hwnd);
[[nodiscard]] int dpiOf(HWND hwnd);
// exStyle matters for tool windows, whose caption is lower than a normal one.
[[nodiscard]] SIZE clientToWindow(DWORD style, int w, int h, int dpi, DWORD exStyle = 0);

}  // namespace host
