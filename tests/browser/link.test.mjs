// The slow line of the latency benchmark (lib/link.mjs), on its own: what
// it must never do whatever the machine's speed (lose, reorder or speed up
// bytes), checked against an echo server on this machine.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { randomBytes } from 'node:crypto';
import { startLink } from './lib/link.mjs';

// An echo server that ends its side once the client has ended its own.
async function echoServer() {
  const server = net.createServer({ allowHalfOpen: true }, (s) => {
    s.on('data', (b) => s.write(b));
    s.on('end', () => s.end());
  });
  server.listen(0, '127.0.0.1');
  await new Promise((resolve) => server.once('listening', resolve));
  return server;
}

function dial(port) {
  const s = net.connect({ port, host: '127.0.0.1', allowHalfOpen: true });
  s.setNoDelay(true);
  return s;
}

const lines = [
  { name: 'no limits', up: {}, down: {} },
  {
    name: 'symmetric 8 Mbit/s, 10 ms each way, jitter',
    up: { rate: 8e6, delay: 10, jitter: 8 },
    down: { rate: 8e6, delay: 10, jitter: 8 },
  },
  { name: 'slow up, small buffer', up: { rate: 2e6, delay: 20, buffer: 16 * 1024 }, down: { rate: 20e6, delay: 5 } },
];

test('every byte comes back, in order, no sooner than the rates and delays allow', async (t) => {
  const server = await echoServer();
  t.after(() => server.close());
  for (const line of lines) {
    const link = await startLink({ port: server.address().port }, line);
    const sent = randomBytes(300 * 1024);
    const s = dial(link.port);
    const got = [];
    const start = performance.now();
    s.on('data', (b) => got.push(b));
    s.end(sent);
    await new Promise((resolve) => s.on('end', resolve));
    const elapsed = performance.now() - start;
    s.destroy();
    const stats = await link.stats();
    await link.close();

    assert.ok(Buffer.concat(got).equals(sent), `${line.name}: the bytes differ`);
    // Each byte crosses both bottlenecks and both ways: the slower rate and
    // the two delays bound the time from below on any machine.
    const slowest = Math.min(line.up.rate || Infinity, line.down.rate || Infinity);
    const least = (sent.length * 8000) / slowest + (line.up.delay || 0) + (line.down.delay || 0);
    assert.ok(elapsed >= least, `${line.name}: ${elapsed.toFixed(1)} ms < ${least.toFixed(1)} ms`);
    assert.equal(stats.up.bytes, sent.length);
    assert.equal(stats.down.bytes, sent.length);
    if (line.up.buffer) {
      // it held the sender back rather than queueing without bound (one
      // read of the line's small socket buffer may go beyond it)
      assert.ok(stats.up.pauses > 0, `${line.name}: never paused`);
      assert.ok(stats.up.maxQueued <= line.up.buffer + 64 * 1024, `${line.name}: queued ${stats.up.maxQueued}`);
    }
  }
});

test('a short message waits at least both delays, with jitter or not, and a new setting applies', async (t) => {
  const server = await echoServer();
  t.after(() => server.close());
  const link = await startLink({ port: server.address().port }, { up: { delay: 15, jitter: 10 }, down: { delay: 25 } });
  t.after(() => link.close());
  const s = dial(link.port);
  t.after(() => s.destroy());
  const roundTrip = async () => {
    const start = performance.now();
    s.write('x');
    await new Promise((resolve) => s.once('data', resolve));
    return performance.now() - start;
  };
  for (let i = 0; i < 5; i++) {
    const rtt = await roundTrip();
    assert.ok(rtt >= 40, `round trip ${rtt.toFixed(1)} ms`);
  }
  await link.set({ down: { delay: 60 } });
  const rtt = await roundTrip();
  assert.ok(rtt >= 75, `round trip after the change ${rtt.toFixed(1)} ms`);
});
