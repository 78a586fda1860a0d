// The host's screen on a canvas: pieces (binary tag 1) are decoded off the
// main thread as soon as they arrive, several at once, and drawn strictly in
// arrival order; a piece of another full size starts a new picture. Where
// the browser has ImageDecoder (secure pages), the JPEG bytes go to it
// directly and come back as RGBA pixels: a fraction of the cost of
// createImageBitmap on a Blob, whose data first makes a round trip through
// the browser's own process.
import { frameHeader, frameHeaderSize } from './protocol.js';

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
  }

  get decoding() {
    return this.toPixels ? 'ImageDecoder' : 'createImageBitmap';
  }

  // One binary message with tag 1; `arrival` is when it came (performance.now()).
  // Returns the piece's timing record (filled in as it is decoded and
  // drawn, kept in `timings` once drawn), or null for a malformed piece.
  piece(buffer, arrival = performance.now()) {
    const header = frameHeader(buffer);
    if (!header) return null;
    const generation = this.generation;
    const jpeg = new Uint8Array(buffer, frameHeaderSize);
    const record = {
      arrival, decoded: 0, end: 0, total: 0, main: 0,
      x: header.x, y: header.y, width: header.width, height: header.height, pixels: header.width * header.height,
      host: null,
    };
    const viaBitmap = () => createImageBitmap(new Blob([jpeg], { type: 'image/jpeg' }));
    const decoding = (this.toPixels
      ? decodeToPixels(jpeg, header.width, header.height).catch(() => {
        this.toPixels = false;  // this browser cannot: the other way from now on
        return viaBitmap();
      })
      : viaBitmap()).then((image) => {
      record.decoded = performance.now();
      return image;
    });
    record.main = performance.now() - arrival;
    this.chain = this.chain
      .then(() => decoding)
      .then((image) => {
        if (generation === this.generation) this.draw(header, image, record);
        if (image instanceof ImageBitmap) image.close();
      }, () => {});
    return record;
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
    this.width = 0;
    this.height = 0;
    this.canvas.width = 16;
    this.canvas.height = 9;
  }
}
