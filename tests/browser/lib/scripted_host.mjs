// A host that the test scripts message by message: it registers with the
// relay like the real one and records everything the viewer sends.
import WebSocket from 'ws';

export class scriptedHost {
  constructor(wsUrl, id = '123456789') {
    this.id = id;
    this.received = [];  // {text} or {binary: Buffer}
    this.answerPings = true;
    this.waiters = [];
    this.ws = new WebSocket(wsUrl);
    this.ws.on('message', (data, isBinary) => {
      const m = isBinary ? { binary: Buffer.from(data) } : { text: data.toString() };
      this.received.push(m);
      if (this.answerPings && m.text) {
        const parsed = JSON.parse(m.text);
        if (parsed.t === 'ping') this.json({ type: 'pong', n: parsed.n ?? 0 });
      }
      for (const w of [...this.waiters]) {
        if (w.test(m)) {
          this.waiters.splice(this.waiters.indexOf(w), 1);
          w.resolve(m);
        }
      }
    });
    this.ready = new Promise((resolve, reject) => {
      this.ws.once('open', () => {
        this.ws.send(JSON.stringify({ role: 'host', id }));
        resolve();
      });
      this.ws.once('error', reject);
    });
  }

  json(message) {
    this.ws.send(JSON.stringify(message));
  }
  binary(bytes) {
    this.ws.send(bytes, { binary: true });
  }

  // The next message (from now on, or one already received that no earlier
  // wait took) that passes the test.
  next(test, ms = 5000, what = '') {
    this.taken ??= new Set();
    for (const m of this.received) {
      if (!this.taken.has(m) && test(m)) {
        this.taken.add(m);
        return Promise.resolve(m);
      }
    }
    return new Promise((resolve, reject) => {
      let timer = null;
      const w = {
        test,
        resolve: (m) => {
          clearTimeout(timer);
          this.taken.add(m);
          resolve(m);
        },
      };
      this.waiters.push(w);
      timer = setTimeout(() => {
        const i = this.waiters.indexOf(w);
        if (i >= 0) {
          this.waiters.splice(i, 1);
          const texts = this.received.filter((m) => m.text).map((m) => m.text).slice(-20);
          reject(new Error(`no message ${what} from the viewer; last texts:\n${texts.join('\n')}`));
        }
      }, ms);
    });
  }
  // What came so far is not waited for any more: the next waits see only
  // what the page sends from now on.
  forget() {
    this.taken ??= new Set();
    for (const m of this.received) this.taken.add(m);
  }
  // The next text message whose JSON has the given `t`.
  async nextT(t, ms) {
    const m = await this.next((x) => x.text && JSON.parse(x.text).t === t, ms, `t=${t}`);
    return JSON.parse(m.text);
  }
  texts() {
    return this.received.filter((m) => m.text).map((m) => JSON.parse(m.text));
  }

  close() {
    this.ws.close();
  }
}

// The 13-byte header of a screen piece followed by its JPEG.
export function framePiece(full, piece, jpeg) {
  const out = Buffer.alloc(13 + jpeg.length);
  out[0] = 1;
  [full.width, full.height, piece.x, piece.y, piece.width, piece.height].forEach((v, i) => out.writeUInt16LE(v, 1 + 2 * i));
  Buffer.from(jpeg).copy(out, 13);
  return out;
}
