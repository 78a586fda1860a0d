// The viewer's wire formats and arithmetic, without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  frameHeader, chunkMessage, readChunk, imageMessage, readImage, pointerFraction, wheelUnits, takeNotches,
  cleanId, formatId, formatBytes, cursorStyle,
} from '../../tools/viewer/protocol.js';

// A tag-1 message: full size, piece rectangle, then `jpeg` bytes.
function piece(values, jpeg = 1) {
  const b = new Uint8Array(13 + jpeg);
  const v = new DataView(b.buffer);
  v.setUint8(0, values.tag ?? 1);
  [values.fw, values.fh, values.x, values.y, values.w, values.h].forEach((n, i) => v.setUint16(1 + 2 * i, n, true));
  return b.buffer;
}

test('frame headers: read little-endian, refused when they cannot be drawn', () => {
  assert.deepEqual(frameHeader(piece({ fw: 1920, fh: 1080, x: 1000, y: 500, w: 920, h: 580 })),
    { fullWidth: 1920, fullHeight: 1080, x: 1000, y: 500, width: 920, height: 580 });
  for (const [what, buffer] of [
    ['header only, no picture bytes', piece({ fw: 8, fh: 8, x: 0, y: 0, w: 8, h: 8 }, 0)],
    ['another tag', piece({ tag: 2, fw: 8, fh: 8, x: 0, y: 0, w: 8, h: 8 })],
    ['no full width', piece({ fw: 0, fh: 8, x: 0, y: 0, w: 8, h: 8 })],
    ['an empty piece', piece({ fw: 8, fh: 8, x: 0, y: 0, w: 0, h: 8 })],
    ['one column too far right', piece({ fw: 8, fh: 8, x: 1, y: 0, w: 8, h: 8 })],
    ['one row too far down', piece({ fw: 8, fh: 8, x: 0, y: 4, w: 8, h: 5 })],
  ]) assert.equal(frameHeader(buffer), null, what);
});

test('file chunks: tag 2, a 32-bit little-endian id, then the bytes; images: tag 3, then the PNG', () => {
  const m = chunkMessage(0x01020304, new Uint8Array([9, 8, 7]));
  assert.deepEqual([...m], [2, 4, 3, 2, 1, 9, 8, 7]);
  const back = readChunk(m.buffer);
  assert.equal(back.id, 0x01020304);
  assert.deepEqual([...back.bytes], [9, 8, 7]);
  assert.equal(readChunk(chunkMessage(0xffffffff, new Uint8Array([1])).buffer).id, 0xffffffff);
  assert.equal(readChunk(new Uint8Array([2, 1, 0, 0, 0]).buffer), null, 'no content');
  assert.equal(readChunk(new Uint8Array([3, 1, 0, 0, 0, 1]).buffer), null, 'another tag');
  assert.deepEqual([...imageMessage(new Uint8Array([0x89, 0x50]))], [3, 0x89, 0x50]);
  assert.deepEqual([...readImage(imageMessage(new Uint8Array([0x89, 0x50])).buffer)], [0x89, 0x50]);
  assert.equal(readImage(new Uint8Array([3]).buffer), null, 'no PNG');
  assert.equal(readImage(new Uint8Array([2, 0x89]).buffer), null, 'another tag');
});

test('a picture column maps back to the same column on the host, and to the matching one when scaled', () => {
  // The host places the pointer at floor(f × (width − 1)).
  const onHost = (f, width) => Math.floor(f * (width - 1));
  for (const size of [2, 800, 1920]) {
    for (const p of [0, 1, Math.floor(size / 2), size - 1]) {
      assert.equal(onHost(pointerFraction((p + 0.5) / size, size), size), p, `${p} of ${size}`);
    }
  }
  // a picture of 960 columns for a host of 1920: column 480 is host column 960 or 961
  assert.ok([960, 961].includes(onHost(pointerFraction(480.5 / 960, 960), 1920)));
  assert.equal(pointerFraction(-0.2, 100), 0.25 / 99, 'left of the picture is its first column');
  assert.equal(pointerFraction(1.3, 100), 1, 'right of it, its last');
  assert.equal(pointerFraction(0.5, 1), 0);
});

test('the wheel: Windows units by delta mode, whole notches sent and the rest kept', () => {
  assert.equal(wheelUnits(100, 0), 120);
  assert.equal(wheelUnits(3, 1), 120);
  assert.equal(wheelUnits(-1, 2), -120);
  assert.deepEqual(takeNotches(250), { send: 240, rest: 10 });
  assert.deepEqual(takeNotches(-250), { send: -240, rest: -10 });
  assert.deepEqual(takeNotches(119), { send: 0, rest: 119 });
});

test('IDs as typed, and as shown', () => {
  for (const [typed, id] of [['123456789', '123456789'], ['123 456 789', '123456789'], ['123-456-789', '123456789'],
    [' 12345678 9 ', '123456789'], ['12345678', null], ['1234567890', null], ['12345678x', null], ['１２３４５６７８９', null]]) {
    assert.equal(cleanId(typed), id, typed);
  }
  assert.equal(formatId('123456789'), '123 456 789');
});

test('byte counts and cursor names', () => {
  for (const [n, shown] of [[0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [10240, '10 KB'], [1048576, '1.0 MB'],
    [1073741824, '1.00 GB']]) assert.equal(formatBytes(n), shown);
  assert.equal(cursorStyle('text'), 'text');
  for (const name of ['url(http://example.invalid/x.png), auto', 'default; background: red', undefined, 7]) {
    assert.equal(cursorStyle(name), 'default');
  }
});
