// Which way of decoding the host's pieces the page keeps. Which of the two
// is faster depends on the browser and the machine (in one engine
// ImageDecoder, in another createImageBitmap), so where both are there the
// first pieces take turns between them, each timed for its decoding and its
// drawing (not its wait in line), and the way that took less time per
// pixel decodes the rest. A piece decoded
// beside others, or while the machine is busy, takes longer than its own
// cost (the first pieces after attaching come in a crowd behind the whole
// screen), so each way is judged by its faster pieces: the lower quartile
// of its times per pixel. No DOM: the picture hands in the timings.

export const ways = Object.freeze({ pixels: 'ImageDecoder', bitmap: 'createImageBitmap' });

export class decoderChoice {
  // `available`: the ways this browser has, the preferred one first (the
  // one kept on a tie). The first `warmUp` pieces of each way are not
  // counted (the first decode sets the decoder up), then `trials` of each.
  constructor(available, { warmUp = 1, trials = 8 } = {}) {
    this.available = [...available];
    this.warmUp = warmUp;
    this.trials = trials;
    this.turn = 0;
    // per way: the warm-up pieces passed over, and ms per pixel of each counted
    this.times = new Map(this.available.map((way) => [way, { skipped: 0, costs: [] }]));
    this.kept = this.available.length === 1 ? this.available[0] : null;
  }

  // The way to decode the next piece with.
  next() {
    if (this.kept) return this.kept;
    const way = this.available[this.turn % this.available.length];
    this.turn += 1;
    return way;
  }

  // A piece of `pixels` pixels took `ms` with `way`, decoding and drawing.
  timed(way, ms, pixels) {
    const t = this.times.get(way);
    if (this.kept || !t || !(pixels > 0) || !(ms >= 0)) return;
    if (t.skipped < this.warmUp) {
      t.skipped += 1;
      return;
    }
    if (t.costs.length >= this.trials) return;
    t.costs.push(ms / pixels);
    if (this.available.every((w) => this.times.get(w).costs.length >= this.trials)) {
      const cost = (w) => lowerQuartile(this.times.get(w).costs);
      this.kept = this.available.reduce((best, w) => (cost(w) < cost(best) ? w : best));
    }
  }

  // `way` failed to decode a piece the other could: this browser cannot
  // use it (too old, or no codec), so it is not tried again.
  failed(way) {
    if (this.available.length < 2 || !this.available.includes(way)) return;
    this.available = this.available.filter((w) => w !== way);
    this.kept = this.available[0];
  }

  // Each way's pieces timed so far and their cost as judged (milliseconds
  // per megapixel), for reports.
  summary() {
    return Object.fromEntries([...this.times].map(([way, t]) => [way, {
      pieces: t.costs.length,
      msPerMegapixel: t.costs.length ? +(lowerQuartile(t.costs) * 1e6).toFixed(2) : null,
    }]));
  }
}

function lowerQuartile(list) {
  return [...list].sort((a, b) => a - b)[Math.floor((list.length - 1) / 4)];
}
