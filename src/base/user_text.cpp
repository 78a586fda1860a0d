#include "base/user_text.h"

namespace host {

std::string qualityText(int index, int levels, bool automatic) {
  return "화질 " + std::to_string(index + 1) + "/" + std::to_string(levels) + (automatic ? " (자동)" : "");
}

}  // namespace host
