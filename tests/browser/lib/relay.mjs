// The relay program of this repository, started for one test file on a
// port the system picks, and ended again (at once) by its process id. It
// serves this tree's viewer, so a relay built elsewhere still shows the
// page under test.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
// VELMORA_RELAY: another build of the relay (e.g. to measure a tree as it was).
export const relayProgram = process.env.VELMORA_RELAY || path.join(root, 'build/native/tools/relay/relay');
const viewerFolder = path.join(root, 'tools/viewer');

// A child that exited, or was ended by a signal (its exit code then stays
// null), has emitted its last 'exit': waiting for another would never end.
export function hasEnded(child) {
  return child.exitCode !== null || child.signalCode !== null;
}

export async function startRelay(args = [], program = relayProgram) {
  if (!existsSync(program)) throw new Error(`build the relay first: ${program}`);
  const web = args.includes('--web') ? [] : ['--web', viewerFolder];
  const child = spawn(program, ['--port', '0', ...web, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  // never outlive the test that started it (SIGINT: at once, where SIGTERM
  // would let the connections still open drain first)
  process.on('exit', () => child.kill('SIGINT'));
  const lines = [];
  const waiters = [];
  let buffered = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (text) => {
    buffered += text;
    let end;
    while ((end = buffered.indexOf('\n')) >= 0) {
      const line = buffered.slice(0, end);
      buffered = buffered.slice(end + 1);
      lines.push(line);
      for (const w of [...waiters]) {
        const m = w.pattern.exec(line);
        if (m) {
          waiters.splice(waiters.indexOf(w), 1);
          w.resolve(m);
        }
      }
    }
  });
  // A line of the relay's log matching the pattern, from now on or already seen.
  const waitFor = (pattern, ms = 10000, { fresh = false } = {}) => {
    if (!fresh) {
      for (const line of lines) {
        const m = pattern.exec(line);
        if (m) return Promise.resolve(m);
      }
    }
    return new Promise((resolve, reject) => {
      // A timer left behind would keep node running long after the tests.
      const w = { pattern, resolve: (m) => { clearTimeout(timer); resolve(m); } };
      waiters.push(w);
      const timer = setTimeout(() => {
        const i = waiters.indexOf(w);
        if (i >= 0) {
          waiters.splice(i, 1);
          reject(new Error(`relay log never showed ${pattern}; log:\n${lines.join('\n')}`));
        }
      }, ms);
    });
  };
  const listening = await waitFor(/^listening ws:\/\/127\.0\.0\.1:(\d+)\/ws$/);
  const port = Number(listening[1]);
  return {
    port,
    url: `http://127.0.0.1:${port}/`,
    wsUrl: `ws://127.0.0.1:${port}/ws`,
    lines,
    waitFor,
    command: (line) => child.stdin.write(`${line}\n`),
    async stop() {
      if (hasEnded(child)) return;
      child.kill('SIGINT');
      await once(child, 'exit');
    },
    // Kills it outright (SIGKILL), as a crash or a power cut would.
    async kill() {
      if (hasEnded(child)) return;
      child.kill('SIGKILL');
      await once(child, 'exit');
    },
  };
}
