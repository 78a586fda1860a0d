// The clipboard panel and pasting on the picture: what the host copies is
// shown and put on the viewer's clipboard; text typed in the panel, or
// pasted on the picture, goes to the host's clipboard; pasted files go to
// the host for pasting there. The viewer's clipboard goes by itself only
// while the panel's switch is on.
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
    image: null,
    auto: false,         // the switch: send the viewer's clipboard on focus

    sendText(text) {
      if (!viewing.sendText(text)) return false;
      this.lastSent = text;
      return true;
    },
    async fromHostText(text) {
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
    fromHostImage(blob) {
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
  $('copy-image').addEventListener('click', () => clip.copyImage());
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
