// The PROXY protocol v2 header a balancer puts before a client's bytes:
// any bytes at all, read whole and a piece at a time, and headers written
// from fuzzed addresses read back. A header's length never runs past what
// was read, a piece of a header never reads as anything but a request for
// more, and the address it names is the one that was written.

#include <arpa/inet.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/check.h"
#include "relay/proxy_header.h"

namespace {

using fuzzing::check;
using kind = relay::proxyHeader::kind;

bool sameHeader(const relay::proxyHeader& a, const relay::proxyHeader& b) {
  return a.k == b.k && a.length == b.length && a.source == b.source;
}

void readAny(std::span<const std::uint8_t> input) {
  const relay::proxyHeader h = relay::parseProxyHeader(input);
  switch (h.k) {
    case kind::needMore:
      check(h.length > input.size() && h.length >= relay::proxyHeaderFixed, "more is more than there is");
      check(h.length <= relay::proxyHeaderFixed + 0xFFFF, "never more than the longest header");
      break;
    case kind::malformed: check(h.length == 0 && h.source.empty(), "a malformed header has no length"); break;
    case kind::local:
    case kind::proxied: {
      check(h.length >= relay::proxyHeaderFixed && h.length <= input.size(), "the header lies within what was read");
      check((h.k == kind::proxied) != h.source.empty(), "a source exactly when proxied");
      check(sameHeader(relay::parseProxyHeader(input.first(h.length)), h), "what follows the header does not count");
      for (std::size_t cut : {std::size_t{0}, h.length / 2, h.length - 1}) {
        const relay::proxyHeader piece = relay::parseProxyHeader(input.first(cut));
        check(piece.k == kind::needMore && piece.length > cut && piece.length <= h.length,
              "a piece of a header asks for more, and no more than the header");
      }
      break;
    }
  }
}

// A header naming a fuzzed source address, with fuzzed TLVs after it.
void readWritten(std::span<const std::uint8_t> input) {
  if (input.size() < 17) return;
  const bool v6 = input[0] & 1;
  const std::size_t addressSize = v6 ? 16 : 4;
  const std::span<const std::uint8_t> source = input.subspan(1, addressSize);
  const std::span<const std::uint8_t> tlvs = input.subspan(1 + addressSize);
  std::vector<std::uint8_t> header = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A, 0x21};
  header.push_back(v6 ? 0x21 : 0x11);
  const std::size_t rest = 2 * addressSize + 4 + tlvs.size();
  if (rest > 0xFFFF) return;
  header.push_back(static_cast<std::uint8_t>(rest >> 8));
  header.push_back(static_cast<std::uint8_t>(rest));
  header.insert(header.end(), source.begin(), source.end());
  header.insert(header.end(), addressSize + 4, 0);
  header.insert(header.end(), tlvs.begin(), tlvs.end());
  const relay::proxyHeader h = relay::parseProxyHeader(header);
  check(h.k == kind::proxied && h.length == header.size(), "a written header reads whole");

  char expected[INET6_ADDRSTRLEN] = {};
  constexpr std::uint8_t mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  const bool mapped = v6 && std::equal(source.begin(), source.begin() + 12, mappedPrefix);
  if (mapped) inet_ntop(AF_INET, source.data() + 12, expected, sizeof expected);
  else inet_ntop(v6 ? AF_INET6 : AF_INET, source.data(), expected, sizeof expected);
  check(h.source == expected, "the source is the address written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  readAny(input);
  readWritten(input);
  return 0;
}
