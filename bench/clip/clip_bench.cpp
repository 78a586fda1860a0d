// The clipboard's image paths on a 1920x1080 screenshot, on the in-memory
// clipboard: the read side (a CF_DIB on the clipboard to the PNG sent to the
// viewer) and the write side (the viewer's PNG to the CF_DIB and "PNG"
// blocks handed to the clipboard). Each is measured next to its anchor,
// libspng alone on the same pixels (encoding a ready RGB image, decoding to
// RGBA), and the ratios are printed at the end of the run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "clip/clipboard_content.h"
#include "common/reference_png.h"
#include "support/test_clipboard.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Screenshot {
  std::string png;  // the file as it is on disk
  Bytes rgb;        // its pixels, top-down
  std::uint32_t width = 0, height = 0;
  std::string dib;  // as a 32-bit bottom-up CF_DIB, as screenshots are copied
};

const Screenshot& screenshot() {
  static const Screenshot s = [] {
    Screenshot s;
    bench_support::referencePicture picture = bench_support::loadReferencePicture(SPNG_FMT_RGB8);
    s.png.assign(picture.file.begin(), picture.file.end());
    s.rgb = std::move(picture.pixels);
    s.width = picture.width;
    s.height = picture.height;
    s.dib.assign(40 + std::size_t{s.width} * s.height * 4, '\0');
    const std::uint32_t header[] = {40, s.width, s.height, 1 | 32 << 16, 0, s.width * s.height * 4};
    std::memcpy(s.dib.data(), header, sizeof header);
    for (std::uint32_t y = 0; y < s.height; ++y) {
      const std::uint8_t* from = s.rgb.data() + std::size_t{y} * s.width * 3;
      char* to = s.dib.data() + 40 + std::size_t{s.height - 1 - y} * s.width * 4;
      for (std::uint32_t x = 0; x < s.width; ++x, from += 3, to += 4) {
        to[0] = static_cast<char>(from[2]);
        to[1] = static_cast<char>(from[1]);
        to[2] = static_cast<char>(from[0]);
      }
    }
    return s;
  }();
  return s;
}

void BM_ReadSide(benchmark::State& state) {
  const Screenshot& s = screenshot();
  testing_support::testClipboard clipboard;
  clipboard.put({{host::cfDIB, s.dib}});
  std::size_t out = 0;
  for (auto _ : state) {
    const host::clipboardContent content = host::readClipboard(clipboard);
    if (content.png.empty()) state.SkipWithError("no image read");
    out = content.png.size();
    benchmark::DoNotOptimize(content.png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(out);
}
BENCHMARK(BM_ReadSide)->Unit(benchmark::kMillisecond);

void BM_ReadSideAnchor(benchmark::State& state) {
  const Screenshot& s = screenshot();
  std::size_t out = 0;
  for (auto _ : state) {
    out = bench_support::spngEncodeRGB(s.rgb, s.width, s.height);
    if (out == 0) state.SkipWithError("encode failed");
  }
  state.counters["png_bytes"] = static_cast<double>(out);
}
BENCHMARK(BM_ReadSideAnchor)->Unit(benchmark::kMillisecond);

void BM_WriteSide(benchmark::State& state) {
  const Screenshot& s = screenshot();
  testing_support::testClipboard clipboard;
  for (auto _ : state) {
    if (!host::setClipboardImage(clipboard, s.png)) state.SkipWithError("image refused");
  }
  state.counters["dib_bytes"] = static_cast<double>(clipboard.content()[host::cfDIB].size());
}
BENCHMARK(BM_WriteSide)->Unit(benchmark::kMillisecond);

void BM_WriteSideAnchor(benchmark::State& state) {
  const Screenshot& s = screenshot();
  for (auto _ : state) {
    const Bytes out =
        bench_support::spngDecodeRGBA({reinterpret_cast<const std::uint8_t*>(s.png.data()), s.png.size()});
    if (out.empty()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_WriteSideAnchor)->Unit(benchmark::kMillisecond);

// Prints each side's time as a multiple of its anchor's (medians when the
// run has repetitions), in wall and CPU time.
class ratioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (median || single) times_[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* side : {"BM_ReadSide", "BM_WriteSide"}) {
      const auto measured = times_.find(side);
      const auto anchor = times_.find(std::string(side) + "Anchor");
      if (measured == times_.end() || anchor == times_.end()) continue;
      std::printf("%s / anchor: %.2fx wall, %.2fx CPU\n", side, measured->second.first / anchor->second.first,
                  measured->second.second / anchor->second.second);
    }
  }

 private:
  std::map<std::string, std::pair<double, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ratioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
