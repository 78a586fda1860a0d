// The viewer's picture alone, for measuring it: connects like the viewer to
// the host given by ?id=, draws every piece the host sends with the
// viewer's own code, and when the host says it is done (benchNames)
// answers with the time each piece took. Used by
// tests/browser/bench.mjs with a scripted host, in a browser that no test
// tool is attached to (a debugging connection would itself cost time per
// message).
import {
  names, benchNames, frameTag, frameHeaderSize, frameHeader, helloMessage,
} from './protocol.js';
import { picture, decodeToPixels } from './picture.js';

const params = new URLSearchParams(location.search);
// ?way=ImageDecoder or ?way=createImageBitmap: that way alone, not the choice
const state = document.getElementById('bench-state');
const screen = new picture(document.getElementById('screen'), undefined, undefined,
  params.get('way') ? [params.get('way')] : undefined);
const id = params.get('id') || '';
// ?decode-only: decode every piece but draw none, to tell the two costs apart
const decodeOnly = params.has('decode-only');
// ?receive-only: count the pieces, decode none
const receiveOnly = params.has('receive-only');
let decoded = Promise.resolve();
const ws = new WebSocket(`${location.protocol === 'https:' ? 'wss:' : 'ws:'}//${location.host}/ws`);
ws.binaryType = 'arraybuffer';
ws.onopen = () => ws.send(JSON.stringify(helloMessage(id)));
ws.onmessage = async (event) => {
  if (typeof event.data !== 'string') {
    if (new Uint8Array(event.data, 0, 1)[0] !== frameTag) return;
    if (receiveOnly) {
      const now = performance.now();
      screen.timings.push({ end: now, total: 0, main: 0, pixels: 0 });
      return;
    }
    if (!decodeOnly) {
      screen.piece(event.data);
      return;
    }
    const h = frameHeader(event.data);
    const arrival = performance.now();
    const pixels = decodeToPixels(new Uint8Array(event.data, frameHeaderSize), h.width, h.height);
    decoded = decoded.then(() => pixels).then(() => {
      const end = performance.now();
      screen.timings.push({ end, total: end - arrival, main: 0, pixels: h.width * h.height });
    });
    return;
  }
  const m = JSON.parse(event.data);
  if (m.type === names.relay) state.textContent = m.state;
  if (m.type === benchNames.done) {
    await screen.chain;
    await decoded;
    state.textContent = `${screen.timings.length} pieces drawn (${screen.decoding})`;
    ws.send(JSON.stringify({
      t: benchNames.report, decoding: screen.decoding, tried: screen.choice.summary(), timings: screen.timings.splice(0),
    }));
  }
};
ws.onclose = () => {
  state.textContent = 'closed';
};
