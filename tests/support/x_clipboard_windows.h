// The X side of the clipboard for Windows tests: Wine's clipboard follows
// the X CLIPBOARD selection, and xclip reads and offers that selection.
// Files are exchanged through the Unix /tmp folder (drive Z: in Wine).
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// Runs a Unix shell command line and waits for it (up to 10 s); false when
// it could not start or failed.
bool runUnix(const std::string& commandLine);
// Offers the data on the X CLIPBOARD selection as the MIME type.
bool xclipIn(const std::string& type, const std::string& data);
// What the X CLIPBOARD selection gives for the MIME type.
std::string xclipOut(const std::string& type);
// A path in the Unix /tmp folder, unique to this process, and the same
// file's Windows path.
std::string unixTemp(const std::string& name);
std::filesystem::path windowsPath(const std::string& unixPath);

}  // namespace testing_support
