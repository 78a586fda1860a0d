// The viewer page's memory over a long, busy session: a scripted host
// streams a 1080p screen that changes 10 times a second (JPEG pieces as the
// host sends them: whole screens and changed rectangles on the 64-pixel
// tile grid) through the relay to the viewer page in Debian's headless
// Chromium for 10 minutes, and the page's JavaScript heap is read over the
// DevTools protocol every few seconds (Runtime.getHeapUsage: the V8 heap,
// and the ArrayBuffer memory outside it where Chromium reports it).
//
// Reported: at rest (attached, one picture drawn, before the changes), the
// peak while the screen changes, at the end (everything drawn, 10 s
// later) and after a forced collection; with the page's own figures for
// the same run (pieces drawn, arrival to drawn, main-thread time, decoder).
//
//   node tests/browser/memory.mjs [minutes [changes-per-second]]   (10, 10)
//
// Needs the relay (native build; VELMORA_RELAY may name one built
// elsewhere). Writes build/browser-shots/memory.json.
import { writeFileSync, mkdirSync } from 'node:fs';
import { loadavg } from 'node:os';
import path from 'node:path';
import { startRelay } from './lib/relay.mjs';
import { startBrowser, shotFolder } from './lib/browser.mjs';
import { scriptedHost, framePiece } from './lib/scripted_host.mjs';
import { pictureMaker } from './lib/pictures.mjs';

const minutes = Number(process.argv[2] || 10);
const perSecond = Number(process.argv[3] || 10);
const sampleEveryMs = 5000;
const full = { width: 1920, height: 1080 };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Whole screens (the desktop scrolled sideways, a window over it) taking
// turns with changed rectangles of many sizes, from a small window to half
// the screen, on the tile grid as the host cuts them.
// Precise figures from performance.memory (otherwise rounded and delayed).
const browser = await startBrowser(['--enable-precise-memory-info']);
const pictures = await pictureMaker(browser.context);
const pieces = [];
for (let i = 0; i < 20; i++) {
  const jpeg = await pictures.encode({
    ...full, desktop: true, shift: (i * 96) % 1920,
    boxes: [{ x: 100 + i * 60, y: 150 + (i % 7) * 40, w: 640, h: 400, color: `hsl(${i * 18}, 60%, 55%)` }],
  });
  pieces.push(framePiece(full, { x: 0, y: 0, ...full }, jpeg));
  const width = 64 * (4 + ((i * 7) % 27));   // 256 … 1920
  const height = 64 * (2 + ((i * 5) % 15));  // 128 … 1024
  const x = (i * 320) % (full.width - width + 64);
  const y = (i * 192) % (full.height - height + 64);
  const at = { x: Math.min(x, full.width - width), y: Math.min(y, full.height - height), width, height };
  const part = await pictures.encode({
    width, height, desktop: true, shift: at.x, boxes: [{ x: 32, y: 32, w: width / 2, h: height / 2, color: `hsl(${i * 18 + 90}, 70%, 45%)` }],
  });
  pieces.push(framePiece(full, at, part));
}
await pictures.close();

const relay = await startRelay();
const host = new scriptedHost(relay.wsUrl);
await host.ready;
await relay.waitFor(/^host registered/);

const page = await browser.page();
const cdp = await browser.context.newCDPSession(page);
await page.goto(`${relay.url}?id=123456789`);
await page.click('#connect');
const request = JSON.parse((await host.next((m) => m.text && JSON.parse(m.text).type === 'req', 30000)).text);
host.json({ type: 'accept', rid: request.rid });
await host.next((m) => m.text && JSON.parse(m.text).type === 'viewer');
await page.locator('#session').waitFor();

const mib = (bytes) => +(bytes / 1048576).toFixed(1);
// usedMiB: the V8 heap's objects; arrayBuffersMiB: the ArrayBuffers' bytes
// held outside it (decoded pixels, messages); jsMiB: both, what the page's
// scripts hold; performanceMiB: the page's own performance.memory figure.
async function heap() {
  const h = await cdp.send('Runtime.getHeapUsage');
  const own = await page.evaluate(() => performance.memory.usedJSHeapSize);
  const buffers = h.backingStorageSize || 0;
  return {
    jsMiB: mib(h.usedSize + buffers),
    usedMiB: mib(h.usedSize),
    arrayBuffersMiB: mib(buffers),
    performanceMiB: mib(own),
  };
}
const drawnCount = () => page.evaluate(() => window.velmoraViewer.timings.length);

// At rest: the first whole picture drawn, nothing changing.
host.binary(pieces[0]);
await page.waitForFunction(() => window.velmoraViewer.timings.length >= 1);
await sleep(10000);
const rest = await heap();

// The screen changing: pieces paced by the wall clock, the heap sampled
// beside them.
const samples = [];
let sampling = true;
const sampler = (async () => {
  const started = Date.now();
  while (sampling) {
    samples.push({ s: Math.round((Date.now() - started) / 1000), ...(await heap()) });
    await sleep(sampleEveryMs);
  }
})();
const count = Math.round(minutes * 60 * perSecond);
const started = Date.now();
for (let i = 0; i < count; i++) {
  host.binary(pieces[(i + 1) % pieces.length]);
  await sleep(Math.max(0, started + ((i + 1) * 1000) / perSecond - Date.now()));
}
sampling = false;
await sampler;
const sent = count + 1;
await page.waitForFunction((n) => window.velmoraViewer.timings.length >= Math.min(n, 1000), sent, { timeout: 120000 });
await page.evaluate(() => window.velmoraViewer.drawn());
await sleep(10000);
const end = await heap();
await cdp.send('HeapProfiler.collectGarbage');
const collected = await heap();

// The page's own records of its latest pieces.
const timings = await page.evaluate(() => window.velmoraViewer.timings.map((r) => ({ total: r.total, main: r.main })));
const decoding = await page.evaluate(() => window.velmoraViewer.decoding);
const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return +sorted[Math.floor(sorted.length / 2)].toFixed(2);
};

host.close();
await browser.close();
await relay.stop();

const peak = samples.reduce((a, b) => (b.jsMiB > a.jsMiB ? b : a), samples[0]);
const result = {
  minutes, perSecond, piecesSent: sent, decoding,
  loadAverage: loadavg().map((v) => +v.toFixed(2)),
  jpegKiB: Math.round(pieces.reduce((a, p) => a + p.length, 0) / pieces.length / 1024),
  heapMiB: { rest, peak, end, afterCollection: collected },
  lastPieces: {
    count: timings.length,
    arrivalToDrawnMedianMs: median(timings.map((r) => r.total)),
    mainThreadMedianMs: median(timings.map((r) => r.main)),
  },
  samples,
};
console.log(JSON.stringify({ ...result, samples: `${samples.length} (in the file)` }, null, 2));
mkdirSync(shotFolder, { recursive: true });
writeFileSync(path.join(shotFolder, 'memory.json'), JSON.stringify(result, null, 2));
