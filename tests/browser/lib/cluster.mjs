// A relay cluster for a browser test: Debian's redis-server and haproxy,
// each on a port of its own in a folder of its own, and relay nodes (of
// lib/relay.mjs) sharing that Redis behind that HAProxy, configured as
// deploy/haproxy.cfg is.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { hasEnded, startRelay } from './relay.mjs';

// A port nobody listens on now.
async function freePort() {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

// Until something accepts on the port, or the limit passes.
async function accepting(port, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const ok = await new Promise((resolve) => {
      const socket = connect(port, '127.0.0.1', () => { socket.destroy(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    if (ok) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`nothing accepts on port ${port}`);
}

function child(program, args) {
  const c = spawn(program, args, { stdio: 'ignore' });
  process.on('exit', () => c.kill('SIGKILL'));
  return c;
}

async function ended(c) {
  if (hasEnded(c)) return;
  c.kill('SIGTERM');
  await once(c, 'exit');
}

// Redis, then `names.length` relay nodes on it behind HAProxy.
export async function startCluster(names, relayArgs = []) {
  const folder = mkdtempSync(path.join(tmpdir(), 'velmora-cluster-'));
  const redisPort = await freePort();
  const redis = child('redis-server', ['--port', String(redisPort), '--bind', '127.0.0.1', '--save', '', '--appendonly', 'no',
    '--dir', folder]);
  await accepting(redisPort, 10000);
  const nodes = {};
  for (const name of names) {
    nodes[name] = await startRelay(['--node', name, '--redis', `redis://127.0.0.1:${redisPort}`,
      '--proxy-from', '127.0.0.1', ...relayArgs]);
    await nodes[name].waitFor(/^Redis answers/);
  }
  const port = await freePort();
  const config = [
    'global',
    '  nbthread 1',
    'defaults',
    '  mode http',
    '  timeout connect 5s',
    '  timeout client 60s',
    '  timeout server 60s',
    '  timeout http-request 10s',
    '  timeout tunnel 1h',
    'frontend public',
    `  bind 127.0.0.1:${port}`,
    ...names.map((n) => `  use_backend node_${n} if { path_beg /node/${n}/ }`),
    '  default_backend relays',
    'backend relays',
    '  balance leastconn',
    '  http-reuse never',
    '  option httpchk GET /health',
    '  option redispatch',
    '  retries 3',
    '  default-server send-proxy-v2 check check-send-proxy inter 200 fall 1 rise 1',
    ...names.map((n) => `  server ${n} 127.0.0.1:${nodes[n].port}`),
    ...names.flatMap((n) => [`backend node_${n}`, '  http-reuse never',
      `  server ${n} 127.0.0.1:${nodes[n].port} send-proxy-v2 track relays/${n}`]),
    '',
  ].join('\n');
  writeFileSync(path.join(folder, 'haproxy.cfg'), config);
  const balancer = child('haproxy', ['-f', path.join(folder, 'haproxy.cfg')]);
  await accepting(port, 10000);
  return {
    nodes,
    url: `http://127.0.0.1:${port}/`,
    wsUrl: `ws://127.0.0.1:${port}/ws`,
    async stop() {
      await ended(balancer);
      for (const node of Object.values(nodes)) await node.stop();
      await ended(redis);
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
