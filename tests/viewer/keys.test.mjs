// The physical keys as Windows virtual-key codes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { virtualKey } from '../../tools/viewer/keys.js';

test('keys by their physical position, whatever they type', () => {
  for (const [code, vk] of [
    ['KeyA', 0x41], ['KeyZ', 0x5a], ['Digit0', 0x30], ['Digit9', 0x39], ['Numpad0', 0x60], ['Numpad9', 0x69],
    ['F1', 0x70], ['F12', 0x7b], ['F24', 0x87], ['ShiftLeft', 0xa0], ['ControlRight', 0xa3], ['AltRight', 0xa5],
    ['NumpadEnter', 0x0d], ['MetaLeft', 0x5b], ['OSRight', 0x5c], ['Semicolon', 0xba], ['IntlBackslash', 0xe2],
    ['Lang1', 0x15], ['Lang2', 0x19],
  ]) assert.equal(virtualKey({ code, key: 'x' }), vk, code);
});

test('the Korean keys by their key value, under any code', () => {
  assert.equal(virtualKey({ code: 'AltRight', key: 'HangulMode' }), 0x15);
  assert.equal(virtualKey({ code: 'ControlRight', key: 'HanjaMode' }), 0x19);
  assert.equal(virtualKey({ code: '', key: 'HangulMode' }), 0x15);
});

test('keys the host has no code for', () => {
  for (const code of ['', 'F0', 'F25', 'Fn', 'KeyAB', 'Digit', 'BrowserBack', undefined]) {
    assert.equal(virtualKey({ code, key: 'x' }), 0, String(code));
  }
});
