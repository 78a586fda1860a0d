// Many simulated hosts in one process, for the cluster's scale benchmark:
// each dials a relay node, registers its ID as a host does, answers pings
// and reads what comes; when its connection ends it dials again 3 seconds
// later, as the host does, at another node of the list. Runs until it is
// told to end (SIGTERM); prints one line once every host has dialled.
//
//   host_fleet COUNT FIRST-ID SOURCE-PREFIX PORT[,PORT...]
//
// Host i takes ID FIRST-ID + i, dials node i % nodes first, from the address
// SOURCE-PREFIX.(2 + i % 200) (loopback: every 127.x.y.z is this machine).
#include <utility>  // Boost 1.74 needs std::exchange declared first

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

constexpr std::chrono::seconds redialAfter{3};

struct fleet {
  net::io_context io;
  std::vector<std::uint16_t> ports;
  std::string sourcePrefix;
  std::size_t dialled = 0, count = 0;
};

class simulatedHost : public std::enable_shared_from_this<simulatedHost> {
 public:
  simulatedHost(fleet& f, std::size_t index, std::string id)
      : fleet_(f), index_(index), node_(index % f.ports.size()), id_(std::move(id)), timer_(f.io) {}

  void dial() {
    ws_.emplace(fleet_.io);
    auto& socket = beast::get_lowest_layer(*ws_).socket();
    beast::error_code ec;
    const auto source = net::ip::make_address(fleet_.sourcePrefix + "." + std::to_string(2 + index_ % 200), ec);
    socket.open(tcp::v4(), ec);
    if (!ec) socket.bind(tcp::endpoint(source, 0), ec);
    if (ec) return later();
    const tcp::endpoint relay(net::ip::make_address("127.0.0.1"), fleet_.ports[node_]);
    beast::get_lowest_layer(*ws_).async_connect(relay, [me = shared_from_this()](beast::error_code e) {
      if (e) return me->later();
      me->ws_->async_handshake("127.0.0.1", "/ws", [me](beast::error_code e2) {
        if (e2) return me->later();
        me->hello = R"({"role":"host","id":")" + me->id_ + R"("})";
        me->ws_->text(true);
        me->ws_->async_write(net::buffer(me->hello), [me](beast::error_code e3, std::size_t) {
          if (e3) return me->later();
          if (!me->counted_ && ++me->fleet_.dialled == me->fleet_.count)
            std::printf("all dialled\n"), std::fflush(stdout);
          me->counted_ = true;
          me->read();
        });
      });
    });
  }

 private:
  void read() {
    ws_->async_read(buffer_, [me = shared_from_this()](beast::error_code e, std::size_t) {
      if (e) return me->later();
      me->buffer_.clear();
      me->read();
    });
  }
  // The connection ended or could not be made: another node, after the
  // pause. The hosts of one node spread over the others, as a balancer
  // spreads them.
  void later() {
    const std::size_t others = fleet_.ports.size() - 1;
    node_ = (node_ + 1 + (others > 0 ? index_ % others : 0)) % fleet_.ports.size();
    timer_.expires_after(redialAfter);
    timer_.async_wait([me = shared_from_this()](beast::error_code e) {
      if (!e) me->dial();
    });
  }

  fleet& fleet_;
  std::size_t index_, node_;
  std::string id_;
  std::string hello;
  std::optional<websocket::stream<beast::tcp_stream>> ws_;
  beast::flat_buffer buffer_;
  net::steady_timer timer_;
  bool counted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: host_fleet COUNT FIRST-ID SOURCE-PREFIX PORT[,PORT...]\n");
    return 2;
  }
  fleet f;
  std::uint64_t firstId = 0;
  std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), f.count);
  std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), firstId);
  f.sourcePrefix = argv[3];
  for (std::string_view rest = argv[4]; !rest.empty();) {
    const std::size_t comma = rest.find(',');
    std::uint16_t port = 0;
    std::from_chars(rest.data(), rest.data() + std::min(comma, rest.size()), port);
    f.ports.push_back(port);
    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
  }
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  std::vector<std::shared_ptr<simulatedHost>> hosts;
  for (std::size_t i = 0; i < f.count; ++i) {
    hosts.push_back(std::make_shared<simulatedHost>(f, i, std::to_string(firstId + i)));
    hosts.back()->dial();
  }
  net::signal_set stop(f.io, SIGTERM, SIGINT);
  stop.async_wait([&](beast::error_code, int) { f.io.stop(); });
  f.io.run();
  return 0;
}
