/*
 * Shows the Windows open-file dialog: pickFile joins a single-threaded COM apartment for its own
 * duration, lets the dialog write the chosen path into a zero-filled wide buffer, and returns that
 * path as UTF-8. windowsFileDialogs hands out one instance shared by the whole process.
 */
#include "files/file_dialogs_windows.h"

#include <windows.h>
#include <commdlg.h>
#include <objbase.h>

#include <vector>

#include "base/command_line_windows.h"
#include "base/user_text.h"
#include "base/utf16_windows.h"

namespace host {
namespace {

constexpr DWORD pathUnits = 0x8000;

static_assert(sizeof(OPENFILENAMEW) == 152, "the record size the dialog expects of 64-bit programs");

// The Explorer-style dialog hosts shell objects, which want a
// single-threaded apartment on the thread that shows it.
class apartment {
 public:
  apartment() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~apartment() {
    // Balances only a successful CoInitializeEx, which includes S_FALSE on a thread already in
    // this apartment mode; a failure, such as a thread in another mode, must not be undone.
    if (ok_) CoUninitialize();
  }
  apartment(const apartment&) = delete;
  apartment& operator=(const apartment&) = delete;

 private:
  bool ok_;
};

class windowsDialogs final : public fileDialogs {
 public:
  std::string pickFile() override {
    apartment com;
    std::vector<wchar_t> path(pathUnits, L'\0');
    OPENFILENAMEW record{};
    record.lStructSize = sizeof record;
    record.lpstrFile = path.data();
    record.nMaxFile = pathUnits;
    const std::wstring title = widen(pickFileTitleText);
    record.lpstrTitle = title.c_str();
    record.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    static_assert((OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR) == 0x00081808);
    if (!GetOpenFileNameW(&record)) return {};
    return utf8(path.data());
  }
};

}  // namespace

fileDialogs& windowsFileDialogs() {
  static windowsDialogs dialogs;
  return dialogs;
}

}  // namespace host
