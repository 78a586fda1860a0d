// The wire protocol as the viewer speaks it: every message name, close
// code, binary tag, header size and shared limit, and the viewer's
// arithmetic on the messages; no DOM, so the same module runs in the page
// and in plain tests. The host's own copies are in src/proto: its tests
// compare `names` with names.h, `closeCodes` with close_codes.h and every
// plain number exported here with binary.h, frame.h, chunk.h and limits.h,
// so a number that is the viewer's alone belongs in another module.

// The name of every kind of text message, both directions: a relay's and
// a host's under "type", a viewer's under "t" (docs/protocol.md).
export const names = Object.freeze({
  // relay to host
  request: 'req',
  cancel: 'cancel',
  viewer: 'viewer',
  // host to relay; the registration carries "role" instead
  accept: 'accept',
  deny: 'deny',
  kick: 'kick',
  roleHost: 'host',
  // viewer to relay: the registration's "role"
  roleViewer: 'viewer',
  // relay to viewer, with the pairing's "state"
  relay: 'relay',
  relayWaiting: 'waiting',
  relayAccepted: 'accepted',
  relayMoved: 'moved',
  // viewer to host
  quality: 'q',
  monitor: 'mon',
  ping: 'ping',
  clip: 'clip',
  fileStart: 'fs',
  fileEnd: 'fe',
  filePaste: 'fpaste',
  getFile: 'get',
  getFiles: 'getfiles',
  mouseMove: 'mm',
  mouseDown: 'md',
  mouseUp: 'mu',
  wheel: 'wh',
  hWheel: 'hw',
  keyDown: 'kd',
  keyUp: 'ku',
  ctrlAltDel: 'sas',
  timing: 'timing',
  ack: 'ack',
  // the "m" of a quality message: automatic, or the level "i"
  autoQuality: 'auto',
  fixedQuality: 'fixed',
  // host to viewer; clip, fs and fe share the viewer's names
  pong: 'pong',
  note: 'note',
  qual: 'qual',
  monitors: 'mons',
  cursor: 'cur',
  info: 'info',
  files: 'files',
  saved: 'saved',
  filesReady: 'filesready',
  // the "code" of a note about the viewer's file "id" that was not saved
  saveFailed: 'savefailed',
  // the "code" of a note about the host's file "id" that could not be read to its end
  sendFailed: 'sendfailed',
});

// The WebSocket close codes: the relay's reasons for ending a connection,
// and the viewer's own when its user leaves.
export const closeCodes = Object.freeze({
  normal: 1000,
  notJson: 1007,
  tooSlow: 1008,
  tooBig: 1009,
  restart: 1012,
  kicked: 4000,
  elsewhere: 4307,
  badHello: 4400,
  denied: 4403,
  noHost: 4404,
  noHello: 4408,
  idOnline: 4409,
  hostGone: 4410,
  tooMany: 4420,
  busy: 4429,
  unavailable: 4503,
});

// Binary messages by their first byte.
export const frameTag = 1;
export const chunkTag = 2;
export const imageTag = 3;
// The headers before a screen piece's JPEG and before a file chunk's bytes.
export const frameHeaderSize = 13;
export const chunkHeaderSize = 5;
// The largest message either side may send; the content of one file chunk
// as the viewer writes it; the most the host takes as clipboard text (UTF-8
// bytes) and as a clipboard image (PNG bytes).
export const messageLimit = 17825792;
export const filePiece = 65536;
export const clipTextLimit = 1048576;
export const clipImageLimit = 16777216;

// The measuring page's own exchange with the benchmark's scripted host
// (tests/browser/bench.mjs, tools/viewer/bench.js); no host sends or reads
// these.
export const benchNames = Object.freeze({ done: 'benchdone', report: 'bench' });

// Why the relay closed a viewer's connection, as a text key, by close code.
export const closeReasons = Object.freeze({
  [closeCodes.kicked]: 'kicked',
  [closeCodes.denied]: 'refused',
  [closeCodes.noHost]: 'noHost',
  [closeCodes.hostGone]: 'hostGone',
  [closeCodes.busy]: 'busy',
  [closeCodes.badHello]: 'badId',
  [closeCodes.tooMany]: 'tooMany',
  [closeCodes.unavailable]: 'unavailable',
  [closeCodes.restart]: 'restarting',
});

// Where to ask again when the relay says the host is on another node of its
// cluster: the node's own path on the same origin, or null for a path that
// is not one (the page never follows the relay to another site).
export function movedUrl(current, path) {
  if (typeof path !== 'string' || !/^\/node\/[a-z0-9-]{1,32}\/ws$/.test(path)) return null;
  const url = new URL(current);
  url.pathname = path;
  url.search = '';
  url.hash = '';
  return url.href;
}

// The viewer's first message: it asks the relay for the host with that ID.
export function helloMessage(id) {
  return { role: names.roleViewer, id };
}

// The header of a screen piece (all numbers little-endian), or null when
// the message is too short or the piece does not fit its picture.
export function frameHeader(buffer) {
  if (buffer.byteLength <= frameHeaderSize) return null;
  const v = new DataView(buffer);
  if (v.getUint8(0) !== frameTag) return null;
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
  const out = new Uint8Array(chunkHeaderSize + bytes.byteLength);
  out[0] = chunkTag;
  new DataView(out.buffer).setUint32(1, id >>> 0, true);
  out.set(bytes, chunkHeaderSize);
  return out;
}

// The id and content of a file chunk, or null.
export function readChunk(buffer) {
  if (buffer.byteLength <= chunkHeaderSize) return null;
  const v = new DataView(buffer);
  if (v.getUint8(0) !== chunkTag) return null;
  return { id: v.getUint32(1, true), bytes: new Uint8Array(buffer, chunkHeaderSize) };
}

// A clipboard image: tag 3, then a whole PNG file.
export function imageMessage(pngBytes) {
  const out = new Uint8Array(1 + pngBytes.byteLength);
  out[0] = imageTag;
  out.set(pngBytes, 1);
  return out;
}

// The PNG of a clipboard image message, or null.
export function readImage(buffer) {
  if (buffer.byteLength <= 1 || new Uint8Array(buffer, 0, 1)[0] !== imageTag) return null;
  return new Uint8Array(buffer, 1);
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
