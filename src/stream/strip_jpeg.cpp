/*
 * Wraps libjpeg compression into an output buffer the caller supplies, with its errors turned into
 * false or empty returns. The constructor installs handlers that longjmp to the setjmp point of
 * whichever call is running. begin sets the image and its sampling and starts compression, write
 * passes up to bandRows rows, and finish ends the image and reports the bytes used. A failure
 * aborts the image and clears started, so the next begin starts fresh. A failure in the
 * constructor leaves s_ null, and every call then returns false.
 */
#include "stream/strip_jpeg.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace host {

struct stripJpeg::state {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  jpeg_destination_mgr dest{};
  std::jmp_buf failed;
  size_t room = 0;
  bool started = false;
};

namespace {

// client_data is set to the state in the constructor, so the handlers can reach its jump buffer.
stripJpeg::state* owner(j_common_ptr cinfo) { return static_cast<stripJpeg::state*>(cinfo->client_data); }

// libjpeg's own handler ends the process; unwind to the call instead.
void onError(j_common_ptr cinfo) { std::longjmp(owner(cinfo)->failed, 1); }
// Warnings and trace messages are dropped rather than printed.
void onMessage(j_common_ptr) {}

void initDestination(j_compress_ptr) {}
// The buffer holds the worst case, so running out means something is wrong.
boolean emptyBuffer(j_compress_ptr cinfo) { std::longjmp(owner(j_common_ptr(cinfo))->failed, 1); }
void termDestination(j_compress_ptr) {}

}  // namespace

stripJpeg::stripJpeg() : s_(std::make_unique<state>()) {
  jpeg_compress_struct& c = s_->cinfo;
  c.err = jpeg_std_error(&s_->errors);
  s_->errors.error_exit = onError;
  s_->errors.output_message = onMessage;
  c.client_data = s_.get();
  // A failure while creating the compressor drops the state, so the destructor skips
  // jpeg_destroy_compress.
  if (setjmp(s_->failed)) {
    s_.reset();
    return;
  }
  jpeg_create_compress(&c);
  s_->dest.init_destination = initDestination;
  s_->dest.empty_output_buffer = emptyBuffer;
  s_->dest.term_destination = termDestination;
  c.dest = &s_->dest;
}

stripJpeg::~stripJpeg() {
  if (s_) jpeg_destroy_compress(&s_->cinfo);
}

bool stripJpeg::begin(int width, int height, int quality, uint8_t* dst, size_t room) {
  if (!s_) return false;
  jpeg_compress_struct& c = s_->cinfo;
  if (setjmp(s_->failed)) {
    jpeg_abort_compress(&c);
    s_->started = false;
    return false;
  }
  // An image begun earlier and never finished is aborted before the new one starts.
  if (s_->started) jpeg_abort_compress(&c);
  s_->dest.next_output_byte = dst;
  s_->dest.free_in_buffer = room;
  s_->room = room;
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.in_color_space = JCS_EXT_BGRX;
  c.input_components = 4;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  // The DCT TurboJPEG picks for these qualities, so the bytes agree with it.
  c.dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
  jpeg_set_colorspace(&c, JCS_YCbCr);
  // Luma is sampled 2×2 and both chroma components 1×1, which gives 4:2:0 and a 16-row band.
  c.comp_info[0].h_samp_factor = 2;
  c.comp_info[0].v_samp_factor = 2;
  for (int i = 1; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  s_->started = true;
  return true;
}

bool stripJpeg::write(const uint8_t* first, size_t stride, int count) {
  // rows has room for only bandRows pointers, hence the upper limit on count.
  if (!s_ || !s_->started || count < 1 || count > bandRows) return false;
  JSAMPROW rows[bandRows];
  for (int i = 0; i < count; ++i) rows[i] = const_cast<JSAMPROW>(first + size_t(i) * stride);
  if (setjmp(s_->failed)) {
    jpeg_abort_compress(&s_->cinfo);
    s_->started = false;
    return false;
  }
  JDIMENSION done = 0;
  while (done < JDIMENSION(count)) done += jpeg_write_scanlines(&s_->cinfo, rows + done, JDIMENSION(count) - done);
  return true;
}

std::optional<size_t> stripJpeg::finish() {
  if (!s_ || !s_->started) return std::nullopt;
  s_->started = false;
  if (setjmp(s_->failed)) {
    jpeg_abort_compress(&s_->cinfo);
    return std::nullopt;
  }
  jpeg_finish_compress(&s_->cinfo);
  // Bytes written are the room given minus what libjpeg left free.
  return s_->room - s_->dest.free_in_buffer;
}

}  // namespace host
