// A slow line between two programs on this machine: a TCP forwarder that
// listens on a local port and carries every connection to a target, each
// direction through its own bottleneck and its own way.
//
// A direction is a bottleneck serving its queue at `rate` bits/s (0: no
// limit), then the way itself: each packet arrives `delay` ms after the
// bottleneck let it go, plus up to `jitter` ms more, never before the packet
// ahead of it. Every connection over the line shares its two directions, as
// the connections of one home share a modem. Bytes are never dropped: they
// wait in the bottleneck's queue, and while that holds more than `buffer`
// bytes the line stops reading from the senders (their own sockets then
// fill and their writes wait), as a modem's full buffer holds a sender back
// through TCP. The delay comes on top of the queue, so the round trip of an
// idle line is the two delays.
//
// Runs on the caller's event loop; the settings of a direction may be
// changed while connections are open (`set`), and apply to the bytes read
// from then on.
import net from 'node:net';

// What the bottleneck takes at once: a packet, so that a slow line
// delivers a big write piece by piece, as a real one does.
const packet = 1460;
// The queue a bottleneck holds when not told otherwise: a home router's
// buffer, about a second of a 2 Mbit/s line.
export const defaultBuffer = 256 * 1024;

class direction {
  constructor(settings) {
    this.free = 0;         // when the bottleneck has sent all it holds (performance.now(), ms)
    this.lastArrival = 0;  // when the last packet given to the way arrives
    this.onTheWay = [];    // {at, to, bytes}, oldest first; bytes null: the sender's end
    this.timer = null;
    this.paused = new Set();
    this.resumeTimer = null;
    this.stats = { bytes: 0, maxQueued: 0, pauses: 0 };
    this.set(settings);
  }

  set({ rate = 0, delay = 0, jitter = 0, buffer = defaultBuffer } = {}) {
    Object.assign(this, { rate, delay, jitter, buffer });
  }

  // Bytes waiting in the bottleneck at `now`.
  queued(now) {
    return this.rate ? (Math.max(0, this.free - now) * this.rate) / 8000 : 0;
  }

  carry(from, to, bytes) {
    const now = performance.now();
    for (let offset = 0; offset < bytes.length; offset += packet) {
      const part = bytes.subarray(offset, offset + packet);
      this.free = Math.max(now, this.free) + (this.rate ? (part.length * 8000) / this.rate : 0);
      this.send(to, part, this.free);
    }
    this.stats.bytes += bytes.length;
    const queued = this.queued(now);
    this.stats.maxQueued = Math.max(this.stats.maxQueued, queued);
    if (queued > this.buffer && !this.paused.has(from)) {
      from.pause();
      this.paused.add(from);
      this.stats.pauses += 1;
      this.resumeLater();
    }
  }

  // The sender closed its side: the receiver learns it after its last bytes.
  end(to) {
    this.send(to, null, Math.max(performance.now(), this.free));
  }

  send(to, bytes, leaves) {
    const at = Math.max(leaves + this.delay + Math.random() * this.jitter, this.lastArrival);
    this.lastArrival = at;
    this.onTheWay.push({ at, to, bytes });
    if (!this.timer) this.arm();
  }

  arm() {
    // Node's timers count whole milliseconds and may fire a fraction early:
    // deliver() checks the clock and waits again when it is too soon.
    const wait = Math.max(0, Math.ceil(this.onTheWay[0].at - performance.now()));
    this.timer = setTimeout(() => this.deliver(), wait);
  }

  // Everything due, in order, one write per socket for what is due together.
  deliver() {
    this.timer = null;
    const now = performance.now();
    const due = new Map();
    const flush = (to) => {
      const parts = due.get(to);
      due.delete(to);
      if (parts?.length && !to.destroyed) to.write(parts.length === 1 ? parts[0] : Buffer.concat(parts));
    };
    while (this.onTheWay.length && this.onTheWay[0].at <= now) {
      const { to, bytes } = this.onTheWay.shift();
      if (bytes) {
        if (!due.has(to)) due.set(to, []);
        due.get(to).push(bytes);
      } else {
        flush(to);
        if (!to.destroyed) to.end();
      }
    }
    for (const to of [...due.keys()]) flush(to);
    if (this.onTheWay.length) this.arm();
  }

  // The senders read again once the queue is down to half the buffer.
  resumeLater() {
    clearTimeout(this.resumeTimer);
    const now = performance.now();
    const half = this.buffer / 2;
    if (this.queued(now) <= half) {
      for (const socket of this.paused) socket.resume();
      this.paused.clear();
      return;
    }
    const wait = this.free - (half * 8000) / this.rate - now;
    this.resumeTimer = setTimeout(() => this.resumeLater(), Math.max(1, Math.ceil(wait)));
  }

  forget(socket) {
    this.paused.delete(socket);
  }

  stop() {
    clearTimeout(this.timer);
    clearTimeout(this.resumeTimer);
    this.onTheWay = [];
    this.paused.clear();
  }
}

// A line to `target` ({host, port}); `up` is the direction from the one
// who dials the line to the target, `down` the way back. Each takes
// {rate (bits/s), delay (ms), jitter (ms), buffer (bytes)}.
export async function startLink(target, { up = {}, down = {} } = {}) {
  const ways = { up: new direction(up), down: new direction(down) };
  const sockets = new Set();
  // Half-open: a side that has said all it has still gets what is on the
  // way to it.
  const server = net.createServer({ allowHalfOpen: true }, (near) => {
    const far = net.connect({ port: target.port, host: target.host || '127.0.0.1', allowHalfOpen: true });
    for (const s of [near, far]) {
      sockets.add(s);
      s.setNoDelay(true);
    }
    const close = () => {
      for (const s of [near, far]) {
        ways.up.forget(s);
        ways.down.forget(s);
        sockets.delete(s);
        s.destroy();
      }
    };
    near.on('data', (bytes) => ways.up.carry(near, far, bytes));
    far.on('data', (bytes) => ways.down.carry(far, near, bytes));
    near.on('end', () => ways.up.end(far));
    far.on('end', () => ways.down.end(near));
    for (const s of [near, far]) {
      s.on('error', close);
      s.on('close', () => {
        // once both sides have ended and all was delivered
        if (near.destroyed && far.destroyed) close();
      });
    }
  });
  server.listen(0, '127.0.0.1');
  await new Promise((resolve, reject) => {
    server.once('listening', resolve);
    server.once('error', reject);
  });
  const port = server.address().port;
  return {
    port,
    url: `http://127.0.0.1:${port}/`,
    wsUrl: `ws://127.0.0.1:${port}/ws`,
    // New settings for either direction, from the next bytes on.
    set({ up: u, down: d }) {
      if (u) ways.up.set(u);
      if (d) ways.down.set(d);
    },
    stats: () => ({ up: { ...ways.up.stats }, down: { ...ways.down.stats } }),
    async close() {
      ways.up.stop();
      ways.down.stop();
      for (const s of sockets) s.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
