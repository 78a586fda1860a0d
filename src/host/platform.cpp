#include "host/platform.h"

namespace host {

// Created on first call and shared by the whole process.
platform& currentPlatform() {
  static platform instance;
  return instance;
}

}  // namespace host
