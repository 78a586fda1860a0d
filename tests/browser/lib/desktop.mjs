// The host's desktop: a private Xvfb, VelmoraHost.exe on it under Wine
// (through scripts/wine-run, which waits for the Wine prefix's turn), and
// xdotool and ImageMagick for the person at the PC. Only the processes
// started here are ended, by their ids.
import { spawn, execFile, execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { promisify } from 'node:util';
import { existsSync, readFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { root, hasEnded } from './relay.mjs';

const run = promisify(execFile);
// VELMORA_HOST_EXE: another build of the host (e.g. to measure a tree as it was).
export const hostExe = process.env.VELMORA_HOST_EXE || path.join(root, 'build/windows/VelmoraHost.exe');

export function winePrefix() {
  const env = execFileSync('bash', ['-c', `source "${root}/scripts/env.sh"; echo "$WINEPREFIX"`]).toString().trim();
  return env;
}

export async function startDisplay() {
  const folder = mkdtempSync(path.join(tmpdir(), 'velmora-display-'));
  const file = path.join(folder, 'display');
  const child = spawn('bash', ['-c', `exec Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"${file}"`], { stdio: 'ignore' });
  for (let i = 0; i < 200 && !(existsSync(file) && readFileSync(file, 'utf8').trim()); i++) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const number = readFileSync(file, 'utf8').trim();
  if (!number) throw new Error('Xvfb did not start');
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };
  return {
    display,
    env,
    pid: child.pid,  // the X server's (bash execs it)
    xdotool: async (...args) => (await run('xdotool', args, { env })).stdout.trim(),
    // A PNG of the whole screen.
    screenshot: async () => (await run('import', ['-display', display, '-window', 'root', 'png:-'], { env, encoding: 'buffer', maxBuffer: 64 << 20 })).stdout,
    // The visible X windows whose name matches, oldest first.
    async visibleWindows(name) {
      try {
        return (await run('xdotool', ['search', '--onlyvisible', '--name', name], { env })).stdout.trim().split('\n').filter(Boolean);
      } catch {
        return [];  // xdotool fails when nothing matches
      }
    },
    // The X window whose name matches, once it is visible.
    async findWindow(name, ms = 20000) {
      const end = Date.now() + ms;
      while (Date.now() < end) {
        const ids = await this.visibleWindows(name);
        if (ids.length) return ids[ids.length - 1];
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
      throw new Error(`no window named ${name}`);
    },
    async geometry(window) {
      const out = (await run('xdotool', ['getwindowgeometry', '--shell', window], { env })).stdout;
      const v = Object.fromEntries(out.trim().split('\n').map((l) => l.split('=')));
      return { x: Number(v.X), y: Number(v.Y), width: Number(v.WIDTH), height: Number(v.HEIGHT) };
    },
    async pointer() {
      const out = (await run('xdotool', ['getmouselocation', '--shell'], { env })).stdout;
      const v = Object.fromEntries(out.trim().split('\n').map((l) => l.split('=')));
      return { x: Number(v.X), y: Number(v.Y) };
    },
    async stop() {
      if (!hasEnded(child)) {
        child.kill('SIGTERM');
        await once(child, 'exit');
      }
    },
  };
}

// VelmoraHost.exe pointed at the relay, on the given display.
export function startHost(desktop, relayWsUrl, extra = [], { exe = hostExe, timeoutSeconds = 1200 } = {}) {
  if (!existsSync(exe)) throw new Error(`build the host first: ${exe}`);
  const child = spawn(path.join(root, 'scripts/wine-run'), ['--display', desktop.display, '--timeout', String(timeoutSeconds), exe, '-server', relayWsUrl, ...extra],
    { stdio: ['ignore', 'inherit', 'inherit'], env: desktop.env });
  return {
    child,
    // Ends the host: wine-run runs it under `timeout`, which passes the
    // signal on; wine-run then lets the prefix wind down and exits.
    async stop() {
      if (hasEnded(child)) return;
      let children = '';
      try {
        children = execFileSync('pgrep', ['-P', String(child.pid)]).toString().trim();
      } catch {
        // none
      }
      for (const pid of children.split('\n').filter(Boolean)) {
        try {
          process.kill(Number(pid), 'SIGTERM');
        } catch {
          // gone already
        }
      }
      await once(child, 'exit');
    },
  };
}

// A Windows program of the prefix on the same display, while the host holds
// the prefix's turn (e.g. notepad as a window to type into).
export function startWindowsProgram(desktop, args) {
  const env = { ...desktop.env, WINEPREFIX: winePrefix(), WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=' };
  const child = spawn('wine', args, { stdio: 'ignore', env });
  return {
    async stop() {
      if (hasEnded(child)) return;
      child.kill('SIGTERM');
      await once(child, 'exit');
    },
  };
}

// Waits for a condition (an async function) to hold, up to the limit.
export const until = async (condition, ms = 10000, what = 'condition') => {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const v = await condition();
    if (v) return v;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
};

// The person at `desktop` answers the popup: a click on a spot of it that
// is no button (so that it has the focus), then the key. The popup takes no
// input in its first half second. X cannot tell when Wine has moved the
// focus, so a key that went elsewhere is sent again, until the popup closes.
export async function answerPopup(desktop, key) {
  const popup = await desktop.findWindow('접속 요청');
  await new Promise((resolve) => setTimeout(resolve, 600));
  for (let attempt = 0; attempt < 3; attempt++) {
    await desktop.xdotool('mousemove', '--window', popup, '190', '100', 'click', '1');
    await new Promise((resolve) => setTimeout(resolve, 300));
    await desktop.xdotool('key', key);
    try {
      await until(async () => (await desktop.visibleWindows('접속 요청')).length === 0, 5000, 'the popup to close');
      return;
    } catch {
      // the key did not reach the popup: click it again
    }
  }
  throw new Error('the popup did not take the answer');
}
