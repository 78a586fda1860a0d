// Files both ways for a session, without a page: uploads cut into chunk
// messages, and files from the host gathered until the page saves them.
//
// Each file is a transfer record, reported to the page when it starts and
// whenever it changes: {direction: 'up'|'down', name, size, done, state:
// 'active'|'done'|'failed', reason?, blob?}. A file from the host is kept
// until the page saves its `blob` and calls its release().
//
// The host names every size, so what it may make the page hold is bounded:
// files arriving at once, and the bytes of those arriving (as announced)
// and of those received and not yet saved together. A file beyond either
// is not taken (reason 'noRoom'), and its chunks are dropped.
import { names, filePiece, chunkMessage, readChunk } from './protocol.js';

// The host sends one file after the other; a few at once leave room for a
// file the local user sends while the supporter fetches others.
export const incomingAtOnce = 8;
// Beyond what a browser keeps in memory for a page's files without
// complaint (larger ones it may refuse or spill to disk); plenty for what
// moves in a support session: logs, documents, installers.
export const incomingBytes = 2 * 1024 * 1024 * 1024;

export class fileTransfers {
  // link: the session's send, sendBinary and roomToSend; report(record).
  constructor(link, report) {
    this.link = link;
    this.report = report;
    this.nextId = 1;
    this.queue = Promise.resolve();
    this.uploads = new Map();    // id -> record: uploads the host has not answered yet
    this.awaitingSaved = [];     // ids of uploads sent whole, oldest first: the host answers each with "saved"
    this.incoming = new Map();   // id -> {record, parts}
    this.kept = new Set();       // records of files from the host received and not yet released
  }

  // A new transfer record, reported.
  track(direction, name, size) {
    const report = this.report;
    const kept = this.kept;
    const record = {
      direction, name, size, done: 0, state: 'active',
      progress(done) { record.done = done; report(record); },
      finish() { record.state = 'done'; report(record); },
      fail(reason) { record.state = 'failed'; record.reason = reason; report(record); },
      // The page has saved the file: its bytes need not be kept any more.
      release() { delete record.blob; kept.delete(record); },
    };
    report(record);
    return record;
  }

  // Files one after the other, after any still being sent.
  send(list, paste) {
    const run = this.queue.then(() => this.upload(list, paste));
    this.queue = run.catch(() => {});
    return run;
  }

  async upload(list, paste) {
    let sentAny = false;
    for (const file of list) {
      const id = this.nextId++;
      const record = this.track('up', file.name, file.size);
      this.uploads.set(id, record);
      const lost = () => {
        this.uploads.delete(id);
        record.fail();
      };
      if (!this.link.send({ t: names.fileStart, id, name: file.name, size: file.size, paste })) {
        lost();
        return;
      }
      for (let offset = 0; offset < file.size;) {
        const bytes = new Uint8Array(await file.slice(offset, offset + filePiece).arrayBuffer());
        if (record.state !== 'active') break;  // the host could not save it and ignores the rest
        if (!bytes.length || !(await this.link.roomToSend()) || !this.link.sendBinary(chunkMessage(id, bytes))) {
          lost();
          return;
        }
        offset += bytes.length;
        record.progress(offset);
      }
      if (record.state !== 'active') continue;
      this.link.send({ t: names.fileEnd, id });
      sentAny = true;
      if (paste) {
        this.uploads.delete(id);
        record.finish();
      } else {
        this.awaitingSaved.push(id);
      }
    }
    if (paste && sentAny) this.link.send({ t: names.filePaste });
  }

  saved(name) {
    const id = this.awaitingSaved.shift();
    const record = this.uploads.get(id);
    this.uploads.delete(id);
    if (!record || typeof name !== 'string') return;
    record.name = name;
    record.finish();
  }

  // A note from the host: one with the code of a failed save names the
  // upload, whether still being sent or waiting for "saved".
  noted(m) {
    if (m.code === names.sendFailed && Number.isInteger(m.id)) {
      // The host could not read its file to the end: what came is not the file.
      const d = this.incoming.get(m.id);
      if (!d) return;
      this.incoming.delete(m.id);
      d.record.fail('notSent');
      return;
    }
    if (m.code !== names.saveFailed || !Number.isInteger(m.id)) return;
    const record = this.uploads.get(m.id);
    if (!record) return;
    this.uploads.delete(m.id);
    this.awaitingSaved = this.awaitingSaved.filter((id) => id !== m.id);
    record.fail('notSaved');
  }

  // A file from the host; one whose size is not a count of bytes is not
  // taken, nor one beyond the bounds above.
  start(m) {
    if (!Number.isInteger(m.id) || typeof m.name !== 'string' || !Number.isSafeInteger(m.size) || m.size < 0) return;
    const replaced = this.incoming.get(m.id);
    if (replaced) {
      this.incoming.delete(m.id);
      replaced.record.fail();
    }
    const record = this.track('down', m.name, m.size);
    if (this.incoming.size >= incomingAtOnce || this.held() + m.size > incomingBytes) {
      record.fail('noRoom');
      return;
    }
    this.incoming.set(m.id, { record, parts: [] });
  }

  // Bytes of files from the host: arriving (as announced) and kept.
  held() {
    let bytes = 0;
    for (const d of this.incoming.values()) bytes += d.record.size;
    for (const record of this.kept) bytes += record.size;
    return bytes;
  }

  chunk(buffer) {
    const c = readChunk(buffer);
    const d = c && this.incoming.get(c.id);
    if (!d) return;
    if (d.record.done + c.bytes.length > d.record.size) {
      // More than the host announced: the file ends here, kept by no one.
      this.incoming.delete(c.id);
      d.record.fail('tooLarge');
      return;
    }
    // A Blob per chunk leaves the bytes to the browser's own store, which
    // may keep a big file on disk rather than in the page's memory.
    d.parts.push(new Blob([c.bytes]));
    d.record.progress(d.record.done + c.bytes.length);
  }

  end(id) {
    const d = this.incoming.get(id);
    if (!d) return;
    this.incoming.delete(id);
    // The host ends a file early when it cannot read on: what came is the file.
    d.record.size = d.record.done;
    d.record.blob = new Blob(d.parts);
    this.kept.add(d.record);
    d.record.finish();
  }

  // The connection ended: files on their way are lost; those received stay
  // until saved.
  reset() {
    this.uploads.clear();
    this.awaitingSaved = [];
    for (const d of this.incoming.values()) d.record.fail();
    this.incoming.clear();
  }
}
