// The TCP layer under the relay's WebSocket stream: a socket that keeps a
// meter of its own writes and gathers the frames of one data message.
// Included only by ws_client.cpp, the one translation unit that sees
// Boost.Beast; everything here runs on the connection's own thread.
#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core/error.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace host {

// What the stream's own writes (data frames, pongs, close frames) are doing
// at the bottom; read and written on the connection's thread only.
struct writeMeter {
  int inFlight = 0;
  std::chrono::steady_clock::time_point lastDone{};
};

// While a data message is written, its frames are gathered up to this many
// bytes and reach the socket together: one system call for many small
// frames instead of one each. The frames themselves are unchanged.
inline constexpr std::size_t gatherLimit = 64 * 1024;

// A TCP socket that keeps a writeMeter up to date, so a pong stuck behind a
// stalled socket can be noticed, and that gathers the frames of one data
// message (gather() to flush()). Every write goes through one queue of
// bytes with one socket write in flight, so a pong or a close frame can
// never overtake or cut into bytes accepted before it.
class meteredSocket {
 public:
  using executor_type = boost::asio::ip::tcp::socket::executor_type;
  using next_layer_type = boost::asio::ip::tcp::socket;
  using lowest_layer_type = boost::asio::ip::tcp::socket::lowest_layer_type;

  // Built in place by the layers above, which take one argument.
  struct init {
    boost::asio::io_context& ioc;
    writeMeter& meter;
    std::chrono::nanoseconds closeTimeout;
  };
  explicit meteredSocket(init args) : socket_(args.ioc), meter_(&args.meter), closeTimeout_(args.closeTimeout) {}
  // The queue's completions refer to this object.
  meteredSocket(const meteredSocket&) = delete;
  meteredSocket& operator=(const meteredSocket&) = delete;

  std::chrono::nanoseconds closeTimeout() const { return closeTimeout_; }

  executor_type get_executor() { return socket_.get_executor(); }
  next_layer_type& next_layer() { return socket_; }
  lowest_layer_type& lowest_layer() { return socket_.lowest_layer(); }

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    socket_.async_read_some(buffers, std::forward<Handler>(handler));
  }

  // Bytes written while gathering are accepted into memory and reported as
  // written at once, until gatherLimit is reached; other writes complete
  // once their bytes are on the socket.
  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    const std::size_t size = boost::asio::buffer_size(buffers);
    auto shared = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
    waiter done = [shared, size](boost::beast::error_code ec) { std::move (*shared)(ec, ec ? 0 : size); };
    if (!socket_.is_open()) {
      boost::asio::post(socket_.get_executor(), [done] { done(boost::asio::error::bad_descriptor); });
      return;
    }
    for (auto b = boost::asio::buffer_sequence_begin(buffers); b != boost::asio::buffer_sequence_end(buffers); ++b) {
      const char* data = static_cast<const char*>(boost::asio::const_buffer(*b).data());
      pending_.insert(pending_.end(), data, data + boost::asio::const_buffer(*b).size());
    }
    if (gathering_ && pending_.size() < gatherLimit) {
      boost::asio::post(socket_.get_executor(), [done] { done({}); });
      return;
    }
    whenWritten(std::move(done));
  }

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, boost::beast::error_code& ec) {
    return socket_.read_some(buffers, ec);
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, boost::beast::error_code& ec) {
    return socket_.write_some(buffers, ec);
  }

  void gather() { gathering_ = true; }

  // Ends gathering; done runs once every byte accepted so far is on the
  // socket, or with the error that stopped it.
  void flush(std::function<void(boost::beast::error_code)> done) {
    gathering_ = false;
    whenWritten(std::move(done));
  }

 private:
  using waiter = std::function<void(boost::beast::error_code)>;

  // done runs once every byte accepted so far has been written.
  void whenWritten(waiter done) {
    if (pending_.empty()) {
      if (writing_) {
        current_.push_back(std::move(done));
      } else {
        boost::asio::post(socket_.get_executor(), [done = std::move(done)] { done({}); });
      }
      return;
    }
    next_.push_back(std::move(done));
    if (!writing_) startWrite();
  }

  void startWrite() {
    writing_ = true;
    out_.swap(pending_);
    pending_.clear();
    written_ = 0;
    current_.swap(next_);
    next_.clear();
    writeSome();
  }

  // One socket write at a time, each counted by the meter, so that the
  // meter sees progress as soon as any part of the bytes leaves.
  void writeSome() {
    ++meter_->inFlight;
    socket_.async_write_some(boost::asio::buffer(out_.data() + written_, out_.size() - written_),
                             [this](boost::beast::error_code ec, std::size_t n) {
                               --meter_->inFlight;
                               meter_->lastDone = std::chrono::steady_clock::now();
                               written_ += n;
                               if (!ec && written_ < out_.size()) {
                                 writeSome();
                                 return;
                               }
                               writeDone(ec);
                             });
  }

  void writeDone(boost::beast::error_code ec) {
    writing_ = false;
    std::vector<waiter> answered;
    answered.swap(current_);
    if (ec) {
      // Nothing queued will reach the socket now.
      for (waiter& w : next_) answered.push_back(std::move(w));
      next_.clear();
      pending_.clear();
    }
    for (waiter& w : answered) w(ec);
    if (!writing_ && !next_.empty()) startWrite();
  }

  boost::asio::ip::tcp::socket socket_;
  writeMeter* meter_;
  std::chrono::nanoseconds closeTimeout_;
  bool gathering_ = false;
  bool writing_ = false;         // a socket write of out_ is in flight
  std::vector<char> pending_;    // accepted, not yet handed to the socket
  std::vector<char> out_;        // being written
  std::size_t written_ = 0;      // of out_
  std::vector<waiter> current_;  // answered when out_ is written
  std::vector<waiter> next_;     // answered when pending_ is written
};

}  // namespace host
