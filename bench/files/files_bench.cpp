// File transfer speed on loopback, each next to its anchor in the same run:
// sending a 100 MB file to the relay fixture (which reads as fast as it can)
// against a plain read of the same file, and receiving it from the relay
// against a plain write of the same bytes. connWrite is the bare connection
// writing the same messages and connRead the bare connection reading them;
// sendOneMemory and receiveMemory are the transfer without the connection.
// tcpLoopback is the ceiling under both: the same bytes over a bare
// loopback TCP connection, written one WebSocket frame (as this client
// frames the messages) or one whole message per write and read as fast as
// a thread can. The peak memory of a transfer is reported as the growth of
// the process's peak resident set while it runs.
#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "files/local_files.h"
#include "files/transfer.h"
#include "net/ws_client.h"
#include "proto/chunk.h"
#include "support/relay_fixture.h"
#include "support/temp_dir.h"
#include "support/test_file_dialogs.h"

namespace {

namespace fs = std::filesystem;
using testing_support::relayFixture;

constexpr std::size_t fileSize = 100u << 20;

// A folder that is the home folder (USERPROFILE) for the run, holding the
// file to send.
struct benchFolder {
  testing_support::tempEnvDir home{"USERPROFILE", "velmora-bench"};
  fs::path source = home.path() / "source.bin";
  benchFolder() {
    std::ofstream out(source, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 >> 3);
    for (std::size_t done = 0; done < fileSize; done += block.size())
      out.write(block.data(), std::streamsize(block.size()));
  }
};

benchFolder& folder() {
  static benchFolder f;
  return f;
}

// Resets the peak resident set to the current one (Linux 4.0 and later).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Resident set figures from /proc/self/status, in bytes.
std::size_t statusBytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size())) * 1024;
  return 0;
}

// How far the peak rose above `before`; none when the kernel's figures lag
// behind and the peak still reads lower.
std::size_t peakAbove(std::size_t before) {
  const std::size_t peak = statusBytes("VmHWM:");
  return peak > before ? peak - before : 0;
}

struct silentHooks {
  host::transferHooks hooks() {
    return {[](std::string) {}, [](std::string_view) {}, [](const std::vector<std::string>&) {}, [] { return true; }};
  }
};

// A sender that only counts: what the transfer itself costs.
class countingSender final : public host::sender {
 public:
  host::error send(host::messageKind, std::string_view data) override {
    bytes += data.size();
    return {};
  }
  std::size_t bytes = 0;
};

void plainRead(benchmark::State& state) {
  const std::string path = folder().source.string();
  std::vector<std::uint8_t> buffer(host::sendPiece);
  for (auto _ : state) {
    auto file = host::localFiles().openRead(path);
    std::size_t total = 0;
    for (;;) {
      auto got = file->read(buffer);
      total += got.count;
      if (!got.more) break;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fileSize));
}
BENCHMARK(plainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// A bare loopback TCP connection carrying the file's bytes in writes of
// state.range(0) bytes: 4,104 is one 4 KiB masked frame with its header,
// 65,555 one whole chunk message in a single frame.
void tcpLoopback(benchmark::State& state) {
  namespace asio = boost::asio;
  using tcp = asio::ip::tcp;
  asio::io_context ioc;
  tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  tcp::socket writer(ioc);
  writer.connect(acceptor.local_endpoint());
  writer.set_option(tcp::no_delay(true));
  tcp::socket reader = acceptor.accept();
  const std::string piece(std::size_t(state.range(0)), 'x');
  const std::size_t count = (fileSize + piece.size() - 1) / piece.size();
  for (auto _ : state) {
    std::thread drain([&] {
      std::vector<char> buffer(1 << 16);
      boost::system::error_code ec;
      for (std::size_t got = 0; got < count * piece.size() && !ec;) got += reader.read_some(asio::buffer(buffer), ec);
    });
    for (std::size_t i = 0; i < count; ++i) asio::write(writer, asio::buffer(piece));
    drain.join();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(count * piece.size()));
}
BENCHMARK(tcpLoopback)->Arg(4104)->Arg(65555)->Unit(benchmark::kMillisecond)->UseRealTime();

// A host connection to the relay fixture and a thread that takes every
// message off the relay as it arrives.
struct relayLink {
  relayFixture relay;
  std::shared_ptr<host::wsConn> conn;
  relayLink() {
    host::dialResult d = host::dial(relay.url());
    if (!d.conn || !relay.accept()) std::abort();
    conn = d.conn;
  }
  ~relayLink() { conn->close(); }
};

void sendOne(benchmark::State& state) {
  const std::string path = folder().source.string();
  relayLink link;
  host::sender& out = *link.conn;
  testing_support::testFileDialogs dialogs;
  silentHooks hooks;
  host::transfer xfer(out, host::localFiles(), dialogs, hooks.hooks());
  std::size_t peakGrowth = 0;
  for (auto _ : state) {
    std::atomic<std::size_t> received{0};
    std::thread drain([&] {
      while (auto m = link.relay.next(std::chrono::seconds(30))) {
        if (m->binary) received += m->data.size() - 5;
        else if (m->data.find("\"fe\"") != std::string::npos) break;
      }
    });
    resetPeak();
    const std::size_t before = statusBytes("VmRSS:");
    if (!xfer.sendOne(path)) state.SkipWithError("send failed");
    drain.join();
    peakGrowth = std::max(peakGrowth, peakAbove(before));
    if (received != fileSize) state.SkipWithError("the relay did not get the whole file");
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fileSize));
  state.counters["peak_growth_MiB"] = double(peakGrowth) / (1 << 20);
}
BENCHMARK(sendOne)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare connection: the same number of 65,541-byte messages written
// straight to it, without file reads or transfer.
void connWrite(benchmark::State& state) {
  relayLink link;
  const std::string message(host::sendBufferSize, 'x');
  const std::size_t count = (fileSize + host::sendPiece - 1) / host::sendPiece;
  for (auto _ : state) {
    std::thread drain([&] {
      for (std::size_t got = 0; got < count;)
        if (link.relay.next(std::chrono::seconds(30))) ++got;
        else return;
    });
    for (std::size_t i = 0; i < count; ++i)
      if (link.conn->send(host::messageKind::binary, message)) state.SkipWithError("write failed");
    drain.join();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fileSize));
}
BENCHMARK(connWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The transfer's own memory, without the relay's queue in the same process.
void sendOneMemory(benchmark::State& state) {
  const std::string path = folder().source.string();
  countingSender out;
  testing_support::testFileDialogs dialogs;
  silentHooks hooks;
  host::transfer xfer(out, host::localFiles(), dialogs, hooks.hooks());
  std::size_t peakGrowth = 0;
  for (auto _ : state) {
    resetPeak();
    const std::size_t before = statusBytes("VmRSS:");
    if (!xfer.sendOne(path)) state.SkipWithError("send failed");
    peakGrowth = std::max(peakGrowth, peakAbove(before));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fileSize));
  state.counters["peak_growth_KiB"] = double(peakGrowth) / 1024;
}
BENCHMARK(sendOneMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The chunks the viewer would send: the same bytes as the source file.
const std::vector<std::string>& incomingChunks() {
  static const std::vector<std::string> chunks = [] {
    std::vector<std::string> out;
    std::ifstream in(folder().source, std::ios::binary);
    std::string piece(host::sendPiece, '\0');
    while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0) {
      std::string message(5, '\0');
      proto::PutChunkHeader(std::span<std::uint8_t, 5>(reinterpret_cast<std::uint8_t*>(message.data()), 5), 1);
      message.append(piece.data(), std::size_t(in.gcount()));
      out.push_back(std::move(message));
    }
    return out;
  }();
  return chunks;
}

void plainWrite(benchmark::State& state) {
  const auto& chunks = incomingChunks();
  const std::string path = (folder().home.path() / "plain.bin").string();
  for (auto _ : state) {
    auto made = host::localFiles().createNew(path);
    for (const std::string& c : chunks)
      if (made.file->write({reinterpret_cast<const std::uint8_t*>(c.data()) + 5, c.size() - 5}))
        state.SkipWithError("write failed");
    made.file->close();
    state.PauseTiming();
    (void)host::localFiles().remove(path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fileSize));
}
BENCHMARK(plainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The transfer's own receiving: the chunks handed straight to it, as the
// read task does, without the connection.
void receiveMemory(benchmark::State& state) {
  const auto& chunks = incomingChunks();
  countingSender out;
  testing_support::testFileDialogs dialogs;
  silentHooks hooks;
  host::transfer xfer(out, host::localFiles(), dialogs, hooks.hooks());
  const fs::path saved = folder().home.path() / "Downloads" / "velmora" / "incoming.bin";
  std::size_t peakGrowth = 0;
  for (auto _ : state) {
    const host::fileAnnouncement announce{1, "incoming.bin", false, std::int64_t(fileSize)};
    resetPeak();
    const std::size_t before = statusBytes("VmRSS:");
    xfer.start(announce);
    for (const std::string& c : chunks) xfer.chunk(c);
    xfer.end(1);
    peakGrowth = std::max(peakGrowth, peakAbove(before));
    state.PauseTiming();
    std::error_code ec;
    if (fs::file_size(saved, ec) != fileSize) state.SkipWithError("the file is incomplete");
    fs::remove(saved, ec);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fileSize));
  state.counters["peak_growth_KiB"] = double(peakGrowth) / 1024;
}
BENCHMARK(receiveMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare connection reading the same chunk messages from the relay
// fixture, without the transfer: the ceiling for receive below.
void connRead(benchmark::State& state) {
  const auto& chunks = incomingChunks();
  relayLink link;
  for (auto _ : state) {
    std::thread reader([&] {
      for (std::size_t got = 0; got < chunks.size();) {
        host::readResult r = link.conn->read();
        if (r.err) return;
        got += r.kind == host::messageKind::binary;
      }
    });
    if (!link.relay.sendBinaries(chunks)) state.SkipWithError("relay send failed");
    reader.join();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fileSize));
}
BENCHMARK(connRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void receive(benchmark::State& state) {
  const auto& chunks = incomingChunks();
  relayLink link;
  host::sender& out = *link.conn;
  testing_support::testFileDialogs dialogs;
  silentHooks hooks;
  host::transfer xfer(out, host::localFiles(), dialogs, hooks.hooks());
  const fs::path saved = folder().home.path() / "Downloads" / "velmora" / "incoming.bin";
  std::size_t peakGrowth = 0;
  for (auto _ : state) {
    // the read task: every chunk goes to the transfer, "fe" ends the file
    const host::fileAnnouncement announce{1, "incoming.bin", false, std::int64_t(fileSize)};
    xfer.start(announce);
    std::thread reader([&] {
      for (;;) {
        host::readResult r = link.conn->read();
        if (r.err) return;
        if (r.kind == host::messageKind::binary) {
          xfer.chunk(r.data);
        } else {
          xfer.end(1);
          return;
        }
      }
    });
    resetPeak();
    const std::size_t before = statusBytes("VmRSS:");
    if (!link.relay.sendBinaries(chunks)) state.SkipWithError("relay send failed");
    if (!link.relay.sendText(R"({"t":"fe","id":1})")) state.SkipWithError("relay send failed");
    reader.join();
    peakGrowth = std::max(peakGrowth, peakAbove(before));
    state.PauseTiming();
    std::error_code ec;
    if (fs::file_size(saved, ec) != fileSize) state.SkipWithError("the file is incomplete");
    fs::remove(saved, ec);
    while (link.relay.next(std::chrono::milliseconds(0))) {}  // the "saved" replies
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fileSize));
  state.counters["peak_growth_MiB"] = double(peakGrowth) / (1 << 20);
}
BENCHMARK(receive)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
