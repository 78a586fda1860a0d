/*
 * Asks the person at this PC whether a viewer at a given IP may connect, using a topmost popup
 * with a countdown, and hands the answer back to the asking task. askOnPopup passes askThrough the
 * pendingApproval slot, a wait for the user-interface thread and a post of msgApprove to the main
 * window. On the window thread, showApproval takes the request from the slot, builds the popup and
 * starts a 100 ms timer. approveProc turns paint, timer, key and click messages into drawing or
 * into closeApproval, which destroys the popup and finishes the request with the answer. apprHwnd,
 * apprReq and apprCtl are window-thread state, set together in showApproval and cleared together
 * in closeApproval.
 */
#include "host/approval_windows.h"

#include "host/approval_countdown.h"
#include "host/gdi_handles_windows.h"
#include "host/icons_windows.h"
#include "host/injected_input.h"
#include "host/main_window_windows.h"
#include "host/monitors.h"
#include "host/session.h"
#include "host/ui_globals_windows.h"
#include "host/ui_units.h"
#include "host/window_messages.h"

namespace host {
namespace {

constexpr DWORD popupStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;  // 0x80C80000
constexpr DWORD popupExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;  // 0x88
// The timer id only has to be unique within the popup window.
constexpr UINT_PTR countdownTimer = 1;

// A worker's request waits here until showApproval takes it on the window thread.
approvalSlot pendingApproval;

// Window-thread state of the open popup.
HWND apprHwnd = nullptr;
std::shared_ptr<approvalReq> apprReq;
winCtl apprCtl;

void registerPopupClass() {
  // The flag is only set when registration succeeds, so a failure is retried on the next popup.
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = approveProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"VelmoraApprove";
  registered = RegisterClassExW(&wc) != 0;
}

}  // namespace

bool injectedByHost() {
  // Input the host injects for a viewer carries injectedInputMarker as its extra info; this is
  // only meaningful while a message is being handled.
  return static_cast<std::uintptr_t>(GetMessageExtraInfo()) == injectedInputMarker;
}

bool askOnPopup(const std::string& ip) {
  return askThrough(
      pendingApproval, ip, [] { uiReady.wait(); },
      [] { return PostMessageW(mainHwnd.load(), msgApprove, 0, 0) != FALSE; });
}

HWND approveHwnd() {
  return apprHwnd;
}

void showApproval() {
  std::shared_ptr<approvalReq> req = pendingApproval.take();
  if (!req) return;
  // A newer request replaces an open popup, and the older one is refused first.
  if (apprHwnd) closeApproval(false);
  registerPopupClass();

  toolkitState& tk = toolkit();
  // The 380 by 300 DIP client is scaled by the DPI; at 144 DPI s is 1.5, which gives 570 by 450
  // pixels.
  double s = scale(tk.uiDPI);
  // With the popup's own extended style: a tool window's caption is lower,
  // and without it the client area would come out taller than 300 DIP.
  SIZE outer = clientToWindow(popupStyle, static_cast<int>(380 * s), static_cast<int>(300 * s), tk.uiDPI,
                              popupExStyle);
  extent screen = screenSize();
  int sw = screen.w, sh = screen.h;
  // Centred across the screen and set at a third of its height: on 1920 by 1080 with a 400 by 340
  // window, that is x 760 and y 246.
  HWND hwnd = CreateWindowExW(popupExStyle, L"VelmoraApprove", widen("접속 요청").c_str(), popupStyle,
                              (sw - outer.cx) / 2, (sh - outer.cy) / 3, outer.cx, outer.cy, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) {
    // Without a popup nobody can answer: refuse at once.
    req->finish(false);
    return;
  }
  apprHwnd = hwnd;
  apprReq = req;
  apprCtl = winCtl{};
  apprCtl.hwnd = hwnd;
  // Any hot spot other than allow refuses, including hotRefuse.
  apprCtl.onClick = [](int id) { closeApproval(id == hotAllow); };

  refreshTheme();
  applyDarkTitle(hwnd);
  SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(getIcon(GetSystemMetrics(SM_CXICON), 2)));
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(getIcon(GetSystemMetrics(SM_CXSMICON), 2)));

  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  // Each 100 ms tick checks the deadline and redraws the countdown.
  SetTimer(hwnd, countdownTimer, 100, nullptr);
  MessageBeep(MB_ICONQUESTION);
  FlashWindow(hwnd, TRUE);
  notifyUser(req->ip + " 에서 접속을 요청했습니다");
}

void closeApproval(bool ok) {
  if (!apprHwnd) return;
  HWND hwnd = apprHwnd;
  // The state is cleared before DestroyWindow, so that a message sent during destruction that
  // reaches closeApproval again returns at once; the request is finished last, and only once.
  std::shared_ptr<approvalReq> req = std::move(apprReq);
  apprHwnd = nullptr;
  apprReq = nullptr;
  KillTimer(hwnd, countdownTimer);
  DestroyWindow(hwnd);
  if (req) req->finish(ok);
}

// Coordinates are in DIP within the 380 by 300 client, and the painter scales them.
void drawApproval(painter& p, int width, int height, const approvalReq& req) {
  const theme& th = p.th;
  const fontSet& f = p.f;
  p.rectI(0, 0, width, height, th.bg);
  p.circle(190, 50, 30, withAlpha(approvalAmber, 36));
  p.circle(190, 50, 22, approvalAmber);
  p.text("!", f.big, white, textCenter, 168, 28, 44, 44);
  p.text("원격 접속 요청", f.title, th.text, textCenter, 20, 88, 340, 28);
  p.text(req.ip, f.huge, th.accent, textCenter, 20, 116, 340, 34);
  p.text("이 PC의 화면을 보고 마우스·키보드를 사용하려고 합니다.\n모르는 사람이면 거절하세요.", f.small, th.muted,
         textWrapCenter, 30, 154, 320, 40);

  // The bar's width, its danger colour and the seconds shown all come from the time left until the
  // deadline.
  countdown c = countdownAt(req.deadline - std::chrono::steady_clock::now());
  p.rrect(30, 204, 320, 6, 3, th.border);
  p.rrect(30, 204, c.barWidth, 6, 3, c.danger ? th.danger : th.accent);
  p.text(countdownText(c.seconds), f.tiny, th.muted, textCenter, 20, 214, 340, 18);

  p.button(hotRefuse, "거절 (N)", buttonSecondary, true, 24, 246, 160, 42);
  p.button(hotAllow, "허용 (Y)", buttonSuccess, true, 196, 246, 160, 42);
}

void paintApproval(HWND hwnd) {
  paintDoubleBuffered(hwnd, [](HDC memory, int w, int h) {
    toolkitState& tk = toolkit();
    painter p(memory, tk.curTheme ? *tk.curTheme : lightTheme, tk.uiFonts, tk.uiDPI / 96.0);
    p.hover = apprCtl.hover();
    p.pressed = apprCtl.pressed();
    if (apprReq) drawApproval(p, w, h, *apprReq);
    // The hot spots recorded while drawing are what the next mouse message is tested against.
    apprCtl.pointer.hot = std::move(p.hot);
    p.close();
  });
}

LRESULT CALLBACK approveProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: paintApproval(hwnd); return 0;
    case WM_CLOSE: closeApproval(false); return 0;
    // Painting covers the whole client from a memory buffer, so erasing is skipped to avoid
    // flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETCURSOR:
      // The hand cursor shows only over a hot spot in the client area.
      if (LOWORD(lParam) == HTCLIENT && apprCtl.hover() != 0) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return 1;
      }
      break;
    // Only the person at this PC may answer: keys and clicks that the host
    // replayed for an attached viewer are dropped, whatever they would do.
    case WM_SYSKEYDOWN:
    case WM_NCLBUTTONDOWN:
      if (injectedByHost()) return 0;
      break;
    case WM_KEYDOWN:
      if (injectedByHost()) return 0;
      switch (wParam) {
        case VK_RETURN:
        case VK_ESCAPE:
        // Enter, Escape and N all refuse; only Y allows, and any other key is swallowed.
        case 'N': closeApproval(false); break;
        case 'Y': closeApproval(true); break;
        default: break;
      }
      return 0;
    case WM_TIMER:
      // Once the deadline has passed, the popup refuses by itself.
      if (apprReq && std::chrono::steady_clock::now() > apprReq->deadline) {
        closeApproval(false);
      } else {
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      if (injectedByHost()) return 0;
      // Clicks made by the person at this PC fall through to the same hover and press handling as
      // mouse movement.
      [[fallthrough]];
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
      if (apprCtl.handle(msg, lParam)) return 0;
      break;
    default: break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace host
