// Entry of the editor page. window.oq must exist before anything else can
// call it, so it is set up by the first import.
import './oq.js';
import './main.css';
import { start } from './app.js';

start().catch((err) => {
  globalThis.oq?.log?.(String(err));
  try {
    globalThis.webkit?.messageHandlers?.app?.postMessage({ cmd: 'log', msg: `start failed: ${err?.stack ?? err}` });
  } catch { /* nothing to tell */ }
});
