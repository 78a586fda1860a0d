// The buffers decoded pieces are written into, used again piece after
// piece. A fresh array for each piece (8 MiB for a 1080p screen) turns into
// garbage faster than the collector frees it: at 10 changes a second the
// page held hundreds of MiB of dead pixels. A buffer is made as large as the
// whole picture, so that any later piece of it fits and no buffer is thrown
// away for being too small; no more live than decodes run at once. The
// picture lets the free ones go once the screen has been still a while.
// No DOM.

export class pixelBuffers {
  constructor(most) {
    this.most = most;   // buffers alive at most: those lent and those free
    this.free = [];     // largest first
    this.lent = 0;
  }

  // A buffer of at least `bytes` bytes, lent until given back; one made
  // anew has `room` bytes (at least `bytes`).
  take(bytes, room = bytes) {
    let i = -1;
    for (let j = 0; j < this.free.length; j++) if (this.free[j].byteLength >= bytes) i = j;
    let buffer;
    if (i >= 0) buffer = this.free.splice(i, 1)[0];
    else {
      // None is large enough (the picture grew): a small one free would
      // only be one too many.
      if (this.lent + this.free.length >= this.most) this.free.pop();
      buffer = new ArrayBuffer(Math.max(bytes, room));
    }
    this.lent += 1;
    return buffer;
  }

  give(buffer) {
    this.lent -= 1;
    this.free.push(buffer);
    this.free.sort((a, b) => b.byteLength - a.byteLength);
    this.free.length = Math.min(this.free.length, Math.max(0, this.most - this.lent));
  }

  // Lets the free buffers go; those lent still come back.
  clear() {
    this.free = [];
  }
}
