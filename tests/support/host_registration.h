// The ID the host tests run under and the registration the host sends the
// relay with it.
#pragma once

#include <string>

namespace testing_support {

inline constexpr char testHostID[] = "123456789";
inline const std::string testRegistration = std::string(R"({"id":")") + testHostID + R"(","role":"host"})";

}  // namespace testing_support
