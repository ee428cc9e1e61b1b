// A page the tests serve in place of the editor page.
window.probeLoaded = true;
webkit.messageHandlers.app.postMessage({ cmd: 'log', msg: 'probe' });
