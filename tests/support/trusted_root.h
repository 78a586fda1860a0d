// The certificate authority that tests/support/with-test-root makes trusted
// by the machine (and so by Wine's ROOT store) while a test program runs.
#pragma once

#include <optional>
#include <string>

namespace testing_support {

struct trustedRoot {
  std::string certPem;
  std::string keyPem;
};

// None when the program was started without with-test-root.
std::optional<trustedRoot> trustedTestRoot();

}  // namespace testing_support
