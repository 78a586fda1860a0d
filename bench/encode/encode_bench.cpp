// Encoder and change-detection costs on the desk image, each next to its
// anchor in the same run: raw tjCompress2 of the same pixels for encoding,
// one memcmp of the same two buffers for change detection.
#include "stream/capturer.h"
#include "stream/change_detect.h"
#include "adapt/ladder.h"
#include "stream/encoder.h"
#include "support/rgba_encoder.h"

#include <benchmark/benchmark.h>
#include <spng.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using host::capturer;
using host::rect;

// A frame of BGRX pixels of any size, filled from the desk image (tiled
// when larger).
struct frame {
  int w = 0, h = 0;
  std::vector<uint8_t> bgrx;
};

const frame& desk() {
  static const frame image = [] {
    frame f;
    std::FILE* file = std::fopen(VELMORA_BENCH_DATA "/desk-1080p.png", "rb");
    if (!file) std::abort();
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_file(ctx, file);
    spng_ihdr ihdr{};
    spng_get_ihdr(ctx, &ihdr);
    size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    std::vector<uint8_t> rgba(size);
    if (spng_decode_image(ctx, rgba.data(), size, SPNG_FMT_RGBA8, 0) != 0) std::abort();
    spng_ctx_free(ctx);
    std::fclose(file);
    f.w = int(ihdr.width);
    f.h = int(ihdr.height);
    f.bgrx.resize(rgba.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
      f.bgrx[i] = rgba[i + 2];
      f.bgrx[i + 1] = rgba[i + 1];
      f.bgrx[i + 2] = rgba[i];
      f.bgrx[i + 3] = 0;
    }
    return f;
  }();
  return image;
}

// The desk image stretched (nearest neighbour) to w × h.
frame stretched(int w, int h) {
  const frame& d = desk();
  frame f{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      std::memcpy(&f.bgrx[(size_t(y) * w + x) * 4], &d.bgrx[(size_t(y * d.h / h) * d.w + x * d.w / w) * 4], 4);
  return f;
}

const frame& desk1440() {
  static const frame f = stretched(2560, 1440);
  return f;
}

// The screen copy of a grabber made from a fixed picture.
class pictureCopy : public host::screenCopy {
 public:
  explicit pictureCopy(std::vector<uint8_t> pixels) : pixels_(std::move(pixels)) {}
  uint8_t* pixels() override { return pixels_.data(); }
  void blit() override {}

 private:
  std::vector<uint8_t> pixels_;
};

std::unique_ptr<capturer> grabberOf(const frame& f) {
  return std::make_unique<capturer>(rect{0, 0, f.w, f.h}, std::make_unique<pictureCopy>(f.bgrx));
}

void setRate(benchmark::State& state, int w, int h) {
  state.counters["MP/s"] = benchmark::Counter(double(w) * h, benchmark::Counter::kIsIterationInvariantRate);
}

// Anchor: the whole frame straight from BGRX with the library's own buffer.
void BM_RawTjCompress(benchmark::State& state) {
  const frame& f = desk();
  const int q = int(state.range(0));
  tjhandle tj = tjInitCompress();
  std::vector<uint8_t> out(tjBufSize(f.w, f.h, TJSAMP_420));
  unsigned long size = 0;
  for (auto _ : state) {
    unsigned char* dst = out.data();
    size = (unsigned long)out.size();
    tjCompress2(tj, f.bgrx.data(), f.w, f.w * 4, f.h, TJPF_BGRX, &dst, &size, TJSAMP_420, q, TJFLAG_NOREALLOC);
    benchmark::DoNotOptimize(dst);
  }
  tjDestroy(tj);
  state.counters["bytes"] = double(size);
  setRate(state, f.w, f.h);
}
BENCHMARK(BM_RawTjCompress)->Arg(75)->Arg(65)->Unit(benchmark::kMillisecond);

void BM_EncodeDirect(benchmark::State& state) {
  const frame& f = desk();
  auto g = grabberOf(f);
  host::frameEncoder encoder;
  size_t size = 0;
  for (auto _ : state) size = encoder.encode(g->frame(), {0, 0, f.w, f.h}, 1920, int(state.range(0))).size();
  state.counters["bytes"] = double(size);
  setRate(state, f.w, f.h);
}
BENCHMARK(BM_EncodeDirect)->Arg(75)->Arg(65)->Unit(benchmark::kMillisecond);

void BM_EncodeRGBA(benchmark::State& state) {
  const frame& f = desk();
  auto g = grabberOf(f);
  testing_support::rgbaEncoder viaCopy;
  size_t size = 0;
  for (auto _ : state) size = viaCopy.encode(g->frame(), {0, 0, f.w, f.h}, 1920, int(state.range(0))).size();
  state.counters["bytes"] = double(size);
  setRate(state, f.w, f.h);
}
BENCHMARK(BM_EncodeRGBA)->Arg(75)->Arg(65)->Unit(benchmark::kMillisecond);

// A whole 1080p frame at each level of the ladder (its quality and width):
// the bytes a viewer receives for a full picture, and the time it costs.
void BM_FullFrameAtLevel(benchmark::State& state) {
  const frame& f = desk();
  auto g = grabberOf(f);
  const adapt::Entry level = adapt::kLadder[size_t(state.range(0))];
  host::frameEncoder encoder;
  size_t size = 0;
  for (auto _ : state) size = encoder.encode(g->frame(), {0, 0, f.w, f.h}, level.w, level.q).size();
  state.counters["bytes"] = double(size);
  state.counters["q"] = level.q;
  state.counters["w"] = level.w;
  state.counters["fps"] = level.fps;
}
BENCHMARK(BM_FullFrameAtLevel)->DenseRange(0, adapt::kLevels - 1)->Unit(benchmark::kMillisecond);

// 2560 × 1440 scaled to 1920 × 1080 at level 0, next to its anchor: raw
// tjCompress2 of the same 1920 × 1080 picture, scaled beforehand.
void BM_EncodeScaled2560(benchmark::State& state) {
  auto g = grabberOf(desk1440());
  host::frameEncoder encoder;
  size_t size = 0;
  for (auto _ : state) size = encoder.encode(g->frame(), {0, 0, 2560, 1440}, 1920, 75).size();
  state.counters["bytes"] = double(size);
}
BENCHMARK(BM_EncodeScaled2560)->Unit(benchmark::kMillisecond);

void BM_RawTjCompressScaledPicture(benchmark::State& state) {
  auto g = grabberOf(desk1440());
  host::frameEncoder encoder;
  const auto reference = encoder.encode(g->frame(), {0, 0, 2560, 1440}, 1920, 75);
  const size_t expected = reference.size() - 13;
  // The same nearest-neighbour sampling as the encoder's.
  const frame scaled = [&] {
    frame out{1920, 1080, std::vector<uint8_t>(size_t(1920) * 1080 * 4)};
    const frame& big = desk1440();
    for (int y = 0; y < 1080; ++y)
      for (int x = 0; x < 1920; ++x)
        std::memcpy(&out.bgrx[(size_t(y) * 1920 + x) * 4],
                    &big.bgrx[(size_t(y * 1440 / 1080) * 2560 + x * 2560 / 1920) * 4], 4);
    return out;
  }();
  tjhandle tj = tjInitCompress();
  std::vector<uint8_t> out(tjBufSize(1920, 1080, TJSAMP_420));
  unsigned long size = 0;
  for (auto _ : state) {
    unsigned char* dst = out.data();
    size = (unsigned long)out.size();
    tjCompress2(tj, scaled.bgrx.data(), 1920, 1920 * 4, 1080, TJPF_BGRX, &dst, &size, TJSAMP_420, 75, TJFLAG_NOREALLOC);
    benchmark::DoNotOptimize(dst);
  }
  tjDestroy(tj);
  state.counters["bytes"] = double(size);
  if (size != expected) state.SkipWithError("scaled picture differs from the encoder's");
}
BENCHMARK(BM_RawTjCompressScaledPicture)->Unit(benchmark::kMillisecond);

// One changed tile found by change detection and its piece encoded; compare
// with a full-frame encode.
void BM_OneTileChange(benchmark::State& state) {
  const frame& f = desk();
  auto g = grabberOf(f);
  (void)g->grab(false);
  uint8_t* pixel = g->buf + (size_t(500) * f.w + 900) * 4;
  host::frameEncoder encoder;
  size_t size = 0;
  for (auto _ : state) {
    pixel[0] ^= 0x40;
    const host::change c = g->grab(false);
    size = encoder.encode(g->frame(), c.r, 1920, 75).size();
  }
  state.counters["bytes"] = double(size);
}
BENCHMARK(BM_OneTileChange)->Unit(benchmark::kMicrosecond);

// Anchor: one memcmp over the same two equal frames.
void BM_MemcmpFrames(benchmark::State& state) {
  const frame& f = desk();
  const std::vector<uint8_t> a = f.bgrx, b = f.bgrx;
  for (auto _ : state) benchmark::DoNotOptimize(std::memcmp(a.data(), b.data(), a.size()));
}
BENCHMARK(BM_MemcmpFrames)->Unit(benchmark::kMicrosecond);

void BM_DetectUnchanged(benchmark::State& state) {
  const frame& f = desk();
  const std::vector<uint8_t> buf = f.bgrx;
  std::vector<uint8_t> prev = f.bgrx;
  for (auto _ : state) benchmark::DoNotOptimize(host::detectChange(buf.data(), prev, f.w, f.h, false));
}
BENCHMARK(BM_DetectUnchanged)->Unit(benchmark::kMicrosecond);

// Worst case: every tile differs only in its last row. Two frames alternate
// so that every call finds (and copies back) all tiles.
void BM_DetectEveryTileLastRow(benchmark::State& state) {
  const frame& f = desk();
  std::vector<uint8_t> a = f.bgrx, b = f.bgrx;
  for (int y = host::tileSize - 1; y < f.h; y += host::tileSize)
    for (int x = 0; x < f.w; x += host::tileSize) b[(size_t(y) * f.w + x) * 4] ^= 0x80;
  std::vector<uint8_t> prev = a;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    benchmark::DoNotOptimize(host::detectChange(flip ? b.data() : a.data(), prev, f.w, f.h, false));
  }
}
BENCHMARK(BM_DetectEveryTileLastRow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
