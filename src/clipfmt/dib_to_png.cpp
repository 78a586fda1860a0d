/*
 * Converts a 24- or 32-bit uncompressed DIB into an opaque 8-bit RGB PNG. readLayout checks the
 * header and works out where the rows start and how far apart they are, making sure every row lies
 * inside the block. encode then feeds libspng one converted row at a time in progressive mode and
 * collects the output through writeToSink. Allocation failures, in the sink or anywhere else,
 * become an out-of-memory failure instead of an exception.
 */
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "clipfmt/bytes.h"
#include "clipfmt/errors.h"
#include "clipfmt/image.h"
#include "clipfmt/spng_context.h"

namespace clipfmt {

namespace {

// The smallest header accepted; larger headers are accepted too, with these fields at the same
// offsets.
constexpr std::uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER
constexpr std::uint32_t kBIRGB = 0;
constexpr std::uint32_t kBIBitfields = 3;

// Where the pixel rows of a DIB start and how they are laid out, once the
// header has been checked.
struct Layout {
  std::int64_t width = 0;
  std::int64_t height = 0;  // magnitude
  bool bottomUp = false;
  int bytesPerPixel = 0;
  std::uint64_t offset = 0;
  std::uint64_t stride = 0;
};

// Fills layout or returns the error text of the first check that fails.
const char* readLayout(std::span<const std::uint8_t> dib, Layout& layout) {
  const std::uint64_t size = dib.size();
  if (size < kInfoHeaderSize) return errors::kDIBTooShort;
  const std::uint8_t* d = dib.data();
  const std::uint32_t headerSize = le::get32(d);
  if (headerSize < kInfoHeaderSize || headerSize > size) return errors::kDIBHeader;

  // Both fields are signed 32-bit; widening to 64 bits before negating means the most negative
  // height cannot overflow.
  const auto width = static_cast<std::int64_t>(static_cast<std::int32_t>(le::get32(d + 4)));
  const auto rawHeight = static_cast<std::int64_t>(static_cast<std::int32_t>(le::get32(d + 8)));
  const std::int64_t height = rawHeight < 0 ? -rawHeight : rawHeight;
  // A negative width is rejected here, while a negative height has already become its magnitude.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return errors::kDIBSize;

  const std::uint16_t bitCount = le::get16(d + 14);
  if (bitCount != 24 && bitCount != 32) return errors::kDIBBitCount;

  const std::uint32_t compression = le::get32(d + 16);
  // The count of color table entries sits at offset 32, with 4 bytes per entry; multiplying in 64
  // bits means it cannot wrap.
  const std::uint64_t colorTable = 4 * std::uint64_t{le::get32(d + 32)};
  std::uint64_t offset = 0;
  // With BI_BITFIELDS and a header longer than 40 bytes, the masks lie inside the header; only a
  // bare 40-byte header is followed by three separate mask DWORDs.
  if (compression == kBIRGB || (compression == kBIBitfields && headerSize != kInfoHeaderSize)) {
    offset = headerSize + colorTable;
  } else if (compression == kBIBitfields) {
    if (size < kInfoHeaderSize + 12) return errors::kDIBTooShort;
    // Only the masks that put red, green and blue in bytes 2, 1 and 0 are accepted, since encode
    // reads the channels at those positions; 24-bit images have no masks checked.
    if (bitCount == 32 &&
        (le::get32(d + 40) != 0x00FF0000 || le::get32(d + 44) != 0x0000FF00 || le::get32(d + 48) != 0x000000FF)) {
      return errors::kDIBMask;
    }
    offset = kInfoHeaderSize + 12 + colorTable;
  } else {
    return errors::kDIBCompressed;
  }

  // Rows are padded to a multiple of 4 bytes: a width of 3 at 24 bits gives (72+31)/32*4 = 12
  // bytes.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
  // The last row must end inside the block, which keeps every read in encode within dib.
  if (size < offset + static_cast<std::uint64_t>(height) * stride) return errors::kDIBShortData;

  // A positive stored height means the rows are stored bottom-up.
  layout = {width, height, rawHeight > 0, bitCount / 8, offset, stride};
  return nullptr;
}

// Collects the encoder's output straight into the result, so the only other
// whole-image buffer is the codec's own working set.
struct Sink {
  std::vector<std::uint8_t> bytes;
  bool outOfMemory = false;
};

// Returning SPNG_IO_ERROR stops the encoder; the flag lets encode report a lack of memory instead
// of an I/O error.
int writeToSink(spng_ctx*, void* user, void* data, std::size_t length) {
  auto* sink = static_cast<Sink*>(user);
  try {
    const auto* p = static_cast<const std::uint8_t*>(data);
    sink->bytes.insert(sink->bytes.end(), p, p + length);
  } catch (const std::bad_alloc&) {
    sink->outOfMemory = true;
    return SPNG_IO_ERROR;
  }
  return 0;
}

Result encode(std::span<const std::uint8_t> dib, const Layout& layout) {
  SpngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return Result::Fail(spngError(SPNG_EMEM));
  Sink sink;
  int rc = spng_set_png_stream(ctx.get(), writeToSink, &sink);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(layout.width);
  ihdr.height = static_cast<std::uint32_t>(layout.height);
  ihdr.bit_depth = 8;
  // For 32-bit pixels the fourth byte is skipped by step, so alpha is dropped.
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;  // every pixel is opaque
  if (rc == 0) rc = spng_set_ihdr(ctx.get(), &ihdr);
  if (rc == 0) {
    // Starts the image without a buffer; the rows then follow one by one through spng_encode_row.
    rc = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  }

  // One RGB row at a time: the DIB itself is the whole image.
  const auto width = static_cast<std::size_t>(layout.width);
  std::vector<std::uint8_t> row(width * 3);
  const std::size_t step = static_cast<std::size_t>(layout.bytesPerPixel);
  for (std::int64_t y = 0; rc == 0 && y < layout.height; ++y) {
    // A bottom-up DIB stores the bottom row first, so output row y reads stored row height-1-y.
    const std::int64_t source = layout.bottomUp ? layout.height - 1 - y : y;
    const std::uint8_t* in = dib.data() + layout.offset + static_cast<std::uint64_t>(source) * layout.stride;
    std::uint8_t* out = row.data();
    for (std::size_t x = 0; x < width; ++x, in += step, out += 3) {
      // DIB pixels are stored blue, green, red; PNG wants red, green, blue.
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
    rc = spng_encode_row(ctx.get(), row.data(), row.size());
    // libspng answers the final row with SPNG_EOI, which counts as success only on that row.
    if (rc == SPNG_EOI && y == layout.height - 1) rc = 0;
  }
  // Checked before rc, because a failure in the sink reaches rc only as a generic I/O code.
  if (sink.outOfMemory) return Result::Fail(spngError(SPNG_EMEM));
  if (rc != 0) return Result::Fail(spngError(rc));
  return Result::Ok(std::move(sink.bytes));
}

}  // namespace

Result DIBToPNG(std::span<const std::uint8_t> dib) {
  Layout layout;
  if (const char* error = readLayout(dib, layout)) return Result::Fail(error);
  try {
    return encode(dib, layout);
  } catch (const std::bad_alloc&) {
    return Result::Fail(spngError(SPNG_EMEM));
  }
}

}  // namespace clipfmt
