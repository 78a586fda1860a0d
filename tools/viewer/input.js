// Mouse, wheel and keyboard on the picture, sent to the host through the
// session. Pointer positions go as fractions of the picture, keys as
// Windows virtual-key codes of the physical key.
import { pointerFraction, wheelUnits, takeNotches } from './protocol.js';
import { virtualKey } from './keys.js';

export function startInput(viewing, canvas) {
  const input = {
    keys: new Set(),      // virtual-key codes held down
    buttons: new Set(),   // mouse buttons held down
    last: { x: 0, y: 0 },
    move: null,           // a pointer position not yet sent
    wheel: { v: 0, h: 0 },
    hold: null,           // Ctrl+V waits for the paste event: {vk, queue, timer}

    // Sends now, or after Ctrl+V while that waits.
    out(send) {
      if (this.hold) this.hold.queue.push(send);
      else send();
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
      const at = this.move;
      this.out(() => viewing.pointer(at));
      this.move = null;
    },
    releaseAll() {
      this.flushHold();
      for (const vk of this.keys) viewing.key(vk, false);
      for (const b of this.buttons) viewing.button(b, false, this.last);
      this.keys.clear();
      this.buttons.clear();
    },
    // The paste came (or never will): Ctrl+V and what queued behind it go.
    flushHold() {
      const hold = this.hold;
      if (!hold) return;
      clearTimeout(hold.timer);
      this.hold = null;
      viewing.key(hold.vk, true);
      for (const send of hold.queue) send();
    },
  };

  canvas.addEventListener('pointermove', (event) => {
    if (!viewing.live) return;
    input.last = input.at(event);
    if (!input.move) requestAnimationFrame(() => input.flushMove());
    input.move = input.last;
  });
  canvas.addEventListener('pointerdown', (event) => {
    if (!viewing.live || event.button > 2) return;
    event.preventDefault();
    canvas.focus();
    canvas.setPointerCapture(event.pointerId);
    input.move = null;
    input.last = input.at(event);
    input.buttons.add(event.button);
    const at = input.last;
    input.out(() => viewing.button(event.button, true, at));
  });
  canvas.addEventListener('pointerup', (event) => {
    if (!viewing.live || !input.buttons.has(event.button)) return;
    event.preventDefault();
    input.move = null;
    input.last = input.at(event);
    input.buttons.delete(event.button);
    const at = input.last;
    input.out(() => viewing.button(event.button, false, at));
  });
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());
  canvas.addEventListener('wheel', (event) => {
    if (!viewing.live) return;
    event.preventDefault();
    // Wheel down (positive deltaY) turns towards the user: negative for Windows.
    input.wheel.v += -wheelUnits(event.deltaY, event.deltaMode);
    input.wheel.h += wheelUnits(event.deltaX, event.deltaMode);
    const v = takeNotches(input.wheel.v);
    const h = takeNotches(input.wheel.h);
    input.wheel.v = v.rest;
    input.wheel.h = h.rest;
    if (v.send || h.send) input.out(() => viewing.wheel(v.send, h.send));
  }, { passive: false });

  canvas.addEventListener('keydown', (event) => {
    if (!viewing.live) return;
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
    input.out(() => viewing.key(vk, true));
  });
  canvas.addEventListener('keyup', (event) => {
    if (!viewing.live) return;
    const vk = virtualKey(event);
    if (!vk) return;
    event.preventDefault();
    input.keys.delete(vk);
    input.out(() => viewing.key(vk, false));
  });
  // Keys held when the page loses focus would stay down on the host.
  canvas.addEventListener('blur', () => input.releaseAll());
  window.addEventListener('blur', () => input.releaseAll());
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) input.releaseAll();
  });
  viewing.addEventListener('ended', () => input.releaseAll());
  return input;
}
