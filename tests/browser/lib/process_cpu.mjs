// Processor time (user + system, ms) of a process tree, read from /proc:
// what the benchmarks report beside their figures.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';

const tick = 1000 / Number(execFileSync('getconf', ['CLK_TCK']).toString());

// The processes below `root` and, unless withRoot is false, root itself.
export function treeCpuMs(root, { withRoot = true } = {}) {
  const children = new Map();
  const cpu = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      cpu.set(Number(entry), (Number(f[11]) + Number(f[12])) * tick);
      if (!children.has(Number(f[1]))) children.set(Number(f[1]), []);
      children.get(Number(f[1])).push(Number(entry));
    } catch {
      // gone
    }
  }
  let total = 0;
  const walk = (pid) => {
    total += cpu.get(pid) || 0;
    (children.get(pid) || []).forEach(walk);
  };
  if (withRoot) walk(root);
  else (children.get(root) || []).forEach(walk);
  return total;
}
