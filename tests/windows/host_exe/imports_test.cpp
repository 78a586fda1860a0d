// DLLs outside Windows' known DLLs are searched for beside the program first,
// so a file planted there under such a name would be loaded in place of the
// system's. The program must import only known DLLs; every other one is
// delay-loaded or bound by name from the system folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/host_process_windows.h"

namespace {

template <class T>
bool readAt(const std::vector<char>& file, size_t offset, T& out) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, file.data() + offset, sizeof(T));
  return true;
}

// Names of the DLLs in the executable's import directory, lower case.
std::vector<std::string> importedDlls(const std::vector<char>& file) {
  std::vector<std::string> names;
  IMAGE_DOS_HEADER dos;
  IMAGE_NT_HEADERS64 nt;
  if (!readAt(file, 0, dos) || !readAt(file, size_t(dos.e_lfanew), nt)) return names;
  size_t sections =
      size_t(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  auto fileOffset = [&](DWORD rva) -> size_t {
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER s;
      if (!readAt(file, sections + i * sizeof s, s)) break;
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData))
        return rva - s.VirtualAddress + s.PointerToRawData;
    }
    return file.size();
  };
  DWORD importRVA = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  size_t at = fileOffset(importRVA);
  IMAGE_IMPORT_DESCRIPTOR entry;
  while (readAt(file, at, entry) && entry.Name != 0) {
    size_t name = fileOffset(entry.Name);
    std::string dll;
    while (name < file.size() && file[name] != 0) dll += char(std::tolower(static_cast<unsigned char>(file[name++])));
    names.push_back(dll);
    at += sizeof entry;
  }
  return names;
}

TEST(HostExe, ImportsOnlyKnownDlls) {
  std::ifstream in(testing_support::builtHostExe(), std::ios::binary);
  ASSERT_TRUE(in) << "VelmoraHost.exe not found";
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::set<std::string> known = {
      "advapi32.dll", "clbcatq.dll",  "combase.dll",  "comdlg32.dll", "coml2.dll",   "difxapi.dll", "gdi32.dll",
      "gdiplus.dll",  "imagehlp.dll", "imm32.dll",    "kernel32.dll", "msctf.dll",   "msvcrt.dll",  "normaliz.dll",
      "nsi.dll",      "ole32.dll",    "oleaut32.dll", "psapi.dll",    "rpcrt4.dll",  "sechost.dll", "setupapi.dll",
      "shcore.dll",   "shell32.dll",  "shlwapi.dll",  "user32.dll",   "wldap32.dll", "ws2_32.dll",  "ntdll.dll"};
  std::vector<std::string> dlls = importedDlls(file);
  ASSERT_FALSE(dlls.empty());
  EXPECT_NE(std::find(dlls.begin(), dlls.end(), "kernel32.dll"), dlls.end());
  for (const std::string& dll : dlls) EXPECT_TRUE(known.count(dll)) << dll << " is imported directly";
}

// Handing freed memory back must not empty the working set: that pages out
// everything in use too, only for it to fault back in. The program neither
// imports nor binds by name any function that does.
TEST(HostExe, NeverEmptiesItsWorkingSet) {
  std::ifstream in(testing_support::builtHostExe(), std::ios::binary);
  ASSERT_TRUE(in) << "VelmoraHost.exe not found";
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NE(file.find("HeapCompact"), std::string::npos) << "the search finds imported names";
  for (const char* name : {"SetProcessWorkingSetSize", "EmptyWorkingSet"})
    EXPECT_EQ(file.find(name), std::string::npos) << name;
}

}  // namespace
