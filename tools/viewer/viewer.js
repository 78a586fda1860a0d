// The viewer page: connects through the relay to a host by its ID, waits
// for the host's user to allow it, then shows the host's screen. The
// connection itself is the session (session.js); this module moves between
// the page's screens and hands the session to the parts of the session
// screen: the toolbar, the views, screenshots and recording, input, the
// clipboard and the transfers.
import { cleanId, formatId } from './protocol.js';
import { session } from './session.js';
import { $, language, t, toast } from './page.js';
import { startToolbar } from './toolbar.js';
import { startInput } from './input.js';
import { startClipboard } from './clipboard.js';
import { startTransfers } from './transfers.js';
import { startViews } from './views.js';
import { startCapture } from './capture.js';

const canvas = $('screen');
const viewing = new session(canvas);
const toolbar = startToolbar(viewing, canvas);
const views = startViews(viewing, canvas);
const capture = startCapture(viewing, canvas);
startClipboard(viewing, canvas, startInput(viewing, canvas));
startTransfers(viewing);

// ---------------------------------------------------------------- screens and texts

const view = { screen: 'start', waitingKey: 'connecting', endedKey: '' };

function show(name) {
  view.screen = name;
  for (const id of ['start', 'waiting', 'ended', 'session']) $(id).hidden = id !== name;
  document.body.dataset.screen = name;
}

function setText(element, text) {
  const node = [...element.childNodes].find((n) => n.nodeType === Node.TEXT_NODE);
  if (node) node.textContent = text;
  else element.prepend(document.createTextNode(text));
}

function applyTexts() {
  document.documentElement.lang = language.current;
  document.title = t('product');
  for (const el of document.querySelectorAll('[data-text]')) setText(el, t(el.dataset.text));
  for (const el of document.querySelectorAll('[data-placeholder]')) el.placeholder = t(el.dataset.placeholder);
  $('waiting-text').textContent = t(view.waitingKey);
  $('ended-text').textContent = view.endedKey ? t(view.endedKey) : '';
  toolbar.render();
  views.render();
  capture.render();
}

for (const button of document.querySelectorAll('button.language')) {
  button.addEventListener('click', () => {
    language.toggle();
    applyTexts();
  });
}

// ---------------------------------------------------------------- the connection

function connect(id) {
  history.replaceState(null, '', `?id=${id}`);
  viewing.connect(`${location.protocol === 'https:' ? 'wss:' : 'ws:'}//${location.host}/ws`, id);
}

viewing.addEventListener('connecting', () => {
  $('waiting-id').textContent = formatId(viewing.id);
  view.waitingKey = 'connecting';
  $('waiting-text').textContent = t('connecting');
  $('waiting-hint').hidden = true;
  show('waiting');
});
viewing.addEventListener('waiting', () => {
  view.waitingKey = 'waiting';
  $('waiting-text').textContent = t('waiting');
  $('waiting-hint').hidden = false;
});
viewing.addEventListener('attached', () => {
  $('session-id').textContent = formatId(viewing.id);
  $('info').hidden = true;
  $('stage-empty').hidden = false;
  toolbar.reset();
  show('session');
  canvas.style.cursor = 'default';
  views.layout();
  canvas.focus();
});
viewing.addEventListener('ended', (event) => {
  canvas.style.cursor = 'default';
  views.layout();
  view.endedKey = event.detail.reason;
  $('ended-text').textContent = t(view.endedKey);
  $('ended-id').textContent = formatId(viewing.id);
  show('ended');
});
viewing.addEventListener('resize', () => {
  $('stage-empty').hidden = true;
  views.layout();
});
viewing.addEventListener('cursor', (event) => {
  canvas.style.cursor = event.detail;
});
viewing.addEventListener('info', (event) => {
  $('info').textContent = event.detail;
  $('info').hidden = !event.detail;
});
viewing.addEventListener('note', (event) => toast(event.detail, 6000));

$('connect-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const id = cleanId($('host-id').value);
  $('start-error').textContent = id ? '' : t('badId');
  if (id) connect(id);
});
$('host-id').addEventListener('input', () => {
  $('start-error').textContent = '';
});
$('cancel').addEventListener('click', () => viewing.leave());
$('back').addEventListener('click', () => {
  history.replaceState(null, '', location.pathname);
  $('host-id').value = formatId(viewing.id);
  show('start');
  $('host-id').focus();
});
$('again').addEventListener('click', () => connect(viewing.id));

// ---------------------------------------------------------------- start

// What tests and the benchmark read.
window.velmoraViewer = {
  get screen() { return view.screen; },
  get picture() { return { width: viewing.screen.width, height: viewing.screen.height }; },
  get timings() { return viewing.screen.timings; },
  get stats() { return { ...viewing.stats }; },
  get decoding() { return viewing.screen.decoding; },
  drawn() { return viewing.screen.chain; },
  get view() { return views.mode; },
  get keyboardLocked() { return views.keyboardLocked; },
  get recording() { return capture.recording; },
};

applyTexts();
show('start');
// An address with ?id= only fills in the ID: any site can send a visitor
// here, and a request (a popup on that PC) goes only when the supporter
// presses the button.
const wanted = cleanId(new URLSearchParams(location.search).get('id') || '');
if (wanted) {
  $('host-id').value = formatId(wanted);
  $('connect').focus();
}
