// The exports' long work, in a worker of its own so that the editor takes
// keys meanwhile: the Word document, and the HTML export's rendering and
// finishing (its cleaning needs a document and stays with the page). A job
// gets all it needs in its message; the Word export's pictures come through
// the page, which asks the program for them.
//
// Long texts travel a piece at a time both ways: copying a whole book from
// one thread to the other would hold the page up for as long as a key may
// wait. The page sends the job's text as pieces before the job; a result too
// long for one message waits here, and the page takes it piece by piece.
//
//   page → worker  {job, piece}                     a piece of the job's text
//   page → worker  {job, kind, ...}                 the job; its text is the pieces sent
//   worker → page  {job, value} | {job, pieces: true} | {job, error}
//   page → worker  {pull: job};  worker → page {job, piece} (null: no more)
//   worker → page  {job, ask, readImage, how};  page → worker {ask, value}

import { exportDocx } from './docx.js';
import { exportBody, exportDocument } from './html.js';
import { PIECE, splitText } from './pieces.js';

const incoming = new Map();
const outgoing = new Map();
const waiting = new Map();
let asked = 0;

const ask = (job, path, how) => new Promise((resolve) => {
  asked += 1;
  waiting.set(asked, resolve);
  postMessage({ job, ask: asked, readImage: path, how });
});

const kinds = {
  docx: ({ job, text, o, env }) => exportDocx(text, o, { ...env, readImage: (path, how) => ask(job, path, how) }),
  // Callout titles come as a table: a function cannot be sent.
  body: ({ text, env }) => exportBody(text, { ...env, calloutTitle: (kind) => env.calloutTitles?.[kind] }),
  document: ({ text, o, env }) => exportDocument(text, o, env).html,
};

async function runJob(data) {
  const { job } = data;
  const text = (incoming.get(job) ?? []).join('');
  incoming.delete(job);
  try {
    const run = kinds[data.kind];
    if (!run) throw new Error(`no export job ${data.kind}`);
    const value = await run({ ...data, text });
    if (typeof value === 'string' && value.length > PIECE) {
      outgoing.set(job, splitText(value));
      postMessage({ job, pieces: true });
    } else {
      postMessage({ job, value });
    }
  } catch (err) {
    postMessage({ job, error: String(err?.message ?? err) });
  }
}

self.onmessage = ({ data }) => {
  if (data.ask) {
    waiting.get(data.ask)?.(data.value ?? null);
    waiting.delete(data.ask);
  } else if (typeof data.piece === 'string') {
    if (!incoming.has(data.job)) incoming.set(data.job, []);
    incoming.get(data.job).push(data.piece);
  } else if (data.pull) {
    const rest = outgoing.get(data.pull);
    const piece = rest?.shift() ?? null;
    if (!rest?.length) outgoing.delete(data.pull);
    postMessage({ job: data.pull, piece });
  } else {
    runJob(data);
  }
};
