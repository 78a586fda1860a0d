// Text that comes from the relay or the viewer (an address, a close
// reason) made fit to show and to log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// At most maxCharacters characters: a longer text keeps maxCharacters - 1
// of them and ends in "…". Invalid UTF-8 and every control, line-break and
// bidirectional-formatting character become U+FFFD, so the text can neither
// start a line of its own in a log nor reorder what is shown around it.
// Reads at most about 4 × maxCharacters bytes of the input.
[[nodiscard]] std::string cleanText(std::string_view text, std::size_t maxCharacters);

}  // namespace host
