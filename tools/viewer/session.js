// The viewer's side of a connection to one host through the relay, without
// a page: it dials, waits for the host's user to allow it, draws the host's
// pictures on the canvas it is given and sends input, clipboard contents and
// files. It touches no DOM beyond that canvas, so the page modules listen to
// it and plain tests drive it with a fake socket.
//
// Events (CustomEvent, payload in `detail`):
//   connecting, waiting, attached    the steps towards a viewing
//   ended      {reason}              the connection closed; reason is a text key
//   resize                           the picture took a new size
//   stats      {rtt, fps, rate, age} once a second while attached; age: how
//                                    old the picture is when drawn (ms),
//                                    from the host's grab, or null
//   quality    {i, n, auto, fps, w, q}
//   monitors   {list, cur}
//   cursor     a CSS cursor name
//   info       a notice about the host's screen ('' takes it away)
//   note       a message from the host
//   clip       text from the host's clipboard
//   image      a PNG Blob from the host's clipboard
//   offered    [{n, s}]: files copied on the host
//   filesready files sent for pasting can be pasted on the host
//   saved      the name the host saved an upload under
//   transfer   a transfer record (files.js), when it starts and whenever it changes
import {
  tagFrame, tagChunk, tagImage, clipTextLimit, clipImageLimit, imageMessage, cursorStyle, closeReasons,
} from './protocol.js';
import { picture } from './picture.js';
import { fileTransfers } from './files.js';

const socketOpen = 1;  // WebSocket.OPEN
// An upload waits while the socket holds more than this unsent, so a big
// file never piles up in memory ahead of the network.
const unsentLimit = 4 * 1024 * 1024;

export class session extends EventTarget {
  // makeSocket(url) and makePicture(canvas, onResize, onDrawn) are there for
  // tests; the page takes the defaults.
  constructor(canvas, {
    makeSocket = (url) => new WebSocket(url),
    makePicture = (c, onResize, onDrawn) => new picture(c, onResize, onDrawn),
  } = {}) {
    super();
    this.makeSocket = makeSocket;
    this.screen = makePicture(canvas, () => this.emit('resize'), (record) => this.drawn(record));
    this.ws = null;
    this.id = '';
    this.opened = false;
    this.attached = false;
    this.leaving = false;
    this.timers = [];
    this.counts = { bytes: 0, frames: 0, ages: [] };
    this.stats = { rtt: null, fps: 0, rate: 0, age: null };
    this.pings = { n: 0, sent: new Map() };
    this.lastPiece = null;  // the timing record of the newest piece received
    this.files = new fileTransfers(this, (record) => this.emit('transfer', record));
  }

  emit(name, detail) {
    this.dispatchEvent(new CustomEvent(name, { detail }));
  }

  // Whether input means something: a viewing with a picture to point at.
  get live() {
    return this.attached && this.screen.width > 0;
  }

  connect(url, id) {
    this.id = id;
    this.opened = false;
    this.attached = false;
    this.leaving = false;
    this.emit('connecting');
    const ws = this.makeSocket(url);
    ws.binaryType = 'arraybuffer';
    this.ws = ws;
    ws.onopen = () => {
      this.opened = true;
      ws.send(JSON.stringify({ role: 'viewer', id }));
    };
    ws.onmessage = (event) => {
      if (ws === this.ws) this.receive(event.data);
    };
    ws.onclose = (event) => {
      if (ws === this.ws) this.closed(event.code);
    };
  }

  leave() {
    this.leaving = true;
    if (this.ws) this.ws.close(1000);
  }

  send(message) {
    if (!this.ws || this.ws.readyState !== socketOpen) return false;
    this.ws.send(JSON.stringify(message));
    return true;
  }

  sendBinary(bytes) {
    if (!this.ws || this.ws.readyState !== socketOpen) return false;
    this.ws.send(bytes);
    return true;
  }

  // Text for the host's clipboard; false when too long or not sent.
  sendText(text) {
    if (new TextEncoder().encode(text).length > clipTextLimit) return false;
    return this.send({ t: 'clip', s: text });
  }

  sendImage(png) {
    return png.length <= clipImageLimit && this.sendBinary(imageMessage(png));
  }

  // Files (File or Blob with a name) one after the other, after any still
  // being sent; with `paste` the host offers them for pasting afterwards.
  sendFiles(list, paste) {
    return this.files.send(list, paste);
  }

  // Waits while the socket holds too much unsent; false once it is closed.
  async roomToSend() {
    while (this.ws && this.ws.readyState === socketOpen && this.ws.bufferedAmount > unsentLimit) {
      await new Promise((resolve) => setTimeout(resolve, 15));
    }
    return !!this.ws && this.ws.readyState === socketOpen;
  }

  // ------------------------------------------------------------ receiving

  receive(data) {
    const arrival = performance.now();
    this.counts.bytes += typeof data === 'string' ? data.length : data.byteLength;
    if (typeof data !== 'string') {
      const tag = data.byteLength ? new Uint8Array(data, 0, 1)[0] : 0;
      if (tag === tagFrame) this.lastPiece = this.screen.piece(data, arrival) || null;
      else if (tag === tagChunk) this.files.chunk(data);
      else if (tag === tagImage && data.byteLength > 1) this.emit('image', new Blob([new Uint8Array(data, 1)], { type: 'image/png' }));
      return;
    }
    let m;
    try {
      m = JSON.parse(data);
    } catch {
      return;
    }
    if (!m || typeof m !== 'object') return;
    switch (m.type) {
      case 'relay':
        if (m.state === 'waiting') this.emit('waiting');
        else if (m.state === 'accepted') this.attach();
        break;
      case 'qual': if (Number.isInteger(m.i)) this.emit('quality', m); break;
      case 'mons':
        if (Array.isArray(m.list)) {
          this.emit('monitors', { list: m.list.filter((x) => x && Number.isInteger(x.w) && Number.isInteger(x.h)), cur: m.cur });
        }
        break;
      case 'cur': this.emit('cursor', cursorStyle(m.c)); break;
      case 'info': this.emit('info', typeof m.msg === 'string' ? m.msg : ''); break;
      case 'note':
        if (typeof m.msg !== 'string') break;
        this.files.noted(m.msg);
        this.emit('note', m.msg);
        break;
      case 'pong': this.pong(m.n); break;
      case 'timing': this.hostTiming(m); break;
      case 'clip': if (typeof m.s === 'string') this.emit('clip', m.s); break;
      case 'files':
        if (Array.isArray(m.list)) this.emit('offered', m.list.filter((f) => f && typeof f.n === 'string'));
        break;
      case 'saved':
        if (typeof m.name === 'string') this.emit('saved', m.name);
        this.files.saved(m.name);
        break;
      case 'filesready': this.emit('filesready'); break;
      case 'fs': this.files.start(m); break;
      case 'fe': this.files.end(m.id); break;
      default: break;
    }
  }

  attach() {
    this.attached = true;
    this.screen.reset();
    this.counts = { bytes: 0, frames: 0, ages: [] };
    this.stats = { rtt: null, fps: 0, rate: 0, age: null };
    this.pings.sent.clear();
    this.lastPiece = null;
    // Where each frame's time went on the host; a host that does not know
    // the request ignores it, and the age is then not shown.
    this.send({ t: 'timing', on: true });
    this.emit('attached');
    this.emit('stats', this.stats);
    this.timers.push(setInterval(() => this.ping(), 2000), setInterval(() => this.tick(), 1000));
    this.ping();
  }

  closed(code) {
    this.ws = null;
    for (const timer of this.timers) clearInterval(timer);
    this.timers = [];
    this.screen.reset();
    this.files.reset();
    this.attached = false;
    let reason = closeReasons[code] || 'lost';
    if (this.leaving) reason = 'ended';
    else if (!this.opened) reason = 'unreachable';
    this.emit('ended', { reason });
  }

  // ------------------------------------------------------------ round trip and rates

  ping() {
    this.pings.n += 1;
    this.pings.sent.set(this.pings.n, performance.now());
    if (this.pings.sent.size > 20) this.pings.sent.delete(this.pings.sent.keys().next().value);
    this.send({ t: 'ping', n: this.pings.n });
  }

  pong(n) {
    const at = this.pings.sent.get(n);
    if (at === undefined) return;
    this.pings.sent.delete(n);
    this.stats.rtt = Math.round(performance.now() - at);
  }

  // The host's record of the newest piece: it follows its piece, with
  // nothing but other kinds of message in between.
  hostTiming(m) {
    const piece = this.lastPiece;
    const fields = ['at', 'grab', 'detect', 'enc', 'send', 'idle'];
    if (!piece || piece.host || !fields.every((k) => Number.isFinite(m[k]))) return;
    piece.host = Object.fromEntries(fields.map((k) => [k, m[k]]));
    if (piece.end) this.aged(piece);  // drawn already
  }

  drawn(record) {
    this.counts.frames += 1;
    if (record && record.host) this.aged(record);
  }

  // The picture's age when drawn: the host's time from its grab to the
  // frame's send, half the round trip for the way here, and the page's time
  // from the arrival to the drawing. The host's and the page's clocks are
  // never compared, so the two may be different machines.
  aged(record) {
    const h = record.host;
    const hostMs = (h.grab + h.detect + h.enc + h.send) / 1000;
    this.counts.ages.push(hostMs + (this.stats.rtt || 0) / 2 + (record.end - record.arrival));
  }

  tick() {
    const ages = this.counts.ages.sort((a, b) => a - b);
    this.stats.fps = this.counts.frames;
    this.stats.rate = this.counts.bytes;
    // the median of the last second's pieces; the last value while none came
    if (ages.length) this.stats.age = Math.round(ages[Math.floor(ages.length / 2)]);
    this.counts = { bytes: 0, frames: 0, ages: [] };
    this.emit('stats', this.stats);
  }
}
