// The host's Windows pieces under Wine: the WebSocket client over ws (wss
// and the trust decision are trust_tests'), the ID file in the user profile,
// and the single-instance mutex.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "host/startup.h"
#include "host/startup_windows.h"
#include "net/ws_client.h"
#include "support/fast_settings.h"
#include "support/host_registration.h"
#include "support/relay_fixture.h"

namespace {

using namespace std::chrono_literals;
using testing_support::fastSettings;
using testing_support::relayFixture;
using testing_support::testRegistration;

// Registers over the connection and answers a ping from the relay.
void registersAndAnswersPings(relayFixture& relay, const std::string& url) {
  host::dialResult dialed = host::dial(url, fastSettings(5s, 5s));
  ASSERT_FALSE(dialed.err) << dialed.err.message;
  ASSERT_TRUE(relay.accept());
  ASSERT_FALSE(dialed.conn->send(host::messageKind::text, testRegistration));
  auto got = relay.next();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, testRegistration);
  // The pong goes out only while a read is pending.
  std::thread reader([&] { (void)dialed.conn->read(); });
  ASSERT_TRUE(relay.ping("wine"));
  EXPECT_EQ(relay.nextPong(), "wine");
  relay.sendText("bye");
  reader.join();
  dialed.conn->close();
}

TEST(WindowsClient, PlainWebSocket) {
  relayFixture relay;
  registersAndAnswersPings(relay, relay.url());
}

TEST(WindowsStartup, LoadIDWritesAndRereadsTheIDFile) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::filesystem::path dir = std::filesystem::path(temp) / L"velmora-id-테스트";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ASSERT_EQ(_wputenv_s(L"AppData", dir.c_str()), 0);
  std::string id = host::loadID();
  ASSERT_EQ(id.size(), 9u);
  std::ifstream in(dir / L"velmora" / L"id.txt", std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), id);
  EXPECT_EQ(host::loadID(), id);
  in.close();
  std::filesystem::remove_all(dir);
}

// The secret that binds the ID at the relay is readable by its user alone:
// every entry of its access list names that user or the system itself,
// none a group such as Everyone or Users. (Wine keeps no access list of a
// file of its own: it makes one from the file's mode, in which a file made
// without one is readable by everyone.)
TEST(WindowsStartup, TheSecretFileIsTheUsersAlone) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::filesystem::path dir = std::filesystem::path(temp) / L"velmora-secret-test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ASSERT_EQ(_wputenv_s(L"AppData", dir.c_str()), 0);
  const std::string secret = host::loadSecret();
  ASSERT_EQ(secret.size(), 64u);
  EXPECT_EQ(host::loadSecret(), secret);
  const std::filesystem::path file = dir / L"velmora" / L"secret.txt";

  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                  nullptr, &descriptor),
            ERROR_SUCCESS);
  ASSERT_NE(acl, nullptr) << "no list: everyone may read it";
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string user(size, '\0');
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
  CloseHandle(token);
  PSID userSid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  BYTE systemBytes[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof systemBytes;
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, systemBytes, &systemSize));
  bool userAllowed = false;
  for (WORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, i, &ace));
    auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (entry->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID who = reinterpret_cast<PSID>(&entry->SidStart);
    LPWSTR name = nullptr;
    ConvertSidToStringSidW(who, &name);
    EXPECT_TRUE(EqualSid(who, userSid) || EqualSid(who, systemBytes)) << "also allowed: " << (name ? name : L"?");
    LocalFree(name);
    userAllowed = userAllowed || EqualSid(who, userSid);
  }
  EXPECT_TRUE(userAllowed);
  LocalFree(descriptor);
  std::filesystem::remove_all(dir);
}

TEST(WindowsStartup, SingleInstanceRefusesASecondHolder) {
  ASSERT_TRUE(host::singleInstance());
  DWORD start = GetTickCount();
  EXPECT_FALSE(host::singleInstance());
  EXPECT_GE(GetTickCount() - start, 5000u);  // twenty tries, 300 ms apart
}

}  // namespace
