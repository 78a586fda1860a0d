// The host's binary messages and the viewer's arithmetic on them; no DOM,
// so the same module runs in the page and in plain tests.

export const tagFrame = 1;
export const tagChunk = 2;
export const tagImage = 3;
export const chunkSize = 65536;
// The most the host takes as clipboard text (UTF-8 bytes) and as a
// clipboard image (PNG bytes).
export const clipTextLimit = 1048576;
export const clipImageLimit = 16777216;

// Why the relay closed a viewer's connection, by its close code.
export const closeReasons = {
  4000: 'kicked', 4403: 'refused', 4404: 'noHost', 4410: 'hostGone', 4429: 'busy', 4400: 'badId', 4420: 'tooMany',
};

// The 13-byte header of a screen piece (all numbers little-endian), or null
// when the message is too short or the piece does not fit its picture.
export function frameHeader(buffer) {
  if (buffer.byteLength <= 13) return null;
  const v = new DataView(buffer);
  if (v.getUint8(0) !== tagFrame) return null;
  const h = {
    fullWidth: v.getUint16(1, true), fullHeight: v.getUint16(3, true),
    x: v.getUint16(5, true), y: v.getUint16(7, true),
    width: v.getUint16(9, true), height: v.getUint16(11, true),
  };
  if (!h.fullWidth || !h.fullHeight || !h.width || !h.height) return null;
  if (h.x + h.width > h.fullWidth || h.y + h.height > h.fullHeight) return null;
  return h;
}

// A file chunk: tag 2, the file's id (u32 little-endian), then content.
export function chunkMessage(id, bytes) {
  const out = new Uint8Array(5 + bytes.byteLength);
  out[0] = tagChunk;
  new DataView(out.buffer).setUint32(1, id >>> 0, true);
  out.set(bytes, 5);
  return out;
}

// The id and content of a file chunk, or null.
export function readChunk(buffer) {
  if (buffer.byteLength <= 5) return null;
  const v = new DataView(buffer);
  if (v.getUint8(0) !== tagChunk) return null;
  return { id: v.getUint32(1, true), bytes: new Uint8Array(buffer, 5) };
}

export function imageMessage(pngBytes) {
  const out = new Uint8Array(1 + pngBytes.byteLength);
  out[0] = tagImage;
  out.set(pngBytes, 1);
  return out;
}

// The fraction the host maps to a pixel: it places the pointer at
// left + floor(f × (width − 1)). For the picture column p of `size`
// columns, f lands inside that column's pixel on a host of the same size
// and on the matching pixel of a larger, scaled-down one.
export function pointerFraction(position, size) {
  if (size <= 1) return 0;
  const p = Math.min(size - 1, Math.max(0, Math.floor(position * size)));
  return Math.min(1, (p + 0.25) / (size - 1));
}

// Wheel movement in the Windows unit (120 a notch) from a WheelEvent's
// delta and mode; positive means away from the user (up) or to the right.
export function wheelUnits(delta, mode) {
  if (mode === 1) return delta * 40;   // lines: three lines a notch
  if (mode === 2) return delta * 120;  // pages
  return delta * 1.2;                  // pixels: 100 a notch in browsers
}

// Whole notches out of an accumulated amount, keeping the rest.
export function takeNotches(accumulated) {
  const notches = Math.trunc(accumulated / 120);
  return { send: notches * 120, rest: accumulated - notches * 120 };
}

// The host's ID as typed: digits only, nine of them.
export function cleanId(text) {
  const digits = String(text).replace(/[\s-]/g, '');
  return /^[0-9]{9}$/.test(digits) ? digits : null;
}

export function formatId(id) {
  return id.length === 9 ? `${id.slice(0, 3)} ${id.slice(3, 6)} ${id.slice(6)}` : id;
}

export function formatBytes(n) {
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(n < 10240 ? 1 : 0)} KB`;
  if (n < 1024 * 1024 * 1024) return `${(n / 1048576).toFixed(1)} MB`;
  return `${(n / 1073741824).toFixed(2)} GB`;
}

// The cursor shapes the host names (CSS keywords); anything else is shown
// as the default arrow, so a host cannot make the page load a cursor image.
const cursors = new Set(['default', 'text', 'wait', 'crosshair', 'nwse-resize', 'nesw-resize', 'ew-resize',
  'ns-resize', 'move', 'not-allowed', 'pointer', 'progress', 'help', 'none']);
export function cursorStyle(name) {
  return cursors.has(name) ? name : 'default';
}
