// The main window's procedure, its commands and timers, and the message
// loop of the user-interface thread.
#include "ui/main_window_windows.h"

#include <string>

#include "base/detached.h"
#include "base/gdi_handles_windows.h"
#include "base/user_text.h"
#include "clip/clipboard_content.h"
#include "session/host_state.h"
#include "stream/monitors.h"
#include "ui/approval_windows.h"
#include "ui/autostart_windows.h"
#include "ui/icons_windows.h"
#include "ui/tray_windows.h"
#include "ui/ui_shell_windows.h"
#include "ui/ui_units.h"
#include "ui/window_messages.h"
#include "base/utf16_windows.h"

namespace host {
namespace {

constexpr DWORD mainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;  // 0x00CA0000
constexpr UINT_PTR fpsTimer = 1;
constexpr UINT_PTR copyTimer = 2;
// How often the copy notice is looked at, and for how long at least: the
// clipboard's own patience plus the notice's time.
constexpr UINT copyCheck = 250;
constexpr UINT copyPatience = 3000;

void invalidate(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

// Starts work that may block (clipboard, file picker, network) away from
// the window thread. Neither a thread that cannot start nor the work's own
// failure may reach the window procedure or end the program: both are
// logged and dropped.
void runDetached(std::function<void()> work) {
  if (work) host::runDetached("background work", std::move(work));
}

SIZE mainOuterSize(int dpi) {
  double s = scale(dpi);
  return clientToWindow(mainStyle, static_cast<int>(360 * s), static_cast<int>(540 * s), dpi);
}

std::uint64_t framesSoFar(const uiShell& shell) { return shell.framesSent ? shell.framesSent->load() : 0; }

// The window's shell, kept in its user data from its creation on.
uiShell* shellOf(HWND hwnd) { return reinterpret_cast<uiShell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

// Closing hides the window while the tray icon can bring it back (saying so
// once), and ends the program otherwise.
void onClose(uiShell& shell, HWND hwnd) {
  if (!shell.trayOK.load()) {
    DestroyWindow(hwnd);
    return;
  }
  ShowWindow(hwnd, SW_HIDE);
  if (!shell.main.closeHintShown) {
    shell.main.closeHintShown = true;
    trayBalloon(shell, programTitleText, stillRunningText);
  }
}

void onDpiChanged(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  toolkitState& tk = toolkit();
  tk.uiDPI = LOWORD(wParam);
  // Nothing else holds the old fonts: the new set frees them.
  tk.uiFonts = newFonts(tk.uiDPI / 96.0);
  const RECT* r = reinterpret_cast<const RECT*>(lParam);
  SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
  invalidate(hwnd);
}

}  // namespace

void onClick(uiShell& shell, int id) {
  HWND hwnd = shell.mainHwnd.load();
  mainUI& u = shell.main;
  switch (id) {
    case hotCopy:
      // "copied" shows only once the clipboard took the ID; the timer
      // repaints when that notice has run out.
      runDetached([&clipboard = shell.clipboard, &state = shell.state, text = u.idText] {
        if (setClipboardText(clipboard, text)) state.markCopied();
      });
      u.copyChecks = 0;
      SetTimer(hwnd, copyTimer, copyCheck, nullptr);
      break;
    case hotSendFile: runDetached(u.actions.sendFile); break;
    case hotKick: runDetached(u.actions.kick); break;
    case hotAutostart:
      setAutostart(!autostartEnabled());
      invalidate(hwnd);
      break;
    case hotRestart: restartAsAdmin(shell); break;
    default: break;
  }
}

void onCommand(uiShell& shell, int id) {
  switch (id) {
    case cmdOpen: showWindow(shell); break;
    case cmdAutostart: onClick(shell, hotAutostart); break;
    case cmdRestartAdmin: restartAsAdmin(shell); break;
    case cmdQuit: DestroyWindow(shell.mainHwnd.load()); break;
    default: break;
  }
}

void showWindow(uiShell& shell) {
  ShowWindow(shell.mainHwnd.load(), SW_RESTORE);
  SetForegroundWindow(shell.mainHwnd.load());
}

void onTimer(uiShell& shell) {
  std::uint64_t n = framesSoFar(shell);
  shell.state.setFPS(static_cast<int>(n - shell.main.lastFrames));
  shell.main.lastFrames = n;
  if (IsWindowVisible(shell.mainHwnd.load())) invalidate(shell.mainHwnd.load());
}

void applyState(uiShell& shell) {
  HWND hwnd = shell.mainHwnd.load();
  connState s = shell.state.currentState();
  SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(getIcon(GetSystemMetrics(SM_CXICON), s)));
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(getIcon(GetSystemMetrics(SM_CXSMICON), s)));
  if (shell.trayOK.load()) trayModify(shell);
  if (s == connState::viewing) {
    shell.main.lastFrames = framesSoFar(shell);
    SetTimer(hwnd, fpsTimer, 1000, nullptr);
  } else {
    KillTimer(hwnd, fpsTimer);
  }
  invalidate(hwnd);
}

void restartAsAdmin(uiShell& shell) {
  if (isAdmin()) return;
  if (!relaunchElevated()) return;
  shell.state.logEvent(restartAsAdminText);
  trayRemove(shell);
  ExitProcess(0);
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  uiShell* shell = shellOf(hwnd);
  if (!shell) return DefWindowProcW(hwnd, msg, wParam, lParam);
  mainUI& u = shell->main;
  switch (msg) {
    case WM_DESTROY:
      trayRemove(*shell);
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: paintMain(*shell, hwnd); return 0;
    case WM_CLOSE: onClose(*shell, hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETTINGCHANGE:
      refreshTheme(*shell);
      invalidate(hwnd);
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT && u.mainCtl.hover() != 0) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return 1;
      }
      break;
    case WM_COMMAND: onCommand(*shell, LOWORD(wParam)); return 0;
    case WM_TIMER:
      if (wParam == copyTimer) {
        // The copy may still be waiting for the clipboard: look again
        // until the notice has come and gone.
        if (++u.copyChecks * copyCheck > copyPatience && !shell->state.snapshot().copied) {
          u.copyChecks = 0;
          KillTimer(hwnd, copyTimer);
        }
        invalidate(hwnd);
      } else {
        onTimer(*shell);
      }
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSELEAVE:
      if (u.mainCtl.handle(msg, lParam)) return 0;
      break;
    case WM_DPICHANGED: onDpiChanged(hwnd, wParam, lParam); return 0;
    case WM_CLIPBOARDUPDATE:
      if (u.actions.clipboardChanged) u.actions.clipboardChanged();  // never waits
      return 0;
    case msgTray:
      switch (LOWORD(lParam)) {
        case WM_LBUTTONDBLCLK: showWindow(*shell); break;
        case WM_RBUTTONUP:
          if (int chosen = trayMenu(*shell)) onCommand(*shell, chosen);
          break;
        default: break;
      }
      return 0;
    case msgState:
      shell->statePosted.store(false);
      applyState(*shell);
      return 0;
    case msgRefresh:
      shell->refreshPosted.store(false);
      if (IsWindowVisible(hwnd)) invalidate(hwnd);
      return 0;
    case msgApprove: showApproval(*shell); return 0;
    case msgCancelApproval: withdrawnApproval(*shell); return 0;
    default:
      if (u.taskbarMsg != 0 && msg == u.taskbarMsg) {
        shell->trayOK.store(trayAdd(*shell));
        return 0;
      }
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void runUI(uiShell& shell, const std::string& id, bool startInTray, mainActions actions) {
  mainUI& u = shell.main;
  toolkitState& tk = toolkit();
  u.idText = id;
  u.idShown = fmtID(id);
  u.actions = std::move(actions);
  tk.curTheme = &lightTheme;

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = wndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"VelmoraWnd";
  RegisterClassExW(&wc);

  int d = 96;
  if (screenDC screen(GetDC(nullptr)); screen) {
    d = GetDeviceCaps(screen.get(), LOGPIXELSX);
    if (d == 0) d = 96;
  }
  SIZE outer = mainOuterSize(d);
  extent screen = screenSize(shell.screen);
  int sw = screen.w, sh = screen.h;
  HWND hwnd = CreateWindowExW(0, L"VelmoraWnd", widen(programTitleText).c_str(), mainStyle, (sw - outer.cx) / 2,
                              (sh - outer.cy) / 2, outer.cx, outer.cy, nullptr, nullptr, instance, &shell);
  shell.mainHwnd.store(hwnd);
  u.mainCtl.hwnd = hwnd;
  u.mainCtl.onClick = [&shell](int clicked) { onClick(shell, clicked); };

  tk.uiDPI = dpiOf(hwnd);
  if (tk.uiDPI != d) {
    SIZE resized = mainOuterSize(tk.uiDPI);
    SetWindowPos(hwnd, nullptr, 0, 0, resized.cx, resized.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  tk.uiFonts = newFonts(tk.uiDPI / 96.0);
  tk.curTheme = nullptr;
  refreshTheme(shell);

  u.taskbarMsg = RegisterWindowMessageW(L"TaskbarCreated");
  shell.trayOK.store(trayAdd(shell));
  AddClipboardFormatListener(hwnd);
  applyState(shell);
  if (!startInTray || !shell.trayOK.load()) ShowWindow(hwnd, SW_SHOW);
  shell.ready.set();
  // A question put before the window existed waits in the queue.
  PostMessageW(hwnd, msgApprove, 0, 0);

  MSG m;
  while (static_cast<int>(GetMessageW(&m, nullptr, 0, 0)) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

}  // namespace host
