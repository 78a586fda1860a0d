#include "host/frames_sent.h"

namespace host {

std::atomic<std::uint64_t> framesSent{0};

}  // namespace host
