// JPEG pictures for scripted hosts, made by the browser's own encoder.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { root } from './relay.mjs';

export const desktopPng = path.join(root, 'bench/data/desk-1080p.png');

// A helper page that encodes: call encode(...) with a drawing description.
export async function pictureMaker(context) {
  const page = await context.newPage();
  await page.goto('about:blank');
  const png = readFileSync(desktopPng).toString('base64');
  await page.evaluate(async (data) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    window.desktop = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
  }, png);
  return {
    // A JPEG of width × height: the desktop picture shifted by `shift`
    // pixels (when `desktop` is set) under solid rectangles.
    async encode({ width, height, desktop = false, shift = 0, fill = '#808080', boxes = [], quality = 0.75 }) {
      const base64 = await page.evaluate(async (drawing) => {
        const c = new OffscreenCanvas(drawing.width, drawing.height);
        const g = c.getContext('2d');
        g.fillStyle = drawing.fill;
        g.fillRect(0, 0, drawing.width, drawing.height);
        if (drawing.desktop) {
          g.drawImage(window.desktop, -drawing.shift, 0);
          if (drawing.shift) g.drawImage(window.desktop, window.desktop.width - drawing.shift, 0);
        }
        for (const b of drawing.boxes) {
          g.fillStyle = b.color;
          g.fillRect(b.x, b.y, b.w, b.h);
        }
        const blob = await c.convertToBlob({ type: 'image/jpeg', quality: drawing.quality });
        const bytes = new Uint8Array(await blob.arrayBuffer());
        let s = '';
        for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(s);
      }, { width, height, desktop, shift, fill, boxes, quality });
      return Buffer.from(base64, 'base64');
    },
    close: () => page.close(),
  };
}
