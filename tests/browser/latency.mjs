// The delay from a change on the host's screen to the supporter's canvas,
// stage by stage, on this machine: VelmoraHost.exe under Wine on its own
// Xvfb, the relay, and the viewer page in Debian's headless Chromium. A
// square of the X screen (lib/x_painter.py) changes colour at random moments;
// for each change the first piece that covers it is followed through:
//
//   wait      change → the host's grab begins (the tick wait)
//   grab      the copy of the screen          ┐
//   detect    the comparison                  │ the host's timing record
//   encode    cut-out and JPEG                │ (viewer message "timing")
//   send      the write to the connection     ┘ (until the loop is told it
//             is done: the bytes may be on their way well before)
//   relay     the host's write done → the page's message handler (the relay,
//             the sockets and Chromium's own hand-over; below zero when the
//             host learnt of its finished write late)
//   out       encoded → the page's message handler: send and relay together,
//             what the frame itself waited
//
// and the sums: host (change → the host's write done), toPage (change → the
// page's message handler: at most what the host took to put the frame on
// the relay's socket), page (the handler → drawn) and total (change →
// drawn on the canvas).
//   decode    the page's handler → pixels decoded
//   draw      decoded → drawn on the canvas (with any wait for pieces ahead)
//
// Host stages come from the host's steady clock; the change, the host's grab
// and the page are lined up by their wall clocks (one machine, one clock).
// The browser runs without a test tool attached while measuring (a
// debugging connection costs time per message); the page's records are
// fetched over the DevTools port at the end. The processor use of the host,
// its X server and its Wine server is read from /proc: with no viewer, with
// a viewer and a still screen, and while the square changes 30 times a
// second.
//
// The change counts from the X request (the painter's answer may wait for
// its turn on a busy machine: xSyncMs). The viewer is fixed at the top
// quality level before measuring.
//
//   node tests/browser/latency.mjs [changes]     (default 100)
//
// Needs the relay (native build) and the host (Windows build). Prints a
// table and writes build/browser-shots/latency.json.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { mkdtempSync, rmSync, readFileSync, writeFileSync, existsSync, mkdirSync, readdirSync } from 'node:fs';
import { tmpdir, loadavg } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startRelay } from './lib/relay.mjs';
import { startDisplay, startHost, winePrefix } from './lib/desktop.mjs';
import { shotFolder, chromiumFlags } from './lib/browser.mjs';
import { treeCpuMs } from './lib/process_cpu.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const changes = Number(process.argv[2] || 100);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// The square: four 64-pixel tiles, away from the host's own window.
const square = { x: 1600, y: 128, size: 128 };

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
function cpuMeter(host, desktop) {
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

async function hostCpu(host, desktop, ms) {
  const meter = cpuMeter(host, desktop);
  await sleep(ms);
  return meter();
}

function summary(list) {
  const sorted = [...list].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
  return { median: +at(0.5).toFixed(1), p95: +at(0.95).toFixed(1), n: sorted.length };
}

const load = [loadavg().map((v) => +v.toFixed(2))];
const relay = await startRelay();
const desktop = await startDisplay();
const host = startHost(desktop, relay.wsUrl, ['-level', '0']);
const cleanups = [];
let exitCode = 0;
try {
  const hostId = (await relay.waitFor(/^host registered: ID (\d{9})/, 15 * 60 * 1000))[1];

  const painter = spawn('/usr/bin/python3', [path.join(here, 'lib/x_painter.py'), String(square.x), String(square.y),
    String(square.size)], { env: desktop.env, stdio: ['pipe', 'pipe', 'inherit'] });
  cleanups.push(async () => {
    painter.stdin.end();
    if (painter.exitCode === null) await once(painter, 'exit');
  });
  const answers = createInterface({ input: painter.stdout })[Symbol.asyncIterator]();
  const answer = async () => (await answers.next()).value;
  if ((await answer()) !== 'ready') throw new Error('the painter did not start');
  let colour = 0;
  const paint = async () => {
    colour = (colour + 1) % 6;
    painter.stdin.write(`${['d03030', '30a040', '3050d0', 'e0c020', 'a040c0', '20b0b0'][colour]}\n`);
    const [before, after] = (await answer()).split(' ').map(Number);
    // The X server draws as soon as it reads the request; its answer may
    // wait for this process's turn on a busy machine, so the change counts
    // from the request.
    return { at: before / 1000, sync: (after - before) / 1000 };
  };
  await paint();
  await sleep(3000);  // the host settles after its start
  const idleNoViewer = await hostCpu(host, desktop, 10000);

  const profile = mkdtempSync(path.join(tmpdir(), 'velmora-latency-chromium-'));
  const browser = spawn('/usr/bin/chromium', [
    ...chromiumFlags, '--remote-debugging-port=0', `--user-data-dir=${profile}`, '--window-size=1366,768',
    `${relay.url}?id=${hostId}`,
  ], { stdio: 'ignore' });
  cleanups.push(async () => {
    if (browser.exitCode === null) {
      browser.kill('SIGTERM');
      await once(browser, 'exit');
    }
    try {
      rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 300 });
    } catch {
      // a helper process may still be ending
    }
  });

  // The supporter presses the button (an address with the ID only fills
  // it in), through a DevTools connection closed again before measuring.
  const portFile = path.join(profile, 'DevToolsActivePort');
  for (let i = 0; i < 100 && !existsSync(portFile); i++) await sleep(100);
  const devtools = `http://127.0.0.1:${readFileSync(portFile, 'utf8').split('\n')[0]}`;
  const pageOf = (cdp) => cdp.contexts()[0].pages().find((p) => p.url().includes('?id='));
  let cdp = await chromium.connectOverCDP(devtools);
  await pageOf(cdp).click('#connect', { timeout: 15000 });
  await cdp.close();

  // The person at the PC allows it: a click on the popup, then Y.
  const popup = await desktop.findWindow('접속 요청', 120000);
  await sleep(500);
  await desktop.xdotool('mousemove', '--window', popup, '190', '100', 'click', '1');
  await sleep(300);
  await desktop.xdotool('key', 'y');
  await relay.waitFor(/^request \d+ allowed/, 15000);
  await desktop.xdotool('mousemove', '10', '1070');  // the pointer out of the way
  // The top level, fixed, as a supporter would pick it; through the page's
  // own picker, with the DevTools connection closed again before measuring.
  cdp = await chromium.connectOverCDP(devtools);
  await pageOf(cdp).locator('#session').waitFor({ timeout: 15000 });
  await pageOf(cdp).selectOption('#quality', '1');
  await pageOf(cdp).waitForFunction(() => document.getElementById('quality').title.startsWith('JPEG 75'));
  await cdp.close();
  await sleep(4000);  // the full picture of the new level, the popup gone
  load.push(loadavg().map((v) => +v.toFixed(2)));
  const idleViewing = await hostCpu(host, desktop, 10000);

  // The changes, each at a random moment after the last one has surely
  // arrived, so that they fall anywhere between two grabs.
  const made = [];
  for (let i = 0; i < changes; i++) {
    await sleep(250 + Math.random() * 250);
    made.push(await paint());
  }
  await sleep(1500);
  load.push(loadavg().map((v) => +v.toFixed(2)));

  // Streaming: the square changes 30 times a second.
  const meter = cpuMeter(host, desktop);
  const t0 = performance.now();
  while (performance.now() - t0 < 10000) {
    await paint();
    await sleep(33);
  }
  const streaming = meter();

  // Now the page's records, over the DevTools port.
  cdp = await chromium.connectOverCDP(devtools);
  const { origin, timings, quality } = await pageOf(cdp).evaluate(() => ({
    origin: performance.timeOrigin,
    timings: window.velmoraViewer.timings,
    quality: document.getElementById('quality').title,
  }));
  await cdp.close();

  // Each change: the first piece whose grab began after it and that covers
  // the square (the picture is the screen 1:1 at the top level).
  const rows = [];
  let missed = 0;
  for (const change of made) {
    const hit = timings.find((r) => r.host && r.host.at / 1000 >= change.at &&
      r.x <= square.x && r.y <= square.y && r.x + r.width >= square.x + square.size &&
      r.y + r.height >= square.y + square.size);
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
  const stages = ['wait', 'grab', 'detect', 'encode', 'send', 'relay', 'out', 'decode', 'draw', 'host', 'toPage', 'page', 'total'];
  const result = {
    changes,
    matched: rows.length,
    missed,
    quality,
    xSyncMs: summary(made.map((c) => c.sync)),
    // the time between the grab that found the change and the grab before it
    grabIntervalMs: summary(rows.map((r) => r.interval)),
    piece: rows.length ? `${Math.sqrt(rows[0].pieceBytesPixels)}² px` : '',
    loadAverage: load,
    stagesMs: Object.fromEntries(stages.map((s) => [s, summary(rows.map((r) => r[s]))])),
    cpuPercentOfOneCore: { noViewer: idleNoViewer, viewingStillScreen: idleViewing, streaming30ChangesPerSecond: streaming },
  };
  console.log(JSON.stringify(result, null, 2));
  console.log('\nstage      median ms   p95 ms');
  for (const s of stages) {
    const v = result.stagesMs[s];
    console.log(`${s.padEnd(10)} ${String(v.median).padStart(9)} ${String(v.p95).padStart(8)}`);
  }
  mkdirSync(shotFolder, { recursive: true });
  writeFileSync(path.join(shotFolder, 'latency.json'), JSON.stringify({ ...result, rows }, null, 2));
  if (!rows.length) exitCode = 1;
} catch (e) {
  console.error(e);
  exitCode = 1;
} finally {
  for (const c of cleanups.reverse()) await c();
  await host.stop();
  await desktop.stop();
  await relay.stop();
}
process.exit(exitCode);
