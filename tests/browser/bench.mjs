// How long the viewer takes per frame of a busy 1080p screen in Debian's
// headless Chromium. A scripted host streams full 1080p frames through the
// relay to the benchmark page (tools/viewer/bench.html: the viewer's own
// picture code), first at the host's top rate of 20 a second, then all at
// once; the page reports for each frame the time from its arrival to the
// finished drawing and the main thread's share. The browser is started
// without a test tool attached, since a debugging connection would itself
// cost time for every message.
//
// On a shared machine wall-clock times mostly measure the wait for a core,
// so the processor time of all Chromium processes per frame is reported
// too, with an anchor from the same run: the same JPEGs decoded by
// libjpeg-turbo (Python's PIL), processor time per frame.
//
//   node tests/browser/bench.mjs [frames [page-option [side]]]
//
// page-option: decode-only (decode every frame, draw none), or
// way=ImageDecoder / way=createImageBitmap (that way alone instead of the
// page's choice between them); side: pieces of side × side pixels at
// changing places of the 1080p picture (after one whole screen) instead of
// whole screens, as a small change on the host's screen makes them.
import { writeFileSync, mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { tmpdir, loadavg } from 'node:os';
import path from 'node:path';
import { startRelay } from './lib/relay.mjs';
import { startBrowser, shotFolder, chromiumFlags } from './lib/browser.mjs';
import { scriptedHost, framePiece } from './lib/scripted_host.mjs';
import { pictureMaker } from './lib/pictures.mjs';
import { treeCpuMs } from './lib/process_cpu.mjs';

const distinct = 40;
const count = Number(process.argv[2] || 200);
const pageOptions = process.argv[3] && process.argv[3] !== '-' ? `&${process.argv[3]}` : '';
const side = Number(process.argv[4] || 0);
const full = { width: 1920, height: 1080 };

// A busy screen: the desktop scrolled sideways a little more in every
// frame, with a window moving across it; JPEG quality 75 as at level 0.
const maker = await startBrowser();
const pictures = await pictureMaker(maker.context);
const frames = [];
for (let i = 0; i < distinct; i++) {
  const jpeg = await pictures.encode({
    ...full, desktop: true, shift: (i * 48) % 1920,
    boxes: [{ x: 100 + i * 30, y: 200 + (i % 10) * 20, w: 640, h: 400, color: `hsl(${i * 9}, 60%, 55%)` }],
  });
  frames.push(framePiece(full, { x: 0, y: 0, ...full }, jpeg));
}
const first = frames[0];
if (side) {
  frames.length = 0;
  for (let i = 0; i < distinct; i++) {
    const at = { x: (i * 7 * 64) % (full.width - side), y: (i * 3 * 64) % (full.height - side), width: side, height: side };
    const jpeg = await pictures.encode({ width: side, height: side, fill: `hsl(${i * 9}, 60%, 55%)`, boxes: [{ x: side / 4, y: side / 4, w: side / 2, h: side / 2, color: '#222' }] });
    frames.push(framePiece(full, at, jpeg));
  }
}
await maker.close();

// Processor time of the Chromium processes this process started.
const chromiumCpuMs = () => treeCpuMs(process.pid, { withRoot: false });

const relay = await startRelay(['--bench']);
const host = new scriptedHost(relay.wsUrl);
host.answerPings = false;
await host.ready;
await relay.waitFor(/^host registered/);

const profile = mkdtempSync(path.join(tmpdir(), 'velmora-bench-chromium-'));
const chromium = spawn('/usr/bin/chromium', [
  ...chromiumFlags, `--user-data-dir=${profile}`, '--window-size=1366,768', `${relay.url}bench.html?id=123456789${pageOptions}`,
], { stdio: 'ignore' });

const request = JSON.parse((await host.next((m) => m.text && JSON.parse(m.text).type === 'req', 30000)).text);
host.json({ type: 'accept', rid: request.rid });
await host.next((m) => m.text && JSON.parse(m.text).type === 'viewer');

async function report() {
  host.json({ type: 'benchdone' });
  return host.nextT('bench', 300000);
}

function summary(list) {
  const sorted = [...list].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = list.reduce((a, b) => a + b, 0) / list.length;
  return { mean: +mean.toFixed(2), median: +at(0.5).toFixed(2), p95: +at(0.95).toFixed(2), max: +at(1).toFixed(2) };
}

// warm-up (the first piece a whole screen, as after attaching)
host.binary(first);
for (let i = 1; i < 10; i++) host.binary(frames[i % distinct]);
await report();

// At the host's top rate: 20 frames a second.
let cpu = chromiumCpuMs();
const started = Date.now();
for (let i = 0; i < count; i++) {
  host.binary(frames[i % distinct]);
  await new Promise((resolve) => setTimeout(resolve, Math.max(0, started + (i + 1) * 50 - Date.now())));
}
const pacedReport = await report();
const paced = pacedReport.timings;
const pacedCpu = (chromiumCpuMs() - cpu) / count;

// All at once: what the page can take. A piece still waiting when a later
// one covers it whole is not decoded, so of whole screens sent faster than
// they decode only some are drawn (`drawn`); msPerFrame counts every frame
// sent, from the first one's arrival to the last drawing.
cpu = chromiumCpuMs();
for (let i = 0; i < count; i++) host.binary(frames[i % distinct]);
const burst = (await report()).timings;
const burstCpu = (chromiumCpuMs() - cpu) / count;
const burstSpan = Math.max(...burst.map((x) => x.end)) - Math.min(...burst.map((x) => x.end - x.total));

host.close();
chromium.kill('SIGTERM');
await once(chromium, 'exit');
// its helper processes may still be ending
try {
  rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 300 });
} catch (e) {
  console.error(`left behind: ${profile} (${e.code})`);
}
await relay.stop();

// The anchor: the same JPEGs decoded by libjpeg-turbo, in this run.
const folder = mkdtempSync(path.join(tmpdir(), 'velmora-bench-'));
frames.forEach((f, i) => writeFileSync(path.join(folder, `${String(i).padStart(3, '0')}.jpg`), f.subarray(13)));
const anchor = JSON.parse(execFileSync('/usr/bin/python3', ['-c', `
import io, json, os, sys, time
from PIL import Image
folder = sys.argv[1]
data = [open(os.path.join(folder, n), 'rb').read() for n in sorted(os.listdir(folder))]
def decode_all():
    for d in data:
        Image.open(io.BytesIO(d)).load()
decode_all()
wall = time.perf_counter(); cpu = time.process_time()
for _ in range(3):
    decode_all()
n = 3 * len(data)
print(json.dumps({'wallMs': (time.perf_counter() - wall) * 1000 / n, 'cpuMs': (time.process_time() - cpu) * 1000 / n}))
`, folder]).toString());
rmSync(folder, { recursive: true, force: true });

const result = {
  frames: count,
  decoding: pacedReport.decoding + (pageOptions ? ` (${pageOptions.slice(1)})` : ''),
  // each way's first pieces, as the page timed them to choose
  tried: pacedReport.tried,
  piece: side ? `${side}×${side}` : '1920×1080',
  loadAverage: loadavg().map((v) => +v.toFixed(2)),
  jpegBytes: summary(frames.map((f) => f.length)),
  pacedTwentyPerSecond: {
    arrivalToDrawnMs: summary(paced.map((x) => x.total)),
    mainThreadMs: summary(paced.map((x) => x.main)),
    chromiumCpuMsPerFrame: +pacedCpu.toFixed(2),
  },
  allAtOnce: {
    drawn: burst.length,
    msPerFrame: +(burstSpan / count).toFixed(2),
    mainThreadMs: summary(burst.map((x) => x.main)),
    chromiumCpuMsPerFrame: +burstCpu.toFixed(2),
  },
  anchorLibjpegTurboDecode: { wallMs: +anchor.wallMs.toFixed(2), cpuMs: +anchor.cpuMs.toFixed(2) },
};
console.log(JSON.stringify(result, null, 2));
mkdirSync(shotFolder, { recursive: true });
writeFileSync(path.join(shotFolder, 'bench.json'), JSON.stringify(result, null, 2));
