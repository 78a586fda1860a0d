/*
 * Applies the popup's input rules: a key or click counts only if it came from hardware, is not a
 * repeat, and arrives once the guard time has passed. The answer then comes from the key.
 */
#include "ui/approval_input.h"

namespace host {
namespace {

constexpr unsigned keyEnter = 0x0D;    // VK_RETURN
constexpr unsigned keyEscape = 0x1B;   // VK_ESCAPE
constexpr unsigned keyProcess = 0xE5;  // VK_PROCESSKEY

}  // namespace

// A shownFor exactly equal to guard already counts.
bool popupTakesInput(const popupInput& in) { return in.fromHardware && !in.repeated && in.shownFor >= in.guard; }

unsigned popupKey(unsigned virtualKey, unsigned scanCode, unsigned (*keyOfScanCode)(unsigned)) {
  // Any key other than VK_PROCESSKEY, or a missing mapping function, keeps its own code.
  if (virtualKey != keyProcess || keyOfScanCode == nullptr) return virtualKey;
  return keyOfScanCode(scanCode);
}

popupAnswer answerForKey(unsigned virtualKey, const popupInput& in) {
  if (!popupTakesInput(in)) return popupAnswer::none;
  switch (virtualKey) {
    case 'Y': return popupAnswer::allow;
    case 'N':
    case keyEnter:
    case keyEscape: return popupAnswer::refuse;
    default: return popupAnswer::none;
  }
}

}  // namespace host
