// How long the viewer page takes per frame of a busy 1080p screen, in
// Debian's headless Chromium: a scripted host streams full 1080p frames
// through the relay (first at the host's top rate, 20 a second, then all at
// once) and the page reports, per frame, the time from the message's
// arrival to the finished drawing and the main thread's share of it.
//
//   node tests/browser/bench.mjs [frames]
import { writeFileSync } from 'node:fs';
import { startRelay } from './lib/relay.mjs';
import { startBrowser, shotFolder } from './lib/browser.mjs';
import { scriptedHost, framePiece } from './lib/scripted_host.mjs';
import { pictureMaker } from './lib/pictures.mjs';
import path from 'node:path';

const distinct = 40;
const count = Number(process.argv[2] || 200);
const full = { width: 1920, height: 1080 };

const relay = await startRelay();
const browser = await startBrowser();
const page = await browser.page();
const pictures = await pictureMaker(browser.context);
const host = new scriptedHost(relay.wsUrl);
await host.ready;
await relay.waitFor(/^host registered/);

// A busy screen: the desktop scrolled sideways a little more in every frame,
// with a window moving across it.
const frames = [];
for (let i = 0; i < distinct; i++) {
  const jpeg = await pictures.encode({
    ...full, desktop: true, shift: (i * 48) % 1920,
    boxes: [{ x: 100 + i * 30, y: 200 + (i % 10) * 20, w: 640, h: 400, color: `hsl(${i * 9}, 60%, 55%)` }],
  });
  frames.push(framePiece(full, { x: 0, y: 0, ...full }, jpeg));
}
const sizes = frames.map((f) => f.length);
await pictures.close();

await page.goto(`${relay.url}?id=123456789`);
const request = JSON.parse((await host.next((m) => m.text && JSON.parse(m.text).type === 'req')).text);
host.json({ type: 'accept', rid: request.rid });
await page.locator('#session').waitFor();

const drawn = () => page.evaluate(() => window.velmoraViewer.timings.length);
async function settle(target) {
  await page.waitForFunction((n) => window.velmoraViewer.timings.length >= n, target, { timeout: 120000 });
}

// warm-up
for (let i = 0; i < 10; i++) host.binary(frames[i % distinct]);
await settle(10);

function summary(list) {
  const sorted = [...list].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = list.reduce((a, b) => a + b, 0) / list.length;
  return { mean: +mean.toFixed(2), median: +at(0.5).toFixed(2), p95: +at(0.95).toFixed(2), max: +at(1).toFixed(2) };
}

// At the host's top rate: 20 frames a second.
let before = await drawn();
const started = Date.now();
for (let i = 0; i < count; i++) {
  host.binary(frames[i % distinct]);
  const due = started + (i + 1) * 50;
  await new Promise((resolve) => setTimeout(resolve, Math.max(0, due - Date.now())));
}
await settle(before + count);
const paced = await page.evaluate((n) => window.velmoraViewer.timings.slice(-n), count);

// All at once: how many the page can take.
before = await drawn();
const burstStart = await page.evaluate(() => performance.now());
for (let i = 0; i < count; i++) host.binary(frames[i % distinct]);
await settle(before + count);
const burstEnd = await page.evaluate(() => performance.now());
const burst = await page.evaluate((n) => window.velmoraViewer.timings.slice(-n), count);

const result = {
  chromium: await browser.context.browser()?.version?.(),
  frames: count,
  jpegBytes: summary(sizes),
  pacedTwentyPerSecond: {
    arrivalToDrawnMs: summary(paced.map((x) => x.total)),
    mainThreadMs: summary(paced.map((x) => x.main)),
  },
  allAtOnce: {
    msPerFrame: +((burstEnd - burstStart) / count).toFixed(2),
    mainThreadMs: summary(burst.map((x) => x.main)),
  },
};
console.log(JSON.stringify(result, null, 2));
writeFileSync(path.join(shotFolder, 'bench.json'), JSON.stringify(result, null, 2));

host.close();
await browser.close();
await relay.stop();
