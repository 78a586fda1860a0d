// The dialogs a file transfer shows to the local user. The program uses
// windowsFileDialogs() (file_dialogs_windows.h); tests script the answers.
#pragma once

#include <string>

namespace host {

class fileDialogs {
 public:
  virtual ~fileDialogs() = default;
  // Asks for one existing file to send to the viewer. Runs the dialog on the
  // calling thread, which must be a worker thread (never the window
  // thread), and blocks until the user answers. The full path in UTF-8, or
  // empty when the user cancelled or the dialog failed.
  [[nodiscard]] virtual std::string pickFile() = 0;
};

}  // namespace host
