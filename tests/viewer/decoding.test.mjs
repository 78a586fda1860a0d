// How the picture decodes: the choice between the two ways by their first
// timings, and the pixel buffers it uses again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { decoderChoice, ways } from '../../tools/viewer/decoder_choice.js';
import { pixelBuffers } from '../../tools/viewer/pixel_buffers.js';

const both = [ways.pixels, ways.bitmap];
const megapixel = 1e6;

// Hands out pieces until the choice is made, timing each piece with
// `cost(way, i)` → [ms, pixels]; returns the ways handed out and the choice.
function run(choice, cost, most = 100) {
  const handed = [];
  for (let i = 0; i < most && !choice.kept; i++) {
    const way = choice.next();
    handed.push(way);
    choice.timed(way, ...cost(way, i));
  }
  return { handed, kept: choice.kept };
}

test('both ways take turns on the first pieces; the one with less time per pixel decodes the rest', () => {
  for (const [name, cost, want] of [
    ['ImageDecoder faster', (w) => [w === ways.pixels ? 10 : 20, megapixel], ways.pixels],
    ['bitmaps faster', (w) => [w === ways.pixels ? 17.5 : 11.5, megapixel], ways.bitmap],
    // more time in all, on far larger pieces: still the cheaper per pixel
    ['per pixel, not per piece', (w) => (w === ways.pixels ? [4, 0.1 * megapixel] : [20, 2 * megapixel]), ways.bitmap],
    // the first piece of each way sets its decoder up and is not counted
    ['warm-up not counted', (w, i) => [i < 2 && w === ways.bitmap ? 500 : (w === ways.bitmap ? 5 : 6), megapixel], ways.bitmap],
    ['a tie keeps the preferred', () => [10, megapixel], ways.pixels],
    // two of ImageDecoder's pieces slowed by others: its own cost still counts
    ['crowded pieces do not decide', (w, i) => [w === ways.bitmap ? 15 : (i === 4 || i === 10 ? 100 : 10), megapixel], ways.pixels],
  ]) {
    const choice = new decoderChoice(both, { warmUp: 1, trials: 4 });
    const { handed, kept } = run(choice, cost);
    assert.equal(kept, want, name);
    assert.equal(handed.length, 10, name);
    handed.forEach((way, i) => assert.equal(way, both[i % 2], `${name}: piece ${i}`));
    for (let i = 0; i < 5; i++) assert.equal(choice.next(), want, name);
  }
});

test('timings that come late or out of turn count for their own way; the choice waits for both', () => {
  const choice = new decoderChoice(both, { warmUp: 0, trials: 3 });
  // every ImageDecoder piece is timed before any bitmap
  for (let i = 0; i < 5; i++) choice.timed(ways.pixels, 30 - i, megapixel);
  assert.equal(choice.kept, null);
  for (let i = 0; i < 2; i++) choice.timed(ways.bitmap, 10, megapixel);
  assert.equal(choice.kept, null);
  // pieces of no size, unknown ways and broken times are not counted
  choice.timed(ways.bitmap, 10, 0);
  choice.timed('canvas', 1, megapixel);
  choice.timed(ways.bitmap, NaN, megapixel);
  assert.equal(choice.kept, null);
  choice.timed(ways.bitmap, 10, megapixel);
  assert.equal(choice.kept, ways.bitmap);
  assert.deepEqual(choice.summary(), {
    [ways.pixels]: { pieces: 3, msPerMegapixel: 28 },  // the lower quartile of 30, 29, 28
    [ways.bitmap]: { pieces: 3, msPerMegapixel: 10 },
  });
});

test('a browser with one way keeps it; a way that fails is not tried again', () => {
  const only = new decoderChoice([ways.bitmap]);
  assert.equal(only.kept, ways.bitmap);
  assert.deepEqual([only.next(), only.next()], [ways.bitmap, ways.bitmap]);
  only.failed(ways.bitmap);  // the last way left: a broken piece, not a broken browser
  assert.equal(only.next(), ways.bitmap);

  const choice = new decoderChoice(both, { warmUp: 0, trials: 4 });
  choice.timed(ways.pixels, 1, megapixel);
  choice.failed(ways.pixels);
  assert.equal(choice.kept, ways.bitmap);
  for (let i = 0; i < 4; i++) assert.equal(choice.next(), ways.bitmap);
});

test('pixel buffers are used again, a larger one for a smaller piece; a new one has the room asked for', () => {
  const buffers = new pixelBuffers(4);
  const a = buffers.take(1000, 4000);
  assert.equal(a.byteLength, 4000);
  buffers.give(a);
  assert.equal(buffers.take(3000), a);
  const b = buffers.take(400);  // a is lent: a new one
  assert.equal(b.byteLength, 400);
  buffers.give(a);
  buffers.give(b);
  assert.equal(buffers.take(400), b);  // the smallest that fits
  assert.equal(buffers.take(400), a);
  buffers.give(a);
  buffers.give(b);

  buffers.clear();
  assert.equal(buffers.free.length, 0);
  assert.notEqual(buffers.take(400), a);
});

test('pixel buffers: never more alive than decodes at once, never one lent twice', () => {
  let seed = 7;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const most = 4;
  const buffers = new pixelBuffers(most);
  const lent = [];
  for (let step = 0; step < 5000; step++) {
    if (lent.length < most && (lent.length === 0 || random(2))) {
      const bytes = 1 + random(8) * 1000;
      const b = buffers.take(bytes, random(2) ? 8000 : bytes);
      assert.ok(b.byteLength >= bytes);
      assert.ok(!lent.includes(b), `step ${step}: lent twice`);
      lent.push(b);
    } else {
      buffers.give(lent.splice(random(lent.length), 1)[0]);
    }
    const alive = new Set([...lent, ...buffers.free]);
    assert.equal(alive.size, lent.length + buffers.free.length, `step ${step}: free and lent at once`);
    assert.ok(alive.size <= most, `step ${step}: ${alive.size} alive`);
  }
});
