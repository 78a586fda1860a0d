/*
 * Provides the drawing primitives of the custom-drawn windows. A painter lives for one paint pass.
 * It wraps the DC in a GDI+ graphics object when GDI+ is available and otherwise falls back to
 * plain GDI, converts DIP values to pixels through its scale, caches brushes by colour and records
 * buttons as hotspots. winCtl turns mouse messages into hover, press and click changes for one
 * window. toolkitState holds the current theme, which refreshTheme sets and applyDarkTitle reads.
 */
#include "ui/ui_toolkit_windows.h"
#include "base/gdi_handles_windows.h"

#include "base/registry_windows.h"
#include "base/system_dll_windows.h"
#include "ui/ui_units.h"
#include "base/utf16_windows.h"

namespace host {

fontHandle makeFont(int px, bool bold, const wchar_t* face) {
  // A negative height asks CreateFontW for that character height in pixels rather than cell
  // height, and a zero width lets the font mapper choose.
  return fontHandle(CreateFontW(-px, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                                CLEARTYPE_QUALITY, 0, face));
}

fontSet newFonts(double scale) {
  fontHeights h = fontPixels(scale);
  const wchar_t* korean = L"Malgun Gothic";
  const wchar_t* latin = L"Segoe UI";
  return fontSet{
      .small = makeFont(h.small, false, korean),
      .body = makeFont(h.body, false, korean),
      .bold = makeFont(h.bold, true, korean),
      .title = makeFont(h.title, true, korean),
      .big = makeFont(h.big, true, latin),
      .huge = makeFont(h.huge, true, latin),
      .tiny = makeFont(h.tiny, false, korean),
  };
}

// The graphics object is kept only when createFromHDC returns 0. When it is absent, every fill
// goes through GDI: it ignores alpha, and ellipses come out as rectangles.
painter::painter(HDC dc_, const theme& th_, const fontSet& f_, double sc_) : dc(dc_), sc(sc_), th(th_), f(f_) {
  if (ensureGdip()) {
    gdipGraphics* made = nullptr;
    if (gdip().createFromHDC(dc, &made) == 0) g.reset(made);
    if (g) gdip().setSmoothingMode(g.get(), 4);  // anti-alias
  }
}

painter::~painter() { close(); }

void painter::close() {
  // Brushes are released before the graphics object; the destructor runs the same order.
  brushes.clear();
  g.reset();
}

// Brushes are keyed by ARGB value. A failed creation caches an empty handle, so that colour keeps
// returning null without retrying, and callers skip the fill.
gdipBrush* painter::brush(color col) {
  auto found = brushes.find(col.argb());
  if (found != brushes.end()) return found->second.get();
  gdipBrush* made = nullptr;
  gdipBrushHandle b;
  if (gdip().createSolidFill(col.argb(), &made) == 0) b.reset(made);
  return brushes.emplace(col.argb(), std::move(b)).first->second.get();
}

void painter::rectI(int x, int y, int w, int h, color col) {
  if (w <= 0 || h <= 0) return;
  if (g) {
    if (gdipBrush* b = brush(col)) gdip().fillRectangleI(g.get(), b, x, y, w, h);
    return;
  }
  // COLORREF drops alpha, so a translucent colour paints opaque on this path.
  brushHandle solid(CreateSolidBrush(col.ref()));
  RECT box{x, y, x + w, y + h};
  FillRect(dc, &box, solid.get());
}

void painter::ellipseI(int x, int y, int w, int h, color col) {
  // Without GDI+ the ellipse becomes its bounding rectangle; rectI still drops empty sizes.
  if (!g) {
    rectI(x, y, w, h, col);
    return;
  }
  if (w <= 0 || h <= 0) return;
  if (gdipBrush* b = brush(col)) gdip().fillEllipseI(g.get(), b, x, y, w, h);
}

// The straight pieces first, then the four corners. The pieces overlap, so a
// see-through colour comes out denser where they meet (the card shadow,
// a disabled button face and the administrator badge are drawn so).
void painter::rrectI(int x, int y, int w, int h, int r, color col) {
  roundedPieces pieces = roundedRect(x, y, w, h, r);
  // roundedRect reports a single piece when no rounding is needed, and none when there is nothing
  // to draw.
  if (pieces.count == 1) {
    rectI(x, y, w, h, col);
    return;
  }
  if (pieces.count == 0) return;
  for (const pixelBox& b : pieces.rects) rectI(b.x, b.y, b.w, b.h, col);
  for (const pixelBox& b : pieces.corners) ellipseI(b.x, b.y, b.w, b.h, col);
}

void painter::rrect(double x, double y, double w, double h, double r, color col) {
  rrectI(px(x), px(y), px(w), px(h), px(r), col);
}

void painter::circle(double cx, double cy, double r, color col) {
  // The diameter is scaled as one value, so both axes share the same pixel size even when the two
  // edges would round differently.
  int d = px(2 * r);
  ellipseI(px(cx - r), px(cy - r), d, d, col);
}

void painter::card(double x, double y, double w, double h) {
  // The shadow sits 1 DIP lower and the border is drawn full size. The face is then inset by one
  // pixel with a radius one pixel smaller, which leaves a one-pixel border ring.
  rrect(x, y + 1, w, h, 12, th.shadow);
  rrect(x, y, w, h, 12, th.border);
  int X = px(x), Y = px(y), W = px(w), H = px(h), R = px(12);
  rrectI(X + 1, Y + 1, W - 2, H - 2, R - 1, th.card);
}

void painter::text(std::string_view s, const fontHandle& font, color col, UINT flags, double x, double y, double w,
                   double h) {
  if (s.empty()) return;
  if (g) gdip().flush(g.get(), 1);  // GDI+ fills must reach the DC before GDI draws over them
  std::wstring wide = widen(s);
  SelectObject(dc, font.get());
  SetTextColor(dc, col.ref());
  SetBkMode(dc, TRANSPARENT);
  // textBox converts the DIP rectangle to pixel edges at this painter's scale.
  pixelEdges e = textBox(x, y, w, h, sc);
  RECT box{e.left, e.top, e.right, e.bottom};
  // A length of -1 makes DrawTextW read up to the terminating null of the widened string.
  DrawTextW(dc, wide.c_str(), -1, &box, flags | DT_NOPREFIX);
}

void painter::addHot(int id, bool enabled, double x, double y, double w, double h) {
  hot.push_back(hotspot{id, px(x), px(y), px(w), px(h), enabled});
}

void painter::button(int id, std::string_view label, int kind, bool enabled, double x, double y, double w, double h) {
  color face, faceHover, caption;
  switch (kind) {
    case buttonPrimary: face = th.accent, faceHover = th.accentHover, caption = th.accentText; break;
    case buttonDanger: face = th.danger, faceHover = th.dangerHover, caption = white; break;
    case buttonSuccess: face = successGreen, faceHover = successHover, caption = white; break;
    default: face = th.btn, faceHover = th.btnHover, caption = th.btnText; break;
  }
  // hover and pressed are painter fields the caller copies in before drawing.
  if (enabled && id == hover) face = faceHover;
  // A disabled button ignores its kind and hover state: it is drawn as a half-transparent neutral
  // face with a muted caption.
  if (!enabled) {
    face = withAlpha(th.btn, 150);
    caption = th.muted;
  }
  // The face drops 1 DIP only while the pointer is both pressed on and still over this button. The
  // hotspot below keeps the unshifted rectangle, so the hit area never moves.
  double u = (enabled && id == pressed && id == hover) ? 1 : 0;
  rrect(x, y + u, w, h, 10, face);
  text(label, f.bold, caption, textCenter, x, y + u, w, h);
  addHot(id, enabled, x, y, w, h);
}

// A fully rounded 42 by 24 track with a knob of radius 9. The knob's centre at x+12 or x+27 leaves
// a 3 DIP margin on either end. No hotspot is added here, so the caller must register one with
// addHot.
void painter::toggle(int id, bool on, double x, double y) {
  color track = on ? th.accent : th.switchOff;
  if (id == hover) track = mixColor(track, white, 0.12);
  rrect(x, y, 42, 24, 12, track);
  circle(on ? x + 27 : x + 12, y + 12, 9, white);
}

// Every DIP-to-pixel conversion goes through roundDip, so edges computed separately round the same
// way.
int painter::px(double v) const { return roundDip(v * sc); }

bool winCtl::handle(UINT msg, LPARAM lParam) {
  pointerEffect e;
  point at = lparamXY(static_cast<std::intptr_t>(lParam));
  switch (msg) {
    case WM_MOUSEMOVE: e = pointer.move(at); break;
    case WM_LBUTTONDOWN: e = pointer.down(at); break;
    case WM_LBUTTONUP: e = pointer.up(at); break;
    case WM_MOUSELEAVE: e = pointer.leave(); break;
    // Other messages return false before any capture or invalidation, so the window procedure
    // handles them itself.
    default: return false;
  }
  if (e.trackLeave) {
    // TrackMouseEvent requests a single WM_MOUSELEAVE, so the pointer state asks for it again each
    // time it needs one.
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
    TrackMouseEvent(&track);
  }
  // Capture keeps the button-up reaching this window when the pointer is released outside it.
  if (e.capture) SetCapture(hwnd);
  if (e.release) ReleaseCapture();
  if (e.invalidate) InvalidateRect(hwnd, nullptr, FALSE);
  // A click id of 0 means no click, so the callback fires only for a real hotspot.
  if (e.click && onClick) onClick(e.click);
  return true;
}

toolkitState& toolkit() {
  // A function-local static, built on first use and kept for the process.
  static toolkitState state;
  return state;
}

const theme& systemTheme() {
  std::optional<DWORD> light = readDword(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", L"AppsUseLightTheme");
  // Only an explicit 0 selects the dark theme; a missing value or failed read gives the light
  // theme.
  return (light && *light == 0) ? darkTheme : lightTheme;
}

bool refreshTheme(std::initializer_list<HWND> windows) {
  const theme& t = systemTheme();
  // Themes are compared by address. The first call always reports a change because curTheme starts
  // null.
  if (toolkit().curTheme == &t) return false;
  toolkit().curTheme = &t;
  for (HWND hwnd : windows) applyDarkTitle(hwnd);
  return true;
}

void applyDarkTitle(HWND hwnd) {
  if (!hwnd) return;
  using setAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  // The function is looked up once at run time; where the DLL lacks it, title bars keep their
  // default colour.
  static const auto setAttribute = systemFunction<setAttributeFn>(L"dwmapi.dll", "DwmSetWindowAttribute");
  if (!setAttribute) return;
  const theme* t = toolkit().curTheme;
  BOOL value = (t && t->dark) ? 1 : 0;
  // 20 is the attribute's number since Windows 10 20H1; older builds used 19.
  if (setAttribute(hwnd, 20, &value, sizeof value) != S_OK) setAttribute(hwnd, 19, &value, sizeof value);
}

int dpiOf(HWND hwnd) {
  using getDpiFn = UINT(WINAPI*)(HWND);
  static const auto getDpi = systemFunction<getDpiFn>(L"user32.dll", "GetDpiForWindow");
  // Falls back from the per-window DPI to the screen DC's horizontal DPI, then to 96, so the
  // result is never 0.
  if (getDpi) {
    if (UINT dpi = getDpi(hwnd)) return static_cast<int>(dpi);
  }
  screenDC screen(GetDC(nullptr));
  int dpi = screen.get() ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
  return dpi ? dpi : 96;
}

SIZE clientToWindow(DWORD style, int w, int h, int dpi, DWORD exStyle) {
  using adjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = systemFunction<adjustFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  RECT r{0, 0, w, h};
  // The per-DPI variant sizes the frame for the given dpi. The fallback AdjustWindowRectEx uses
  // the system DPI whatever dpi says. The FALSE argument means the window has no menu bar.
  if (adjustForDpi) {
    adjustForDpi(&r, style, FALSE, exStyle, static_cast<UINT>(dpi));
  } else {
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
  }
  return SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace host
