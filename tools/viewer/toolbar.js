// The session's toolbar: quality and monitor pickers, Ctrl+Alt+Del, the
// panel buttons, the round trip and rates, and ending the connection.
import { formatBytes } from './protocol.js';
import { $, t } from './page.js';

export function startToolbar(viewing, canvas) {
  const bar = {
    monitors: { list: [], cur: -2 },

    reset() {
      this.monitors = { list: [], cur: -2 };
      this.renderMonitors();
      $('quality').value = 'auto';
      $('quality-now').textContent = '';
    },
    render() {
      this.renderMonitors();
      this.renderStats();
    },
    showQuality(m) {
      $('quality').value = m.auto ? 'auto' : String(m.i + 1);
      $('quality-now').textContent = m.auto ? `${m.i + 1}/${m.n || 7}` : '';
      $('quality').title = `JPEG ${m.q} · ${m.w}px · ${m.fps} fps`;
    },
    renderMonitors() {
      const select = $('monitor');
      select.replaceChildren();
      this.monitors.list.forEach((m, i) => {
        const label = `${t('monitorN', { n: i + 1 })} · ${m.w}×${m.h}${m.p ? ` (${t('primary')})` : ''}`;
        select.append(new Option(label, String(i)));
      });
      select.append(new Option(t('allMonitors'), '-1'));
      select.disabled = this.monitors.list.length === 0;
      const cur = Number.isInteger(this.monitors.cur) ? this.monitors.cur : 0;
      select.value = String(cur < 0 ? -1 : cur);
    },
    renderStats() {
      const { rtt, fps, rate, age } = viewing.stats;
      const shown = age === null ? '' : ` · ${t('age')} ${age} ms`;
      const text = `${t('rtt')} ${rtt === null ? '–' : `${rtt} ms`}${shown} · ${fps} ${t('fps')} · ${formatBytes(rate)}/s`;
      $('stats').textContent = text;
      $('stats').title = `${text}\n${t('ageHint')}`;
    },
    // One of the two panels open, or none; the other one closes.
    openPanel(name) {
      for (const [panel, toggle] of [['clipboard-panel', 'clipboard-toggle'], ['files-panel', 'files-toggle']]) {
        const open = panel === name && $(panel).hidden;
        $(panel).hidden = !open;
        $(toggle).setAttribute('aria-expanded', String(open));
      }
      if (name === 'files-panel') $('files-toggle').querySelector('.badge').hidden = true;
      if (name === 'clipboard-panel') $('clipboard-toggle').querySelector('.badge').hidden = true;
    },
  };

  viewing.addEventListener('quality', (event) => bar.showQuality(event.detail));
  viewing.addEventListener('monitors', (event) => {
    bar.monitors = event.detail;
    bar.renderMonitors();
  });
  viewing.addEventListener('stats', () => bar.renderStats());

  $('quality').addEventListener('change', () => {
    const v = $('quality').value;
    viewing.setQuality(v === 'auto' ? null : Number(v) - 1);
    canvas.focus();
  });
  $('monitor').addEventListener('change', () => {
    viewing.chooseMonitor(Number($('monitor').value));
    canvas.focus();
  });
  $('sas').addEventListener('click', () => {
    viewing.ctrlAltDel();
    canvas.focus();
  });
  $('clipboard-toggle').addEventListener('click', () => bar.openPanel('clipboard-panel'));
  $('files-toggle').addEventListener('click', () => bar.openPanel('files-panel'));
  $('disconnect').addEventListener('click', () => viewing.leave());
  return bar;
}
