// The Windows implementation of the input sink, passed down from main.
#pragma once

#include "input/input_sink.h"

namespace host {

[[nodiscard]] inputSink& windowsInput();

}  // namespace host
