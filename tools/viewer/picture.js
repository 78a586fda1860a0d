// The host's screen on a canvas: pieces (binary tag 1) are decoded off the
// main thread, a few at once (the rest wait their turn in arrival order), and
// drawn strictly in arrival order; a piece of another full size starts a new
// picture. The host chooses every size in a header, so a picture larger than
// `largestSide` either way is not drawn: the canvas, and each decoded piece
// within it, stays bounded whatever a host sends. Where
// the browser has ImageDecoder (secure pages), the JPEG bytes go to it
// directly and come back as RGBA pixels: a fraction of the cost of
// createImageBitmap on a Blob, whose data first makes a round trip through
// the browser's own process.
import { frameHeader, frameHeaderSize } from './protocol.js';

// The largest picture taken, either way: more than four 4K screens side by
// side, and 1 GiB of canvas at the very most.
export const largestSide = 16384;
// Pieces decoded at once: enough to keep both the decoder and the drawing
// busy; each one holds a whole decoded piece until it is drawn.
export const decodesAtOnce = 4;

const canDecodeToPixels = typeof ImageDecoder === 'function' && typeof VideoFrame === 'function' &&
  'copyTo' in VideoFrame.prototype;

export async function decodeToPixels(jpeg, width, height) {
  const decoder = new ImageDecoder({ data: jpeg, type: 'image/jpeg' });
  try {
    const { image } = await decoder.decode();
    try {
      if (image.displayWidth !== width || image.displayHeight !== height) throw new Error('piece size');
      const pixels = new ImageData(width, height);
      await image.copyTo(pixels.data, { format: 'RGBA' });
      return pixels;
    } finally {
      image.close();
    }
  } finally {
    decoder.close();
  }
}

export class picture {
  // onResize: a new picture size; onDrawn: a piece was drawn.
  constructor(canvas, onResize = () => {}, onDrawn = () => {}) {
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
    this.toPixels = canDecodeToPixels;
    this.inFlight = 0;   // pieces whose decode started, not yet drawn or dropped
    this.waiting = [];   // decodes not yet started, oldest first
  }

  get decoding() {
    return this.toPixels ? 'ImageDecoder' : 'createImageBitmap';
  }

  // One binary message with tag 1; `arrival` is when it came (performance.now()).
  // Returns the piece's timing record (filled in as it is decoded and
  // drawn, kept in `timings` once drawn), or null for a malformed piece.
  piece(buffer, arrival = performance.now()) {
    const header = frameHeader(buffer);
    if (!header || header.fullWidth > largestSide || header.fullHeight > largestSide) return null;
    const generation = this.generation;
    const jpeg = new Uint8Array(buffer, frameHeaderSize);
    const record = {
      arrival, decoded: 0, end: 0, total: 0, main: 0,
      x: header.x, y: header.y, width: header.width, height: header.height, pixels: header.width * header.height,
      host: null,
    };
    const decoding = new Promise((resolve, reject) => {
      this.waiting.push(() => this.decode(jpeg, header).then(resolve, reject));
    }).then((image) => {
      record.decoded = performance.now();
      return image;
    });
    this.startDecodes();
    record.main = performance.now() - arrival;
    // A piece keeps its place among those at once until it is drawn (or
    // dropped), so pieces decoded early do not pile up behind a slow one.
    this.chain = this.chain
      .then(() => decoding)
      .then((image) => {
        if (generation === this.generation) this.draw(header, image, record);
        if (image instanceof ImageBitmap) image.close();
      }, () => {})
      .finally(() => {
        this.inFlight -= 1;
        this.startDecodes();
      });
    return record;
  }

  startDecodes() {
    while (this.inFlight < decodesAtOnce && this.waiting.length) {
      this.inFlight += 1;
      this.waiting.shift()();
    }
  }

  decode(jpeg, header) {
    const viaBitmap = () => createImageBitmap(new Blob([jpeg], { type: 'image/jpeg' }));
    if (!this.toPixels) return viaBitmap();
    return decodeToPixels(jpeg, header.width, header.height).catch(() => {
      this.toPixels = false;  // this browser cannot: the other way from now on
      return viaBitmap();
    });
  }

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
  }

  // Forgets the picture; pieces still being decoded are not drawn.
  reset() {
    this.generation += 1;
    this.chain = Promise.resolve();
    this.waiting = [];
    this.width = 0;
    this.height = 0;
    this.canvas.width = 16;
    this.canvas.height = 9;
  }
}
