// The viewer's session against a fake socket and a fake picture: what it
// sends, and what it makes of what the relay and the host send.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { session } from '../../tools/viewer/session.js';
import { incomingAtOnce, incomingBytes } from '../../tools/viewer/files.js';

// Stands in for the browser's WebSocket; the test plays the relay and host.
class fakeSocket {
  constructor(url) {
    this.url = url;
    this.readyState = 0;
    this.sent = [];
    this.bufferedAmount = 0;
    this.closedWith = null;
  }
  send(data) {
    this.sent.push(typeof data === 'string' ? JSON.parse(data) : new Uint8Array(data));
  }
  close(code) {
    this.closedWith = code;
  }
  open() {
    this.readyState = 1;
    this.onopen();
  }
  says(message) {
    this.onmessage({ data: JSON.stringify(message) });
  }
  binary(bytes) {
    this.onmessage({ data: new Uint8Array(bytes).buffer });
  }
  drop(code) {
    this.readyState = 3;
    this.onclose({ code });
  }
  texts() {
    return this.sent.filter((m) => !(m instanceof Uint8Array));
  }
  binaries() {
    return this.sent.filter((m) => m instanceof Uint8Array);
  }
}

const fakePicture = () => ({
  width: 0, height: 0, pieces: [],
  piece(buffer) { this.pieces.push(buffer); },
  reset() { this.width = 0; this.height = 0; },
});

// A session and its socket; `events` records every event by name.
function start() {
  const made = { socket: null, events: [] };
  const s = new session({}, {
    makeSocket: (url) => { made.socket = new fakeSocket(url); return made.socket; },
    makePicture: fakePicture,
  });
  for (const name of ['connecting', 'waiting', 'attached', 'ended', 'quality', 'monitors', 'cursor', 'info',
    'note', 'clip', 'image', 'offered', 'filesready', 'saved', 'transfer', 'stats']) {
    s.addEventListener(name, (event) => made.events.push([name, event.detail]));
  }
  made.session = s;
  made.named = (name) => made.events.filter(([n]) => n === name).map(([, d]) => d);
  return made;
}

// A session the host's user has allowed; closed when the test ends, so
// that its timers stop even after a failure.
function attached(t) {
  const made = start();
  made.session.connect('ws://relay/ws', '123456789');
  made.socket.open();
  made.socket.says({ type: 'relay', state: 'accepted' });
  t.after(() => {
    if (made.socket.readyState !== 3) made.socket.drop(1000);
  });
  return made;
}

test('connects, waits for the user, attaches; ends with the reason of the close code', () => {
  const made = start();
  made.session.connect('ws://relay/ws', '123456789');
  const { session: s, socket, named } = made;
  assert.equal(socket.url, 'ws://relay/ws');
  assert.equal(socket.binaryType, 'arraybuffer');
  assert.equal(named('connecting').length, 1);
  assert.equal(s.send({ t: 'ping', n: 0 }), false, 'nothing goes before the socket is open');
  socket.open();
  assert.deepEqual(socket.texts(), [{ role: 'viewer', id: '123456789' }]);
  socket.says({ type: 'relay', state: 'waiting' });
  assert.equal(named('waiting').length, 1);
  assert.equal(s.attached, false);
  socket.says({ type: 'relay', state: 'accepted' });
  assert.equal(s.attached, true);
  assert.equal(named('attached').length, 1);
  assert.deepEqual(socket.texts().at(-1), { t: 'ping', n: 1 }, 'a first ping at once');
  socket.drop(4000);
  assert.equal(s.attached, false);
  assert.deepEqual(named('ended'), [{ reason: 'kicked' }]);
  assert.equal(s.send({ t: 'sas' }), false);
});

test('the reasons of an end', () => {
  for (const [code, opened, leaving, reason] of [
    [4403, true, false, 'refused'], [4404, true, false, 'noHost'], [4410, true, false, 'hostGone'],
    [4429, true, false, 'busy'], [4400, true, false, 'badId'], [4420, true, false, 'tooMany'], [1006, true, false, 'lost'], [4999, true, false, 'lost'],
    [4503, true, false, 'unavailable'], [4307, true, false, 'lost'],
    [1012, true, false, 'restarting'],
    [1006, false, false, 'unreachable'], [1000, true, true, 'ended'], [4000, true, true, 'ended'],
  ]) {
    const made = start();
    const { session: s, named } = made;
    s.connect('ws://relay/ws', '123456789');
    const { socket } = made;
    if (opened) socket.open();
    if (leaving) {
      s.leave();
      assert.equal(socket.closedWith, 1000);
    }
    socket.drop(code);
    assert.deepEqual(named('ended'), [{ reason }], `${code} ${opened} ${leaving}`);
  }
});

test('a host on another node: the page asks again at that node, once, and only on its own origin', () => {
  for (const [path, followed] of [
    ['/node/b-2/ws', 'wss://relay.example/node/b-2/ws'],
    ['https://elsewhere.example/node/b/ws', null],
    ['//elsewhere.example/node/b/ws', null],
    ['/node/b/../ws', null],
    ['/node/B/ws', null],
    [42, null],
  ]) {
    const made = start();
    made.session.connect('wss://relay.example/ws?x=1', '123456789');
    const first = made.socket;
    first.open();
    first.says({ type: 'relay', state: 'moved', path });
    first.drop(4307);
    if (!followed) {
      assert.equal(made.socket, first, `${path}: no new connection`);
      assert.deepEqual(made.named('ended'), [{ reason: 'lost' }], `${path}`);
      continue;
    }
    const second = made.socket;
    assert.notEqual(second, first);
    assert.equal(second.url, followed);
    assert.deepEqual(made.named('ended'), [], 'no end shown while the page follows');
    second.open();
    assert.deepEqual(second.texts(), [{ role: 'viewer', id: '123456789' }]);
    // sent on again: not taken, so two nodes that disagree cannot bounce the page for ever
    second.says({ type: 'relay', state: 'moved', path: '/node/c/ws' });
    second.drop(4307);
    assert.equal(made.socket, second);
    assert.deepEqual(made.named('ended'), [{ reason: 'lost' }]);
  }
});

test('a socket replaced by a new connect is not heard any more', () => {
  const made = start();
  made.session.connect('ws://relay/ws', '123456789');
  const old = made.socket;
  old.open();
  made.session.connect('ws://relay/ws', '987654321');
  old.says({ type: 'relay', state: 'accepted' });
  old.drop(4000);
  assert.equal(made.session.attached, false);
  assert.deepEqual(made.named('ended'), []);
  assert.equal(made.session.id, '987654321');
});

test('what the host sends, checked before the page sees it', (t) => {
  const { session: s, socket, named } = attached(t);
  socket.onmessage({ data: 'not json' });
  socket.onmessage({ data: 'null' });
  socket.says({ type: 'qual', i: 1.5, n: 7 });
  socket.says({ type: 'qual', i: '2', n: 7 });
  socket.says({ type: 'qual', i: 2, n: 7, auto: true, fps: 16, w: 1600, q: 55 });
  socket.says({ type: 'mons', list: [{ w: 1920, h: 1080, p: true }, null, { w: '1280', h: 1024 }, { w: 800, h: 600 }], cur: 1 });
  socket.says({ type: 'mons', list: 'none' });
  socket.says({ type: 'cur', c: 'url(http://example.invalid/x.png), auto' });
  socket.says({ type: 'info', msg: 7 });
  socket.says({ type: 'note', msg: 'Ctrl+Alt+Del을 보냈습니다.' });
  socket.says({ type: 'note' });
  socket.says({ type: 'clip', s: '글' });
  socket.says({ type: 'clip', s: ['not', 'text'] });
  socket.says({ type: 'files', list: [{ n: 'a.txt', s: 3 }, { s: 4 }, null] });
  socket.says({ type: 'filesready' });
  socket.says({ type: 'unknown' });
  assert.deepEqual(named('quality'), [{ type: 'qual', i: 2, n: 7, auto: true, fps: 16, w: 1600, q: 55 }]);
  assert.deepEqual(named('monitors'), [{ list: [{ w: 1920, h: 1080, p: true }, { w: 800, h: 600 }], cur: 1 }]);
  assert.deepEqual(named('cursor'), ['default']);
  assert.deepEqual(named('info'), ['']);
  assert.deepEqual(named('note'), ['Ctrl+Alt+Del을 보냈습니다.']);
  assert.deepEqual(named('clip'), ['글']);
  assert.deepEqual(named('offered'), [[{ n: 'a.txt', s: 3 }]]);
  assert.equal(named('filesready').length, 1);
});

test('binary messages by tag: pieces to the picture, images to the page, unknown tags dropped', async (t) => {
  const { session: s, socket, named } = attached(t);
  socket.binary([1, 8, 0, 8, 0, 0, 0, 0, 0, 8, 0, 8, 0, 0xff]);
  socket.binary([3, 0x89, 0x50, 0x4e, 0x47]);
  socket.binary([3]);
  socket.binary([9, 1, 2, 3]);
  socket.binary([]);
  assert.equal(s.screen.pieces.length, 1);
  const [image] = named('image');
  assert.equal(named('image').length, 1);
  assert.equal(image.type, 'image/png');
  assert.deepEqual([...new Uint8Array(await image.arrayBuffer())], [0x89, 0x50, 0x4e, 0x47]);
});

test('every screen piece is acknowledged at once, counted from the acceptance', (t) => {
  const { socket } = attached(t);
  const acks = () => socket.texts().filter((m) => m.t === 'ack');
  assert.deepEqual(acks(), [{ t: 'ack', n: 0 }], 'said once accepted, before any piece');
  const piece = [1, 8, 0, 8, 0, 0, 0, 0, 0, 8, 0, 8, 0, 0xff];
  socket.binary(piece);
  socket.binary([3, 0x89, 0x50, 0x4e, 0x47]);  // not a piece: not counted
  socket.binary(piece);
  assert.deepEqual(acks().map((m) => m.n), [0, 1, 2]);
  socket.says({ type: 'relay', state: 'accepted' });  // a new viewing counts anew
  socket.binary(piece);
  assert.deepEqual(acks().map((m) => m.n), [0, 1, 2, 0, 1]);
});

test('clipboard text and images within the host\'s limits', (t) => {
  const { session: s, socket } = attached(t);
  assert.equal(s.sendText('é'.repeat(524288)), true, '1 MiB of UTF-8');
  assert.equal(s.sendText(`${'é'.repeat(524287)}abc`), false, 'one byte more');
  assert.deepEqual(socket.texts().filter((m) => m.t === 'clip').map((m) => m.s.length), [524288]);
  assert.equal(s.sendImage(new Uint8Array(16777216)), true);
  assert.equal(s.sendImage(new Uint8Array(16777217)), false);
  assert.deepEqual(socket.binaries().map((b) => [b[0], b.length]), [[3, 16777217]]);
});

test('asks for the host\'s timing records and shows the picture\'s age from them', (t) => {
  t.mock.timers.enable({ apis: ['setInterval'] });
  const made = start();
  const records = [];
  // a picture that hands out a record per piece and draws when told
  made.session.screen.piece = () => {
    const record = { arrival: 100, end: 0, host: null };
    records.push(record);
    return record;
  };
  made.session.connect('ws://relay/ws', '123456789');
  made.socket.open();
  made.socket.says({ type: 'relay', state: 'accepted' });
  t.after(() => made.socket.drop(1000));
  const { session: s, socket, named } = made;
  assert.deepEqual(socket.texts().find((m) => m.t === 'timing'), { t: 'timing', on: true });

  const piece = [1, 8, 0, 8, 0, 0, 0, 0, 0, 8, 0, 8, 0, 0xff];
  const host = { type: 'timing', at: 1, grab: 4000, detect: 1000, enc: 3000, send: 2000, idle: 50000 };
  socket.says({ type: 'timing', ...host });  // before any piece: belongs to none
  socket.binary(piece);
  socket.says({ type: 'pong', n: 1 });
  s.stats.rtt = 6;  // the way here is half of it
  socket.says({ type: 'timing', ...host, grab: 'x' });  // malformed: dropped
  socket.says({ type: 'timing', ...host });
  socket.says({ type: 'timing', ...host, grab: 90000 });  // a second one for the same piece: dropped
  assert.equal(records[0].host.grab, 4000);
  // drawn after its record came: 10 ms on the host, 3 on the way, 20 here
  records[0].end = 120;
  s.drawn(records[0]);
  // a record that comes after its piece was drawn counts as well
  socket.binary(piece);
  records[1].end = 140;
  s.drawn(records[1]);
  socket.says({ type: 'timing', ...host });
  t.mock.timers.tick(1000);
  assert.equal(named('stats').at(-1).age, 53);  // of 33 and 53, the upper middle
  assert.equal(named('stats').at(-1).fps, 2);
  t.mock.timers.tick(1000);
  assert.equal(named('stats').at(-1).age, 53, 'kept while no piece comes');
});

test('the round trip and the rates', (t) => {
  t.mock.timers.enable({ apis: ['setInterval'] });
  const { session: s, socket, named } = attached(t);
  socket.says({ type: 'pong', n: 99 });
  assert.equal(s.stats.rtt, null, 'a pong for no ping');
  socket.says({ type: 'pong', n: 1 });
  assert.equal(typeof s.stats.rtt, 'number');
  socket.binary([1, 8, 0, 8, 0, 0, 0, 0, 0, 8, 0, 8, 0, 0xff]);
  t.mock.timers.tick(1000);
  // the two pongs and the piece of 14 bytes
  assert.equal(named('stats').at(-1).rate, JSON.stringify({ type: 'pong', n: 99 }).length + JSON.stringify({ type: 'pong', n: 1 }).length + 14);
  t.mock.timers.tick(1000);
  assert.deepEqual(socket.texts().filter((m) => m.t === 'ping').map((m) => m.n), [1, 2]);
  assert.equal(named('stats').at(-1).rate, 0);
  socket.drop(1000);
  t.mock.timers.tick(10000);
  assert.deepEqual(socket.texts().filter((m) => m.t === 'ping').map((m) => m.n), [1, 2], 'no ping after the end');
});

// A File-like blob with a name.
const file = (name, bytes) => Object.assign(new Blob([bytes]), { name });

test('uploads: announced, cut in chunks, ended; saved under the host\'s name; pasting ends with fpaste', async (t) => {
  const { session: s, socket, named } = attached(t);
  const content = new Uint8Array(150000).map((_, i) => (i * 7 + 3) & 0xff);
  await s.sendFiles([file('report.pdf', content)], false);
  assert.deepEqual(socket.texts().filter((m) => m.t === 'fs' || m.t === 'fe'),
    [{ t: 'fs', id: 1, name: 'report.pdf', size: 150000, paste: false }, { t: 'fe', id: 1 }]);
  const chunks = socket.binaries();
  assert.deepEqual(chunks.map((c) => c.length), [65541, 65541, 18933]);
  for (const c of chunks) assert.deepEqual([...c.subarray(0, 5)], [2, 1, 0, 0, 0]);
  assert.deepEqual(Buffer.concat(chunks.map((c) => c.subarray(5))), Buffer.from(content));
  const [record] = named('transfer');
  assert.equal(record.state, 'active', 'waits for the host to say where it saved it');
  socket.says({ type: 'saved', name: 'report (1).pdf' });
  assert.deepEqual([record.state, record.name], ['done', 'report (1).pdf']);
  assert.deepEqual(named('saved'), ['report (1).pdf']);

  // two for pasting, the empty one without a chunk; a failed save names its upload by id
  await s.sendFiles([file('a.png', new Uint8Array([1])), file('empty.txt', new Uint8Array(0))], true);
  await s.sendFiles([file('b.txt', new Uint8Array([2])), file('c.txt', new Uint8Array([3]))], false);
  const order = socket.texts().filter((m) => ['fs', 'fe', 'fpaste'].includes(m.t)).slice(2).map((m) => `${m.t}${m.id ?? ''}`);
  assert.deepEqual(order, ['fs2', 'fe2', 'fs3', 'fe3', 'fpaste', 'fs4', 'fe4', 'fs5', 'fe5']);
  assert.equal(socket.texts().find((m) => m.t === 'fs' && m.id === 3).paste, true);
  assert.equal(socket.binaries().length, 3 + 1 + 1 + 1);
  socket.says({ type: 'note', msg: '파일을 저장할 수 없습니다: disk full', code: 'savefailed', id: 4 });
  socket.says({ type: 'saved', name: 'c.txt' });
  const last = new Map(named('transfer').map((r) => [r.name, r.state]));
  assert.deepEqual(Object.fromEntries(last), { 'report (1).pdf': 'done', 'a.png': 'done', 'empty.txt': 'done', 'b.txt': 'failed', 'c.txt': 'done' });
});

test('a save the host could not make is told by code and file id, whenever it comes, not by the note\'s text', async (t) => {
  const { session: s, socket, named } = attached(t);
  const last = (name) => named('transfer').filter((r) => r.name === name).at(-1);
  // The host refuses refused.bin as soon as it is announced, before any of its chunks.
  const send = socket.send.bind(socket);
  socket.send = (data) => {
    send(data);
    const m = socket.sent.at(-1);
    if (m.t === 'fs' && m.name === 'refused.bin') socket.says({ type: 'note', msg: 'no room', code: 'savefailed', id: m.id });
  };
  await s.sendFiles([file('kept.txt', new Uint8Array([1])), file('refused.bin', new Uint8Array(150000)),
    file('late.txt', new Uint8Array([2]))], false);
  assert.deepEqual(socket.binaries().map((c) => c[1]), [1, 3], 'no chunk of the refused file after the refusal');
  assert.deepEqual(socket.texts().filter((m) => m.t === 'fe').map((m) => m.id), [1, 3]);
  assert.deepEqual([last('refused.bin').state, last('refused.bin').reason], ['failed', 'notSaved']);

  socket.says({ type: 'note', msg: '파일을 저장할 수 없습니다: kept.txt' });  // the text alone fails nothing
  socket.says({ type: 'note', msg: 'no room', code: 'savefailed', id: 9 });  // no such upload
  socket.says({ type: 'note', msg: 'no room', code: 'other', id: 1 });
  socket.says({ type: 'saved', name: 'kept.txt' });
  assert.equal(last('kept.txt').state, 'done', 'the refusal did not take the first file\'s answer');
  socket.says({ type: 'note', msg: 'disk full', code: 'savefailed', id: 3 });  // after its end: a write failed
  socket.says({ type: 'saved', name: 'stray.txt' });
  assert.deepEqual([last('late.txt').state, last('late.txt').name], ['failed', 'late.txt']);
  assert.deepEqual(named('note'), ['no room', '파일을 저장할 수 없습니다: kept.txt', 'no room', 'no room', 'disk full'],
    'every note is shown');
});

test('what the page sends: one method per message', (t) => {
  const { session: s, socket } = attached(t);
  const at = { x: 0.25, y: 0.5 };
  for (const [call, sent] of [
    [() => s.setQuality(null), [{ t: 'q', m: 'auto' }]],
    [() => s.setQuality(3), [{ t: 'q', m: 'fixed', i: 3 }]],
    [() => s.chooseMonitor(-1), [{ t: 'mon', i: -1 }]],
    [() => s.ctrlAltDel(), [{ t: 'sas' }]],
    [() => s.pointer(at), [{ t: 'mm', x: 0.25, y: 0.5 }]],
    [() => s.button(2, true, at), [{ t: 'md', b: 2, x: 0.25, y: 0.5 }]],
    [() => s.button(0, false, at), [{ t: 'mu', b: 0, x: 0.25, y: 0.5 }]],
    [() => s.wheel(-240, 0), [{ t: 'wh', d: -240 }]],
    [() => s.wheel(0, 120), [{ t: 'hw', d: 120 }]],
    [() => s.wheel(120, -360), [{ t: 'wh', d: 120 }, { t: 'hw', d: -360 }]],
    [() => s.wheel(0, 0), []],
    [() => s.key(65, true), [{ t: 'kd', k: 65 }]],
    [() => s.key(65, false), [{ t: 'ku', k: 65 }]],
    [() => s.askForFile(), [{ t: 'get' }]],
    [() => s.fetchOffered(), [{ t: 'getfiles' }]],
  ]) {
    const from = socket.sent.length;
    call();
    assert.deepEqual(socket.sent.slice(from), sent, String(call));
  }
  socket.drop(1000);
  assert.equal(s.ctrlAltDel(), false, 'nothing goes once closed');
});

test('an upload waits while the socket holds too much unsent, and fails when it closes', async (t) => {
  const { session: s, socket, named } = attached(t);
  // the first polls find the socket full; no chunk may go meanwhile
  const seen = [];
  let polls = 0;
  Object.defineProperty(socket, 'bufferedAmount', {
    get() {
      polls += 1;
      seen.push(socket.binaries().length);
      return polls <= 3 ? 8 * 1024 * 1024 : 0;
    },
  });
  await s.sendFiles([file('big.bin', new Uint8Array(70000))], false);
  assert.deepEqual(seen.slice(0, 3), [0, 0, 0]);
  assert.equal(socket.binaries().length, 2);

  polls = -1000;  // full for good: the upload waits until the socket closes
  const stuck = s.sendFiles([file('late.bin', new Uint8Array(10))], false);
  socket.drop(1006);
  await stuck;
  assert.equal(named('transfer').at(-1).name, 'late.bin');
  assert.equal(named('transfer').at(-1).state, 'failed');
});

// A tag-2 message for file `id`.
const chunk = (id, bytes) => [2, id & 0xff, 0, 0, 0, ...bytes];

test('files from the host: gathered by id until their end; lost when the connection ends', async (t) => {
  const { socket, named } = attached(t);
  socket.says({ type: 'fs', id: 1, name: 'velmora.log', size: 6 });
  socket.says({ type: 'fs', id: 2, name: 'other.txt', size: 3 });
  socket.binary(chunk(1, [104, 97, 110]));
  socket.binary(chunk(2, [1, 2]));
  socket.binary(chunk(1, [103, 117, 108]));
  socket.binary(chunk(7, [0]));
  socket.says({ type: 'fe', id: 1 });
  socket.says({ type: 'fe', id: 9 });
  const log = named('transfer').find((r) => r.name === 'velmora.log');
  assert.deepEqual([log.direction, log.state, log.done], ['down', 'done', 6]);
  assert.equal(await log.blob.text(), 'hangul');
  const other = named('transfer').find((r) => r.name === 'other.txt');
  assert.deepEqual([other.state, other.done], ['active', 2]);
  socket.drop(1006);
  assert.equal(other.state, 'failed');
  assert.equal(other.blob, undefined);
});

test('a file from the host is bounded by the size it announced', async (t) => {
  const { socket, named } = attached(t);
  const record = (name) => named('transfer').filter((r) => r.name === name).at(-1);
  socket.says({ type: 'fs', id: 1, name: 'exact.bin', size: 4 });
  socket.says({ type: 'fs', id: 2, name: 'over.bin', size: 4 });
  socket.says({ type: 'fs', id: 3, name: 'short.bin', size: 100 });
  for (const size of [-1, 1.5, '4', undefined, 2 ** 53]) socket.says({ type: 'fs', id: 4, name: `bad ${size}`, size });
  socket.binary(chunk(1, [1, 2]));
  socket.binary(chunk(1, [3, 4]));
  socket.binary(chunk(2, [1, 2, 3]));
  socket.binary(chunk(2, [4, 5]));   // one byte beyond: the file ends
  socket.binary(chunk(2, [6]));
  socket.binary(chunk(3, [7, 8]));
  for (const id of [1, 2, 3]) socket.says({ type: 'fe', id });
  assert.deepEqual([record('exact.bin').state, [...new Uint8Array(await record('exact.bin').blob.arrayBuffer())]], ['done', [1, 2, 3, 4]]);
  assert.deepEqual([record('over.bin').state, record('over.bin').reason, record('over.bin').blob], ['failed', 'tooLarge', undefined]);
  assert.deepEqual([record('short.bin').state, record('short.bin').size], ['done', 2], 'ended early by the host: what came');
  assert.equal(named('transfer').filter((r) => r.name.startsWith('bad')).length, 0, 'no size, no file');
  // a chunk for the ended file does not start it again
  socket.binary(chunk(2, [9]));
  assert.equal(record('over.bin').state, 'failed');
});

test('files from the host are bounded in number at once and in bytes held until saved', async (t) => {
  const { socket, named } = attached(t);
  const record = (name) => named('transfer').filter((r) => r.name === name).at(-1);
  // Eight at once; a ninth is not taken, its chunks go nowhere, and a file
  // that ends makes room for the next.
  for (let id = 1; id <= incomingAtOnce; id++) socket.says({ type: 'fs', id, name: `f${id}`, size: 1 });
  socket.says({ type: 'fs', id: 20, name: 'ninth', size: 1 });
  socket.binary(chunk(20, [1]));
  socket.says({ type: 'fe', id: 20 });
  assert.deepEqual([record('ninth').state, record('ninth').reason, record('ninth').blob], ['failed', 'noRoom', undefined]);
  for (let id = 1; id <= incomingAtOnce; id++) socket.says({ type: 'fe', id });
  socket.says({ type: 'fs', id: 20, name: 'next', size: 1 });
  assert.equal(record('next').state, 'active');
  socket.says({ type: 'fe', id: 20 });

  // Bytes: a file received and not yet saved counts with those arriving
  // (by their announced size) until the page releases it.
  socket.says({ type: 'fs', id: 30, name: 'kept.txt', size: 3 });
  socket.binary(chunk(30, [1, 2, 3]));
  socket.says({ type: 'fe', id: 30 });
  socket.says({ type: 'fs', id: 31, name: 'big.iso', size: incomingBytes - 3 });
  socket.says({ type: 'fs', id: 32, name: 'one more byte', size: 1 });
  socket.says({ type: 'fs', id: 33, name: 'announced beyond it all', size: 2 ** 52 });
  assert.equal(record('big.iso').state, 'active');
  assert.equal(record('one more byte').reason, 'noRoom');
  assert.equal(record('announced beyond it all').reason, 'noRoom');
  const kept = record('kept.txt');
  assert.equal(await kept.blob.text(), '\x01\x02\x03');
  kept.release();
  assert.equal(kept.blob, undefined);
  socket.says({ type: 'fs', id: 34, name: 'three bytes', size: 3 });
  assert.equal(record('three bytes').state, 'active');
  // A file that ends short holds only what came.
  socket.says({ type: 'fe', id: 31 });
  socket.says({ type: 'fs', id: 35, name: 'after the short one', size: incomingBytes - 3 });
  assert.equal(record('after the short one').state, 'active');
});
