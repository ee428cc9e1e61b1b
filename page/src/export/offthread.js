// The page's side of the export worker (worker.js): one worker per export,
// started when the export starts and ended with it, so that what a long
// document cost the worker is handed back at once. Texts go to the worker
// and come back a piece at a time, with a pause between pieces, so a key
// typed meanwhile never waits for a whole book to be copied.

import { pieces } from './pieces.js';

// The worker's file beside the page (see build.mjs).
export const WORKER_FILE = 'export-worker.js';

// Lets the page's waiting work (keys, painting) run before going on.
export const breathe = () => new Promise((resolve) => setTimeout(resolve, 0));

// A worker for one export. readImage(path, how) answers the Word export's
// pictures (`how` as the export asks, {drawWidth}). end() stops the worker
// and fails whatever it was still doing.
export function exportWorker({ readImage, url = new URL(WORKER_FILE, document.baseURI), pause = breathe } = {}) {
  const worker = new Worker(url, { type: 'module' });
  const answers = new Map();
  let serial = 0;
  let broken = null;
  const failAll = (why) => {
    broken ??= why;
    for (const { reject } of answers.values()) reject(new Error(why));
    answers.clear();
  };
  // The worker's next message about a job.
  const answer = (job) => new Promise((resolve, reject) => {
    if (broken) reject(new Error(broken));
    else answers.set(job, { resolve, reject });
  });
  worker.onmessage = async ({ data }) => {
    if (data.ask) {
      let value = null;
      try { value = await readImage?.(data.readImage, data.how); } catch { value = null; }
      worker.postMessage({ ask: data.ask, value });
      return;
    }
    const waiter = answers.get(data.job);
    if (!waiter) return;
    answers.delete(data.job);
    if ('error' in data) waiter.reject(new Error(data.error));
    else waiter.resolve(data);
  };
  worker.onerror = (e) => {
    e.preventDefault?.();
    failAll(`the export worker failed: ${e.message || 'it did not load'}`);
  };

  return {
    // Runs a job of kind with `data`, its text being `text` (see pieces()).
    // Answers the job's value; a long text value comes a piece at a time,
    // each handed to onPiece when given (then the answer is undefined),
    // else joined.
    async run(kind, data, { text = '', onPiece } = {}) {
      serial += 1;
      const job = serial;
      for (const piece of pieces(text)) {
        worker.postMessage({ job, piece });
        await pause();
      }
      const reply = answer(job);
      worker.postMessage({ ...data, kind, job });
      const first = await reply;
      if (!first.pieces) {
        // A short value came whole: onPiece still hears it.
        if (!onPiece) return first.value;
        if (typeof first.value === 'string') await onPiece(first.value);
        return undefined;
      }
      const got = [];
      for (;;) {
        const next = answer(job);
        worker.postMessage({ pull: job });
        const { piece } = await next;
        if (piece === null) break;
        if (onPiece) await onPiece(piece);
        else got.push(piece);
        await pause();
      }
      return onPiece ? undefined : got.join('');
    },
    end() {
      worker.terminate();
      failAll('the export was stopped');
    },
  };
}
