// How the picture sits in the window: fitted to it (the whole screen in
// view) or one-to-one (one picture pixel per screen pixel, scrolled, and
// following the pointer near the edges), the choice kept per browser; and
// fullscreen, with the browser's keyboard lock where it has one, so that the
// system keys (Esc, Alt+Tab, the Windows key) go to the host. The page says
// how to get out again.
import { $, t } from './page.js';
import { canvasSize, edgeStep } from './media.js';

const storageKey = 'velmora.view';
export const viewModes = ['fit', 'actual'];

// The stored choice, or fitting when none (or an unknown one) is stored.
export function storedView(stored) {
  return viewModes.includes(stored) ? stored : 'fit';
}

export function startViews(viewing, canvas) {
  const stage = $('stage');
  const views = {
    mode: storedView(localStorage.getItem(storageKey)),
    keyboardLocked: false,
    hintTimer: null,

    layout() {
      const w = viewing.screen.width || 16;
      const h = viewing.screen.height || 9;
      const size = canvasSize(this.mode, w, h, stage.getBoundingClientRect(), window.devicePixelRatio || 1);
      canvas.style.width = `${size.width}px`;
      canvas.style.height = `${size.height}px`;
      stage.classList.toggle('actual', this.mode === 'actual');
    },
    setMode(mode) {
      this.mode = storedView(mode);
      localStorage.setItem(storageKey, this.mode);
      this.layout();
      this.render();
    },
    render() {
      const button = $('view-mode');
      // The button names the view it switches to.
      button.textContent = t(this.mode === 'fit' ? 'viewActual' : 'viewFit');
      button.setAttribute('aria-pressed', String(this.mode === 'actual'));
      $('fullscreen').textContent = t(document.fullscreenElement ? 'leaveFullscreen' : 'fullscreen');
      $('fullscreen-hint').textContent = t(this.keyboardLocked ? 'fullscreenHoldEsc' : 'fullscreenEsc');
    },
    async enterFullscreen() {
      try {
        // The whole page, so that notices still show.
        await document.documentElement.requestFullscreen({ navigationUI: 'hide' });
      } catch {
        return;  // refused (no user gesture, or not allowed here)
      }
      // Only in fullscreen do browsers grant the lock; Esc then leaves only
      // when held.
      if (navigator.keyboard?.lock) {
        try {
          await navigator.keyboard.lock();
          this.keyboardLocked = true;
        } catch {
          this.keyboardLocked = false;
        }
      }
      this.render();
      this.showHint();
      canvas.focus();
    },
    async leaveFullscreen() {
      if (document.fullscreenElement) await document.exitFullscreen().catch(() => {});
    },
    showHint() {
      const hint = $('fullscreen-hint');
      hint.hidden = false;
      clearTimeout(this.hintTimer);
      this.hintTimer = setTimeout(() => { hint.hidden = true; }, 5000);
    },
  };

  $('view-mode').addEventListener('click', () => {
    views.setMode(views.mode === 'fit' ? 'actual' : 'fit');
    canvas.focus();
  });
  $('fullscreen').addEventListener('click', () => {
    if (document.fullscreenElement) views.leaveFullscreen();
    else views.enterFullscreen();
  });
  // One-to-one, the pointer near an edge of the visible part scrolls on.
  canvas.addEventListener('pointermove', (event) => {
    if (views.mode !== 'actual') return;
    const r = stage.getBoundingClientRect();
    const dx = edgeStep(event.clientX - r.left, stage.clientWidth);
    const dy = edgeStep(event.clientY - r.top, stage.clientHeight);
    if (dx || dy) stage.scrollBy(dx, dy);
  });
  document.addEventListener('fullscreenchange', () => {
    if (!document.fullscreenElement) {
      navigator.keyboard?.unlock?.();
      views.keyboardLocked = false;
      clearTimeout(views.hintTimer);
      $('fullscreen-hint').hidden = true;
    }
    views.render();
    views.layout();
  });
  viewing.addEventListener('ended', () => views.leaveFullscreen());
  new ResizeObserver(() => views.layout()).observe(stage);
  return views;
}
