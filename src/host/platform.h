// The host's platform-free code reaches the desktop (screen, cursor, input,
// clipboard, approval popup, window posts, tray balloon) only through small
// interfaces of ours. Each interface has its own header and two
// implementations: the Windows one (files ending in _windows.cpp, installed
// by main) and a test one (under tests/, installed by each test). This
// record holds the implementations in use; it is filled once at start-up,
// before any other thread exists, and only read afterwards.
#pragma once

namespace host {

struct uiBridge;
struct screenSource;
struct inputSink;
struct clipboardAccess;
struct fileDialogs;

struct platform {
  uiBridge* ui = nullptr;
  screenSource* screen = nullptr;
  inputSink* input = nullptr;
  clipboardAccess* clipboard = nullptr;
  fileDialogs* files = nullptr;
};

// The process-wide set of implementations.
platform& currentPlatform();

}  // namespace host
