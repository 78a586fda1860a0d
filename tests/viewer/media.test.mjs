// The canvas size in each view and the names and clock of saved pictures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { canvasSize, captureName, edgeStep, elapsedText, webmType } from '../../tools/viewer/media.js';

test('fitted, the picture keeps its proportions in the room; one-to-one, it counts device pixels', () => {
  for (const [mode, room, ratio, want] of [
    ['fit', { width: 1366, height: 700 }, 1, { width: 1244, height: 700 }],   // the height limits
    ['fit', { width: 800, height: 700 }, 1, { width: 800, height: 450 }],     // the width limits
    ['fit', { width: 3840, height: 2100 }, 2, { width: 3733, height: 2100 }], // larger than the picture
    ['fit', { width: 0, height: 0 }, 1, { width: 1, height: 1 }],             // no room yet
    ['actual', { width: 800, height: 450 }, 1, { width: 1920, height: 1080 }],
    ['actual', { width: 800, height: 450 }, 2, { width: 960, height: 540 }],
  ]) assert.deepEqual(canvasSize(mode, 1920, 1080, room, ratio), want, `${mode} ${room.width}×${room.height} @${ratio}`);
});

test('saved files are named by the host and the local time', () => {
  assert.equal(captureName('123456789', new Date(2026, 0, 2, 3, 4, 5), 'png'), 'velmora-123456789-20260102-030405.png');
  assert.equal(captureName('987654321', new Date(2026, 11, 31, 23, 59, 59), 'webm'), 'velmora-987654321-20261231-235959.webm');
});

test('the recording clock and type', () => {
  for (const [ms, want] of [[0, '00:00'], [999, '00:00'], [75_000, '01:15'], [3_599_999, '59:59'], [3_723_000, '1:02:03']]) {
    assert.equal(elapsedText(ms), want, String(ms));
  }
  assert.equal(webmType(() => true), 'video/webm;codecs=vp8');
  assert.equal(webmType((type) => !type.includes('vp8')), 'video/webm;codecs=vp9');
  assert.equal(webmType(() => false), '');
});

test('one-to-one, the pointer near an edge scrolls that way, deeper in faster', () => {
  for (const [at, size, want] of [
    [500, 1000, 0], [48, 1000, 0], [952, 1000, 0],   // outside the bands
    [47, 1000, -1], [0, 1000, -24], [-5, 1000, -24],  // left or top
    [953, 1000, 1], [1000, 1000, 24], [1010, 1000, 24], // right or bottom
    [0, 90, 0],                                       // too small a view for bands
  ]) assert.equal(edgeStep(at, size), want, `${at} of ${size}`);
});
