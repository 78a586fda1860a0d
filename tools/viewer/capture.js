// Keeping what the supporter sees: a PNG of the current picture, and a
// recording of the canvas as it is drawn, to a WebM file, with an indicator
// in the toolbar while it records. Both are saved as browser downloads.
import { $, t, toast } from './page.js';
import { captureName, elapsedText, webmType } from './media.js';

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
      const chunks = [];
      const name = captureName(viewing.id, new Date(), 'webm');
      recorder.addEventListener('dataavailable', (event) => {
        if (event.data.size) chunks.push(event.data);
      });
      recorder.addEventListener('stop', () => {
        for (const track of stream.getTracks()) track.stop();
        if (chunks.length) saveBlob(new Blob(chunks, { type: 'video/webm' }), name);
      });
      // Pieces every second, so that a long session is not one huge buffer.
      recorder.start(1000);
      this.recorder = recorder;
      this.started = performance.now();
      this.ticker = setInterval(() => this.render(), 1000);
      this.render();
    },
    stopRecording() {
      if (!this.recorder) return;
      if (this.recorder.state !== 'inactive') this.recorder.stop();
      this.recorder = null;
      clearInterval(this.ticker);
      this.render();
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
