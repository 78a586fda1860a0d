// What the latency benchmarks share: the host's desktop with a painter on
// it, a viewer page in Debian's Chromium that no test tool stays attached
// to while it measures, the processor meter, and the matching of the
// painter's changes with the pieces the page drew.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { mkdtempSync, rmSync, readFileSync, existsSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { winePrefix, answerPopup } from './desktop.mjs';
import { chromiumFlags } from './browser.mjs';
import { root } from './relay.mjs';
import { treeCpuMs } from './process_cpu.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// The square: four 64-pixel tiles, away from the host's own window.
export const square = { x: 1600, y: 128, size: 128 };
const colours = ['d03030', '30a040', '3050d0', 'e0c020', 'a040c0', '20b0b0'];

// The Wine server of this prefix: not below the host (it leaves its
// parent), found by its environment.
function wineserverPid(prefix) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/comm`, 'utf8').startsWith('wineserver')) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`WINEPREFIX=${prefix}`)) return Number(entry);
    } catch {
      // gone, or not ours to read
    }
  }
  return 0;
}

// Percent of one core used over a stretch by the host (the program and
// its Wine process), its X server and its Wine server: a grab costs all
// three.
export function cpuMeter(host, desktop) {
  const server = wineserverPid(winePrefix());
  const read = () => ({
    host: treeCpuMs(host.child.pid), xvfb: treeCpuMs(desktop.pid), wineserver: server ? treeCpuMs(server) : 0,
    at: performance.now(),
  });
  const start = read();
  return () => {
    const end = read();
    const pct = (k) => +((end[k] - start[k]) * 100 / (end.at - start.at)).toFixed(1);
    return { host: pct('host'), xvfb: pct('xvfb'), wineserver: pct('wineserver') };
  };
}

export async function hostCpu(host, desktop, ms) {
  const meter = cpuMeter(host, desktop);
  await sleep(ms);
  return meter();
}

// Median, p95 and count (and the largest with `max`); nulls for no values.
export function summary(list, { max = false } = {}) {
  const sorted = [...list].sort((a, b) => a - b);
  if (!sorted.length) return { median: null, p95: null, n: 0, ...(max ? { max: null } : {}) };
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
  const out = { median: +at(0.5).toFixed(1), p95: +at(0.95).toFixed(1), n: sorted.length };
  if (max) out.max = +sorted[sorted.length - 1].toFixed(1);
  return out;
}

// The painter on the host's display (x_painter.py): the square, and with
// `cover` the whole screen scrolled through a real desktop's picture. Each
// change answers {at, sync}: the wall clock (ms) of the X request, and how
// long the X server took to confirm it.
export async function startPainter(desktop, { cover = false } = {}) {
  const args = [path.join(here, 'x_painter.py'), String(square.x), String(square.y), String(square.size)];
  let folder = '';
  if (cover) {
    folder = mkdtempSync(path.join(tmpdir(), 'velmora-painter-'));
    const raw = path.join(folder, 'desk.bgra');
    const convert = spawn('convert', [path.join(root, 'bench/data/desk-1080p.png'), '-depth', '8', `bgra:${raw}`]);
    const [code] = await once(convert, 'exit');
    if (code !== 0) throw new Error('ImageMagick could not convert the desktop picture');
    args.push(raw);
  }
  const painter = spawn('/usr/bin/python3', args, { env: desktop.env, stdio: ['pipe', 'pipe', 'inherit'] });
  const answers = createInterface({ input: painter.stdout })[Symbol.asyncIterator]();
  const answer = async () => (await answers.next()).value;
  if ((await answer()) !== 'ready') throw new Error('the painter did not start');
  let colour = 0;
  const ask = async (line) => {
    painter.stdin.write(`${line}\n`);
    const [before, after] = (await answer()).split(' ').map(Number);
    // The X server draws as soon as it reads the request; its answer may
    // wait for this process's turn on a busy machine, so the change counts
    // from the request.
    return { at: before / 1000, sync: (after - before) / 1000 };
  };
  return {
    paint() {
      colour = (colour + 1) % colours.length;
      return ask(colours[colour]);
    },
    scroll: () => ask('scroll'),
    hide: () => ask('hide'),
    async stop() {
      painter.stdin.end();
      if (painter.exitCode === null) await once(painter, 'exit');
      if (folder) rmSync(folder, { recursive: true, force: true });
    },
  };
}

// The viewer page at `pageUrl` in a Chromium of its own, connected to the
// host `hostId`: the supporter presses the button, the person at the PC
// allows it. Test tools attach only for `withPage` (a debugging connection
// costs time per message), and leave again.
export async function openViewer({ pageUrl, hostId, desktop, relay }) {
  const profile = mkdtempSync(path.join(tmpdir(), 'velmora-latency-chromium-'));
  const browser = spawn('/usr/bin/chromium', [
    ...chromiumFlags, '--remote-debugging-port=0', `--user-data-dir=${profile}`, '--window-size=1366,768',
    `${pageUrl}?id=${hostId}`,
  ], { stdio: 'ignore' });
  const close = async () => {
    if (browser.exitCode === null) {
      browser.kill('SIGTERM');
      await once(browser, 'exit');
    }
    try {
      rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 300 });
    } catch {
      // a helper process may still be ending
    }
  };
  try {
    const portFile = path.join(profile, 'DevToolsActivePort');
    for (let i = 0; i < 100 && !existsSync(portFile); i++) await sleep(100);
    const devtools = `http://127.0.0.1:${readFileSync(portFile, 'utf8').split('\n')[0]}`;
    const withPage = async (use) => {
      const cdp = await chromium.connectOverCDP(devtools);
      try {
        return await use(cdp.contexts()[0].pages().find((p) => p.url().includes('?id=')));
      } finally {
        await cdp.close();
      }
    };
    const allowed = relay.waitFor(/^request \d+ allowed/, 180000, { fresh: true });
    // the page's modules ready (over a slow line they take a while; a click
    // before would send the form the browser's way)
    await withPage(async (page) => {
      await page.waitForFunction(() => document.body.dataset.screen === 'start', null, { timeout: 60000 });
      await page.click('#connect', { timeout: 15000, noWaitAfter: true });
    });
    await answerPopup(desktop, 'y');
    await allowed;
    await desktop.xdotool('mousemove', '10', '1070');  // the pointer out of the way
    await withPage((page) => page.locator('#session').waitFor({ timeout: 15000 }));
    return { withPage, close };
  } catch (e) {
    await close();
    throw e;
  }
}

// Each change: the first piece whose grab began after it and that covers
// the square, and the stages from the change to the canvas. `origin` is the
// page's performance.timeOrigin; `timings` the page's records of drawn
// pieces. A record with `fullWidth` (the picture's width when it was drawn)
// is matched on a picture scaled from the screen's `screenWidth`; without,
// the picture is the screen 1:1 (the top two levels).
export function matchChanges(made, timings, origin, screenWidth = 1920) {
  const covers = (r) => {
    const s = (r.fullWidth || screenWidth) / screenWidth;
    const x0 = Math.ceil(square.x * s), y0 = Math.ceil(square.y * s);
    const x1 = Math.floor((square.x + square.size) * s), y1 = Math.floor((square.y + square.size) * s);
    return r.x <= x0 && r.y <= y0 && r.x + r.width >= x1 && r.y + r.height >= y1;
  };
  const rows = [];
  let missed = 0;
  for (const change of made) {
    const hit = timings.find((r) => r.host && r.host.at / 1000 >= change.at && covers(r));
    if (!hit) {
      missed += 1;
      continue;
    }
    const h = hit.host;
    const grabbed = h.at / 1000;
    const sent = grabbed + (h.grab + h.detect + h.enc + h.send) / 1000;
    const arrived = origin + hit.arrival;
    rows.push({
      wait: grabbed - change.at,
      grab: h.grab / 1000,
      detect: h.detect / 1000,
      encode: h.enc / 1000,
      send: h.send / 1000,
      relay: arrived - sent,
      out: arrived - (grabbed + (h.grab + h.detect + h.enc) / 1000),
      decode: hit.decoded - hit.arrival,
      draw: hit.end - hit.decoded,
      host: sent - change.at,
      toPage: arrived - change.at,
      page: hit.end - hit.arrival,
      total: origin + hit.end - change.at,
      interval: h.idle / 1000,
      pieceBytesPixels: hit.pixels,
    });
  }
  return { rows, missed };
}

// Changes of the square, each at a random moment after the last one has
// surely arrived, so that they fall anywhere between two grabs.
export async function paintAtRandom(painter, changes, gapMs = 250) {
  const made = [];
  for (let i = 0; i < changes; i++) {
    await sleep(gapMs + Math.random() * gapMs);
    made.push(await painter.paint());
  }
  return made;
}
