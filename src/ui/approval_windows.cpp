#include "ui/approval_windows.h"

#include <mutex>
#include <optional>
#include <utility>

#include "base/user_text.h"
#include "ui/approval_countdown.h"
#include "base/gdi_handles_windows.h"
#include "base/system_dll_windows.h"
#include "ui/approval_input.h"
#include "ui/icons_windows.h"
#include "stream/monitors.h"
#include "ui/ui_shell_windows.h"
#include "ui/ui_units.h"
#include "ui/window_messages.h"
#include "base/utf16_windows.h"

namespace host {
namespace {

constexpr DWORD popupStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;  // 0x80C80000
constexpr DWORD popupExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;  // 0x88
constexpr UINT_PTR countdownTimer = 1;

// The popup's shell, kept in the window's user data from its creation on.
uiShell* shellOf(HWND hwnd) { return reinterpret_cast<uiShell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

// Where the message being handled came from: the local keyboard or mouse,
// rather than a post or another program's SendInput.
bool fromHardware() {
  INPUT_MESSAGE_SOURCE source{};
  return GetCurrentInputMessageSource(&source) && source.originId == IMO_HARDWARE;
}

popupInput inputNow(const uiShell& shell, bool repeated = false) {
  return {fromHardware(), repeated, std::chrono::steady_clock::now() - shell.popup.shownAt, shell.popupGuard};
}

unsigned keyOfScanCode(unsigned scanCode) { return MapVirtualKeyW(scanCode, MAPVK_VSC_TO_VK); }

// Y and N must work whatever input method the user has on: the popup has
// none, so a Hangul-mode IME does not take its keys.
void withoutInputMethod(HWND hwnd) {
  using associateFn = HIMC(WINAPI*)(HWND, HIMC);
  static const auto associate = systemFunction<associateFn>(L"imm32.dll", "ImmAssociateContext");
  if (associate) associate(hwnd, nullptr);
}

void registerPopupClass() {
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

namespace {

// Takes the popup's window away without a reply.
void destroyPopup(uiShell& shell) {
  approvalPopup& popup = shell.popup;
  HWND hwnd = std::exchange(popup.hwnd, nullptr);
  popup.question.reset();
  {
    std::lock_guard lock(shell.approvalMu);
    shell.shownTicket = 0;
  }
  KillTimer(hwnd, countdownTimer);
  DestroyWindow(hwnd);
}

// What a question going up does besides being drawn. A burst of questions
// replacing one another on screen beeps and shows a balloon once a second
// at most.
void announce(uiShell& shell, HWND hwnd, const std::string& ip, bool replacing) {
  SetForegroundWindow(hwnd);
  FlashWindow(hwnd, TRUE);
  const auto now = std::chrono::steady_clock::now();
  if (replacing && now - shell.popup.soundedAt < std::chrono::seconds(1)) return;
  shell.popup.soundedAt = now;
  MessageBeep(MB_ICONQUESTION);
  shell.balloon(ip + std::string(requestedSuffixText));
}

}  // namespace

void showApproval(uiShell& shell) {
  shell.approvePosted.store(false);
  std::optional<approvalQuestion> question;
  {
    // Taken and marked shown in one step, so a withdrawal finds it either
    // in the queue or on screen.
    std::lock_guard lock(shell.approvalMu);
    question = std::exchange(shell.queuedQuestion, std::nullopt);
    if (question) shell.shownTicket = question->ticket;
  }
  if (!question) return;
  approvalPopup& popup = shell.popup;
  if (popup.hwnd) {
    // The newer question takes over the popup on screen rather than a new
    // window: under Wine without a window manager a destroyed window lingers
    // up to 2 s, and clicks can land on it instead of its successor. Input
    // meant for the older question is held off by the guard, counted anew.
    popup.question = std::move(question);
    popup.shownAt = std::chrono::steady_clock::now();
    popup.ctl.pointer.pressed = 0;
    InvalidateRect(popup.hwnd, nullptr, FALSE);
    announce(shell, popup.hwnd, popup.question->ip, true);
    popup.question->reply(approvalReply::opened);
    return;
  }
  registerPopupClass();

  toolkitState& tk = toolkit();
  double s = scale(tk.uiDPI);
  // With the popup's own extended style: a tool window's caption is lower,
  // and without it the client area would come out taller than 300 DIP.
  SIZE outer = clientToWindow(popupStyle, static_cast<int>(380 * s), static_cast<int>(300 * s), tk.uiDPI, popupExStyle);
  extent screen = screenSize(shell.screen);
  int sw = screen.w, sh = screen.h;
  HWND hwnd = CreateWindowExW(popupExStyle, L"VelmoraApprove", widen(approvalCaptionText).c_str(), popupStyle,
                              (sw - outer.cx) / 2, (sh - outer.cy) / 3, outer.cx, outer.cy, nullptr, nullptr,
                              GetModuleHandleW(nullptr), &shell);
  if (!hwnd) {
    // Without a popup nobody can answer: refuse at once.
    {
      std::lock_guard lock(shell.approvalMu);
      shell.shownTicket = 0;
    }
    question->reply(approvalReply::refused);
    return;
  }
  popup.hwnd = hwnd;
  popup.question = std::move(question);
  popup.ctl = winCtl{};
  popup.ctl.hwnd = hwnd;
  popup.ctl.onClick = [&shell](int id) { closeApproval(shell, id == hotAllow); };
  popup.shownAt = std::chrono::steady_clock::now();
  withoutInputMethod(hwnd);

  refreshTheme(shell);
  applyDarkTitle(hwnd);
  // The popup wears the icon of the state it asks about.
  const connState asking = connState::asking;
  SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(getIcon(GetSystemMetrics(SM_CXICON), asking)));
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(getIcon(GetSystemMetrics(SM_CXSMICON), asking)));

  ShowWindow(hwnd, SW_SHOW);
  SetTimer(hwnd, countdownTimer, 100, nullptr);
  announce(shell, hwnd, popup.question->ip, false);
  popup.question->reply(approvalReply::opened);
}

void closeApproval(uiShell& shell, bool ok) {
  approvalPopup& popup = shell.popup;
  if (!popup.hwnd) return;
  std::optional<approvalQuestion> question = std::exchange(popup.question, std::nullopt);
  // The answer goes before the window does: under Wine without a window
  // manager, destroying it waits up to 2 s.
  if (question) question->reply(ok ? approvalReply::allowed : approvalReply::refused);
  if (popup.hwnd) destroyPopup(shell);
}

void withdrawnApproval(uiShell& shell) {
  approvalPopup& popup = shell.popup;
  bool withdrawn = false;
  {
    std::lock_guard lock(shell.approvalMu);
    withdrawn = popup.hwnd && popup.question && popup.question->ticket == shell.withdrawnTicket;
    shell.withdrawnTicket = 0;
  }
  if (withdrawn) destroyPopup(shell);
}

void drawApproval(painter& p, int width, int height, const approvalQuestion& question) {
  const theme& th = p.th;
  const fontSet& f = p.f;
  p.rectI(0, 0, width, height, th.bg);
  p.circle(190, 50, 30, withAlpha(approvalAmber, 36));
  p.circle(190, 50, 22, approvalAmber);
  p.text("!", f.big, white, textCenter, 168, 28, 44, 44);
  p.text(approvalTitleText, f.title, th.text, textCenter, 20, 88, 340, 28);
  p.text(question.ip, f.huge, th.accent, textCenter, 20, 116, 340, 34);
  p.text(approvalWarningText, f.small, th.muted, textWrapCenter, 30, 154, 320, 40);

  countdown c = countdownAt(question.deadline - std::chrono::steady_clock::now());
  p.rrect(30, 204, 320, 6, 3, th.border);
  p.rrect(30, 204, c.barWidth, 6, 3, c.danger ? th.danger : th.accent);
  p.text(countdownText(c.seconds), f.tiny, th.muted, textCenter, 20, 214, 340, 18);

  p.button(hotRefuse, refuseButtonText, buttonSecondary, true, 24, 246, 160, 42);
  p.button(hotAllow, allowButtonText, buttonSuccess, true, 196, 246, 160, 42);
}

void paintApproval(uiShell& shell, HWND hwnd) {
  paintDoubleBuffered(hwnd, [&popup = shell.popup](HDC memory, int w, int h) {
    toolkitState& tk = toolkit();
    painter p(memory, tk.curTheme ? *tk.curTheme : lightTheme, tk.uiFonts, tk.uiDPI / 96.0);
    p.hover = popup.ctl.hover();
    p.pressed = popup.ctl.pressed();
    if (popup.question) drawApproval(p, w, h, *popup.question);
    popup.ctl.pointer.hot = std::move(p.hot);
    p.close();
  });
}

LRESULT CALLBACK approveProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  uiShell* shell = shellOf(hwnd);
  if (!shell) return DefWindowProcW(hwnd, msg, wParam, lParam);
  approvalPopup& popup = shell->popup;
  switch (msg) {
    case WM_PAINT: paintApproval(*shell, hwnd); return 0;
    case WM_CLOSE: closeApproval(*shell, false); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT && popup.ctl.hover() != 0) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return 1;
      }
      break;
    // Only the person at this PC may answer (approval_input.h): anything
    // else is dropped, whatever it would do.
    case WM_SYSKEYDOWN:
    case WM_NCLBUTTONDOWN:
      if (!popupTakesInput(inputNow(*shell, msg == WM_SYSKEYDOWN && (lParam & (1 << 30))))) return 0;
      break;
    case WM_KEYDOWN: {
      unsigned key =
          popupKey(static_cast<unsigned>(wParam), (static_cast<unsigned>(lParam) >> 16) & 0xFF, keyOfScanCode);
      popupAnswer answer = answerForKey(key, inputNow(*shell, (lParam & (1 << 30)) != 0));
      if (answer != popupAnswer::none) closeApproval(*shell, answer == popupAnswer::allow);
      return 0;
    }
    case WM_TIMER:
      if (popup.question && std::chrono::steady_clock::now() > popup.question->deadline) {
        closeApproval(*shell, false);
      } else {
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      if (!popupTakesInput(inputNow(*shell))) return 0;
      [[fallthrough]];
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
      if (popup.ctl.handle(msg, lParam)) return 0;
      break;
    default: break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace host
