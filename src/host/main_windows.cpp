// Entry point of VelmoraHost.exe (GUI subsystem).
#include <windows.h>

#include <cstdio>
#include <thread>

#include "host/debug_log.h"
#include "host/desktop_windows.h"
#include "host/main_window_windows.h"
#include "host/options.h"
#include "host/os.h"
#include "host/platform.h"
#include "host/session.h"
#include "host/session_loop.h"
#include "host/startup.h"
#include "host/startup_windows.h"
#include "host/ui_bridge_windows.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Every DLL loaded from here on (the delay-loaded crypt32 and bcrypt, and
  // those bound by name) comes from the system folder, never from beside
  // the program or the working folder.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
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

  // Installed before any other thread exists.
  host::currentPlatform().ui = &host::windowsUIBridge();
  host::currentPlatform().screen = &host::windowsScreen();
  host::currentPlatform().input = &host::windowsInput();

  if (!host::singleInstance()) return 0;
  host::initDPI();
  host::startLevel = opts.level;
  std::string id = host::loadID();
  std::string url = host::resolveServer(opts.server);
  // The session loop never ends; the process ends with the window.
  std::thread([url, id] { host::sessionLoop(url, id); }).detach();

  // From here on this thread is the user-interface thread.
  host::runUI(id, opts.tray, host::sendFileAction, host::kickAction);
  // Other threads are still running: end at once rather than run static
  // destructors under them.
  ExitProcess(0);
}
