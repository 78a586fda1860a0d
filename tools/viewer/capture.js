// Keeping what the supporter sees: a PNG of the current picture, and a
// recording of the canvas as it is drawn, to a WebM file, with an indicator
// in the toolbar while it records. Both are saved as browser downloads.
import { $, t, toast } from './page.js';
import { captureName, elapsedText, webmType } from './media.js';

// How long a stopped recording may wait for its first encoded piece.
const finishLimitMs = 15000;

// A canvas gives its stream a frame only when something is drawn on it
// (asking the track for one is not enough in every browser): one pixel drawn
// onto itself changes nothing and gives one.
function touch(canvas) {
  canvas.getContext('2d', { alpha: false }).drawImage(canvas, 0, 0, 1, 1, 0, 0, 1, 1);
}

function saveBlob(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  // The download has its own copy once it started.
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

export function startCapture(viewing, canvas) {
  const capture = {
    recorder: null,
    started: 0,
    ticker: null,

    get recording() { return this.recorder !== null; },

    screenshot() {
      if (!viewing.screen.width) return;
      const name = captureName(viewing.id, new Date(), 'png');
      canvas.toBlob((blob) => {
        if (blob) saveBlob(blob, name);
      }, 'image/png');
    },
    startRecording() {
      const type = typeof MediaRecorder === 'function' ? webmType((x) => MediaRecorder.isTypeSupported(x)) : '';
      if (!type || !canvas.captureStream) {
        toast(t('recordUnsupported'));
        return;
      }
      // A frame each time the canvas changes: an unchanged screen costs nothing.
      const stream = canvas.captureStream();
      const recorder = new MediaRecorder(stream, { mimeType: type, videoBitsPerSecond: 4_000_000 });
      const taken = { chunks: [], bytes: 0, finishing: false };
      const name = captureName(viewing.id, new Date(), 'webm');
      recorder.addEventListener('dataavailable', (event) => {
        if (!event.data.size) return;
        taken.chunks.push(event.data);
        taken.bytes += event.data.size;
        if (taken.finishing && recorder.state !== 'inactive') recorder.stop();
      });
      recorder.addEventListener('stop', () => {
        for (const each of stream.getTracks()) each.stop();
        if (taken.bytes) saveBlob(new Blob(taken.chunks, { type: 'video/webm' }), name);
        else toast(t('recordEmpty'));
      });
      // Pieces every second, so that a long session is not one huge buffer.
      recorder.start(1000);
      // The picture as it is now is the first frame: a still screen is
      // recorded too, not only the changes.
      touch(canvas);
      this.recorder = { recorder, taken };
      this.started = performance.now();
      this.ticker = setInterval(() => this.render(), 1000);
      this.render();
    },
    stopRecording() {
      const current = this.recorder;
      if (!current) return;
      this.recorder = null;
      clearInterval(this.ticker);
      this.render();
      const { recorder, taken } = current;
      if (recorder.state === 'inactive') return;
      if (taken.bytes) {
        recorder.stop();
        return;
      }
      // The encoder starts slowly on a busy machine: a short recording may
      // have nothing encoded yet, and stopping now would lose it. It ends
      // with its first piece instead, or after a while in any case.
      taken.finishing = true;
      touch(canvas);
      recorder.requestData();
      setTimeout(() => {
        if (recorder.state !== 'inactive') recorder.stop();
      }, finishLimitMs);
    },
    render() {
      $('record').textContent = t(this.recording ? 'stopRecording' : 'record');
      $('record').classList.toggle('recording', this.recording);
      $('recording').hidden = !this.recording;
      $('recording-time').textContent = this.recording ? elapsedText(performance.now() - this.started) : '';
    },
  };

  $('screenshot').addEventListener('click', () => {
    capture.screenshot();
    canvas.focus();
  });
  $('record').addEventListener('click', () => {
    if (capture.recording) capture.stopRecording();
    else capture.startRecording();
    canvas.focus();
  });
  // What was recorded is saved when the session ends, too.
  viewing.addEventListener('ended', () => capture.stopRecording());
  return capture;
}
