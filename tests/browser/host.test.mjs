// The viewer page through the relay to the real host: VelmoraHost.exe under
// Wine on its own Xvfb. The person at the PC answers the popup with xdotool
// (input from the X side, which the host takes as the local user's).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, readFileSync, existsSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir, userInfo } from 'node:os';
import path from 'node:path';
import { startRelay } from './lib/relay.mjs';
import { startBrowser, shotPath } from './lib/browser.mjs';
import { answerPopup as answer, startDisplay, startHost, startWindowsProgram, until, winePrefix } from './lib/desktop.mjs';

let relay;
let desktop;
let host;
let browser;
let page;
let hostId;
let notepad;
const work = mkdtempSync(path.join(tmpdir(), 'velmora-host-test-'));
const sent = [];  // what the page sent on its WebSocket

before(async () => {
  // Pings and the idle time much shorter than by default: the whole run,
  // minutes long, is then also a soak of an idle host's connection.
  relay = await startRelay(['--ping-every-ms', '500', '--idle-ms', '3000']);
  desktop = await startDisplay();
  host = startHost(desktop, relay.wsUrl);
  // wine-run may first wait for the Wine prefix's turn
  hostId = (await relay.waitFor(/^host registered: ID (\d{9})/, 15 * 60 * 1000))[1];
  browser = await startBrowser();
  page = await browser.page();
  page.on('websocket', (ws) => ws.on('framesent', (frame) => {
    if (typeof frame.payload === 'string') sent.push(JSON.parse(frame.payload));
  }));
}, { timeout: 16 * 60 * 1000 });

after(async () => {
  await notepad?.stop();
  await browser?.close();
  await host?.stop();
  await desktop?.stop();
  await relay?.stop();
  rmSync(work, { recursive: true, force: true });
});

const answerPopup = (key) => answer(desktop, key);

async function ask() {
  await page.goto(`${relay.url}?id=${hostId}`);
  await page.click('#connect');
  await page.locator('#waiting-text', { hasText: '상대방이 허용하기를 기다리는 중…' }).waitFor({ timeout: 15000 });
}

// The host's display (the virtual X screen of lib/desktop.mjs).
const hostScreen = { width: 1920, height: 1080 };

// Page position of the host's screen pixel x, y on the canvas. The picture
// may be scaled down (a quality level with a smaller width), so the canvas
// is measured in host pixels, not in picture pixels.
async function onPage(x, y) {
  const box = await page.locator('#screen').boundingBox();
  return [box.x + (x + 0.5) * box.width / hostScreen.width, box.y + (y + 0.5) * box.height / hostScreen.height];
}

test('the host\'s user refuses with N', { timeout: 60000 }, async () => {
  await ask();
  await answerPopup('n');
  await page.locator('#ended-text', { hasText: '상대방이 연결을 거부했습니다.' }).waitFor({ timeout: 15000 });
  await page.screenshot({ path: shotPath('host-refused') });
});

test('allowed with Y, the page shows the host\'s screen', { timeout: 90000 }, async () => {
  await ask();
  await answerPopup('y');
  await page.locator('#session').waitFor({ timeout: 15000 });
  await page.waitForFunction(() => window.velmoraViewer.picture.width > 0, null, { timeout: 20000 });
  assert.deepEqual(await page.evaluate(() => window.velmoraViewer.picture), { width: 1920, height: 1080 });
  // The picture follows the display (the popup's closing included) once
  // the host has sent what changed.
  const diff = await pictureAgainstDisplay();
  assert.deepEqual(diff.size, [1920, 1080]);
  assert.ok(diff.mean < 4, `mean difference ${diff.mean}`);
  assert.ok(diff.badShare < 0.01, `blocks that differ: ${(diff.badShare * 100).toFixed(2)}%`);
  await page.screenshot({ path: shotPath('host-streaming') });
});

// Compares the canvas with the display until they agree, for up to the
// limit; the last comparison.
async function pictureAgainstDisplay(ms = 20000) {
  let diff;
  await until(async () => {
    diff = await page.evaluate(compareWithDisplay, (await desktop.screenshot()).toString('base64'));
    return diff.mean < 4 && diff.badShare < 0.01;
  }, ms, 'the picture to match the display').catch(() => {});
  return diff;
}

// Runs in the page: how far the canvas is from the display's screenshot (a
// PNG in base64), scaled to the picture's size when the host sends it
// smaller.
async function compareWithDisplay(data) {
  const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
  const shot = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
  const canvas = document.getElementById('screen');
  const width = canvas.width;
  const height = canvas.height;
  const c = new OffscreenCanvas(width, height);
  c.getContext('2d').drawImage(shot, 0, 0, width, height);
  const expected = c.getContext('2d').getImageData(0, 0, width, height).data;
  const actual = canvas.getContext('2d').getImageData(0, 0, width, height).data;
  // Mean difference per channel, and the share of 16×16 blocks that differ
  // by more than JPEG could explain.
  let total = 0;
  let blocks = 0;
  let badBlocks = 0;
  for (let by = 0; by < height; by += 16) {
    for (let bx = 0; bx < width; bx += 16) {
      let sum = 0;
      let n = 0;
      for (let y = by; y < Math.min(by + 16, height); y++) {
        for (let x = bx; x < Math.min(bx + 16, width); x++) {
          const i = (y * width + x) * 4;
          for (let k = 0; k < 3; k++) sum += Math.abs(expected[i + k] - actual[i + k]);
          n += 3;
        }
      }
      total += sum;
      blocks += 1;
      if (sum / n > 24) badBlocks += 1;
    }
  }
  return { mean: total / (width * height * 3), badShare: badBlocks / blocks, size: [shot.width, shot.height] };
}

// The host's pointer once it is at x, y (within a pixel).
const pointerAt = async (x, y) => {
  let last;
  try {
    return await until(async () => {
      last = await desktop.pointer();
      return Math.abs(last.x - x) <= 1 && Math.abs(last.y - y) <= 1 ? last : null;
    }, 5000, `the pointer at ${x},${y}`);
  } catch (e) {
    throw new Error(`${e.message} (it is at ${last?.x},${last?.y})`);
  }
};

test('a click on the picture moves the host\'s pointer to that pixel', { timeout: 30000 }, async () => {
  for (const [x, y] of [[300, 950], [1800, 120]]) {
    await page.mouse.click(...await onPage(x, y));
    assert.ok(await pointerAt(x, y));
  }
});

// Clicks the middle of a host window through the page and waits until the
// host's pointer is there and Wine has moved the focus: on taking the focus
// Wine sets its key state from X's, which would drop a Ctrl pressed before
// that moment.
async function clickToFocus(g) {
  const x = g.x + Math.floor(g.width / 2);
  const y = g.y + Math.floor(g.height / 2);
  await page.mouse.click(...await onPage(x, y));
  await pointerAt(x, y);
  await new Promise((resolve) => setTimeout(resolve, 500));
}

test('typing on the page reaches a window on the host', { timeout: 90000 }, async () => {
  const file = path.join(work, 'typed.txt');
  writeFileSync(file, '');
  notepad = startWindowsProgram(desktop, ['notepad', `Z:${file.replaceAll('/', '\\')}`]);
  const window = await desktop.findWindow('typed', 30000);
  const g = await desktop.geometry(window);
  await pictureAgainstDisplay();  // notepad is drawn, on the picture too
  await clickToFocus(g);
  // Playwright types capitals without Shift: type small letters, and a
  // Shift that the host must combine itself
  await page.keyboard.type('hello velmora 123');
  await page.keyboard.press('Shift+Digit1');
  await page.keyboard.press('Control+S');
  const saved = await until(() => {
    const t = readFileSync(file, 'utf8');
    return t.length ? t : null;
  }, 15000, 'notepad to save the typed text');
  assert.equal(saved.replace(/^\uFEFF/, ''), 'hello velmora 123!');
  await notepad.stop();
  notepad = null;
});

test('the quality and monitor pickers send what the host expects', { timeout: 30000 }, async () => {
  await page.selectOption('#quality', '3');
  await until(() => sent.find((m) => m.t === 'q' && m.m === 'fixed'), 5000, 'q');
  assert.deepEqual(sent.filter((m) => m.t === 'q').at(-1), { t: 'q', m: 'fixed', i: 2 });
  // the host answers with its level: fixed at the third
  await page.waitForFunction(() => document.getElementById('quality').title.includes('1600px'), null, { timeout: 10000 });
  assert.equal(await page.inputValue('#quality'), '3');
  await page.waitForFunction(() => window.velmoraViewer.picture.width === 1600, null, { timeout: 10000 });

  await page.selectOption('#quality', 'auto');
  assert.deepEqual(sent.filter((m) => m.t === 'q').at(-1), { t: 'q', m: 'auto' });
  await page.locator('#quality-now', { hasText: '/7' }).waitFor({ timeout: 10000 });

  assert.deepEqual(await page.locator('#monitor option').allInnerTexts(), ['모니터 1 · 1920×1080 (주)', '전체 화면']);
  const before = await page.evaluate(() => window.velmoraViewer.timings.length);
  await page.selectOption('#monitor', '-1');
  assert.deepEqual(sent.filter((m) => m.t === 'mon').at(-1), { t: 'mon', i: -1 });
  // the host answers with its list, now with the whole screen chosen, and a full frame
  await page.waitForFunction((n) => window.velmoraViewer.timings.length > n, before, { timeout: 10000 });
  assert.equal(await page.inputValue('#monitor'), '-1');
  await page.selectOption('#monitor', '0');
  assert.deepEqual(sent.filter((m) => m.t === 'mon').at(-1), { t: 'mon', i: 0 });
});

test('a file dropped on the page arrives in the host\'s Downloads folder', { timeout: 60000 }, async () => {
  const downloads = path.join(realpathSync(path.join(winePrefix(), 'drive_c/users', userInfo().username, 'Downloads')), 'velmora');
  const name = `dropped-${process.pid}.bin`;
  const content = Buffer.alloc(200000);
  for (let i = 0; i < content.length; i++) content[i] = (i * 31 + 7) & 0xff;
  await page.evaluate(([n, data]) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], n));
    for (const type of ['dragenter', 'dragover', 'drop']) {
      document.getElementById('stage').dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  }, [name, content.toString('base64')]);
  // The transfer list may be folded away; the finished entry is there all the same.
  await page.locator('#transfer-list li.done', { hasText: name }).waitFor({ state: 'attached', timeout: 30000 });
  const target = path.join(downloads, name);
  assert.ok(existsSync(target), target);
  assert.ok(readFileSync(target).equals(content));
  rmSync(target);
});

test('clipboard text goes both ways', { timeout: 90000 }, async () => {
  // To the host: the page sends it, notepad pastes it and saves it.
  const file = path.join(work, 'pasted.txt');
  writeFileSync(file, '');
  notepad = startWindowsProgram(desktop, ['notepad', `Z:${file.replaceAll('/', '\\')}`]);
  const window = await desktop.findWindow('pasted', 30000);
  const g = await desktop.geometry(window);
  await pictureAgainstDisplay();  // notepad is drawn, on the picture too
  await page.click('#clipboard-toggle');
  await page.fill('#my-clip', 'sent from the viewer');
  await page.click('#send-clip');
  await page.click('#clipboard-toggle');
  await clickToFocus(g);
  await page.keyboard.press('Control+V');
  await page.keyboard.press('Control+S');
  const saved = await until(() => {
    const t = readFileSync(file, 'utf8');
    return t.length ? t : null;
  }, 15000, 'notepad to save the pasted text');
  assert.equal(saved.replace(/^\uFEFF/, ''), 'sent from the viewer');

  // From the host: text copied there shows on the page.
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.keyboard.type('copied on the host');
  await page.keyboard.press('Shift+Home');
  await page.keyboard.press('Control+C');
  await page.waitForFunction(() => document.getElementById('host-clip').value === 'copied on the host', null, { timeout: 10000 });
  await notepad.stop();
  notepad = null;
});

test('the viewer leaves and the host goes back to waiting', { timeout: 30000 }, async () => {
  await page.click('#disconnect');
  await page.locator('#ended-text', { hasText: '연결을 종료했습니다.' }).waitFor();
  await relay.waitFor(/^viewer left /, 10000);
});

// Last: in all the idle times this run lasted, the host's connection never
// ended, so it registered once.
test('the host stayed connected all along: one registration', () => {
  assert.equal(relay.lines.filter((line) => /^host registered: /.test(line)).length, 1, relay.lines.join('\n'));
  assert.deepEqual(relay.lines.filter((line) => /^host \d+ gone|^dropping /.test(line)), []);
});
