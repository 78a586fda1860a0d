// The clipboard panel and pasting on the picture: what the host copies is
// shown, and goes onto the viewer's clipboard only by the panel's button or,
// while its switch is on, as it changes: whatever the host's side copies
// (or plants) never replaces what the supporter copied unasked. Text typed
// in the panel, or pasted on the picture, goes to the host's clipboard;
// pasted files go to the host for pasting there. The viewer's clipboard
// goes by itself only while the panel's other switch is on.
import { $, t, toast } from './page.js';

// PNG bytes of any image the browser can decode.
async function pngOf(file) {
  if (file.type === 'image/png') return new Uint8Array(await file.arrayBuffer());
  const bitmap = await createImageBitmap(file);
  const c = new OffscreenCanvas(bitmap.width, bitmap.height);
  c.getContext('2d').drawImage(bitmap, 0, 0);
  bitmap.close();
  return new Uint8Array(await (await c.convertToBlob({ type: 'image/png' })).arrayBuffer());
}

export function startClipboard(viewing, canvas, input) {
  const clip = {
    lastSent: null,
    lastReceived: null,
    hostText: null,      // what the host copied last: text, or
    image: null,         // an image (PNG Blob)
    auto: false,         // the switch: send the viewer's clipboard on focus
    autoCopy: false,     // the switch: the host's clipboard onto the viewer's as it changes

    sendText(text) {
      if (!viewing.sendText(text)) return false;
      this.lastSent = text;
      return true;
    },
    fromHostText(text) {
      this.lastReceived = text;
      this.hostText = text;
      this.image = null;
      $('host-clip').value = text;
      $('host-image').hidden = true;
      this.arrived();
    },
    fromHostImage(blob) {
      const img = $('host-image');
      if (img.src) URL.revokeObjectURL(img.src);
      img.src = URL.createObjectURL(blob);
      img.hidden = false;
      $('host-clip').value = '';
      this.hostText = null;
      this.image = blob;
      this.arrived();
    },
    arrived() {
      $('copy-host').disabled = false;
      if ($('clipboard-panel').hidden) $('clipboard-toggle').querySelector('.badge').hidden = false;
      if (this.autoCopy) this.copyToMine();
      else $('host-clip-state').textContent = t('notCopied');
    },
    // What the host copied last, onto the viewer's clipboard.
    async copyToMine() {
      try {
        if (this.image) await navigator.clipboard.write([new ClipboardItem({ 'image/png': this.image })]);
        else if (this.hostText !== null) await navigator.clipboard.writeText(this.hostText);
        else return;
        $('host-clip-state').textContent = t('copiedToYours');
      } catch {
        $('host-clip-state').textContent = t('copyBlocked');
      }
    },
    // The viewer's own clipboard, offered to the host when the supporter
    // turns the switch on and, while it is on, whenever the page gets the
    // focus back (then only if the browser lets the page read it without
    // asking). Off by default: what the supporter copies elsewhere is theirs.
    async offerOwn(ask) {
      if (!this.auto || !viewing.attached || !navigator.clipboard) return;
      try {
        if (!ask) {
          const permission = await navigator.permissions?.query({ name: 'clipboard-read' });
          if (permission?.state !== 'granted') return;
        }
        const text = await navigator.clipboard.readText();
        if (this.auto && text && text !== this.lastSent && text !== this.lastReceived) this.sendText(text);
      } catch {
        // not allowed here
      }
    },
  };

  viewing.addEventListener('clip', (event) => clip.fromHostText(event.detail));
  viewing.addEventListener('image', (event) => clip.fromHostImage(event.detail));
  $('copy-host').addEventListener('click', () => clip.copyToMine());
  $('send-clip').addEventListener('click', () => {
    if (clip.sendText($('my-clip').value)) toast(t('textSent'));
  });
  // A browser may bring a checked box back on reload: every page starts off.
  $('auto-clip').checked = false;
  $('auto-clip').addEventListener('change', () => {
    clip.auto = $('auto-clip').checked;
    if (clip.auto) clip.offerOwn(true);
  });
  window.addEventListener('focus', () => clip.offerOwn(false));
  $('auto-copy').checked = false;
  $('auto-copy').addEventListener('change', () => {
    clip.autoCopy = $('auto-copy').checked;
  });

  document.addEventListener('paste', async (event) => {
    if (!viewing.live || document.activeElement !== canvas) return;
    event.preventDefault();
    const data = event.clipboardData;
    const pasted = [...(data?.files || [])];
    const text = data?.getData('text/plain') || '';
    if (input.hold) clearTimeout(input.hold.timer);
    try {
      if (pasted.length === 1 && pasted[0].type.startsWith('image/') && !text) {
        viewing.sendImage(await pngOf(pasted[0]));
      } else if (pasted.length) {
        await viewing.sendFiles(pasted, true);
      } else if (text) {
        clip.sendText(text);
      }
    } finally {
      input.flushHold();
    }
  });
  return clip;
}
