// Clipboard image conversions on the 1080p screenshot-like image. The
// anchors are libspng alone on the same pixels (decode to RGBA, encode of a
// ready RGB image), so the ratios show what the conversions add.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "clipfmt/image.h"
#include "common/reference_png.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Fixture {
  Bytes png;   // the file as it is on disk
  Bytes rgba;  // its pixels, top-down
  std::uint32_t width = 0, height = 0;
  Bytes dib32;  // the pixels as a 32-bit bottom-up CF_DIB
  Bytes dib24;  // and as a 24-bit one
};

Bytes makeDIB(const Fixture& f, int bits) {
  const std::size_t stride = (f.width * bits + 31) / 32 * 4;
  Bytes dib(40 + stride * f.height, 0);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) dib[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(0, 40);
  put(4, f.width);
  put(8, f.height);
  dib[12] = 1;
  dib[14] = static_cast<std::uint8_t>(bits);
  for (std::uint32_t y = 0; y < f.height; ++y) {
    const std::uint8_t* in = f.rgba.data() + std::size_t{y} * f.width * 4;
    std::uint8_t* out = dib.data() + 40 + (f.height - 1 - y) * stride;
    for (std::uint32_t x = 0; x < f.width; ++x, in += 4, out += bits / 8) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if (bits == 32) out[3] = 0;
    }
  }
  return dib;
}

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture f;
    bench_support::referencePicture picture = bench_support::loadReferencePicture(SPNG_FMT_RGBA8);
    f.png = std::move(picture.file);
    f.rgba = std::move(picture.pixels);
    f.width = picture.width;
    f.height = picture.height;
    f.dib32 = makeDIB(f, 32);
    f.dib24 = makeDIB(f, 24);
    return f;
  }();
  return f;
}

void setCounters(benchmark::State& state, std::size_t outBytes) {
  const Fixture& f = fixture();
  state.SetItemsProcessed(state.iterations() * std::int64_t{f.width} * f.height);
  state.counters["out_bytes"] = static_cast<double>(outBytes);
}

void BM_DIBToPNG(benchmark::State& state, int bits) {
  const Fixture& f = fixture();
  const Bytes& dib = bits == 32 ? f.dib32 : f.dib24;
  std::size_t out = 0;
  for (auto _ : state) {
    auto r = clipfmt::DIBToPNG(dib);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    out = r.bytes().size();
    benchmark::DoNotOptimize(r.bytes().data());
  }
  setCounters(state, out);
}
BENCHMARK_CAPTURE(BM_DIBToPNG, dib32, 32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DIBToPNG, dib24, 24)->Unit(benchmark::kMillisecond);

// Anchor: libspng encoding the same pixels from a ready RGB buffer.
void BM_AnchorSpngEncodeRGB(benchmark::State& state) {
  const Fixture& f = fixture();
  Bytes rgb(std::size_t{f.width} * f.height * 3);
  for (std::size_t i = 0, n = std::size_t{f.width} * f.height; i < n; ++i) {
    rgb[i * 3] = f.rgba[i * 4];
    rgb[i * 3 + 1] = f.rgba[i * 4 + 1];
    rgb[i * 3 + 2] = f.rgba[i * 4 + 2];
  }
  std::size_t out = 0;
  for (auto _ : state) {
    out = bench_support::spngEncodeRGB(rgb, f.width, f.height);
    if (out == 0) state.SkipWithError("encode failed");
  }
  setCounters(state, out);
}
BENCHMARK(BM_AnchorSpngEncodeRGB)->Unit(benchmark::kMillisecond);

void BM_PNGToDIB(benchmark::State& state) {
  const Fixture& f = fixture();
  std::size_t out = 0;
  for (auto _ : state) {
    auto r = clipfmt::PNGToDIB(f.png);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    out = r.bytes().size();
    benchmark::DoNotOptimize(r.bytes().data());
  }
  setCounters(state, out);
}
BENCHMARK(BM_PNGToDIB)->Unit(benchmark::kMillisecond);

// Anchor: libspng decoding the same file to RGBA into a fresh buffer.
void BM_AnchorSpngDecodeRGBA(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    const Bytes out = bench_support::spngDecodeRGBA(f.png);
    if (out.empty()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  setCounters(state, std::size_t{f.width} * f.height * 4);
}
BENCHMARK(BM_AnchorSpngDecodeRGBA)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
