#include "host/startup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/temp_dir.h"
#include "support/file_bytes.h"

namespace {

using testing_support::readFile;

TEST(ResolveServer, Table) {
  struct row {
    const char* value;
    const char* url;
  };
  for (row r : {
           row{"192.168.0.10:8080", "ws://192.168.0.10:8080/ws"},
           row{"https://10.0.0.5:8443", "wss://10.0.0.5:8443/ws"}, row{"http://10.0.0.5/", "ws://10.0.0.5/ws"},
           row{"wss://10.0.0.5/custom", "wss://10.0.0.5/custom"}, row{"ws://10.0.0.5:9000", "ws://10.0.0.5:9000/ws"},
           row{"HTTPS://x", "ws://HTTPS://x"}, row{"relay.example:80/", "ws://relay.example:80/ws"},
           row{" 10.0.0.5 ", "ws:// 10.0.0.5 /ws"},  // the option is not trimmed
       }) {
    EXPECT_EQ(host::resolveServer(r.value, std::nullopt), r.url) << r.value;
  }
  EXPECT_EQ(host::resolveServer("", std::nullopt), host::defaultRelayURL);
  EXPECT_TRUE(std::string(host::defaultRelayURL).starts_with("wss://"));
  EXPECT_TRUE(std::string(host::defaultRelayURL).ends_with(":8443/ws"));
}

TEST(ResolveServer, ServerFileBesideTheProgram) {
  tempAppData dir;
  auto program = dir.path() / "VelmoraHost.exe";
  struct row {
    const char* content;  // null: no file
    std::string url;
  };
  for (const row& r :
       {row{"10.0.0.5:8080\n", "ws://10.0.0.5:8080/ws"}, row{" \r\n\t ", host::defaultRelayURL},
        row{nullptr, host::defaultRelayURL}, row{"https://relay.example\r\n", "wss://relay.example/ws"}}) {
    std::filesystem::remove(dir.path() / "server.txt");
    if (r.content) std::ofstream(dir.path() / "server.txt") << r.content;
    EXPECT_EQ(host::resolveServer("", program), r.url);
  }
  std::ofstream(dir.path() / "server.txt") << "10.0.0.5:8080";
  EXPECT_EQ(host::resolveServer("ws://other:1/x", program), "ws://other:1/x");
}

TEST(ServerAddressUsable, Table) {
  struct row {
    const char* value;
    bool usable;
  };
  for (row r : {
           row{"192.168.0.10:8080", true}, row{"https://relay.example:8443", true},
           row{"wss://relay.example/custom?x=1", true}, row{"ws://[::1]:9000", true},
           row{" 10.0.0.5:8080\r\n", true},                                    // server.txt is read trimmed
           row{"", false}, row{"   ", false}, row{"relay example:80", false},  // a space in the host
           row{"10.0.0.5:80a", false},                                         // not a port
           row{"10.0.0.5:123456", false}, row{"https://", false},              // no host
           row{"ws://[relay]:80", false},                                      // brackets hold an IPv6 address only
           row{"10.0.0.5:65536", false}, row{"10.0.0.5:0", false},
           row{"ftp://relay.example", false},    // becomes ws://ftp://relay.example
           row{"HTTPS://relay.example", false},  // schemes are recognised in small letters
           row{"relay.example/a b", false},      // a space in the path
           row{"relay\x01.example", false},      // a control character
       }) {
    EXPECT_EQ(host::serverAddressUsable(r.value), r.usable) << r.value;
  }
}

TEST(RandDigits, LengthDigitsAndLeadingZeros) {
  std::set<char> seen;
  bool leadingZero = false;
  for (int i = 0; i < 200; ++i) {
    std::string d = host::randDigits(9);
    ASSERT_EQ(d.size(), 9u);
    for (char c : d) {
      ASSERT_TRUE(c >= '0' && c <= '9');
      seen.insert(c);
    }
    leadingZero |= d[0] == '0';
  }
  EXPECT_EQ(seen.size(), 10u);
  EXPECT_TRUE(leadingZero);  // fails with probability 0.9^200
  EXPECT_EQ(host::randDigits(0), "");
}

TEST(LoadID, KeepsNineBytesAndReplacesTheRest) {
  struct row {
    const char* content;  // null: no file
    bool kept;
    const char* id;
  };
  for (row r : {row{"123456789\n", true, "123456789"}, row{"  abcdefghi ", true, "abcdefghi"},
                row{"12345", false, nullptr}, row{"1234567890", false, nullptr}, row{nullptr, false, nullptr}}) {
    SCOPED_TRACE(r.content ? r.content : "(none)");
    tempAppData app;
    auto file = app.config() / "id.txt";
    if (r.content) {
      std::filesystem::create_directories(app.config());
      std::ofstream(file) << r.content;
    }
    std::string id = host::loadID();
    if (r.kept) {
      EXPECT_EQ(id, r.id);
      EXPECT_EQ(readFile(file), r.content);
    } else {
      ASSERT_EQ(id.size(), 9u);
      EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
      EXPECT_EQ(readFile(file), id);
      EXPECT_EQ(host::loadID(), id);
    }
    if (!r.content) {
      EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
  }
}

// The secret that binds the ID at the relay: made once, kept private and
// the same at every start; a file that does not hold one is replaced.
TEST(LoadSecret, MadeOnceAndKept) {
  for (const char* content : {static_cast<const char*>(nullptr), "", "too short", "0123"}) {
    SCOPED_TRACE(content ? content : "(none)");
    tempAppData app;
    auto file = app.config() / "secret.txt";
    if (content) {
      std::filesystem::create_directories(app.config());
      std::ofstream(file) << content;
    }
    const std::string secret = host::loadSecret();
    ASSERT_EQ(secret.size(), 64u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(readFile(file), secret);
    EXPECT_EQ(host::loadSecret(), secret);
    if (!content) {
      EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
  }
  std::string first;
  {
    tempAppData a;
    first = host::loadSecret();
  }
  tempAppData b;
  EXPECT_NE(host::loadSecret(), first) << "every host makes its own";
}

// A secret that cannot be kept is not sent: a new one at every start would
// lock the host out of its own ID.
TEST(LoadSecret, NoneWhenItCannotBeKept) {
  unsetenv("AppData");
  EXPECT_EQ(host::loadSecret(), "");
  tempAppData app;
  std::filesystem::create_directories(app.config() / "secret.txt");  // a folder where the file would go
  EXPECT_EQ(host::loadSecret(), "");
}

TEST(LoadID, WithoutAppDataEveryStartIsNew) {
  unsetenv("AppData");
  std::string a = host::loadID(), b = host::loadID();
  EXPECT_EQ(a.size(), 9u);
  EXPECT_NE(a, b);  // equal with probability 1e-9
}

}  // namespace
