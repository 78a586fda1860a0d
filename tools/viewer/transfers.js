// The files panel: files sent to the host (picked or dropped), files from
// the host, the files copied on the host, and the list of transfers with
// their progress. A file from the host is the host's choice of name and
// content: it goes to the browser's downloads only when the supporter
// presses its save button.
import { formatBytes } from './protocol.js';
import { $, t, toast } from './page.js';

// A name to show and save under: no path separators, characters Windows
// refuses, controls, or format characters (a right-to-left override can
// make "xfdp.exe" read as "xexe.pdf").
const cleanName = (name) => name.replace(/[\\/:*?"<>|\p{Cc}\p{Cf}]/gu, '_');

// One row of the transfer list, for one transfer record of the session.
function transferRow(record) {
  const li = document.createElement('li');
  const title = document.createElement('div');
  title.className = 'name';
  const bar = document.createElement('progress');
  const meta = document.createElement('div');
  meta.className = 'meta';
  const state = document.createElement('span');
  state.className = 'state';
  const amount = document.createElement('span');
  meta.append(state, amount);
  li.append(title, bar, meta);
  $('transfer-list').prepend(li);
  $('no-transfers').hidden = true;
  return {
    show() {
      title.textContent = `${record.direction === 'up' ? '↑' : '↓'} ${cleanName(record.name)}`;
      bar.max = Math.max(1, record.size);
      if (record.state === 'done') {
        bar.value = bar.max;
        li.classList.add('done');
        state.textContent = t('done');
        amount.textContent = formatBytes(record.size);
        if (record.blob) {
          const save = document.createElement('button');
          save.type = 'button';
          save.className = 'save';
          save.dataset.text = 'save';
          save.textContent = t('save');
          // Saved once: the browser's download has the file, the page
          // lets its copy go.
          save.addEventListener('click', () => {
            download(record);
            record.release();
            save.remove();
            state.textContent = t('savedHere');
          });
          li.append(save);
        }
      } else if (record.state === 'failed') {
        li.classList.add('failed');
        state.textContent = t(record.reason || 'failed');
      } else {
        bar.value = record.done;
        state.textContent = t(record.direction === 'up' ? 'sending' : 'receiving');
        amount.textContent = `${formatBytes(record.done)} / ${formatBytes(record.size)}`;
      }
    },
  };
}

// A file from the host, handed to the browser's downloads.
function download(record) {
  const url = URL.createObjectURL(record.blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = cleanName(record.name) || 'file';
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

export function startTransfers(viewing) {
  const files = {
    rows: new Map(),       // transfer record -> its row
    pickerPaste: false,    // the file picker was opened for pasting on the host
    dragDepth: 0,

    showBadge() {
      if ($('files-panel').hidden) $('files-toggle').querySelector('.badge').hidden = false;
    },
    changed(record) {
      let row = this.rows.get(record);
      if (!row) {
        row = transferRow(record);
        this.rows.set(record, row);
        if (record.direction === 'down') this.showBadge();
      }
      row.show();
      if (record.state !== 'active') this.rows.delete(record);
    },
    offered(list) {
      const ul = $('offered-list');
      ul.replaceChildren();
      for (const f of list) {
        const li = document.createElement('li');
        const name = document.createElement('div');
        name.className = 'name';
        name.textContent = f.n;
        const meta = document.createElement('div');
        meta.className = 'meta';
        meta.textContent = Number.isFinite(f.s) ? formatBytes(f.s) : '';
        li.append(name, meta);
        ul.append(li);
      }
      $('offered').hidden = ul.children.length === 0;
      if (ul.children.length) this.showBadge();
    },
  };

  viewing.addEventListener('transfer', (event) => files.changed(event.detail));
  viewing.addEventListener('offered', (event) => files.offered(event.detail));
  viewing.addEventListener('saved', (event) => toast(t('saved', { name: event.detail })));
  viewing.addEventListener('filesready', () => toast(t('filesReady')));

  $('send-files').addEventListener('click', () => {
    files.pickerPaste = false;
    $('file-picker').click();
  });
  $('paste-files').addEventListener('click', () => {
    files.pickerPaste = true;
    $('file-picker').click();
  });
  $('file-picker').addEventListener('change', () => {
    const list = [...$('file-picker').files];
    $('file-picker').value = '';
    if (list.length) viewing.sendFiles(list, files.pickerPaste);
  });
  $('ask-host').addEventListener('click', () => {
    if (viewing.askForFile()) toast(t('askHostDone'));
  });
  $('get-files').addEventListener('click', () => viewing.fetchOffered());

  // Files dropped anywhere on the session are sent to the host's downloads.
  const carriesFiles = (event) => [...(event.dataTransfer?.types || [])].includes('Files');
  $('session').addEventListener('dragenter', (event) => {
    if (!carriesFiles(event) || !viewing.attached) return;
    event.preventDefault();
    files.dragDepth += 1;
    $('drop').hidden = false;
  });
  $('session').addEventListener('dragover', (event) => {
    if (carriesFiles(event) && viewing.attached) event.preventDefault();
  });
  $('session').addEventListener('dragleave', () => {
    files.dragDepth = Math.max(0, files.dragDepth - 1);
    if (!files.dragDepth) $('drop').hidden = true;
  });
  $('session').addEventListener('drop', (event) => {
    event.preventDefault();
    files.dragDepth = 0;
    $('drop').hidden = true;
    const list = [...(event.dataTransfer?.files || [])];
    if (list.length && viewing.attached) viewing.sendFiles(list, false);
  });
  return files;
}
