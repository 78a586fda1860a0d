/*
 * Implements the bare relay on an io_context that runs only on the calling thread: each public
 * method sets a deadline, usually stretched by patient(), and drives one asynchronous accept, read
 * or write through impl::runUntil until it ends or the deadline passes. Bytes read from the host
 * collect in impl::buffered. readRequest and readFrame take one whole unit from the front of that
 * buffer and leave the rest, so bytes that arrived together with an earlier unit are kept. accept
 * closes the previous connection and clears the buffer, so every later call works on the newest
 * connection.
 */
#include <utility>  // Boost 1.74's awaitable.hpp needs std::exchange

#include "support/raw_relay.h"

#include "support/patience.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <cctype>
#include <thread>

namespace testing_support {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using clock = std::chrono::steady_clock;

// The value the 101 answer carries as Sec-WebSocket-Accept: the client's key joined with the
// protocol's fixed suffix, SHA-1 hashed and base64 encoded. The 20-byte digest gives 28
// characters, and the array has one more slot for the zero EVP_EncodeBlock writes; n leaves that
// zero out.
std::string acceptKey(const std::string& key) {
  const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest.data());
  std::array<unsigned char, 4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1> text{};
  const int n = EVP_EncodeBlock(text.data(), digest.data(), SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(n));
}

// The value of a header line, its name matched without regard to case.
std::string headerValue(const std::string& request, const std::string& name) {
  // The search starts after the first line break, so the request line is never taken for a header;
  // a line with no colon before its end is skipped.
  std::size_t at = 0;
  while ((at = request.find("\r\n", at)) != std::string::npos) {
    at += 2;
    const std::size_t colon = request.find(':', at);
    const std::size_t end = request.find("\r\n", at);
    if (colon == std::string::npos || end == std::string::npos || colon > end) continue;
    const std::string field = request.substr(at, colon - at);
    if (field.size() == name.size() && std::equal(field.begin(), field.end(), name.begin(),
                                                  [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      std::string value = request.substr(colon + 1, end - colon - 1);
      // Drops the spaces after the colon: "Key:  abc" gives "abc".
      value.erase(0, value.find_first_not_of(' '));
      return value;
    }
  }
  return "";
}

}  // namespace

std::string encodeFrame(const frameSpec& frame) {
  std::string out;
  // FIN goes in the top bit, the three reserved bits below it and the opcode in the low four; a
  // final text frame with no reserved bits gives 0x81.
  out += static_cast<char>((frame.fin ? 0x80 : 0) | (frame.rsv & 7) << 4 | (frame.opcode & 0x0F));
  const std::uint64_t length = frame.declaredLength.value_or(frame.payload.size());
  const char maskBit = frame.masked ? static_cast<char>(0x80) : 0;
  // Real lengths take the shortest form: up to 125 in this byte, up to 65535 as 126 plus two
  // bytes, more as 127 plus eight. A payload of 200 bytes gives 126, 0x00, 0xC8. A declaredLength
  // always takes the eight-byte form, even when it is small, so the header can announce a length
  // the payload does not have.
  if (!frame.declaredLength && length < 126) {
    out += static_cast<char>(maskBit | static_cast<char>(length));
  } else if (!frame.declaredLength && length < 65536) {
    out += static_cast<char>(maskBit | 126);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length);
  } else {
    out += static_cast<char>(maskBit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(length >> shift);
  }
  // Any key serves because the receiver unmasks with the key the frame carries; payload byte i is
  // XORed with key[i % 4].
  const std::array<char, 4> key = {0x12, 0x34, 0x56, 0x78};
  if (frame.masked) out.append(key.begin(), key.end());
  for (std::size_t i = 0; i < frame.payload.size(); ++i) {
    out += frame.masked ? static_cast<char>(frame.payload[i] ^ key[i % 4]) : frame.payload[i];
  }
  return out;
}

// Code 1000 gives the bytes 0x03, 0xE8 before the reason; only the low 16 bits of code are
// written.
std::string closePayload(int code, std::string_view reason) {
  std::string out;
  out += static_cast<char>(code >> 8);
  out += static_cast<char>(code);
  out += reason;
  return out;
}

std::optional<int> hostFrame::closeCode() const {
  if (opcode != opcode::close || payload.size() < 2) return std::nullopt;
  return static_cast<std::uint8_t>(payload[0]) << 8 | static_cast<std::uint8_t>(payload[1]);
}

struct rawRelay::impl {
  net::io_context ioc;
  tcp::acceptor acceptor{ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)};
  std::optional<tcp::socket> socket;
  std::string buffered;  // read from the host, not yet taken
  int accepted = 0;

  // Runs one asynchronous operation to its end or until the deadline, when
  // it is cancelled; true when it completed without an error.
  template <class Start>
  bool runUntil(clock::time_point deadline, Start start) {
    bool done = false;
    boost::system::error_code result;
    start([&](boost::system::error_code ec, auto&&...) {
      done = true;
      result = ec;
    });
    // run_one_until leaves the io_context stopped once it runs out of work, as every earlier call
    // did, so it has to be restarted.
    ioc.restart();
    while (!done && ioc.run_one_until(deadline) > 0) {}
    // On a timeout the pending operation is cancelled and still run to its handler before
    // returning, because that handler and the start lambda refer to locals (done, result,
    // readMore's chunk) that end with this call.
    if (!done) {
      boost::system::error_code ignored;
      acceptor.cancel(ignored);
      if (socket) socket->cancel(ignored);
      ioc.restart();
      while (!done && ioc.run_one() > 0) {}
      return false;
    }
    return !result;
  }

  bool readMore(clock::time_point deadline) {
    if (!socket) return false;
    std::array<char, 4096> chunk{};
    std::size_t got = 0;
    const bool ok = runUntil(deadline, [&](auto handler) {
      socket->async_read_some(net::buffer(chunk), [&, handler](boost::system::error_code ec, std::size_t n) mutable {
        got = n;
        handler(ec);
      });
    });
    buffered.append(chunk.data(), got);
    return ok;
  }

  // Waits until `count` bytes are buffered.
  bool need(std::size_t count, clock::time_point deadline) {
    while (buffered.size() < count) {
      if (!readMore(deadline)) return false;
    }
    return true;
  }

  bool write(std::string_view bytes, clock::time_point deadline) {
    if (!socket) return false;
    return runUntil(deadline, [&](auto handler) { net::async_write(*socket, net::buffer(bytes), handler); });
  }

  // Clearing buffered keeps unread bytes of a dropped connection from being parsed as the next
  // connection's.
  void close() {
    boost::system::error_code ignored;
    if (socket) socket->close(ignored);
    socket.reset();
    buffered.clear();
  }
};

rawRelay::rawRelay() : impl_(std::make_unique<impl>()) {}
rawRelay::~rawRelay() { impl_->close(); }

std::uint16_t rawRelay::port() const { return impl_->acceptor.local_endpoint().port(); }
std::string rawRelay::url() const { return "ws://127.0.0.1:" + std::to_string(port()) + "/ws"; }
int rawRelay::accepted() const { return impl_->accepted; }

bool rawRelay::accept(std::chrono::milliseconds limit, int receiveBuffer) {
  impl_->close();
  if (receiveBuffer > 0) {
    // inherited by the accepted socket; must be set before the connection exists
    boost::system::error_code ignored;
    impl_->acceptor.set_option(net::socket_base::receive_buffer_size(receiveBuffer), ignored);
  }
  // The socket moves into impl only after a successful accept, so after a timeout there is no
  // current connection, because the old one was already closed.
  tcp::socket socket(impl_->ioc);
  const bool ok = impl_->runUntil(clock::now() + patient(limit),
                                  [&](auto handler) { impl_->acceptor.async_accept(socket, handler); });
  if (!ok) return false;
  impl_->socket.emplace(std::move(socket));
  ++impl_->accepted;
  return true;
}

std::optional<std::string> rawRelay::readRequest(std::chrono::milliseconds limit) {
  const auto deadline = clock::now() + patient(limit);
  std::size_t end;
  // Bytes after the empty line, such as frames the host sends right after its request, stay
  // buffered for readFrame.
  while ((end = impl_->buffered.find("\r\n\r\n")) == std::string::npos) {
    if (!impl_->readMore(deadline)) return std::nullopt;
  }
  std::string request = impl_->buffered.substr(0, end + 4);
  impl_->buffered.erase(0, end + 4);
  return request;
}

bool rawRelay::upgrade(const std::string& request, std::chrono::milliseconds perByte) {
  const std::string response =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      acceptKey(headerValue(request, "Sec-WebSocket-Key")) + "\r\n\r\n";
  // With a delay each byte is a separate write, so a perByte of 10ms spreads the answer over more
  // than a second; perByte is not stretched by patient.
  if (perByte == 0ms) return send(response);
  for (char c : response) {
    if (!send(std::string_view(&c, 1))) return false;
    std::this_thread::sleep_for(perByte);
  }
  return true;
}

bool rawRelay::handshake(std::chrono::milliseconds limit) {
  if (!accept(limit)) return false;
  auto request = readRequest(limit);
  return request && upgrade(*request);
}

bool rawRelay::send(std::string_view bytes) { return impl_->write(bytes, clock::now() + 5s); }

std::optional<hostFrame> rawRelay::readFrame(std::chrono::milliseconds limit) {
  const auto deadline = clock::now() + patient(limit);
  std::string& in = impl_->buffered;
  // Only the two fixed header bytes are awaited first; the extended length and the key are awaited
  // only when the header says they exist.
  if (!impl_->need(2, deadline)) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(in[i]); };
  hostFrame frame;
  frame.fin = byte(0) & 0x80;
  frame.opcode = byte(0) & 0x0F;
  const bool masked = byte(1) & 0x80;
  std::uint64_t length = byte(1) & 0x7F;
  std::size_t at = 2;
  // A 126 reads the next two bytes as the length and a 127 reads the next eight, most significant
  // byte first.
  if (length >= 126) {
    const std::size_t extra = length == 126 ? 2 : 8;
    if (!impl_->need(at + extra, deadline)) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < extra; ++i) length = length << 8 | byte(at + i);
    at += extra;
  }
  // For an unmasked frame key stays all zero, so the XOR below leaves the payload unchanged.
  std::array<std::uint8_t, 4> key{};
  if (masked) {
    if (!impl_->need(at + 4, deadline)) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) key[i] = byte(at + i);
    at += 4;
  }
  if (!impl_->need(at + length, deadline)) return std::nullopt;
  frame.payload = in.substr(at, length);
  for (std::size_t i = 0; i < frame.payload.size(); ++i)
    frame.payload[i] = static_cast<char>(frame.payload[i] ^ key[i % 4]);
  in.erase(0, at + length);
  return frame;
}

std::optional<hostFrame> rawRelay::readUntil(std::uint8_t wanted, std::chrono::milliseconds limit) {
  const auto deadline = clock::now() + patient(limit);
  for (;;) {
    // All frames share one deadline: frames with other opcodes are read and dropped, and each read
    // gets only the time that is left.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left <= 0ms) return std::nullopt;
    auto frame = readFrame(left);
    if (!frame || frame->opcode == wanted) return frame;
  }
}

bool rawRelay::waitClosed(std::chrono::milliseconds limit) {
  const auto deadline = clock::now() + patient(limit);
  while (impl_->socket) {
    impl_->buffered.clear();
    // readMore fails both when the host closes the connection and when time runs out, and the
    // clock tells the two apart, so true means the connection ended before the deadline. The
    // socket is never reset here, so the loop ends only through this return; with no socket the
    // result is true at once.
    if (!impl_->readMore(deadline)) return clock::now() < deadline;
  }
  return true;
}

void rawRelay::drop() { impl_->close(); }

}  // namespace testing_support
