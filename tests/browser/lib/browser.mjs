// Debian's Chromium, driven by playwright-core (which downloads nothing).
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { root } from './relay.mjs';

export const shotFolder = path.join(root, 'build/browser-shots');

// The flags of every Chromium the tests and the measurements start: no
// window, no GPU, and no traffic of its own (updates, sync, first-run pages)
// beside the page's.
export const chromiumFlags = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// `flags`: more Chromium flags for this browser alone.
export async function startBrowser(flags = []) {
  const profile = mkdtempSync(path.join(tmpdir(), 'velmora-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [...chromiumFlags, ...flags],
    viewport: { width: 1366, height: 768 },
    locale: 'ko-KR',
    acceptDownloads: true,
  });
  mkdirSync(shotFolder, { recursive: true });
  return {
    context,
    async page() {
      return context.pages()[0] || context.newPage();
    },
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export function shotPath(name) {
  return path.join(shotFolder, `${name}.png`);
}
