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
//
// Everything the page sends goes through the methods below (setQuality,
// chooseMonitor, ctrlAltDel, pointer, button, wheel, key, sendText,
// sendImage, sendFiles, askForFile, fetchOffered): no page module builds a
// message of its own.
import {
  names, closeCodes, frameTag, chunkTag, imageTag, clipTextLimit, clipImageLimit, imageMessage, readImage, helloMessage,
  cursorStyle, closeReasons, movedUrl,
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
    this.piecesIn = 0;  // screen pieces received on this connection
    this.files = new fileTransfers(this, (record) => this.emit('transfer', record));
  }

  emit(name, detail) {
    this.dispatchEvent(new CustomEvent(name, { detail }));
  }

  // Whether input means something: a viewing with a picture to point at.
  get live() {
    return this.attached && this.screen.width > 0;
  }

  // `followed`: this is the one connection made where the relay sent the
  // page (its host is on another node); a second such turn is not taken.
  connect(url, id, followed = false) {
    this.url = url;
    this.followed = followed;
    this.movedTo = null;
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
      ws.send(JSON.stringify(helloMessage(id)));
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
    if (this.ws) this.ws.close(closeCodes.normal);
  }

  // One message to the host: for this module and files.js; the page uses
  // the methods below. False when it could not go.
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

  // ------------------------------------------------------------ what the page sends

  // A fixed quality level (0 best), or automatic quality for null.
  setQuality(level) {
    if (level === null) return this.send({ t: names.quality, m: names.autoQuality });
    return this.send({ t: names.quality, m: names.fixedQuality, i: level });
  }

  // The monitor to see: an index into the host's list, or -1 for all of them.
  chooseMonitor(index) {
    return this.send({ t: names.monitor, i: index });
  }

  ctrlAltDel() {
    return this.send({ t: names.ctrlAltDel });
  }

  // The pointer moved to `at` ({x, y}, fractions of the picture).
  pointer(at) {
    return this.send({ t: names.mouseMove, x: at.x, y: at.y });
  }

  // Mouse button `b` (0 left, 1 middle, 2 right) pressed or released at `at`.
  button(b, down, at) {
    return this.send({ t: down ? names.mouseDown : names.mouseUp, b, x: at.x, y: at.y });
  }

  // Wheel turns in the Windows unit (120 a notch): `vertical` positive away
  // from the user, `horizontal` positive to the right; zero sends nothing.
  wheel(vertical, horizontal = 0) {
    if (vertical) this.send({ t: names.wheel, d: vertical });
    if (horizontal) this.send({ t: names.hWheel, d: horizontal });
  }

  // A key, by Windows virtual-key code, pressed or released.
  key(vk, down) {
    return this.send({ t: down ? names.keyDown : names.keyUp, k: vk });
  }

  // Text for the host's clipboard; false when too long or not sent.
  sendText(text) {
    if (new TextEncoder().encode(text).length > clipTextLimit) return false;
    return this.send({ t: names.clip, s: text });
  }

  sendImage(png) {
    return png.length <= clipImageLimit && this.sendBinary(imageMessage(png));
  }

  // Files (File or Blob with a name) one after the other, after any still
  // being sent; with `paste` the host offers them for pasting afterwards.
  sendFiles(list, paste) {
    return this.files.send(list, paste);
  }

  // Asks the host's user to pick a file for the viewer.
  askForFile() {
    return this.send({ t: names.getFile });
  }

  // Asks for the files the host last offered ("offered").
  fetchOffered() {
    return this.send({ t: names.getFiles });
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
      if (tag === frameTag) {
        // Told at once, so that the host sends no faster than this line
        // takes the pieces in.
        this.piecesIn += 1;
        this.send({ t: names.ack, n: this.piecesIn });
        this.lastPiece = this.screen.piece(data, arrival) || null;
      }
      else if (tag === chunkTag) this.files.chunk(data);
      else if (tag === imageTag) this.image(readImage(data));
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
      case names.relay:
        if (m.state === names.relayWaiting) this.emit('waiting');
        else if (m.state === names.relayAccepted) this.attach();
        else if (m.state === names.relayMoved) this.movedTo = movedUrl(this.url, m.path);
        break;
      case names.qual: if (Number.isInteger(m.i)) this.emit('quality', m); break;
      case names.monitors:
        if (Array.isArray(m.list)) {
          this.emit('monitors', { list: m.list.filter((x) => x && Number.isInteger(x.w) && Number.isInteger(x.h)), cur: m.cur });
        }
        break;
      case names.cursor: this.emit('cursor', cursorStyle(m.c)); break;
      case names.info: this.emit('info', typeof m.msg === 'string' ? m.msg : ''); break;
      case names.note:
        this.files.noted(m);
        if (typeof m.msg === 'string') this.emit('note', m.msg);
        break;
      case names.pong: this.pong(m.n); break;
      case names.timing: this.hostTiming(m); break;
      case names.clip: if (typeof m.s === 'string') this.emit('clip', m.s); break;
      case names.files:
        if (Array.isArray(m.list)) this.emit('offered', m.list.filter((f) => f && typeof f.n === 'string'));
        break;
      case names.saved:
        if (typeof m.name === 'string') this.emit('saved', m.name);
        this.files.saved(m.name);
        break;
      case names.filesReady: this.emit('filesready'); break;
      case names.fileStart: this.files.start(m); break;
      case names.fileEnd: this.files.end(m.id); break;
      default: break;
    }
  }

  image(png) {
    if (png) this.emit('image', new Blob([png], { type: 'image/png' }));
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
    this.send({ t: names.timing, on: true });
    // The pieces will be acknowledged: the host paces them by this line.
    this.piecesIn = 0;
    this.send({ t: names.ack, n: 0 });
    this.emit('attached');
    this.emit('stats', this.stats);
    this.timers.push(setInterval(() => this.ping(), 2000), setInterval(() => this.tick(), 1000));
    this.ping();
  }

  closed(code) {
    this.ws = null;
    if (code === closeCodes.elsewhere && this.movedTo && !this.followed && !this.leaving) {
      this.connect(this.movedTo, this.id, true);
      return;
    }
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
    this.send({ t: names.ping, n: this.pings.n });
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
