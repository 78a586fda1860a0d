// Frame encoding: header numbers for scaled and unscaled pieces, the JPEG
// really showing the source, every scaled pixel taken from the right frame
// pixel, and the direct BGRX path giving the same bytes as the RGBA one.
#include "stream/capturer.h"
#include "stream/encoder.h"
#include "support/frame_header.h"
#include "support/rgba_encoder.h"
#include "support/test_desktop.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <vector>

namespace host {
namespace {

using testing_support::bgrx;
using testing_support::testDesktop;

using header = testing_support::frameHeader;

// Hands the message's bytes to the shared header reader, which takes them as characters.
header readHeader(std::span<const uint8_t> m) {
  return testing_support::headerOf({reinterpret_cast<const char*>(m.data()), m.size()});
}

// A decoded JPEG: its size and tightly packed RGB bytes, three per pixel.
struct image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

// Skips the 13-byte header in front of the JPEG and decompresses the rest; an unreadable JPEG
// header leaves a 0 × 0 image, a failed decompression keeps the size but empties the pixels.
image decode(std::span<const uint8_t> message) {
  image out;
  tjhandle d = tjInitDecompress();
  const uint8_t* jpeg = message.data() + 13;
  const unsigned long size = (unsigned long)(message.size() - 13);
  int sub = 0, space = 0;
  if (tjDecompressHeader3(d, jpeg, size, &out.w, &out.h, &sub, &space) == 0) {
    out.rgb.resize(size_t(out.w) * out.h * 3);
    // A pitch of 0 asks for rows of exactly width × 3 bytes.
    if (tjDecompress2(d, jpeg, size, out.rgb.data(), out.w, 0, out.h, TJPF_RGB, 0) != 0) out.rgb.clear();
  }
  tjDestroy(d);
  return out;
}

// Smooth gradients with a few solid blocks: a screen-like picture whose
// JPEG should come back close to the source.
uint32_t scenery(int x, int y) {
  // Near-white blocks where x mod 400 is 301..399 and y mod 300 is 201..299.
  if (x % 400 > 300 && y % 300 > 200) return bgrx(250, 250, 245);
  // A triangle wave of period 510: up to 254 at v = 254 and 255, then down to 0 at 509.
  auto tri = [](int v) {
    v %= 510;
    return uint8_t(v < 255 ? v : 509 - v);
  };
  return bgrx(tri(x / 3), tri(y / 2), tri((x + y) / 5)) | 0xAB000000;  // junk in the fourth byte
}

// A w × h screen, painted by `paint` (black without one) and grabbed once.
struct grabbedScreen {
  // Grabs once so the grabber's buffer holds the painted screen before any encoding.
  grabbedScreen(int w, int h, uint32_t (*paint)(int, int) = nullptr) : desk({{0, 0, w, h}}) {
    if (paint) desk.screen.paint(paint);
    grabber = newCapturer(desk.screen, {0, 0, w, h});
    (void)grabber->grab(false);
  }
  [[nodiscard]] frameView frame() const { return grabber->frame(); }

  testDesktop desk;
  std::unique_ptr<capturer> grabber;
};

// A piece of a w × h screen, encoded at most maxW wide.
struct pieceCase {
  const char* name;
  int w, h, maxW;
  rect changed;
};

TEST(Encoder, HeaderPlacesThePieceInTheScaledPicture) {
  struct headerCase {
    const char* name;
    int w, h, maxW;
    rect changed;
    header expected;
  };
  // Each expected header gives the scaled picture's size, then the piece's place and size in it.
  // 1366 × 768 scales to 800 × 449 (768 × 800 / 1366 = 449.7, cut down); the corner piece then
  // starts at 1344 × 800 / 1366 = 787 and 704 × 449 / 768 = 411 and runs to 800 and 449, so 13 ×
  // 38. A max width at or above the screen's, or at or below zero, leaves the size unchanged.
  const headerCase cases[] = {
      {"no scaling at the max width", 1920, 1080, 1920, {64, 0, 128, 64}, {1, 1920, 1080, 64, 0, 64, 64}},
      {"2560 to 1920", 2560, 1440, 1920, {64, 0, 128, 64}, {1, 1920, 1080, 48, 0, 48, 48}},
      {"1366 to 800 full", 1366, 768, 800, {0, 0, 1366, 768}, {1, 800, 449, 0, 0, 800, 449}},
      {"1366 to 800 corner", 1366, 768, 800, {1344, 704, 1366, 768}, {1, 800, 449, 787, 411, 13, 38}},
      {"3840 to 800", 3840, 2160, 800, {0, 0, 3840, 2160}, {1, 800, 450, 0, 0, 800, 450}},
      {"never scaled up", 1280, 1024, 1600, {0, 0, 1280, 1024}, {1, 1280, 1024, 0, 0, 1280, 1024}},
      {"max width 0", 1920, 1080, 0, {0, 0, 1920, 1080}, {1, 1920, 1080, 0, 0, 1920, 1080}},
      {"max width negative", 640, 480, -5, {64, 64, 128, 128}, {1, 640, 480, 64, 64, 64, 64}},
  };
  for (const headerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const grabbedScreen screen(c.w, c.h);
    // The direct encoder and the copying reference encoder must both write this header and a JPEG
    // of the piece's size.
    for (bool direct : {true, false}) {
      frameEncoder encoder;
      testing_support::rgbaEncoder viaCopy;
      auto message = direct ? encoder.encode(screen.frame(), c.changed, c.maxW, 75)
                            : viaCopy.encode(screen.frame(), c.changed, c.maxW, 75);
      // A message of 13 bytes or fewer would be a header with no JPEG after it.
      ASSERT_GT(message.size(), 13u);
      EXPECT_EQ(readHeader(message), c.expected);
      const image jpeg = decode(message);
      EXPECT_EQ(jpeg.w, c.expected.sw);
      EXPECT_EQ(jpeg.h, c.expected.sh);
    }
  }
}

// Mean absolute difference per channel between the decoded piece and the
// source pixels it samples (nearest neighbour in the whole frame).
double meanError(const capturer& g, const image& jpeg, const header& hd) {
  double sum = 0;
  for (int i = 0; i < jpeg.h; ++i)
    for (int j = 0; j < jpeg.w; ++j) {
      const int sx = (hd.x + j) * g.w / hd.tw, sy = (hd.y + i) * g.h / hd.th;
      const uint8_t* s = g.buf + (size_t(sy) * g.w + sx) * 4;
      const uint8_t* d = jpeg.rgb.data() + (size_t(i) * jpeg.w + j) * 3;
      sum += std::abs(d[0] - s[2]) + std::abs(d[1] - s[1]) + std::abs(d[2] - s[0]);
    }
  return sum / (3.0 * jpeg.w * jpeg.h);
}

TEST(Encoder, JpegShowsTheSourceAtQuality75) {
  const pieceCase cases[] = {
      {"full frame", 1280, 720, 1920, {0, 0, 1280, 720}},
      {"one tile", 1280, 720, 1920, {64, 0, 128, 64}},
      {"scaled 2560 to 1920", 2560, 1440, 1920, {0, 0, 2560, 1440}},
      {"scaled corner", 1366, 768, 800, {1344, 704, 1366, 768}},
  };
  for (const pieceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const grabbedScreen screen(c.w, c.h, scenery);
    frameEncoder encoder;
    auto message = encoder.encode(screen.frame(), c.changed, c.maxW, 75);
    const image jpeg = decode(message);
    ASSERT_FALSE(jpeg.rgb.empty());
    // On this smooth picture, quality 75 must stay within 3 levels per channel on average.
    EXPECT_LT(meanError(*screen.grabber, jpeg, readHeader(message)), 3.0);
  }
}

// Grey stripes whose neighbouring columns and rows all differ by at least
// 44 levels: a pixel sampled from the wrong column or row, or left over
// from another one, stands far out of the JPEG's own error at quality 100.
uint32_t stripes(int x, int y) {
  // Values are 16, 60, 104, 148 and 192; one column moves x + 2y by 1 and one row by 2, so
  // neighbours never share a value.
  const uint8_t v = uint8_t(16 + 44 * ((x + 2 * y) % 5));
  return bgrx(v, v, v) | 0xCD000000;
}

TEST(Encoder, ScaledPixelsAreTheNearestFramePixels) {
  const pieceCase cases[] = {
      {"4:3 whole frame", 2560, 1440, 1920, {0, 0, 2560, 1440}},
      {"4:3 ragged piece", 2560, 1440, 1920, {70, 33, 1001, 777}},
      {"4:3 narrow piece in the bottom-right corner", 2560, 1440, 1920, {2549, 1430, 2560, 1440}},
      {"6:5, runs longer than four", 1920, 1080, 1600, {130, 7, 1920, 1080}},
      {"3:2", 1920, 1080, 1280, {0, 0, 1920, 1080}},
      {"2:1", 1920, 1080, 960, {5, 0, 1920, 1080}},
      {"1366 to 800", 1366, 768, 800, {0, 0, 1366, 768}},
  };
  for (const pieceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const grabbedScreen screen(c.w, c.h, stripes);
    frameEncoder encoder;
    auto message = encoder.encode(screen.frame(), c.changed, c.maxW, 100);
    const header hd = readHeader(message);
    const image jpeg = decode(message);
    ASSERT_FALSE(jpeg.rgb.empty());
    ASSERT_EQ(jpeg.w, hd.sw);
    ASSERT_EQ(jpeg.h, hd.sh);
    int worst = 0, worstX = 0, worstY = 0;
    for (int i = 0; i < jpeg.h; ++i)
      for (int j = 0; j < jpeg.w; ++j) {
        // Truncating division maps back to the frame: for 2560 to 1920, scaled column 3 takes
        // frame column 3 × 2560 / 1920 = 4.
        const int sx = int(int64_t(hd.x + j) * c.w / hd.tw), sy = int(int64_t(hd.y + i) * c.h / hd.th);
        const int expected = int(stripes(sx, sy) & 0xFF);
        // The stripes are grey, so green alone is compared with the source's blue byte; a
        // tolerance of 8 sits far below the 44 between neighbours.
        const int error = std::abs(jpeg.rgb[(size_t(i) * jpeg.w + j) * 3 + 1] - expected);
        if (error > worst) worst = error, worstX = j, worstY = i;
      }
    EXPECT_LE(worst, 8) << "at piece pixel " << worstX << "," << worstY;
  }
}

TEST(Encoder, DirectPathGivesTheSameBytesAsRgbaWithOpaqueAlpha) {
  struct pathCase {
    int w, h, maxW, q;
    rect changed;
  };
  const pathCase cases[] = {
      {1280, 720, 1920, 75, {0, 0, 1280, 720}},     {1280, 720, 1920, 65, {192, 64, 448, 320}},
      {2560, 1440, 1920, 55, {0, 0, 2560, 1440}},   {1366, 768, 800, 28, {1344, 704, 1366, 768}},
      {2560, 1440, 1920, 97, {64, 0, 1000, 1000}},  {1366, 768, 800, 75, {0, 0, 1366, 768}},
      {1920, 1080, 1600, 75, {130, 7, 1920, 1080}}, {2560, 1440, 1920, 75, {2549, 1430, 2560, 1440}},
  };
  for (const pathCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.changed.x0) + "," + std::to_string(c.q));
    const grabbedScreen screen(c.w, c.h, scenery);
    testing_support::rgbaEncoder viaCopy;
    auto viaRGBA = viaCopy.encode(screen.frame(), c.changed, c.maxW, c.q);
    const std::vector<uint8_t> reference(viaRGBA.begin(), viaRGBA.end());
    // The copy's alpha is 255 everywhere although the source's fourth byte is 0xAB, so the
    // reference is an opaque RGBA picture.
    for (size_t i = 3; i < viaCopy.rgba.size(); i += 4) ASSERT_EQ(viaCopy.rgba[i], 255) << "alpha at " << i;
    frameEncoder encoder;
    auto direct = encoder.encode(screen.frame(), c.changed, c.maxW, c.q);
    EXPECT_EQ(std::vector<uint8_t>(direct.begin(), direct.end()), reference);
  }
}

TEST(Encoder, ResultIsAViewOfOneReusedBuffer) {
  const grabbedScreen screen(640, 480, scenery);
  frameEncoder encoder;
  // The result is a view, not a copy, so its bytes are saved before the second encode overwrites
  // them.
  auto first = encoder.encode(screen.frame(), {0, 0, 640, 480}, 1920, 75);
  const std::vector<uint8_t> firstBytes(first.begin(), first.end());
  auto second = encoder.encode(screen.frame(), {64, 64, 128, 128}, 1920, 75);
  // Both results share one storage, so the first view now shows the second header, whose first 13
  // bytes differ from those saved.
  EXPECT_EQ(first.data(), second.data());
  EXPECT_EQ(readHeader(second), (header{1, 640, 480, 64, 64, 64, 64}));
  EXPECT_NE(std::vector<uint8_t>(first.begin(), first.begin() + 13),
            std::vector<uint8_t>(firstBytes.begin(), firstBytes.begin() + 13));
}

}  // namespace
}  // namespace host
