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
// Needs the relay (native build) and the host (Windows build), or others
// named by VELMORA_RELAY and VELMORA_HOST_EXE. Prints a table and writes
// build/browser-shots/latency.json. The same over slow lines:
// latency_lines.mjs (the two share lib/latency_rig.mjs).
import { writeFileSync, mkdirSync } from 'node:fs';
import { loadavg } from 'node:os';
import path from 'node:path';
import { startRelay } from './lib/relay.mjs';
import { startDisplay, startHost } from './lib/desktop.mjs';
import { shotFolder } from './lib/browser.mjs';
import {
  sleep, cpuMeter, hostCpu, summary, startPainter, openViewer, matchChanges, paintAtRandom,
} from './lib/latency_rig.mjs';

const changes = Number(process.argv[2] || 100);

const load = [loadavg().map((v) => +v.toFixed(2))];
const relay = await startRelay();
const desktop = await startDisplay();
const host = startHost(desktop, relay.wsUrl, ['-level', '0']);
const cleanups = [];
let exitCode = 0;
try {
  const hostId = (await relay.waitFor(/^host registered: ID (\d{9})/, 15 * 60 * 1000))[1];

  const painter = await startPainter(desktop);
  cleanups.push(() => painter.stop());
  await painter.paint();
  await sleep(3000);  // the host settles after its start
  const idleNoViewer = await hostCpu(host, desktop, 10000);

  const viewer = await openViewer({ pageUrl: relay.url, hostId, desktop, relay });
  cleanups.push(() => viewer.close());
  // The top level, fixed, as a supporter would pick it; through the page's
  // own picker, with the DevTools connection closed again before measuring.
  await viewer.withPage(async (page) => {
    await page.selectOption('#quality', '1');
    await page.waitForFunction(() => document.getElementById('quality').title.startsWith('JPEG 75'));
  });
  await sleep(4000);  // the full picture of the new level, the popup gone
  load.push(loadavg().map((v) => +v.toFixed(2)));
  const idleViewing = await hostCpu(host, desktop, 10000);

  const made = await paintAtRandom(painter, changes);
  await sleep(1500);
  load.push(loadavg().map((v) => +v.toFixed(2)));

  // Streaming: the square changes 30 times a second.
  const meter = cpuMeter(host, desktop);
  const t0 = performance.now();
  while (performance.now() - t0 < 10000) {
    await painter.paint();
    await sleep(33);
  }
  const streaming = meter();

  // Now the page's records, over the DevTools port.
  const { origin, timings, quality } = await viewer.withPage((page) => page.evaluate(() => ({
    origin: performance.timeOrigin,
    timings: window.velmoraViewer.timings,
    quality: document.getElementById('quality').title,
  })));
  const { rows, missed } = matchChanges(made, timings, origin);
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
