// Text that comes from the relay or the viewer (an address, a close
// reason) made fit to show and to log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// True for the characters a text from outside must not carry into a log
// line, a shown text or a file name: C0, DEL and C1 controls, the line and
// paragraph separators, and the invisible format characters (bidirectional
// marks, embeddings, overrides and isolates, zero-width characters, the
// byte-order mark, tags...), which can start a line of their own or reorder
// and hide what is shown around them.
[[nodiscard]] bool isUnfitCharacter(char32_t c);

// At most maxCharacters characters: a longer text keeps maxCharacters - 1
// of them and ends in "…". Invalid UTF-8 and every unfit character (above)
// become U+FFFD, so the text can neither start a line of its own in a log
// nor reorder what is shown around it.
// Reads at most about 4 × maxCharacters bytes of the input.
[[nodiscard]] std::string cleanText(std::string_view text, std::size_t maxCharacters);

}  // namespace host
