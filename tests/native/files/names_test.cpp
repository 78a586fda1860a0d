/*
 * Tests safeName's cleaning of names sent by the viewer, numberedName's candidates, and
 * createUnique's search for a free name. createUnique runs through faultyFiles wrapping the local
 * file system with no faults set, so creations() counts each createNew attempt. tempHome supplies
 * the home folder whose Downloads subfolder saveDir must return and create.
 */
#include <gtest/gtest.h>

#include "files/download_folder.h"
#include "files/file_names.h"
#include "transfer_harness.h"

namespace {

struct nameRow {
  std::string given;
  std::string saved;
};

TEST(SafeName, CleansViewerNames) {
  // 300 characters pass safeName unchanged, so it does not shorten names; the same length makes
  // createNew fail further down.
  const std::string longName = std::string(296, 'x') + ".txt";
  // The rows show the rules: only the last path part is kept, reserved and invisible or
  // direction-changing characters become _, leading and trailing spaces and dots are trimmed,
  // empty or dot-only names become "file", invalid UTF-8 bytes become U+FFFD, and device names,
  // with or without an extension, get a leading _.
  const nameRow rows[] = {
      {"..\\..\\Windows\\evil.dll", "evil.dll"},
      {"../../etc/passwd", "passwd"},
      {"a:b?.txt", "b_.txt"},
      {" .hidden. ", "hidden"},
      {"...", "file"},
      {"", "file"},
      {"///", "_"},
      {"\\\\", "_"},
      {"C:", "_"},
      {"C:\\", "_"},
      {"C:report.pdf", "report.pdf"},
      {"folder/", "folder"},
      {"dir\\sub\\", "sub"},
      {"a.txt:ads", "a.txt_ads"},
      {"<>\"|?*.txt", "______.txt"},
      {std::string("a\x01"
                   "b\tc\x1f") +
           ".txt",
       "a_b_c_.txt"},
      {"보고서 최종.pdf", "보고서 최종.pdf"},
      // characters that make a name show as something else
      {"invoice\u202Efdp.exe", "invoice_fdp.exe"},
      {"a\u202Ab\u202Bc\u202Cd\u202De.txt", "a_b_c_d_e.txt"},
      {"\u2066x\u2067y\u2068z\u2069\u200E\u200F\u061C.txt", "_x_y_z____.txt"},
      {"zero\u200Bwidth\u200D\uFEFF\u2060\u00AD.txt", "zero_width____.txt"},
      {"tag\U000E0041.txt", "tag_.txt"},
      {"del\x7F"
       "c1\xC2\x85\xC2\x9B.txt",
       "del_c1__.txt"},
      {"line\u2028para\u2029.txt", "line_para_.txt"},
      {"bad\xFF\xC3.txt", "bad\uFFFD\uFFFD.txt"},
      {"\u202E.txt", "_.txt"},
      {"emoji 😀.png", "emoji 😀.png"},
      {longName, longName},
      // names Windows opens as devices
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"Nul.tar.gz", "_Nul.tar.gz"},
      {"aux ", "_aux"},
      {"PRN...", "_PRN"},
      {"prn .txt", "_prn .txt"},
      {"COM1", "_COM1"},
      {"com9.log", "_com9.log"},
      {"LPT1", "_LPT1"},
      {"lpt9.", "_lpt9"},
      {"COM\xC2\xB9", "_COM\xC2\xB9"},
      {"lpt\xC2\xB3.txt", "_lpt\xC2\xB3.txt"},
      {"conin$", "_conin$"},
      {"CONOUT$.txt", "_CONOUT$.txt"},
      {"c:\\temp\\NUL", "_NUL"},
      // near misses stay as they are
      {"COM10", "COM10"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"LPT", "LPT"},
      {"xcon", "xcon"},
      {"COM\xC2\xB4", "COM\xC2\xB4"},
      {"my con.txt", "my con.txt"},
  };
  for (const nameRow& row : rows) EXPECT_EQ(host::safeName(row.given), row.saved) << "given: " << row.given;
}

// Attempt 0 returns the name unchanged; later attempts put " (n)" before the last dot only.
TEST(NumberedName, PutsTheNumberBeforeTheLastExtension) {
  const struct {
    std::string name;
    int attempt;
    std::string candidate;
  } rows[] = {
      {"report.pdf", 0, "report.pdf"},
      {"report.pdf", 1, "report (1).pdf"},
      {"report.pdf", 999, "report (999).pdf"},
      {"archive.tar.gz", 1, "archive.tar (1).gz"},
      {"readme", 2, "readme (2)"},
  };
  for (const auto& row : rows) EXPECT_EQ(host::numberedName(row.name, row.attempt), row.candidate);
}

class CreateUnique : public ::testing::Test {
 protected:
  std::string dir() { return home.path().string(); }
  tempHome home;
  faultyFiles files{host::localFiles()};
};

TEST_F(CreateUnique, TakesTheNextFreeName) {
  // The existing file takes the bare name, so the first name created is "report (1).pdf" and the
  // older file keeps its content.
  writeFile(home.path() / "report.pdf", "older");
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    host::uniqueFile made = host::createUnique(files, dir(), "report.pdf");
    ASSERT_TRUE(made.file) << made.err.message;
    names.push_back(made.name);
    EXPECT_EQ(made.path, (home.path() / made.name).string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"report (1).pdf", "report (2).pdf", "report (3).pdf"}));
  EXPECT_EQ(readFile(home.path() / "report.pdf"), "older");
}

TEST_F(CreateUnique, GivesUpAfterAThousandTakenNames) {
  writeFile(home.path() / "a.txt", "");
  // Attempt 0 is the bare name, so the bare name and numbers 1 to uniqueAttempts-1 fill every
  // candidate, and each attempt costs one creation.
  for (int i = 1; i < host::uniqueAttempts; ++i) writeFile(home.path() / host::numberedName("a.txt", i), "");
  host::uniqueFile made = host::createUnique(files, dir(), "a.txt");
  EXPECT_FALSE(made.file);
  EXPECT_TRUE(made.err);
  EXPECT_EQ(files.creations(), host::uniqueAttempts);
  // No name beyond the last attempt is ever tried.
  EXPECT_FALSE(fs::exists(home.path() / "a (1000).txt"));
}

TEST_F(CreateUnique, StopsAtTheFirstErrorThatIsNotATakenName) {
  const std::string tooLong = std::string(300, 'x') + ".txt";
  // A too-long name fails with an error other than a taken name, so the search stops after one
  // creation.
  host::uniqueFile made = host::createUnique(files, dir(), tooLong);
  EXPECT_FALSE(made.file);
  EXPECT_TRUE(made.err);
  EXPECT_EQ(files.creations(), 1);

  // A missing folder also ends the search at once, bringing the count to 2.
  made = host::createUnique(files, (home.path() / "missing").string(), "a.txt");
  EXPECT_FALSE(made.file);
  EXPECT_EQ(files.creations(), 2);
}

TEST_F(CreateUnique, SaveDirIsDownloadsVelmoraInTheHomeFolder) {
  // saveDir returns the Downloads folder below tempHome's home and creates it if it is missing.
  EXPECT_EQ(host::saveDir(files), home.downloads().string());
  EXPECT_TRUE(fs::is_directory(home.downloads()));
}

}  // namespace
