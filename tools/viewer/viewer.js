// The viewer page: connects through the relay to a host by its ID, waits
// for the host's user to allow it, then shows the host's screen and sends
// mouse, wheel and keyboard input, clipboard contents and files.
import {
  tagFrame, tagChunk, tagImage, chunkSize, chunkMessage, readChunk, imageMessage,
  clipTextLimit as clipLimit, clipImageLimit as imageLimit,
  pointerFraction, wheelUnits, takeNotches, cleanId, formatId, formatBytes, cursorStyle,
} from './protocol.js';
import { virtualKey } from './keys.js';
import { picture } from './picture.js';
import { texts, pickLanguage, fill } from './texts.js';

const $ = (id) => document.getElementById(id);
const canvas = $('screen');
const stage = $('stage');

// ---------------------------------------------------------------- texts

let language = pickLanguage(localStorage.getItem('velmora.language'), navigator.languages);

function t(key, values) {
  return fill(texts[language][key] ?? key, values);
}

function setText(element, text) {
  const node = [...element.childNodes].find((n) => n.nodeType === Node.TEXT_NODE);
  if (node) node.textContent = text;
  else element.prepend(document.createTextNode(text));
}

function applyTexts() {
  document.documentElement.lang = language;
  document.title = t('product');
  for (const el of document.querySelectorAll('[data-text]')) setText(el, t(el.dataset.text));
  for (const el of document.querySelectorAll('[data-placeholder]')) el.placeholder = t(el.dataset.placeholder);
  $('waiting-text').textContent = t(view.waitingKey);
  $('ended-text').textContent = view.endedKey ? t(view.endedKey) : '';
  renderMonitors();
  renderStats();
}

for (const button of document.querySelectorAll('button.language')) {
  button.addEventListener('click', () => {
    language = language === 'ko' ? 'en' : 'ko';
    localStorage.setItem('velmora.language', language);
    applyTexts();
  });
}

// ---------------------------------------------------------------- screens

const view = { screen: 'start', waitingKey: 'connecting', endedKey: '' };

function show(name) {
  view.screen = name;
  for (const id of ['start', 'waiting', 'ended', 'session']) $(id).hidden = id !== name;
  document.body.dataset.screen = name;
}

function toast(text, ms = 4000) {
  const el = document.createElement('div');
  el.className = 'toast';
  el.textContent = text;
  $('toasts').append(el);
  setTimeout(() => el.remove(), ms);
}

// ---------------------------------------------------------------- connection

const conn = { ws: null, id: '', opened: false, attached: false, leaving: false };

function relayUrl() {
  return `${location.protocol === 'https:' ? 'wss:' : 'ws:'}//${location.host}/ws`;
}

function connect(id) {
  conn.id = id;
  conn.opened = false;
  conn.attached = false;
  conn.leaving = false;
  history.replaceState(null, '', `?id=${id}`);
  $('waiting-id').textContent = formatId(id);
  view.waitingKey = 'connecting';
  $('waiting-text').textContent = t('connecting');
  $('waiting-hint').hidden = true;
  show('waiting');
  const ws = new WebSocket(relayUrl());
  ws.binaryType = 'arraybuffer';
  conn.ws = ws;
  ws.onopen = () => {
    conn.opened = true;
    ws.send(JSON.stringify({ role: 'viewer', id }));
  };
  ws.onmessage = (event) => {
    if (ws === conn.ws) receive(event.data);
  };
  ws.onclose = (event) => {
    if (ws === conn.ws) closed(event);
  };
}

// Why the relay closed the connection, by its close code.
const endings = { 4000: 'kicked', 4403: 'refused', 4404: 'noHost', 4410: 'hostGone', 4429: 'busy', 4400: 'badId' };

function closed(event) {
  conn.ws = null;
  endSession();
  let key = endings[event.code] || 'lost';
  if (conn.leaving) key = 'ended';
  else if (!conn.opened) key = 'unreachable';
  view.endedKey = key;
  $('ended-text').textContent = t(key);
  $('ended-id').textContent = formatId(conn.id);
  show('ended');
}

function leave() {
  conn.leaving = true;
  if (conn.ws) conn.ws.close(1000);
}

function send(message) {
  if (!conn.ws || conn.ws.readyState !== WebSocket.OPEN) return false;
  conn.ws.send(JSON.stringify(message));
  return true;
}

function sendBinary(bytes) {
  if (!conn.ws || conn.ws.readyState !== WebSocket.OPEN) return false;
  conn.ws.send(bytes);
  return true;
}

// Waits while the browser holds more than a few megabytes unsent, so a big
// upload never piles up in memory ahead of the network.
async function roomToSend() {
  while (conn.ws && conn.ws.readyState === WebSocket.OPEN && conn.ws.bufferedAmount > 4 * 1024 * 1024) {
    await new Promise((resolve) => setTimeout(resolve, 15));
  }
  return !!conn.ws && conn.ws.readyState === WebSocket.OPEN;
}

function receive(data) {
  const arrival = performance.now();
  stats.bytes += typeof data === 'string' ? data.length : data.byteLength;
  if (typeof data !== 'string') {
    const tag = data.byteLength ? new Uint8Array(data, 0, 1)[0] : 0;
    if (tag === tagFrame) screen.piece(data, arrival);
    else if (tag === tagChunk) downloads.chunk(data);
    else if (tag === tagImage) clip.fromHostImage(new Uint8Array(data, 1));
    return;
  }
  let m;
  try {
    m = JSON.parse(data);
  } catch {
    return;
  }
  if (!m || typeof m !== 'object') return;
  switch (m.type) {
    case 'relay':
      if (m.state === 'waiting') {
        view.waitingKey = 'waiting';
        $('waiting-text').textContent = t('waiting');
        $('waiting-hint').hidden = false;
      } else if (m.state === 'accepted') {
        startSession();
      }
      break;
    case 'qual': showQuality(m); break;
    case 'mons': showMonitors(m); break;
    case 'cur': canvas.style.cursor = cursorStyle(m.c); break;
    case 'info':
      $('info').textContent = typeof m.msg === 'string' ? m.msg : '';
      $('info').hidden = !$('info').textContent;
      break;
    case 'note': if (typeof m.msg === 'string') { toast(m.msg, 6000); uploads.noted(m.msg); } break;
    case 'pong': stats.pong(m.n); break;
    case 'clip': clip.fromHostText(m.s); break;
    case 'files': files.offered(m.list); break;
    case 'saved': uploads.saved(m.name); break;
    case 'filesready': toast(t('filesReady')); break;
    case 'fs': downloads.start(m); break;
    case 'fe': downloads.end(m.id); break;
    default: break;
  }
}

// ---------------------------------------------------------------- the session

let timers = [];

function startSession() {
  conn.attached = true;
  $('session-id').textContent = formatId(conn.id);
  $('info').hidden = true;
  $('stage-empty').hidden = false;
  monitors = { list: [], cur: -2 };
  renderMonitors();
  $('quality').value = 'auto';
  $('quality-now').textContent = '';
  show('session');
  screen.reset();
  canvas.style.cursor = 'default';
  layout();
  canvas.focus();
  stats.reset();
  timers.push(setInterval(() => stats.ping(), 2000), setInterval(() => stats.tick(), 1000));
  stats.ping();
}

function endSession() {
  input.releaseAll();
  for (const id of timers) clearInterval(id);
  timers = [];
  screen.reset();
  canvas.style.cursor = 'default';
  layout();
  uploads.reset();
  downloads.reset();
  conn.attached = false;
}

$('connect-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const id = cleanId($('host-id').value);
  $('start-error').textContent = id ? '' : t('badId');
  if (id) connect(id);
});
$('host-id').addEventListener('input', () => {
  $('start-error').textContent = '';
});
$('cancel').addEventListener('click', () => {
  leave();
});
$('back').addEventListener('click', () => {
  history.replaceState(null, '', location.pathname);
  $('host-id').value = formatId(conn.id);
  show('start');
  $('host-id').focus();
});
$('again').addEventListener('click', () => connect(conn.id));
$('disconnect').addEventListener('click', () => leave());
$('sas').addEventListener('click', () => {
  send({ t: 'sas' });
  canvas.focus();
});

// ---------------------------------------------------------------- quality, monitors, statistics

function showQuality(m) {
  if (!Number.isInteger(m.i)) return;
  $('quality').value = m.auto ? 'auto' : String(m.i + 1);
  $('quality-now').textContent = m.auto ? `${m.i + 1}/${m.n || 7}` : '';
  $('quality').title = `JPEG ${m.q} · ${m.w}px · ${m.fps} fps`;
}

$('quality').addEventListener('change', () => {
  const v = $('quality').value;
  send(v === 'auto' ? { t: 'q', m: 'auto' } : { t: 'q', m: 'fixed', i: Number(v) - 1 });
  canvas.focus();
});

let monitors = { list: [], cur: -2 };

function showMonitors(m) {
  if (!Array.isArray(m.list)) return;
  monitors = { list: m.list.filter((x) => x && Number.isInteger(x.w) && Number.isInteger(x.h)), cur: m.cur };
  renderMonitors();
}

function renderMonitors() {
  const select = $('monitor');
  select.replaceChildren();
  monitors.list.forEach((m, i) => {
    const label = `${t('monitorN', { n: i + 1 })} · ${m.w}×${m.h}${m.p ? ` (${t('primary')})` : ''}`;
    select.append(new Option(label, String(i)));
  });
  select.append(new Option(t('allMonitors'), '-1'));
  select.disabled = monitors.list.length === 0;
  const cur = Number.isInteger(monitors.cur) ? monitors.cur : 0;
  select.value = String(cur < 0 ? -1 : cur);
}

$('monitor').addEventListener('change', () => {
  send({ t: 'mon', i: Number($('monitor').value) });
  canvas.focus();
});

const stats = {
  bytes: 0, frames: 0, fps: 0, rate: 0, rtt: null, n: 0, sent: new Map(),
  reset() {
    this.bytes = 0; this.frames = 0; this.fps = 0; this.rate = 0; this.rtt = null; this.sent.clear();
    renderStats();
  },
  ping() {
    this.n += 1;
    this.sent.set(this.n, performance.now());
    if (this.sent.size > 20) this.sent.delete(this.sent.keys().next().value);
    send({ t: 'ping', n: this.n });
  },
  pong(n) {
    const at = this.sent.get(n);
    if (at === undefined) return;
    this.sent.delete(n);
    this.rtt = Math.round(performance.now() - at);
  },
  tick() {
    this.fps = this.frames;
    this.rate = this.bytes;
    this.frames = 0;
    this.bytes = 0;
    renderStats();
  },
};

function renderStats() {
  const rtt = stats.rtt === null ? '–' : `${stats.rtt} ms`;
  $('stats').textContent = `${t('rtt')} ${rtt} · ${stats.fps} ${t('fps')} · ${formatBytes(stats.rate)}/s`;
}

// ---------------------------------------------------------------- the picture

const screen = new picture(canvas, () => {
  $('stage-empty').hidden = true;
  layout();
}, () => {
  stats.frames += 1;
});

// The canvas keeps the picture's proportions in whatever room the window has.
function layout() {
  const room = stage.getBoundingClientRect();
  const w = screen.width || 16;
  const h = screen.height || 9;
  const scale = Math.min(room.width / w, room.height / h);
  canvas.style.width = `${Math.max(1, Math.floor(w * scale))}px`;
  canvas.style.height = `${Math.max(1, Math.floor(h * scale))}px`;
}
new ResizeObserver(layout).observe(stage);

// ---------------------------------------------------------------- input

const input = {
  keys: new Set(),      // virtual-key codes held down
  buttons: new Set(),   // mouse buttons held down
  last: { x: 0, y: 0 },
  move: null,           // a pointer position not yet sent
  wheel: { v: 0, h: 0 },
  hold: null,           // Ctrl+V waits for the paste event: {vk, queue, timer}

  out(message) {
    if (this.hold) this.hold.queue.push(message);
    else send(message);
  },
  at(event) {
    const r = canvas.getBoundingClientRect();
    return {
      x: pointerFraction((event.clientX - r.left) / r.width, canvas.width),
      y: pointerFraction((event.clientY - r.top) / r.height, canvas.height),
    };
  },
  flushMove() {
    if (!this.move) return;
    this.out({ t: 'mm', ...this.move });
    this.move = null;
  },
  releaseAll() {
    this.flushHold();
    for (const vk of this.keys) send({ t: 'ku', k: vk });
    for (const b of this.buttons) send({ t: 'mu', b, ...this.last });
    this.keys.clear();
    this.buttons.clear();
  },
  flushHold() {
    const hold = this.hold;
    if (!hold) return;
    clearTimeout(hold.timer);
    this.hold = null;
    send({ t: 'kd', k: hold.vk });
    for (const m of hold.queue) send(m);
  },
};

const live = () => conn.attached && screen.width > 0;

canvas.addEventListener('pointermove', (event) => {
  if (!live()) return;
  input.last = input.at(event);
  if (!input.move) requestAnimationFrame(() => input.flushMove());
  input.move = input.last;
});
canvas.addEventListener('pointerdown', (event) => {
  if (!live() || event.button > 2) return;
  event.preventDefault();
  canvas.focus();
  canvas.setPointerCapture(event.pointerId);
  input.move = null;
  input.last = input.at(event);
  input.buttons.add(event.button);
  input.out({ t: 'md', b: event.button, ...input.last });
});
canvas.addEventListener('pointerup', (event) => {
  if (!live() || !input.buttons.has(event.button)) return;
  event.preventDefault();
  input.move = null;
  input.last = input.at(event);
  input.buttons.delete(event.button);
  input.out({ t: 'mu', b: event.button, ...input.last });
});
canvas.addEventListener('contextmenu', (event) => event.preventDefault());
canvas.addEventListener('wheel', (event) => {
  if (!live()) return;
  event.preventDefault();
  // Wheel down (positive deltaY) turns towards the user: negative for Windows.
  input.wheel.v += -wheelUnits(event.deltaY, event.deltaMode);
  input.wheel.h += wheelUnits(event.deltaX, event.deltaMode);
  const v = takeNotches(input.wheel.v);
  const h = takeNotches(input.wheel.h);
  input.wheel.v = v.rest;
  input.wheel.h = h.rest;
  if (v.send) input.out({ t: 'wh', d: v.send });
  if (h.send) input.out({ t: 'hw', d: h.send });
}, { passive: false });

canvas.addEventListener('keydown', (event) => {
  if (!live()) return;
  const vk = virtualKey(event);
  if (!vk) return;
  if (event.code === 'KeyV' && (event.ctrlKey || event.metaKey) && !event.altKey && !input.hold) {
    // Let the browser's paste happen first, so that what the viewer pasted
    // is on the host's clipboard before the host sees Ctrl+V.
    input.keys.add(vk);
    input.hold = { vk, queue: [], timer: setTimeout(() => input.flushHold(), 300) };
    return;
  }
  event.preventDefault();
  input.flushMove();
  input.keys.add(vk);
  input.out({ t: 'kd', k: vk });
});
canvas.addEventListener('keyup', (event) => {
  if (!live()) return;
  const vk = virtualKey(event);
  if (!vk) return;
  event.preventDefault();
  input.keys.delete(vk);
  input.out({ t: 'ku', k: vk });
});
// Keys held when the page loses focus would stay down on the host.
canvas.addEventListener('blur', () => input.releaseAll());
window.addEventListener('blur', () => input.releaseAll());
document.addEventListener('visibilitychange', () => {
  if (document.hidden) input.releaseAll();
});

// ---------------------------------------------------------------- clipboard

const clip = {
  lastSent: null,
  lastReceived: null,

  sendText(text) {
    if (new TextEncoder().encode(text).length > clipLimit) return false;
    if (!send({ t: 'clip', s: text })) return false;
    this.lastSent = text;
    return true;
  },
  async fromHostText(text) {
    if (typeof text !== 'string') return;
    this.lastReceived = text;
    $('host-clip').value = text;
    $('host-image').hidden = true;
    $('copy-image').hidden = true;
    try {
      await navigator.clipboard.writeText(text);
      $('host-clip-state').textContent = t('copiedToYours');
    } catch {
      $('host-clip-state').textContent = t('copyBlocked');
    }
  },
  fromHostImage(bytes) {
    const blob = new Blob([bytes], { type: 'image/png' });
    const img = $('host-image');
    if (img.src) URL.revokeObjectURL(img.src);
    img.src = URL.createObjectURL(blob);
    img.hidden = false;
    $('copy-image').hidden = false;
    $('host-clip').value = '';
    this.image = blob;
    this.copyImage();
  },
  async copyImage() {
    try {
      await navigator.clipboard.write([new ClipboardItem({ 'image/png': this.image })]);
      $('host-clip-state').textContent = t('copiedToYours');
    } catch {
      $('host-clip-state').textContent = t('copyBlocked');
    }
  },
  // The viewer's own clipboard, when the browser lets the page read it
  // without asking: offered to the host when the page gets the focus back.
  async offerOwn() {
    if (!conn.attached || !navigator.permissions || !navigator.clipboard) return;
    try {
      const permission = await navigator.permissions.query({ name: 'clipboard-read' });
      if (permission.state !== 'granted') return;
      const text = await navigator.clipboard.readText();
      if (text && text !== this.lastSent && text !== this.lastReceived) this.sendText(text);
    } catch {
      // not allowed here
    }
  },
};

$('copy-image').addEventListener('click', () => clip.copyImage());
$('send-clip').addEventListener('click', () => {
  if (clip.sendText($('my-clip').value)) toast(t('textSent'));
});
window.addEventListener('focus', () => clip.offerOwn());

// PNG bytes of any image the browser can decode.
async function pngOf(file) {
  if (file.type === 'image/png') return new Uint8Array(await file.arrayBuffer());
  const bitmap = await createImageBitmap(file);
  const c = new OffscreenCanvas(bitmap.width, bitmap.height);
  c.getContext('2d').drawImage(bitmap, 0, 0);
  bitmap.close();
  return new Uint8Array(await (await c.convertToBlob({ type: 'image/png' })).arrayBuffer());
}

document.addEventListener('paste', async (event) => {
  if (!live() || document.activeElement !== canvas) return;
  event.preventDefault();
  const data = event.clipboardData;
  const pasted = [...(data?.files || [])];
  const text = data?.getData('text/plain') || '';
  if (input.hold) clearTimeout(input.hold.timer);
  try {
    if (pasted.length === 1 && pasted[0].type.startsWith('image/') && !text) {
      const png = await pngOf(pasted[0]);
      if (png.length <= imageLimit) sendBinary(imageMessage(png));
    } else if (pasted.length) {
      await uploads.send(pasted, true);
    } else if (text) {
      clip.sendText(text);
    }
  } finally {
    input.flushHold();
  }
});

// ---------------------------------------------------------------- files

const files = {
  panelOpen(name) {
    for (const [panel, toggle] of [['clipboard-panel', 'clipboard-toggle'], ['files-panel', 'files-toggle']]) {
      const open = panel === name && $(panel).hidden;
      $(panel).hidden = !open;
      $(toggle).setAttribute('aria-expanded', String(open));
    }
    if (name === 'files-panel') $('files-toggle').querySelector('.badge').hidden = true;
  },
  offered(list) {
    if (!Array.isArray(list)) return;
    const ul = $('offered-list');
    ul.replaceChildren();
    for (const f of list) {
      if (!f || typeof f.n !== 'string') continue;
      const li = document.createElement('li');
      const name = document.createElement('div');
      name.className = 'name';
      name.textContent = f.n;
      const meta = document.createElement('div');
      meta.className = 'meta';
      meta.textContent = Number.isFinite(f.s) ? formatBytes(f.s) : '';
      li.append(name, meta);
      ul.append(li);
    }
    $('offered').hidden = ul.children.length === 0;
    if (!ul.children.length) return;
    if ($('files-panel').hidden) $('files-toggle').querySelector('.badge').hidden = false;
  },
};

// One row of the transfer list.
function transferRow(direction, name, size) {
  const li = document.createElement('li');
  const title = document.createElement('div');
  title.className = 'name';
  title.textContent = `${direction === 'up' ? '↑' : '↓'} ${name}`;
  const bar = document.createElement('progress');
  bar.max = Math.max(1, size);
  bar.value = 0;
  const meta = document.createElement('div');
  meta.className = 'meta';
  const state = document.createElement('span');
  state.className = 'state';
  const amount = document.createElement('span');
  meta.append(state, amount);
  li.append(title, bar, meta);
  $('transfer-list').prepend(li);
  $('no-transfers').hidden = true;
  const row = {
    li,
    progress(done) {
      bar.value = done;
      state.textContent = t(direction === 'up' ? 'sending' : 'receiving');
      amount.textContent = `${formatBytes(done)} / ${formatBytes(size)}`;
    },
    finish(label) {
      bar.value = bar.max;
      li.classList.add('done');
      state.textContent = label || t('done');
      amount.textContent = formatBytes(size);
    },
    fail() {
      li.classList.add('failed');
      state.textContent = t('failed');
    },
    rename(shown) {
      title.textContent = `${direction === 'up' ? '↑' : '↓'} ${shown}`;
    },
  };
  row.progress(0);
  return row;
}

const uploads = {
  nextId: 1,
  queue: Promise.resolve(),
  awaitingSaved: [],  // plain uploads sent whole, oldest first: the host answers each with "saved"

  send(list, paste) {
    const run = this.queue.then(() => this.run(list, paste));
    this.queue = run.catch(() => {});
    return run;
  },
  async run(list, paste) {
    let sentAny = false;
    for (const file of list) {
      const id = this.nextId++;
      const row = transferRow('up', file.name, file.size);
      if (!send({ t: 'fs', id, name: file.name, size: file.size, paste })) {
        row.fail();
        return;
      }
      for (let offset = 0; offset < file.size;) {
        const bytes = new Uint8Array(await file.slice(offset, offset + chunkSize).arrayBuffer());
        if (!bytes.length || !(await roomToSend()) || !sendBinary(chunkMessage(id, bytes))) {
          row.fail();
          return;
        }
        offset += bytes.length;
        row.progress(offset);
      }
      send({ t: 'fe', id });
      sentAny = true;
      if (paste) row.finish();
      else this.awaitingSaved.push(row);
    }
    if (paste && sentAny) send({ t: 'fpaste' });
  },
  saved(name) {
    const row = this.awaitingSaved.shift();
    if (typeof name !== 'string') return;
    toast(t('saved', { name }));
    if (row) {
      row.rename(name);
      row.finish();
    }
  },
  // The host says so when it cannot save a file it was sent.
  noted(text) {
    if (text.startsWith('파일을 저장할 수 없습니다')) this.awaitingSaved.shift()?.fail();
  },
  reset() {
    this.awaitingSaved = [];
  },
};

const downloads = {
  open: new Map(),  // id -> {name, size, parts, got, row}
  start(m) {
    if (!Number.isInteger(m.id) || typeof m.name !== 'string') return;
    const size = Number.isFinite(m.size) ? m.size : 0;
    this.open.set(m.id, { name: m.name, size, parts: [], got: 0, row: transferRow('down', m.name, size) });
    if ($('files-panel').hidden) $('files-toggle').querySelector('.badge').hidden = false;
  },
  chunk(buffer) {
    const c = readChunk(buffer);
    const d = c && this.open.get(c.id);
    if (!d) return;
    d.parts.push(c.bytes);
    d.got += c.bytes.length;
    d.row.progress(d.got);
  },
  end(id) {
    const d = this.open.get(id);
    if (!d) return;
    this.open.delete(id);
    const url = URL.createObjectURL(new Blob(d.parts));
    const a = document.createElement('a');
    a.href = url;
    a.download = d.name.replace(/[\\/:*?"<>|\x00-\x1f]/g, '_') || 'file';
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    d.row.finish();
  },
  reset() {
    for (const d of this.open.values()) d.row.fail();
    this.open.clear();
  },
};

let pickerPaste = false;
$('clipboard-toggle').addEventListener('click', () => files.panelOpen('clipboard-panel'));
$('files-toggle').addEventListener('click', () => files.panelOpen('files-panel'));
$('send-files').addEventListener('click', () => {
  pickerPaste = false;
  $('file-picker').click();
});
$('paste-files').addEventListener('click', () => {
  pickerPaste = true;
  $('file-picker').click();
});
$('file-picker').addEventListener('change', () => {
  const list = [...$('file-picker').files];
  $('file-picker').value = '';
  if (list.length) uploads.send(list, pickerPaste);
});
$('ask-host').addEventListener('click', () => {
  if (send({ t: 'get' })) toast(t('askHostDone'));
});
$('get-files').addEventListener('click', () => send({ t: 'getfiles' }));

// Files dropped anywhere on the session are sent to the host's downloads.
let dragDepth = 0;
const carriesFiles = (event) => [...(event.dataTransfer?.types || [])].includes('Files');
$('session').addEventListener('dragenter', (event) => {
  if (!carriesFiles(event) || !conn.attached) return;
  event.preventDefault();
  dragDepth += 1;
  $('drop').hidden = false;
});
$('session').addEventListener('dragover', (event) => {
  if (carriesFiles(event) && conn.attached) event.preventDefault();
});
$('session').addEventListener('dragleave', () => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (!dragDepth) $('drop').hidden = true;
});
$('session').addEventListener('drop', (event) => {
  event.preventDefault();
  dragDepth = 0;
  $('drop').hidden = true;
  const list = [...(event.dataTransfer?.files || [])];
  if (list.length && conn.attached) uploads.send(list, false);
});

// ---------------------------------------------------------------- start

// What tests and the benchmark read.
window.velmoraViewer = {
  get screen() { return view.screen; },
  get picture() { return { width: screen.width, height: screen.height }; },
  get timings() { return screen.timings; },
  get stats() { return { rtt: stats.rtt, fps: stats.fps, rate: stats.rate }; },
  get decoding() { return screen.decoding; },
  drawn() { return screen.chain; },
};

applyTexts();
show('start');
const wanted = cleanId(new URLSearchParams(location.search).get('id') || '');
if (wanted) connect(wanted);
