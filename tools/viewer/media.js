// Page-free helpers of the views and of saving the picture: the canvas size
// in each view, the names of saved files, the recording's clock and type.

// CSS size of the canvas for a picture of w × h in a room of the given size.
// One-to-one counts device pixels, so that a 4K screen at 200 % shows the
// picture pixel for pixel too.
export function canvasSize(mode, w, h, room, pixelRatio = 1) {
  if (mode === 'actual') return { width: w / pixelRatio, height: h / pixelRatio };
  const scale = Math.min(room.width / w, room.height / h);
  return { width: Math.max(1, Math.floor(w * scale)), height: Math.max(1, Math.floor(h * scale)) };
}

// velmora-123456789-20260102-030405.png: the host's ID and the local time.
export function captureName(id, date, extension) {
  const two = (n) => String(n).padStart(2, '0');
  const stamp = `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}-` +
    `${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`;
  return `velmora-${id}-${stamp}.${extension}`;
}

// 75 s → "01:15"; an hour and more → "1:02:03".
export function elapsedText(ms) {
  const s = Math.floor(ms / 1000);
  const two = (n) => String(n).padStart(2, '0');
  const clock = `${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`;
  return s >= 3600 ? `${Math.floor(s / 3600)}:${clock}` : clock;
}

// The first WebM type this browser records, or '' when it records none.
// VP8 first: it encodes a full-size picture at a fraction of VP9's cost, and
// the supporter's machine is busy enough showing the session.
export function webmType(isSupported) {
  for (const type of ['video/webm;codecs=vp8', 'video/webm;codecs=vp9', 'video/webm']) {
    if (isSupported(type)) return type;
  }
  return '';
}

// One-to-one, the view follows the pointer near the edges: how far to
// scroll for a pointer at `at` of a visible stretch `size` long. Within
// `band` of an edge, the deeper into the band, the further.
export function edgeStep(at, size, band = 48) {
  if (size <= 2 * band) return 0;
  if (at < band) return -Math.ceil((band - Math.max(0, at)) / 2);
  if (at > size - band) return Math.ceil((Math.min(size, at) - (size - band)) / 2);
  return 0;
}
