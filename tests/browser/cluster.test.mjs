// The real host under Wine and the viewer page in Chromium through a relay
// cluster: two nodes on one Redis behind HAProxy. The page reaches the node
// the balancer gives it and is sent on to its host's node; when that node
// is killed outright, the host dials again through the balancer, lands on
// the other node under the same ID, and the page's next attempt works.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startCluster } from './lib/cluster.mjs';
import { startBrowser, shotPath } from './lib/browser.mjs';
import { answerPopup, startDisplay, startHost } from './lib/desktop.mjs';

let cluster;
let desktop;
let host;
let browser;
let page;
let hostId;
let holder;  // the name of the node the host registered at
const opened = [];  // the URL of every WebSocket the page opened

before(async () => {
  cluster = await startCluster(['a', 'b'], ['--ping-every-ms', '500', '--idle-ms', '3000']);
  desktop = await startDisplay();
  host = startHost(desktop, cluster.wsUrl);
  // wine-run may first wait for the Wine prefix's turn
  const registered = await Promise.any(Object.entries(cluster.nodes).map(async ([name, node]) =>
    [name, (await node.waitFor(/^host registered: ID (\d{9})/, 15 * 60 * 1000))[1]]));
  [holder, hostId] = registered;
  browser = await startBrowser();
  page = await browser.page();
  page.on('websocket', (ws) => opened.push(ws.url()));
}, { timeout: 16 * 60 * 1000 });

after(async () => {
  await browser?.close();
  await host?.stop();
  await desktop?.stop();
  await cluster?.stop();
});

// The person at the PC allows.
const allow = () => answerPopup(desktop, 'y');

async function pictureShown() {
  await page.locator('#session').waitFor({ timeout: 15000 });
  await page.waitForFunction(() => window.velmoraViewer.picture.width > 0, null, { timeout: 20000 });
}

test('the page finds its host through the balancer, at whichever node it lands', { timeout: 120000 }, async () => {
  // The page's WebSocket goes to the least busy node, which may be the one
  // without the host: that one sends it on to the host's node.
  await page.goto(`${cluster.url}?id=${hostId}`);
  await page.click('#connect');
  await page.locator('#waiting-text', { hasText: '상대방이 허용하기를 기다리는 중…' }).waitFor({ timeout: 15000 });
  await allow();
  await pictureShown();
  const other = holder === 'a' ? 'b' : 'a';
  const sentOn = cluster.nodes[other].lines.some((line) => line.includes(`sent to node ${holder}`));
  const followed = opened.includes(`${cluster.wsUrl.replace(/\/ws$/, '')}/node/${holder}/ws`);
  assert.equal(followed, sentOn, `sent on: ${sentOn}; the page opened ${opened.join(' ')}`);
  console.log(`# the page's WebSocket ${sentOn ? 'reached the other node and was sent on' : 'reached the host\'s node'}`);
  await page.screenshot({ path: shotPath('cluster-streaming') });
});

test('the host\'s node killed: the host keeps its ID at the other node and the page connects again', { timeout: 180000 }, async () => {
  const other = holder === 'a' ? 'b' : 'a';
  await cluster.nodes[holder].kill();
  await page.locator('#ended').waitFor({ timeout: 15000 });
  // the host dials again 3 s after its connection ended
  await cluster.nodes[other].waitFor(new RegExp(`^host registered: ID ${hostId} `), 60000);
  await page.click('#again');
  await allow();
  await pictureShown();
  await page.screenshot({ path: shotPath('cluster-after-kill') });
});
