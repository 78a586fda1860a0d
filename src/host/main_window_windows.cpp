/*
 * Runs the host's main window on the thread that calls runUI. runUI registers the window class,
 * sizes the window for the current DPI, centres it, adds the tray icon and clipboard listener,
 * then pumps messages until WM_QUIT. wndProc sends each message to a handler. Paints draw a
 * snapshot of the host state double-buffered. Clicks and tray commands map to actions, and
 * blocking ones run on detached threads. Two timers refresh the frame rate and clear the "copied"
 * label. Shared state lives in the ui() and toolkit() records, which only this thread touches
 * here.
 */
#include "host/main_window_windows.h"

#include <algorithm>
#include <thread>

#include "host/approval_windows.h"
#include "host/autostart_windows.h"
#include "host/clipboard_text_windows.h"
#include "host/frames_sent.h"
#include "host/gdi_handles_windows.h"
#include "host/host_state.h"
#include "host/icons_windows.h"
#include "host/monitors.h"
#include "host/session.h"
#include "host/state_line.h"
#include "host/tray_windows.h"
#include "host/ui_globals_windows.h"
#include "host/ui_text.h"
#include "host/ui_units.h"
#include "host/window_messages.h"

namespace host {
namespace {

// Caption, system menu and minimize box, but no sizing border or maximize box, so the window keeps
// the size mainOuterSize gives it.
constexpr DWORD mainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;  // 0x00CA0000
// WM_TIMER treats any id other than copyTimer as this one.
constexpr UINT_PTR fpsTimer = 1;
constexpr UINT_PTR copyTimer = 2;

// No erase is requested: every paint fills the whole client area from the double buffer, and
// WM_ERASEBKGND is swallowed.
void invalidate(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, FALSE);
}

// Starts work that may block (clipboard, file picker, network) away from
// the window thread.
void runDetached(std::function<void()> work) {
  // An empty function starts no thread; a started thread is detached, so nothing joins it and the
  // moved-in work lives until it returns.
  if (!work) return;
  std::thread([work = std::move(work)] { work(); }).detach();
}

// The client area is 360 × 540 scaled by the DPI factor, and the frame is then added; with a
// factor of 1.5 the client is 540 × 810.
SIZE mainOuterSize(int dpi) {
  double s = scale(dpi);
  return clientToWindow(mainStyle, static_cast<int>(360 * s), static_cast<int>(540 * s), dpi);
}

// One activity line drawn newest first: the time in the left box, the
// event text in the right one.
void drawActivity(painter& p, const std::vector<std::string>& activity) {
  const theme& th = p.th;
  if (activity.empty()) {
    p.text("아직 활동이 없습니다", p.f.small, th.muted, textLeft, 18, 472, 320, 18);
    return;
  }
  // At most three of the newest lines; with five lines, entries 4, 3 and 2 are drawn at y 472, 492
  // and 512.
  size_t shown = std::min<size_t>(3, activity.size());
  for (size_t i = 0; i < shown; ++i) {
    const std::string& line = activity[activity.size() - 1 - i];
    double y = 472 + 20.0 * static_cast<double>(i);
    size_t tab = line.find('\t');
    // A line with no tab is drawn whole in the narrow time box.
    if (tab == std::string::npos) {
      p.text(line, p.f.small, th.muted, textLeft, 18, y, 44, 18);
      continue;
    }
    p.text(std::string_view(line).substr(0, tab), p.f.small, th.muted, textLeft, 18, y, 44, 18);
    p.text(std::string_view(line).substr(tab + 1), p.f.small, th.text, textEllipsis, 64, y, 276, 18);
  }
}

}  // namespace

// One instance per process, built on the first call.
mainUI& ui() {
  static mainUI state;
  return state;
}

bool refreshTheme() {
  return refreshTheme({mainHwnd.load(), approveHwnd()});
}

void drawMain(painter& p, int width, int height, const stateView& view) {
  const theme& th = p.th;
  const fontSet& f = p.f;
  double s = p.sc;

  p.rectI(0, 0, width, height, th.bg);
  drawIcon(p.dc, roundDip(16 * s), roundDip(14 * s), roundDip(40 * s), view.state);
  p.text("Velmora원격지원", f.title, th.text, textLeft, 66, 15, 240, 26);
  p.text("원격 지원 호스트", f.small, th.muted, textLeft, 66, 40, 240, 18);

  // State card.
  p.card(16, 76, 328, 72);
  color dot = stateColor(view.state);
  p.circle(40, 112, 13, withAlpha(dot, 38));
  p.circle(40, 112, 6.5, dot);
  p.text(stateTitle(view.state), f.bold, th.text, textLeft, 62, 86, 268, 24);
  if (!view.status.empty()) {
    p.text(view.status, f.small, th.accent, textEllipsis, 62, 112, 268, 20);
  } else {
    p.text(stateLine(view), f.small, th.muted, textEllipsis, 62, 112, 268, 20);
  }

  // ID card.
  p.card(16, 160, 328, 114);
  p.text("내 접속 ID", f.small, th.muted, textLeft, 34, 172, 160, 18);
  p.text(ui().idShown, f.big, th.text, textLeft, 34, 192, 220, 46);
  p.button(hotCopy, view.copied ? "복사됨" : "복사", buttonSecondary, true, 252, 176, 76, 30);
  p.text("접속하려는 분에게 이 번호를 알려주세요", f.small, th.muted, textLeft, 34, 242, 296, 18);

  // Only state 3 enables the file and kick buttons; applyState starts the frame-rate timer for the
  // same value.
  bool viewing = view.state == 3;
  p.button(hotSendFile, "파일 보내기", buttonSecondary, viewing, 16, 286, 160, 42);
  p.button(hotKick, "접속 종료", buttonDanger, viewing, 184, 286, 160, 42);

  // Settings card.
  p.card(16, 340, 328, 98);
  p.text("Windows 시작 시 자동 실행", f.body, th.text, textLeft, 34, 355, 230, 22);
  p.toggle(hotAutostart, autostartEnabled(), 286, 354);
  // The hot area spans the whole row, so a click anywhere on it toggles, not only on the switch.
  p.addHot(hotAutostart, true, 16, 346, 328, 40);
  p.rectI(roundDip(34 * s), roundDip(389 * s), roundDip(292 * s), 1, th.border);
  p.text("관리자 권한", f.body, th.text, textLeft, 34, 399, 180, 20);
  p.text("관리자 창·UAC 제어에 필요", f.tiny, th.muted, textLeft, 34, 418, 190, 16);
  if (isAdmin()) {
    p.rrect(248, 402, 80, 26, 13, withAlpha(successGreen, 40));
    p.text("실행 중", f.bold, successGreen, textCenter, 248, 402, 80, 26);
  } else {
    p.button(hotRestart, "다시 시작", buttonSecondary, true, 236, 400, 92, 30);
  }

  p.text("최근 활동", f.small, th.muted, textLeft, 18, 450, 200, 16);
  drawActivity(p, view.activity);
}

void paintMain(HWND hwnd) {
  paintDoubleBuffered(hwnd, [](HDC memory, int w, int h) {
    refreshTheme();
    toolkitState& tk = toolkit();
    painter p(memory, *tk.curTheme, tk.uiFonts, tk.uiDPI / 96.0);
    p.hover = ui().mainCtl.hover();
    p.pressed = ui().mainCtl.pressed();
    stateView view = snapshot();
    drawMain(p, w, h, view);
    // The hot areas gathered while drawing replace the old list, so hit-testing always matches the
    // last paint.
    ui().mainCtl.pointer.hot = std::move(p.hot);
    p.close();
  });
}

void onClick(int id) {
  HWND hwnd = mainHwnd.load();
  switch (id) {
    case hotCopy:
      // The ID text is copied into the thread; markCopied plus the 1600 ms copyTimer keep the
      // "복사됨" label until that timer repaints.
      runDetached([text = ui().idText] { (void)putTextOnClipboard(text); });
      markCopied();
      SetTimer(hwnd, copyTimer, 1600, nullptr);
      break;
    case hotSendFile: runDetached(ui().sendFileAction); break;
    case hotKick: runDetached(ui().kickAction); break;
    case hotAutostart:
      setAutostart(!autostartEnabled());
      invalidate(hwnd);
      break;
    case hotRestart: restartAsAdmin(); break;
    default: break;
  }
}

void onCommand(int id) {
  switch (id) {
    case cmdOpen: showWindow(); break;
    case cmdAutostart: onClick(hotAutostart); break;
    case cmdRestartAdmin: restartAsAdmin(); break;
    // DestroyWindow leads to WM_DESTROY, which removes the tray icon and posts the quit that ends
    // runUI's loop; the installer's CloseRunningHost posts this same command.
    case cmdQuit: DestroyWindow(mainHwnd.load()); break;
    default: break;
  }
}

void showWindow() {
  ShowWindow(mainHwnd.load(), SW_RESTORE);
  SetForegroundWindow(mainHwnd.load());
}

// The timer fires once a second, so the difference is frames per second; lastFrames 1200 and n
// 1230 give 30.
void onTimer() {
  std::uint64_t n = framesSent.load();
  setFPS(static_cast<int>(n - ui().lastFrames));
  ui().lastFrames = n;
  if (IsWindowVisible(mainHwnd.load())) invalidate(mainHwnd.load());
}

void applyState() {
  HWND hwnd = mainHwnd.load();
  int s = currentState();
  SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(getIcon(GetSystemMetrics(SM_CXICON), s)));
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(getIcon(GetSystemMetrics(SM_CXSMICON), s)));
  if (trayOK.load()) trayModify();
  if (s == 3) {
    // Resetting the baseline keeps frames sent before this state out of the first reading.
    ui().lastFrames = framesSent.load();
    SetTimer(hwnd, fpsTimer, 1000, nullptr);
  } else {
    KillTimer(hwnd, fpsTimer);
  }
  invalidate(hwnd);
}

void restartAsAdmin() {
  if (isAdmin()) return;
  // When the elevated launch fails, this process keeps running; otherwise the tray icon is removed
  // by hand, because ExitProcess skips WM_DESTROY.
  if (!relaunchElevated()) return;
  logEvent("관리자 권한으로 다시 시작");
  trayRemove();
  ExitProcess(0);
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  mainUI& u = ui();
  switch (msg) {
    case WM_DESTROY:
      trayRemove();
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: paintMain(hwnd); return 0;
    // With a tray icon, closing only hides the window; the hint balloon appears once per run.
    case WM_CLOSE:
      if (trayOK.load()) {
        ShowWindow(hwnd, SW_HIDE);
        if (!u.closeHintShown) {
          u.closeHintShown = true;
          trayBalloon("Velmora원격지원", "트레이에서 계속 실행 중입니다. 종료하려면 트레이 아이콘을 우클릭하세요.");
        }
      } else {
        DestroyWindow(hwnd);
      }
      return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETTINGCHANGE:
      refreshTheme();
      invalidate(hwnd);
      return 0;
    case WM_SETCURSOR:
      // The hand cursor shows only over a hot control in the client area; elsewhere default
      // handling sets the cursor.
      if (LOWORD(lParam) == HTCLIENT && u.mainCtl.hover() != 0) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return 1;
      }
      break;
    case WM_COMMAND: onCommand(LOWORD(wParam)); return 0;
    case WM_TIMER:
      if (wParam == copyTimer) {
        KillTimer(hwnd, copyTimer);
        invalidate(hwnd);
      } else {
        onTimer();
      }
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSELEAVE:
      if (u.mainCtl.handle(msg, lParam)) return 0;
      break;
    case WM_DPICHANGED: {
      toolkitState& tk = toolkit();
      // The new DPI arrives in wParam and the suggested window rectangle in lParam.
      tk.uiDPI = LOWORD(wParam);
      // Nothing else holds the old fonts: release them with the change.
      fontSet old = tk.uiFonts;
      tk.uiFonts = newFonts(tk.uiDPI / 96.0);
      deleteFonts(old);
      const RECT* r = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      invalidate(hwnd);
      return 0;
    }
    case WM_CLIPBOARDUPDATE:
      // The hook is copied into the thread, so it runs off the window thread.
      if (auto hook = currentClipHook()) runDetached([hook] { (*hook)(); });
      return 0;
    case msgTray:
      switch (LOWORD(lParam)) {
        case WM_LBUTTONDBLCLK: showWindow(); break;
        case WM_RBUTTONUP: trayMenu(); break;
        default: break;
      }
      return 0;
    case msgState: applyState(); return 0;
    case msgRefresh:
      if (IsWindowVisible(hwnd)) invalidate(hwnd);
      return 0;
    case msgApprove: showApproval(); return 0;
    case msgCancelApproval: closeApproval(false); return 0;
    default:
      // "TaskbarCreated" is broadcast when the taskbar is recreated, and the tray icon must then
      // be added again.
      if (u.taskbarMsg != 0 && msg == u.taskbarMsg) {
        trayOK.store(trayAdd());
        return 0;
      }
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void runUI(const std::string& id, bool startInTray, std::function<void()> sendFileAction,
           std::function<void()> kickAction) {
  mainUI& u = ui();
  toolkitState& tk = toolkit();
  u.idText = id;
  u.idShown = fmtID(id);
  u.sendFileAction = std::move(sendFileAction);
  u.kickAction = std::move(kickAction);
  tk.curTheme = &lightTheme;

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = wndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"VelmoraWnd";
  RegisterClassExW(&wc);

  // Falls back to 96 when no screen DC is available or it reports zero.
  int d = 96;
  if (screenDC screen; screen.get()) {
    d = GetDeviceCaps(screen.get(), LOGPIXELSX);
    if (d == 0) d = 96;
  }
  SIZE outer = mainOuterSize(d);
  extent screen = screenSize();
  int sw = screen.w, sh = screen.h;
  HWND hwnd = CreateWindowExW(0, L"VelmoraWnd", widen("Velmora원격지원").c_str(), mainStyle, (sw - outer.cx) / 2,
                              (sh - outer.cy) / 2, outer.cx, outer.cy, nullptr, nullptr, instance, nullptr);
  mainHwnd.store(hwnd);
  u.mainCtl.hwnd = hwnd;
  u.mainCtl.onClick = onClick;

  // The window's own DPI can differ from the screen DC's; the window is then resized in place,
  // keeping its position.
  tk.uiDPI = dpiOf(hwnd);
  if (tk.uiDPI != d) {
    SIZE resized = mainOuterSize(tk.uiDPI);
    SetWindowPos(hwnd, nullptr, 0, 0, resized.cx, resized.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  tk.uiFonts = newFonts(tk.uiDPI / 96.0);
  tk.curTheme = nullptr;
  refreshTheme();

  u.taskbarMsg = RegisterWindowMessageW(L"TaskbarCreated");
  trayOK.store(trayAdd());
  AddClipboardFormatListener(hwnd);
  applyState();
  // Without a tray icon the window is always shown, so the host stays reachable.
  if (!startInTray || !trayOK.load()) ShowWindow(hwnd, SW_SHOW);
  uiReady.set();

  MSG m;
  // GetMessageW returns -1 on failure, so the > 0 test ends the loop on both WM_QUIT and failure.
  while (static_cast<int>(GetMessageW(&m, nullptr, 0, 0)) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

}  // namespace host
