"use strict";

// Runs in a frame of another origin: it must find no way to the core.
const result = {
  api: typeof window.__GRAVENHOLT__,
  handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.bridge),
};
try {
  const detail = JSON.stringify({ kind: "invoke", cmd: "forged", args: {}, id: 1000000 });
  window.top.dispatchEvent(new CustomEvent("gravenholt:call", { detail }));
  result.top = "sent";
} catch (error) {
  result.top = "blocked";
}
window.parent.postMessage(JSON.stringify(result), "*");
