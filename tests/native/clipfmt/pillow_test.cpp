// Cross-checks against a second PNG implementation: Debian's Pillow, run
// through /usr/bin/python3 when it is installed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "clipfmt/image.h"
#include "png_helpers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testpng::Bytes;

// The absolute interpreter path shared by the skip probe in SetUp and by every python() call.
constexpr const char* kPython = "/usr/bin/python3";

// Each test skips unless the interpreter exists and can import PIL.Image, and each gets its own
// temporary folder that file() builds paths into.
class Pillow : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string probe = std::string(kPython) + " -c 'import PIL.Image' >/dev/null 2>&1";
    // The exists check comes first, so std::system is only run when the interpreter is there; the
    // probe's output is discarded and only its exit status counts.
    if (!fs::exists(kPython) || std::system(probe.c_str()) != 0) {
      GTEST_SKIP() << "Pillow is not installed";
    }
  }

  fs::path file(const char* name) const { return dir_ / name; }

  // Runs a Python snippet with the file paths as sys.argv[1:].
  bool python(const std::string& code, const std::vector<fs::path>& args) const {
    // The snippet and each path are wrapped in single quotes for the shell, so snippets use only
    // double quotes inside; a failed Python assert exits non-zero, which makes this return false.
    std::string cmd = std::string(kPython) + " -c '" + code + "'";
    for (const auto& a : args) cmd += " '" + a.string() + "'";
    return std::system(cmd.c_str()) == 0;
  }

  testing_support::tempDir dir_{"clipfmt-pillow"};
};

// Binary mode keeps the bytes exactly as they are, with no newline translation.
void write(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

TEST_F(Pillow, DecodesOurPNGToTheDIBsPixels) {
  constexpr int w = 61, h = 37;  // 24-bit rows padded to 184 bytes
  // Rows are rounded up to a multiple of 32 bits: 61 pixels take 183 bytes, so one pad byte
  // follows each row.
  constexpr int stride = (w * 24 + 31) / 32 * 4;
  std::mt19937 rng(3);
  Bytes rows(stride * h);
  // The pad bytes are random too; since only the 183 pixel bytes of each row are compared, any pad
  // byte leaking into the PNG would shift or corrupt the pixels Pillow returns.
  for (auto& b : rows) b = static_cast<std::uint8_t>(rng() % 7 == 0 ? 255 : rng());
  auto png = clipfmt::DIBToPNG(testpng::makeDIB({.width = w, .height = h}, rows));
  ASSERT_TRUE(png.ok()) << png.error();
  write(file("ours.png"), png.bytes());

  // The snippet hard-codes 61x37, so it must change together with w and h.
  ASSERT_TRUE(
      python("import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
             "im.load(); assert im.size == (61, 37), im.size; "
             "open(sys.argv[2], \"wb\").write(im.convert(\"RGB\").tobytes())",
             {file("ours.png"), file("ours.rgb")}));
  const Bytes rgb = read(file("ours.rgb"));
  ASSERT_EQ(rgb.size(), std::size_t{w * h * 3});
  for (int y = 0; y < h; ++y) {
    // A DIB with positive height is bottom-up, so Pillow's top row y comes from DIB row h-1-y;
    // each DIB pixel is B, G, R, hence the reversed order in the check.
    const std::uint8_t* in = rows.data() + (h - 1 - y) * stride;  // bottom-up
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* out = rgb.data() + (y * w + x) * 3;
      ASSERT_EQ(Bytes(out, out + 3), (Bytes{in[x * 3 + 2], in[x * 3 + 1], in[x * 3]})) << "x " << x << " y " << y;
    }
  }
}

TEST_F(Pillow, PNGsItWritesDecodeLikeItReadsThem) {
  // An RGBA image with every alpha level, saved as RGBA and as a palette
  // image with transparency; Pillow composites over white as the reference.
  ASSERT_TRUE(
      python("import sys; from PIL import Image\n"
             "im = Image.new(\"RGBA\", (16, 16))\n"
             "im.putdata([((x * 16 + y) % 256, (x * 37) % 256, (y * 53) % 256, x * 16 + y)"
             " for y in range(16) for x in range(16)])\n"
             "im.save(sys.argv[1])\n"
             "im.quantize(64).save(sys.argv[2], transparency=0)\n"
             "def over_white(src, dst):\n"
             "  px = Image.open(src).convert(\"RGBA\").getdata()\n"
             "  out = bytearray()\n"
             "  for r, g, b, a in px:\n"
             "    out += bytes((v * a + 255 * (255 - a)) // 255 for v in (b, g, r)) + b\"\\xff\"\n"
             "  open(dst, \"wb\").write(out)\n"
             "over_white(sys.argv[1], sys.argv[3]); over_white(sys.argv[2], sys.argv[4])\n",
             {file("rgba.png"), file("pal.png"), file("rgba.bgra"), file("pal.bgra")}));
  // Pillow's reference is B, G, R, 255 per pixel, top-down, 64 bytes a row; for example v=200 and
  // a=128 give (25600 + 255*127) // 255 = 227.
  for (const auto& [png, want] : {std::pair{"rgba.png", "rgba.bgra"}, {"pal.png", "pal.bgra"}}) {
    auto dib = clipfmt::PNGToDIB(read(file(png)));
    ASSERT_TRUE(dib.ok()) << png << ": " << dib.error();
    const Bytes topDown = read(file(want));
    // A 40-byte header, then 16*16*4 = 1024 pixel bytes, with no masks or colour table between
    // them.
    ASSERT_EQ(dib.bytes().size(), 40 + topDown.size()) << png;
    for (int y = 0; y < 16; ++y) {
      const auto* got = dib.bytes().data() + 40 + (15 - y) * 64;
      EXPECT_EQ(Bytes(got, got + 64), Bytes(topDown.begin() + y * 64, topDown.begin() + y * 64 + 64))
          << png << " row " << y;
    }
  }
}

}  // namespace
