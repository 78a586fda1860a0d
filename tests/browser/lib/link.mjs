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
// bytes (default 256 KiB) the line stops reading from the senders, whose own
// sockets then fill and whose writes wait, as a modem's full buffer holds a
// sender back through TCP. The delay comes on top of the queue, so the round
// trip of an idle line is the two delays.
//
// The forwarding itself is link.py (it says why), one process per line,
// ended with the line.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { hasEnded } from './relay.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// A line to `target` ({host, port}); `up` is the direction from the one who
// dials the line to the target, `down` the way back. Each takes {rate
// (bits/s), delay (ms), jitter (ms), buffer (bytes)}.
export async function startLink(target, { up = {}, down = {} } = {}) {
  const child = spawn('/usr/bin/python3', [path.join(here, 'link.py'), target.host || '127.0.0.1',
    String(target.port), JSON.stringify({ up, down })], { stdio: ['pipe', 'pipe', 'inherit'] });
  process.on('exit', () => child.kill('SIGKILL'));  // never outlive the run that started it
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const next = async () => {
    const { value, done } = await lines.next();
    if (done) throw new Error('the line ended');
    return JSON.parse(value);
  };
  // one command at a time, each answered by one line
  let turn = Promise.resolve();
  const ask = (command) => {
    const answer = turn.then(() => {
      child.stdin.write(`${JSON.stringify(command)}\n`);
      return next();
    });
    turn = answer.catch(() => {});
    return answer;
  };
  const { port } = await next();
  return {
    port,
    url: `http://127.0.0.1:${port}/`,
    wsUrl: `ws://127.0.0.1:${port}/ws`,
    // New settings for either direction, from the next bytes on.
    set: ({ up: u, down: d }) => ask({ set: { ...(u ? { up: u } : {}), ...(d ? { down: d } : {}) } }),
    // Per direction: bytes carried, the most queued at once, how often the
    // senders were held back.
    stats: () => ask({ stats: true }),
    async close() {
      if (hasEnded(child)) return;
      child.stdin.end();
      await once(child, 'exit');
    },
  };
}
