// The host's screen on a canvas: pieces (binary tag 1) are decoded off the
// main thread, a few at once (the rest wait their turn in arrival order), and
// drawn strictly in arrival order; a piece of another full size starts a new
// picture. The host chooses every size in a header, so a picture larger than
// `largestSide` either way is not drawn: the canvas, and each decoded piece
// within it, stays bounded whatever a host sends. A piece still waiting when
// a later one covers it whole is not decoded at all, so a page that falls
// behind catches up instead of queueing whole screens.
//
// Two ways to decode: ImageDecoder (secure pages) writes the JPEG's RGBA
// pixels into a buffer used again piece after piece, and createImageBitmap
// makes a bitmap from a Blob, closed once drawn. Which is faster depends on
// the browser, so the first pieces time both (decoder_choice.js). Nothing
// decoded outlives its drawing: a busy session holds no more pixels than
// the most pieces in flight at once needed, and a still screen none.
import { frameHeader, frameHeaderSize } from './protocol.js';
import { decoderChoice, ways } from './decoder_choice.js';
import { pixelBuffers } from './pixel_buffers.js';

// The largest picture taken, either way: more than four 4K screens side by
// side, and 1 GiB of canvas at the very most.
export const largestSide = 16384;
// Pieces decoded at once: enough to keep both the decoder and the drawing
// busy; each one holds a whole decoded piece until it is drawn.
export const decodesAtOnce = 4;
// A screen still this long (ms) lets its pixel buffers go.
const stillAfter = 2000;
// A pixel buffer is made for the whole picture, so that any later piece
// fits it, up to this size (two 4K screens side by side: 63 MiB); beyond,
// only for its piece, so a picture a host makes huge costs no more than
// its pieces.
const roomiestBuffer = 64 * 1024 * 1024;

const canDecodeToPixels = typeof ImageDecoder === 'function' && typeof VideoFrame === 'function' &&
  'copyTo' in VideoFrame.prototype;

// The JPEG's pixels as ImageData over the start of `into` (an ArrayBuffer
// of at least width × height × 4 bytes).
export async function decodeToPixels(jpeg, width, height, into = new ArrayBuffer(width * height * 4)) {
  const decoder = new ImageDecoder({ data: jpeg, type: 'image/jpeg' });
  try {
    const { image } = await decoder.decode();
    try {
      if (image.displayWidth !== width || image.displayHeight !== height) throw new Error('piece size');
      const pixels = new ImageData(new Uint8ClampedArray(into, 0, width * height * 4), width, height);
      await image.copyTo(pixels.data, { format: 'RGBA' });
      return pixels;
    } finally {
      image.close();
    }
  } finally {
    decoder.close();
  }
}

// Whether piece `b` lies within piece `a` of the same picture.
function covers(a, b) {
  return a.fullWidth === b.fullWidth && a.fullHeight === b.fullHeight && a.x <= b.x && a.y <= b.y &&
    a.x + a.width >= b.x + b.width && a.y + a.height >= b.y + b.height;
}

// A piece waiting for its decode, and the promise of its decoded image (null
// when skipped). Made in a scope of its own, so that only `start` and `skip`
// hold the message's bytes, and both are let go as soon as either is called.
function waitingPiece(header, jpeg, decode) {
  const entry = { header, started: false, start: null, skip: null, decoding: null };
  entry.decoding = new Promise((resolve, reject) => {
    entry.start = () => {
      entry.started = true;
      decode(jpeg).then(resolve, reject);
    };
    entry.skip = () => resolve(null);
  });
  return entry;
}

export class picture {
  // onResize: a new picture size; onDrawn: a piece was drawn. `tried`: the
  // ways to choose from, where this browser has them (the benchmark page
  // names one to measure it alone).
  constructor(canvas, onResize = () => {}, onDrawn = () => {}, tried = [ways.pixels, ways.bitmap]) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d', { alpha: false });
    this.onResize = onResize;
    this.onDrawn = onDrawn;
    this.width = 0;
    this.height = 0;
    this.chain = Promise.resolve();
    this.generation = 0;
    // The latest pieces drawn: arrival, decoded and end (drawn) times, total
    // (arrival to drawn), main-thread time, place and size, and the host's
    // timing record when it sent one.
    this.timings = [];
    // Kept for the page's life: the browser and the machine stay the same.
    const usable = tried.filter((way) => way !== ways.pixels || canDecodeToPixels);
    this.choice = new decoderChoice(usable.length ? usable : [ways.bitmap]);
    this.buffers = new pixelBuffers(decodesAtOnce);
    this.still = null;   // the timer that lets the buffers go
    this.inFlight = 0;   // pieces whose decode started, not yet drawn or dropped
    this.waiting = [];   // pieces not yet started, oldest first
  }

  // The way pieces are decoded, once chosen.
  get decoding() {
    return this.choice.kept || 'both, timed';
  }

  // One binary message with tag 1; `arrival` is when it came (performance.now()).
  // Returns the piece's timing record (filled in as it is decoded and
  // drawn, kept in `timings` once drawn), or null for a malformed piece.
  piece(buffer, arrival = performance.now()) {
    const header = frameHeader(buffer);
    if (!header || header.fullWidth > largestSide || header.fullHeight > largestSide) return null;
    const generation = this.generation;
    const record = {
      arrival, decoded: 0, end: 0, total: 0, main: 0,
      x: header.x, y: header.y, width: header.width, height: header.height, pixels: header.width * header.height,
      host: null,
    };
    const entry = waitingPiece(header, new Uint8Array(buffer, frameHeaderSize), (jpeg) => this.decode(jpeg, header));
    this.skipCovered(header);
    this.waiting.push(entry);
    this.startDecodes();
    record.main = performance.now() - arrival;
    // A piece keeps its place among those at once until it is drawn (or
    // dropped), so pieces decoded early do not pile up behind a slow one.
    this.chain = this.chain
      .then(() => entry.decoding)
      .then((decoded) => {
        if (!decoded) return;
        record.decoded = decoded.at;
        try {
          if (generation !== this.generation) return;
          const drawing = this.draw(header, decoded.image, record);
          if (decoded.way) this.choice.timed(decoded.way, decoded.at - decoded.started + drawing, record.pixels);
        } finally {
          if (decoded.buffer) this.buffers.give(decoded.buffer);
          else decoded.image.close();
        }
      }, () => {})
      .finally(() => {
        if (!entry.started) return;
        this.inFlight -= 1;
        this.startDecodes();
        if (this.inFlight === 0) this.still = setTimeout(() => this.buffers.clear(), stillAfter);
      });
    return record;
  }

  startDecodes() {
    clearTimeout(this.still);
    while (this.inFlight < decodesAtOnce && this.waiting.length) {
      this.inFlight += 1;
      const entry = this.waiting.shift();
      const start = entry.start;
      entry.start = entry.skip = null;
      start();
    }
  }

  // Pieces not started yet that `h` draws over whole (or that a new
  // picture size wipes out) need no decoding.
  skipCovered(h) {
    this.waiting = this.waiting.filter((entry) => {
      const o = entry.header;
      const newPicture = o.fullWidth !== h.fullWidth || o.fullHeight !== h.fullHeight;
      if (!newPicture && !covers(h, o)) return true;
      const skip = entry.skip;
      entry.start = entry.skip = null;
      skip();
      return false;
    });
  }

  // The piece decoded the way the choice says: {way, image, buffer (the
  // pixels' buffer, to give back), started, at (decoded)}. `way` is null
  // when ImageDecoder failed and the bitmap stood in: that time is not
  // counted.
  async decode(jpeg, header) {
    const started = performance.now();
    if (this.choice.next() === ways.pixels) {
      let buffer = null;
      try {
        const bytes = header.width * header.height * 4;
        const whole = header.fullWidth * header.fullHeight * 4;
        buffer = this.buffers.take(bytes, whole <= roomiestBuffer ? whole : bytes);
        const image = await decodeToPixels(jpeg, header.width, header.height, buffer);
        return { way: ways.pixels, image, buffer, started, at: performance.now() };
      } catch {
        if (buffer) this.buffers.give(buffer);
      }
      const image = await createImageBitmap(new Blob([jpeg], { type: 'image/jpeg' }));
      this.choice.failed(ways.pixels);  // the bitmap could: this browser's ImageDecoder cannot
      return { way: null, image, buffer: null, started, at: performance.now() };
    }
    const image = await createImageBitmap(new Blob([jpeg], { type: 'image/jpeg' }));
    return { way: ways.bitmap, image, buffer: null, started, at: performance.now() };
  }

  // Draws a decoded piece; returns the time it took (ms).
  draw(h, image, record) {
    const start = performance.now();
    if (h.fullWidth !== this.width || h.fullHeight !== this.height) {
      // A new size starts a new picture: its first piece covers all of it.
      this.width = h.fullWidth;
      this.height = h.fullHeight;
      this.canvas.width = h.fullWidth;
      this.canvas.height = h.fullHeight;
      this.onResize();
    }
    if (image instanceof ImageData) this.context.putImageData(image, h.x, h.y);
    else this.context.drawImage(image, h.x, h.y);
    const end = performance.now();
    record.end = end;
    record.total = end - record.arrival;
    record.main += end - start;
    this.timings.push(record);
    if (this.timings.length > 1000) this.timings.splice(0, this.timings.length - 1000);
    this.onDrawn(record);
    return end - start;
  }

  // Forgets the picture; pieces still being decoded are not drawn.
  reset() {
    this.generation += 1;
    this.chain = Promise.resolve();
    for (const entry of this.waiting) entry.skip();
    this.waiting = [];
    this.buffers.clear();
    clearTimeout(this.still);
    this.width = 0;
    this.height = 0;
    this.canvas.width = 16;
    this.canvas.height = 9;
  }
}
