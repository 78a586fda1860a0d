// Entry point of VelmoraHost.exe (GUI subsystem).
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "base/coalesced_work.h"
#include "base/debug_log.h"
#include "clip/clipboard_access_windows.h"
#include "files/file_dialogs_windows.h"
#include "files/local_files.h"
#include "input/input_sink_windows.h"
#include "net/tls_start.h"
#include "ui/main_window_windows.h"
#include "host/options.h"
#include "base/os.h"
#include "session/current_session.h"
#include "session/session.h"
#include "session/session_loop.h"
#include "host/startup.h"
#include "base/command_line_windows.h"
#include "host/startup_windows.h"
#include "session/host_state.h"
#include "stream/screen_source_windows.h"
#include "ui/ui_shell_windows.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Every DLL loaded from here on (the delay-loaded crypt32 and bcrypt, and
  // those bound by name) comes from the system folder, never from beside
  // the program or the working folder.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // OpenSSL starts without any configuration file, whatever names one. If it
  // cannot start, every wss dial fails and the debug log says why.
  (void)host::startTLS();
  auto program = host::os::programPath();
  std::string programName = program ? host::utf8(program->filename().c_str()) : "VelmoraHost.exe";
  host::parsedOptions parsed = host::parseOptions(host::commandLineArgs(), programName);
  if (parsed.exitStatus) {
    std::fputs(parsed.errors.c_str(), stderr);
    std::fputs(parsed.help.c_str(), stdout);
    return *parsed.exitStatus;
  }
  const host::options& opts = parsed.values;
  if (opts.debug) (void)host::openDebugLog("velmora.log");

  // The Windows side of the desktop, handed to everything that needs it
  // before any other thread exists. These live until the process ends.
  static std::atomic<std::uint64_t> framesSent{0};
  static host::windowsClipboard clipboard;
  static host::hostState state;
  static host::uiShell shell(state, host::windowsScreen(), clipboard, &framesSent);
  state.attachUI(&shell);
  host::sessionDesktop desktop;
  desktop.state = &state;
  desktop.ui = &shell;
  desktop.screen = &host::windowsScreen();
  desktop.input = &host::windowsInput();
  desktop.files = &host::localFiles();
  desktop.dialogs = &host::windowsFileDialogs();
  desktop.clipboard = &clipboard;
  desktop.framesSent = &framesSent;
  static host::currentSession current;
  desktop.current = &current;
  // A change read while another is being read is read once more after it:
  // the clipboard is read in its newest state by one worker, however fast
  // it changes.
  static host::coalescedWork clipboardWork("clipboard change", [] { current.clipboardChanged(); });

  if (!host::singleInstance()) return 0;
  host::initDPI();
  clipboard.initClipboardFormats();
  desktop.startLevel = opts.level;
  const host::hostIdentity identity{host::loadID(), host::loadSecret()};
  const std::string& id = identity.id;
  std::string url = host::resolveServer(opts.server);
  // The session loop never ends; the process ends with the window.
  std::thread([url, identity, desktop] { host::sessionLoop(url, identity, desktop); }).detach();

  // From here on this thread is the user-interface thread.
  host::runUI(shell, id, opts.tray,
              {[] { host::sendFileAction(current, state); }, [] { host::kickAction(current); },
               [] { clipboardWork.request(); }});
  // Other threads are still running: end at once rather than run static
  // destructors under them.
  ExitProcess(0);
}
