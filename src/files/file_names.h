// Names of received files: what a viewer sends as a file name is cleaned
// into one harmless element of the download folder.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The last element of the name (backslash and slash both separate; a
// leading drive letter with its colon is dropped), with the characters
// Windows forbids in names and the unfit ones of base/clean_text.h
// (controls, DEL, C1, bidirectional and other invisible format characters,
// which could make invoice<U+202E>fdp.exe show as invoiceexe.pdf) replaced
// by "_", invalid UTF-8 by U+FFFD, leading and
// trailing dots and spaces trimmed, "file" for what is left empty, and a
// leading "_" for the names Windows keeps for devices (CON, NUL, COM1...),
// so that creating the file can only ever create a file.
[[nodiscard]] std::string safeName(std::string_view name);

// True for names that Windows opens as a device wherever they stand in a
// path: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9, LPT0-LPT9 and the
// superscript-digit forms of COM and LPT, in any letter case, with any
// extension and with spaces before the extension.
[[nodiscard]] bool isDeviceName(std::string_view name);

// The name to try at the given attempt: the name itself at 0, otherwise
// "stem (attempt).ext" with the extension taken from the last dot.
[[nodiscard]] std::string numberedName(std::string_view name, int attempt);

}  // namespace host
