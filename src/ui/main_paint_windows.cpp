// The main window's picture: header, state card, ID card, actions,
// settings and the newest activity, all in DIP of the 360 × 540 client area.
#include <algorithm>
#include <string>
#include <vector>

#include "base/gdi_handles_windows.h"
#include "session/host_state.h"
#include "ui/autostart_windows.h"
#include "ui/icons_windows.h"
#include "ui/main_window_windows.h"
#include "ui/state_line.h"
#include "ui/ui_shell_windows.h"
#include "base/user_text.h"
#include "ui/ui_units.h"

namespace host {
namespace {

// One activity line drawn newest first: the time in the left box, the
// event text in the right one.
void drawActivity(painter& p, const std::vector<std::string>& activity) {
  const theme& th = p.th;
  if (activity.empty()) {
    p.text(noActivityText, p.f.small, th.muted, textLeft, 18, 472, 320, 18);
    return;
  }
  // The vector keeps the oldest entry first, so at most the three newest are shown; with five
  // entries, indices 4, 3 and 2 are drawn.
  size_t shown = std::min<size_t>(3, activity.size());
  for (size_t i = 0; i < shown; ++i) {
    const std::string& line = activity[activity.size() - 1 - i];
    // Rows sit 20 DIP apart from 472, so the third starts at 512 and ends at 530, inside the
    // 540-high client area.
    double y = 472 + 20.0 * static_cast<double>(i);
    size_t tab = line.find('\t');
    // A line without a tab is drawn whole in the narrow time box.
    if (tab == std::string::npos) {
      p.text(line, p.f.small, th.muted, textLeft, 18, y, 44, 18);
      continue;
    }
    p.text(std::string_view(line).substr(0, tab), p.f.small, th.muted, textLeft, 18, y, 44, 18);
    p.text(std::string_view(line).substr(tab + 1), p.f.small, th.text, textEllipsis, 64, y, 276, 18);
  }
}

}  // namespace

void drawMain(painter& p, int width, int height, const stateView& view, const std::string& idShown) {
  const theme& th = p.th;
  const fontSet& f = p.f;
  // Painter calls take DIP, while rectI and drawIcon take pixels, hence the explicit roundDip(… *
  // s) on those.
  double s = p.sc;

  p.rectI(0, 0, width, height, th.bg);
  drawIcon(p.dc, roundDip(16 * s), roundDip(14 * s), roundDip(40 * s), view.state);
  p.text(programTitleText, f.title, th.text, textLeft, 66, 15, 240, 26);
  p.text(subtitleText, f.small, th.muted, textLeft, 66, 40, 240, 18);

  // State card.
  p.card(16, 76, 328, 72);
  color dot = stateColor(view.state);
  p.circle(40, 112, 13, withAlpha(dot, 38));
  p.circle(40, 112, 6.5, dot);
  p.text(stateTitle(view.state), f.bold, th.text, textLeft, 62, 86, 268, 24);
  // A status message, when set, takes the state line's place in the accent colour.
  if (!view.status.empty()) {
    p.text(view.status, f.small, th.accent, textEllipsis, 62, 112, 268, 20);
  } else {
    p.text(stateLine(view), f.small, th.muted, textEllipsis, 62, 112, 268, 20);
  }

  // ID card.
  p.card(16, 160, 328, 114);
  p.text(myIDText, f.small, th.muted, textLeft, 34, 172, 160, 18);
  p.text(idShown, f.big, th.text, textLeft, 34, 192, 220, 46);
  // The label follows the copied flag in the state snapshot.
  p.button(hotCopy, view.copied ? copiedText : copyText, buttonSecondary, true, 252, 176, 76, 30);
  p.text(tellYourIDText, f.small, th.muted, textLeft, 34, 242, 296, 18);

  // Sending a file and ending the connection are enabled only while the state is viewing.
  bool viewing = view.state == connState::viewing;
  p.button(hotSendFile, sendFileText, buttonSecondary, viewing, 16, 286, 160, 42);
  p.button(hotKick, endConnectionText, buttonDanger, viewing, 184, 286, 160, 42);

  // Settings card.
  p.card(16, 340, 328, 98);
  p.text(autostartText, f.body, th.text, textLeft, 34, 355, 230, 22);
  // The registry is read on every paint, so the toggle also follows changes made outside the
  // program.
  p.toggle(hotAutostart, autostartEnabled(), 286, 354);
  // A second region with the same id makes the whole settings row clickable. hitTest returns the
  // first match, and either region gives hotAutostart.
  p.addHot(hotAutostart, true, 16, 346, 328, 40);
  p.rectI(roundDip(34 * s), roundDip(389 * s), roundDip(292 * s), 1, th.border);
  p.text(adminRightsText, f.body, th.text, textLeft, 34, 399, 180, 20);
  p.text(adminRightsHintText, f.tiny, th.muted, textLeft, 34, 418, 190, 16);
  // When already elevated, a badge takes the restart button's place, so no hotRestart region is
  // added.
  if (isAdmin()) {
    // A pill badge, a little inside the restart button's place.
    p.rrect(248, 402, 80, 26, 13, withAlpha(successGreen, 40));
    p.text(adminRunningText, f.bold, successGreen, textCenter, 248, 402, 80, 26);
  } else {
    p.button(hotRestart, restartText, buttonSecondary, true, 236, 400, 92, 30);
  }

  p.text(recentActivityText, f.small, th.muted, textLeft, 18, 450, 200, 16);
  drawActivity(p, view.activity);
}

void paintMain(uiShell& shell, HWND hwnd) {
  paintDoubleBuffered(hwnd, [&shell](HDC memory, int w, int h) {
    refreshTheme(shell);
    toolkitState& tk = toolkit();
    // The scale is DPI over 96; for example, 144 DPI gives 1.5.
    painter p(memory, *tk.curTheme, tk.uiFonts, tk.uiDPI / 96.0);
    mainUI& u = shell.main;
    // Hover and press come from the pointer state of the previous paint. The regions collected
    // during this paint then replace the old ones before the painter is closed.
    p.hover = u.mainCtl.hover();
    p.pressed = u.mainCtl.pressed();
    // One snapshot feeds the whole picture, so every part shows the same moment.
    stateView view = shell.state.snapshot();
    drawMain(p, w, h, view, u.idShown);
    u.mainCtl.pointer.hot = std::move(p.hot);
    p.close();
  });
}

}  // namespace host
