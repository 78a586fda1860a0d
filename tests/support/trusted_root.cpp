/*
 * Reads the test root's certificate and key from the files named by two environment variables. It
 * returns none when either variable is unset or empty, or when either file cannot be opened.
 */
#include "support/trusted_root.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testing_support {
namespace {

std::optional<std::string> readNamedFile(const char* variable) {
  const char* path = std::getenv(variable);
  if (path == nullptr || *path == '\0') return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

std::optional<trustedRoot> trustedTestRoot() {
  auto cert = readNamedFile("VELMORA_TEST_ROOT_CERT");
  auto key = readNamedFile("VELMORA_TEST_ROOT_KEY");
  if (!cert || !key) return std::nullopt;
  return trustedRoot{*cert, *key};
}

}  // namespace testing_support
