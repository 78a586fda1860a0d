// The supporter's picture over slow lines: VelmoraHost.exe under Wine on its
// own Xvfb, the relay, and the viewer page in Debian's headless Chromium, as
// in latency.mjs, with a line (lib/link.mjs: a rate and a delay each way,
// bytes queued at the bottleneck, never dropped) between the page and the
// relay (the viewer's line), or between the host and the relay (the host's
// uplink). One row per setting:
//
//   loopback                 the anchor: no line limited
//   viewer 50/10/2 Mbit/s    the viewer's line, both ways, 20 ms each way
//   host uplink 2 Mbit/s     the host's way to the relay (20 ms each way, the
//                            way back without a rate), the viewer on loopback
//
// The host dials the relay through its own line from the start (the whole
// run is one host); that line has no limits but in its own row, and costs
// nothing then (bytes are written on at once). Each row is a new viewing:
// a fresh Chromium, the supporter's request, the popup answered, the
// host's controller starting over in automatic mode from its default level.
//
// Per row:
//   change→canvas   a 128 × 128 square changes colour at random moments on a
//                   still screen: the wall clock from the X request to the
//                   canvas (as latency.mjs; the host's grab and the page are
//                   lined up by the machine's one clock), at whatever level
//                   the host is at
//   key→echo        (some rows) a key dispatched in the page, Wine's notepad
//                   on the host types it, the canvas shows it: from the
//                   dispatch to the drawing of the piece after which the
//                   text line reaches further right than the caret ever
//                   did (both on the page's clock)
//   then the whole 1920 × 1080 screen repainted every 100 ms for 60 s (a
//   real desktop's picture, moved on by 37 rows each time):
//   pictures/s      distinct grabs drawn on the canvas per second
//   level           the level the host's "qual" messages last named (as the
//                   toolbar shows it, 1 best to 7), after how long into the
//                   run it last changed, and how often it changed
//   age             sampled every 250 ms: the sample's wall clock minus the
//                   wall clock of the newest repaint the canvas shows, i.e.
//                   the painter's last change before the grab of the newest
//                   drawn piece (a piece grabbed before the first repaint
//                   counts from the run's start, the least it can be). The
//                   change times are the painter's own, so the age includes
//                   the wait for the grab, the relay's queue and the line.
//                   p50, p95, max, and the medians of the first and the
//                   last 10 s: a last much above the first is a picture
//                   falling further behind.
//   Also kept in the JSON: the same age from the host's grab clock, the age
//   the page's toolbar showed, and what the line carried.
//
// The page's records are taken as they are drawn (the page's list of drawn
// pieces, whose push is wrapped) and fetched over the DevTools port after
// each row; no test tool is attached while measuring.
//
//   node tests/browser/latency_lines.mjs [--exe PATH] [--relay PATH]
//        [--seconds 60] [--changes 40] [--keys 50] [--only NAME,NAME]
//
// --exe (or VELMORA_HOST_EXE) the host to measure, default the Windows
// build; --relay (or VELMORA_RELAY) the relay program, default the native
// build; --only the rows whose names contain one of the words (e.g.
// "loopback,2 Mbit"). Prints a table and writes
// build/browser-shots/latency-lines.json.
import { parseArgs, promisify } from 'node:util';
import { execFile } from 'node:child_process';
import { writeFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir, loadavg } from 'node:os';
import path from 'node:path';
import { startRelay, relayProgram, root } from './lib/relay.mjs';
import { startDisplay, startHost, startWindowsProgram, hostExe } from './lib/desktop.mjs';
import { shotFolder } from './lib/browser.mjs';
import { startLink } from './lib/link.mjs';
import { sleep, summary, startPainter, openViewer, matchChanges, paintAtRandom } from './lib/latency_rig.mjs';

const { values: opts } = parseArgs({
  options: {
    exe: { type: 'string', default: hostExe },
    relay: { type: 'string', default: relayProgram },
    seconds: { type: 'string', default: '60' },
    changes: { type: 'string', default: '40' },
    keys: { type: 'string', default: '50' },
    only: { type: 'string', default: '' },
  },
});
const run = promisify(execFile);
const runSeconds = Number(opts.seconds);
const repaintMs = 100;
const sampleMs = 250;
const window10s = Math.min(10, runSeconds / 3) * 1000;

const each = (rate, delay) => ({ rate, delay });
const allSettings = [
  { name: 'loopback', keys: true },
  { name: 'viewer 50 Mbit/s, 40 ms', viewer: each(50e6, 20) },
  { name: 'viewer 10 Mbit/s, 40 ms', viewer: each(10e6, 20), keys: true },
  { name: 'viewer 2 Mbit/s, 40 ms', viewer: each(2e6, 20) },
  { name: 'host uplink 2 Mbit/s, 40 ms', uplink: { up: each(2e6, 20), down: each(0, 20) } },
];
const wanted = opts.only.split(',').map((w) => w.trim()).filter(Boolean);
const settings = allSettings.filter((s) => !wanted.length || wanted.some((w) => s.name.includes(w)));

// Runs in the page: keeps every drawn piece's record and every quality
// message as they come, and the age the toolbar shows once a second.
function watchPage() {
  const bench = { drawn: [], quals: [], shownAges: [], listeners: [] };
  window.velmoraBench = bench;
  const list = window.velmoraViewer.timings;
  const push = list.push;
  const canvas = document.getElementById('screen');
  list.push = function (...records) {
    const n = push.apply(this, records);
    for (const record of records) record.fullWidth = canvas.width;  // the picture's, as drawn
    bench.drawn.push(...records);
    for (const record of records) for (const listener of bench.listeners) listener(record);
    return n;
  };
  const level = document.getElementById('quality-now');
  const note = () => bench.quals.push({ at: performance.now(), level: level.textContent });
  note();
  new MutationObserver(note).observe(level, { childList: true, characterData: true, subtree: true });
  setInterval(() => bench.shownAges.push({ at: performance.now(), age: window.velmoraViewer.stats.age }), 1000);
}

// Runs in the page: types `keys` times "m" into the host's notepad and
// times each echo. `band` is the text line on the host's screen (found by
// one key before); a key counts as echoed when the line's rightmost dark
// pixel lies further right than it has been since the last echo (the
// blinking caret included) by more than a caret's width. Sets
// window.velmoraBench.keys when done.
function typeAndWatch({ keys, line, screenWidth }) {
  const bench = window.velmoraBench;
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const scale = canvas.width / screenWidth;
  const band = {
    x: Math.round(line.x * scale), y: Math.round(line.y * scale),
    width: Math.round(line.width * scale), height: Math.round(line.height * scale),
  };
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const grey = (b) => {
    const d = context.getImageData(b.x, b.y, b.width, b.height).data;
    const out = new Uint8Array(b.width * b.height);
    for (let i = 0; i < out.length; i++) out[i] = (d[4 * i] * 3 + d[4 * i + 1] * 6 + d[4 * i + 2]) / 10;
    return out;
  };
  const press = () => {
    const at = performance.now();
    for (const type of ['keydown', 'keyup']) {
      canvas.dispatchEvent(new KeyboardEvent(type, { key: 'm', code: 'KeyM', bubbles: true, cancelable: true }));
    }
    return at;
  };
  const run = async () => {
    const rightmost = () => {
      const g = grey(band);
      for (let x = band.width - 1; x >= 0; x--) {
        for (let y = 0; y < band.height; y++) if (g[y * band.width + x] < 96) return x;
      }
      return -1;
    };
    const overlaps = (r) => r.x < band.x + band.width && r.x + r.width > band.x &&
      r.y < band.y + band.height && r.y + r.height > band.y;
    let furthest = rightmost();
    let watch = null;
    bench.listeners.push((record) => {
      if (!overlaps(record)) return;
      const reach = rightmost();
      if (watch && reach > watch.beyond) {
        watch.resolve(record.end);
        watch = null;
      } else if (!watch) {
        furthest = Math.max(furthest, reach);
      }
    });
    const latencies = [];
    const reaches = [];  // for a key without echo: how far the line had to reach, and how far it did
    for (let i = 0; i < keys; i++) {
      await wait(300 + Math.random() * 300);
      furthest = Math.max(furthest, rightmost());
      const echoed = new Promise((resolve) => {
        watch = { beyond: furthest + 3, resolve };
      });
      const at = press();
      const end = await Promise.race([echoed, wait(10000).then(() => null)]);
      reaches.push(end === null ? [watch.beyond, rightmost()] : null);
      watch = null;
      latencies.push(end === null ? null : end - at);
      furthest = rightmost();
    }
    return { band, latencies, reaches };
  };
  run().then((result) => {
    bench.keys = result;
  }, (e) => {
    bench.keys = { error: String(e) };
  });
}

// Key→echo: notepad on the host, focused by a click there, and the page
// typing into it. Returns the latencies (null: no echo within 10 s).
async function keyEcho(viewer, desktop, keys) {
  const folder = mkdtempSync(path.join(tmpdir(), 'velmora-echo-'));
  const file = path.join(folder, 'echo.txt');
  writeFileSync(file, '');
  const notepad = startWindowsProgram(desktop, ['notepad', `Z:${file.replaceAll('/', '\\')}`]);
  try {
    const win = await desktop.findWindow('echo', 60000);
    // wide enough for every key on one line, clear of the square
    await desktop.xdotool('windowmove', win, '40', '300').catch(() => {});
    await desktop.xdotool('windowsize', win, '1200', '300').catch(() => {});
    await sleep(1000);
    const rect = await desktop.geometry(win);
    await desktop.xdotool('mousemove', String(rect.x + 600), String(rect.y + 150), 'click', '1');
    await desktop.xdotool('mousemove', '10', '1070');
    await sleep(2000);  // notepad on the canvas

    // The text line: where one key, typed from the page, changed the
    // host's screen (exact pixels), its first band of rows from the top
    // (the status line below changes too).
    const crop = ['-window', 'root', '-crop', `${rect.width}x${rect.height}+${rect.x}+${rect.y}`,
      '-depth', '8', 'gray:-'];
    const grey = async () => (await run('import', ['-display', desktop.display, ...crop],
      { env: desktop.env, encoding: 'buffer', maxBuffer: 64 << 20 })).stdout;
    const before = await grey();
    await viewer.withPage((page) => page.evaluate(() => {
      const canvas = document.getElementById('screen');
      for (const type of ['keydown', 'keyup']) {
        canvas.dispatchEvent(new KeyboardEvent(type, { key: 'm', code: 'KeyM', bubbles: true, cancelable: true }));
      }
    }));
    await sleep(1500);
    const after = await grey();
    const rows = [];
    let x0 = Infinity, x1 = -1;
    for (let y = 0; y < rect.height; y++) {
      let changed = false;
      for (let x = 0; x < rect.width; x++) {
        if (Math.abs(after[y * rect.width + x] - before[y * rect.width + x]) > 64) changed = true;
      }
      if (changed && (!rows.length || y - rows.at(-1) <= 2)) rows.push(y);
      else if (rows.length && y - rows.at(-1) > 2) break;
    }
    if (!rows.length) return { error: 'a key from the page changed nothing in notepad' };
    for (const y of rows) {
      for (let x = 0; x < rect.width; x++) {
        if (Math.abs(after[y * rect.width + x] - before[y * rect.width + x]) > 64) {
          x0 = Math.min(x0, x);
          x1 = Math.max(x1, x);
        }
      }
    }
    const line = {
      x: rect.x + Math.max(0, x0 - 2), y: rect.y + Math.max(0, rows[0] - 2),
      width: Math.min((keys + 4) * 12, rect.width - x0 - 30), height: rows.at(-1) - rows[0] + 5,
    };
    await viewer.withPage((page) => page.evaluate(typeAndWatch, { keys, line, screenWidth: 1920 }));
    await sleep(keys * 500);
    for (;;) {
      const result = await viewer.withPage((page) => page.evaluate(() => window.velmoraBench.keys));
      if (result) {
        // what the host's screen showed at the end, to look at when keys found no echo
        mkdirSync(shotFolder, { recursive: true });
        writeFileSync(path.join(shotFolder, 'latency-lines-echo.png'), await desktop.screenshot());
        return { ...result, line, firstKeyWidth: x1 - x0 + 1 };
      }
      await sleep(3000);
    }
  } finally {
    await notepad.stop();
    rmSync(folder, { recursive: true, force: true });
  }
}

// The picture's age over the run, from the records of drawn pieces and the
// painter's repaints (wall clock, ms).
function ages({ drawn, origin, scrolls, start, end }) {
  const withGrab = drawn.filter((r) => r.at !== null).sort((a, b) => a.end - b.end);
  const changes = scrolls.map((s) => s.at);
  const lastChangeBefore = (wall) => {
    let lo = 0, hi = changes.length - 1, found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (changes[mid] <= wall) {
        found = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    return found < 0 ? null : changes[found];
  };
  const samples = [];
  let i = -1;
  for (let t = start + 1000; t <= end; t += sampleMs) {
    while (i + 1 < withGrab.length && origin + withGrab[i + 1].end <= t) i++;
    if (i < 0) continue;
    const grab = withGrab[i].at / 1000;
    const shown = lastChangeBefore(grab);
    samples.push({ t, age: t - (shown ?? start), byGrab: t - grab });
  }
  const part = (from, to) => summary(samples.filter((s) => s.t >= from && s.t < to).map((s) => s.age));
  return {
    all: summary(samples.map((s) => s.age), { max: true }),
    byGrabClock: summary(samples.map((s) => s.byGrab), { max: true }),
    first10s: part(start, start + window10s),
    last10s: part(end - window10s, end + 1),
  };
}

function quality(quals, startPage, endPage) {
  const before = quals.filter((q) => q.at <= startPage).at(-1);
  const during = quals.filter((q) => q.at > startPage && q.at <= endPage);
  const changes = [];
  let level = before?.level ?? '';
  for (const q of during) {
    if (q.level !== level) changes.push({ afterMs: Math.round(q.at - startPage), level: q.level });
    level = q.level;
  }
  return {
    start: before?.level ?? '',
    settled: level,
    lastChangeMs: changes.length ? changes.at(-1).afterMs : 0,
    changes,
  };
}

const began = performance.now();
const load = [loadavg().map((v) => +v.toFixed(2))];
const relay = await startRelay(['--web', path.join(root, 'tools/viewer')], opts.relay);
const hostLine = await startLink({ port: relay.port });
const desktop = await startDisplay();
const host = startHost(desktop, hostLine.wsUrl, [], { exe: opts.exe, timeoutSeconds: 4 * 3600 });
const cleanups = [];
const results = [];
let exitCode = 0;
try {
  const hostId = (await relay.waitFor(/^host registered: ID (\d{9})/, 15 * 60 * 1000))[1];
  const painter = await startPainter(desktop, { cover: true });
  cleanups.push(() => painter.stop());
  await painter.paint();
  await sleep(3000);  // the host settles after its start

  for (const setting of settings) {
    console.error(`-- ${setting.name}`);
    await hostLine.set(setting.uplink || { up: {}, down: {} });
    const line = setting.viewer
      ? await startLink({ port: relay.port }, { up: setting.viewer, down: setting.viewer })
      : null;
    const viewer = await openViewer({ pageUrl: line ? line.url : relay.url, hostId, desktop, relay });
    try {
      const origin = await viewer.withPage(async (page) => {
        await page.evaluate(watchPage);
        return page.evaluate(() => performance.timeOrigin);
      });
      await sleep(4000);  // the first full picture over the line, the popup gone

      const made = await paintAtRandom(painter, Number(opts.changes));
      await sleep(2000);
      const keys = setting.keys && Number(opts.keys) ? await keyEcho(viewer, desktop, Number(opts.keys)) : null;

      // The whole screen, repainted on a fixed grid of 100 ms.
      const carried = await (line || hostLine).stats();
      const scrolls = [];
      const start = Date.now();
      const t0 = performance.now();
      for (let k = 0; performance.now() - t0 < runSeconds * 1000; k++) {
        scrolls.push(await painter.scroll());
        await sleep(Math.max(0, t0 + (k + 1) * repaintMs - performance.now()));
      }
      const end = Date.now();
      const carriedAfter = await (line || hostLine).stats();
      await painter.hide();

      const page = await viewer.withPage((p) => p.evaluate(() => {
        const b = window.velmoraBench;
        return {
          drawn: b.drawn.map((r) => ({
            arrival: r.arrival, decoded: r.decoded, end: r.end, x: r.x, y: r.y, width: r.width, height: r.height,
            pixels: r.pixels, fullWidth: r.fullWidth, host: r.host, at: r.host ? r.host.at : null,
          })),
          quals: b.quals,
          shownAges: b.shownAges,
        };
      }));
      const { rows } = matchChanges(made, page.drawn, origin);
      const inRun = page.drawn.filter((r) => origin + r.end >= start && origin + r.end <= end);
      const grabs = new Set(inRun.filter((r) => r.at !== null).map((r) => r.at));
      const way = line ? 'down' : 'up';
      // where the run's pieces spent their time: the host (grab to its write
      // done), on to the page's handler (the relay's queue and the line), the page
      const timed = inRun.filter((r) => r.host);
      const hostPart = (r) => (r.host.grab + r.host.detect + r.host.enc + r.host.send) / 1000;
      const runStagesMs = {
        host: summary(timed.map(hostPart)),
        toPage: summary(timed.map((r) => origin + r.arrival - (r.at / 1000 + hostPart(r)))),
        page: summary(timed.map((r) => r.end - r.arrival)),
      };
      const result = {
        name: setting.name,
        viewerLine: setting.viewer || null,
        hostUplink: setting.uplink || null,
        changeToCanvasMs: summary(rows.map((r) => r.total)),
        changesMissed: made.length - rows.length,
        keyToEchoMs: keys ? (keys.error ? { error: keys.error } : {
          ...summary(keys.latencies.filter((v) => v !== null)), missed: keys.latencies.filter((v) => v === null).length,
        }) : null,
        repaints: scrolls.length,
        picturesPerSecond: +(grabs.size / ((end - start) / 1000)).toFixed(1),
        piecesPerSecond: +(inRun.length / ((end - start) / 1000)).toFixed(1),
        quality: quality(page.quals, start - origin, end - origin),
        ageMs: ages({ drawn: page.drawn, origin, scrolls, start, end }),
        runStagesMs,
        toolbarAgeMs: summary(page.shownAges.filter((s) => s.age !== null && origin + s.at >= start &&
          origin + s.at <= end).map((s) => s.age)),
        lineCarriedMbitPerSecond:
          +(((carriedAfter[way].bytes - carried[way].bytes) * 8) / ((end - start) * 1000)).toFixed(2),
        lineMostQueuedBytes: carriedAfter[way].maxQueued,
        keyLatencies: keys?.latencies,
        keyEchoLine: keys?.line,
        keysWithoutEcho: keys?.reaches?.filter(Boolean),
        loadAverage: loadavg().map((v) => +v.toFixed(2)),
      };
      results.push(result);
      console.error(JSON.stringify({ ...result, keyLatencies: undefined }));
    } finally {
      await viewer.close();
      await line?.close();
    }
    await sleep(3000);  // the relay and the host let the viewing go
  }
  load.push(loadavg().map((v) => +v.toFixed(2)));

  const ms = (v) => (v === null || v === undefined ? '–' : String(Math.round(v)));
  const pair = (s) => (s ? `${ms(s.median)} / ${ms(s.p95)}` : '–');
  console.log('\n| Setting | Change→canvas p50 / p95 ms | Key→echo p50 / p95 ms | Pictures/s | ' +
    'Level (last change after) | Age p50 / p95 / max ms | Age first 10 s → last 10 s (medians) |');
  console.log('|---|---|---|---|---|---|---|');
  for (const r of results) {
    const key = r.keyToEchoMs ? (r.keyToEchoMs.error ? 'failed' : pair(r.keyToEchoMs)) : '–';
    const q = r.quality;
    const n = q.changes.length;
    const moves = n ? `${(q.lastChangeMs / 1000).toFixed(1)} s, ${n} change${n > 1 ? 's' : ''}` : 'no change';
    const level = `${q.settled || '?'} (${moves})`;
    const a = r.ageMs;
    console.log(`| ${r.name} | ${pair(r.changeToCanvasMs)} | ${key} | ${r.picturesPerSecond} | ${level} | ` +
      `${ms(a.all.median)} / ${ms(a.all.p95)} / ${ms(a.all.max)} | ${ms(a.first10s.median)} → ${ms(a.last10s.median)} |`);
  }
  const wall = Math.round((performance.now() - began) / 1000);
  const loads = load.map((l) => l.join('/')).join(' → ');
  console.log(`\nwall time ${Math.floor(wall / 60)}:${String(wall % 60).padStart(2, '0')}, load ${loads}`);
  mkdirSync(shotFolder, { recursive: true });
  writeFileSync(path.join(shotFolder, 'latency-lines.json'), JSON.stringify({
    exe: opts.exe, relay: opts.relay, seconds: runSeconds, wallSeconds: wall, loadAverage: load, results,
  }, null, 2));
  if (!results.length || results.some((r) => !r.changeToCanvasMs.n)) exitCode = 1;
} catch (e) {
  console.error(e);
  exitCode = 1;
} finally {
  for (const c of cleanups.reverse()) await c();
  await host.stop();
  await desktop.stop();
  await hostLine.close();
  await relay.stop();
}
process.exit(exitCode);
