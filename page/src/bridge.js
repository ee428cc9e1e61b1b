// Posts a message to the program's "app" handler; outside the program (a
// plain browser) there is no handler and the message is dropped.
export function post(message) {
  const handler = window.webkit?.messageHandlers?.app;
  if (handler)
    handler.postMessage(message);
}
