// OpenSSL inside VelmoraHost.exe reads no configuration and loads no module
// from disk. A configuration planted where OpenSSL would look for one (its
// built-in folder, as Windows resolves it on drive C:, and the file named
// by OPENSSL_CONF) asks for a provider module that leaves a marker file
// when Windows loads it: the host must still dial the relay over wss, and
// the marker must never appear.
#include <windows.h>

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "support/host_process_windows.h"
#include "support/relay_fixture.h"
#include "support/test_pki.h"
#include "support/trusted_root.h"
#include "trust_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace trust_testing;

fs::path markerModule() { return selfDir() / L"marker_provider.dll"; }

std::string plantedConfig(const fs::path& module) {
  // OpenSSL's configuration syntax takes \ as an escape: use / in the path.
  return "openssl_conf = planted_init\n"
         "[planted_init]\n"
         "providers = planted_providers\n"
         "[planted_providers]\n"
         "planted = planted_provider\n"
         "[planted_provider]\n"
         "module = " +
         module.generic_string() +
         "\n"
         "activate = 1\n";
}

// OpenSSL's built-in folders, as Windows resolves them for a process whose
// current folder is `from`: a folder without a drive lands on from's drive.
std::vector<fs::path> builtInFolders(const fs::path& from) {
  std::vector<fs::path> out;
  for (int which : {OPENSSL_INFO_CONFIG_DIR, OPENSSL_INFO_MODULES_DIR, OPENSSL_INFO_ENGINES_DIR}) {
    const char* dir = OPENSSL_info(which);
    if (dir != nullptr) out.push_back(resolvedFrom(dir, from));
  }
  return out;
}

TEST(OpenSSLFiles, TheMarkerModuleLeavesItsMarkWhenLoaded) {
  scratchDir scratch;
  fs::path probe = scratch.path / L"probe.dll";
  fs::copy_file(markerModule(), probe);
  HMODULE loaded = LoadLibraryW(probe.c_str());
  ASSERT_NE(loaded, nullptr);
  FreeLibrary(loaded);
  EXPECT_TRUE(fs::exists(scratch.path / L"probe.dll.loaded"));
}

TEST(OpenSSLFiles, BuiltInFoldersAreNoneAUserCanCreate) {
  scratchDir scratch;
  ASSERT_EQ(scratch.path.root_name(), L"C:") << "the built-in folders must resolve inside the prefix";
  std::vector<fs::path> folders = builtInFolders(scratch.path);
  ASSERT_EQ(folders.size(), 3u);
  for (const fs::path& folder : folders) {
    createdTree tree(folder);
    EXPECT_FALSE(tree.created()) << folder << " could be created";
  }
}

TEST(OpenSSLFiles, HostLoadsNoPlantedModuleAndStillDials) {
  auto root = testing_support::trustedTestRoot();
  if (!root) GTEST_SKIP() << "run through tests/support/with-test-root";
  scratchDir scratch;
  ASSERT_EQ(scratch.path.root_name(), L"C:") << "the built-in folders must resolve inside the prefix";
  fs::path module = scratch.path / L"planted.dll";
  fs::copy_file(markerModule(), module);
  std::string config = plantedConfig(module);

  fs::path named = scratch.path / L"openssl.cnf";
  std::ofstream(named, std::ios::binary) << config;
  environment plantedEnvironment{{L"OPENSSL_CONF", named.wstring()},
                                 {L"OPENSSL_MODULES", scratch.path.wstring()},
                                 {L"OPENSSL_ENGINES", scratch.path.wstring()}};

  testing_support::testPKI pki = testing_support::issueTestCertificate(root->certPem, root->keyPem, {"localhost"}, {});
  testing_support::relayFixture relay(pki);

  // Where a build that reads its built-in configuration would find it on
  // Windows (this program's OpenSSL has done its start-up by now).
  fs::path builtIn = builtInFolders(scratch.path).front();
  createdTree plantedTree(builtIn);
  if (plantedTree.created()) std::ofstream(builtIn / L"openssl.cnf", std::ios::binary) << config;
  std::string url = relay.url("localhost");
  childProcess host(
      L"\"" + testing_support::builtHostExe().wstring() + L"\" -debug -server " + std::wstring(url.begin(), url.end()),
      scratch.path, plantedEnvironment);
  ASSERT_TRUE(host.started());
  bool dialed = relay.accept(20s);
  EXPECT_FALSE(fs::exists(scratch.path / L"planted.dll.loaded")) << "OpenSSL loaded the planted module";
  ASSERT_TRUE(dialed) << "no wss connection from the host; its log:\n" << readFile(scratch.path / L"velmora.log");
  auto registration = relay.next();
  ASSERT_TRUE(registration);
  EXPECT_TRUE(std::regex_search(registration->data, std::regex(R"("role":"host")"))) << registration->data;
}

}  // namespace
