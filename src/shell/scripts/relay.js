// Runs in the bridge world of the top frame, called with this process's key: passes the page's
// calls, with the key, to the message handler that only this world sees, and hands replies and
// events back to the page.
(key) => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.bridge;
  if (window.top !== window || !handler) return;

  function answer(id, reply) {
    window.dispatchEvent(new CustomEvent("gravenholt:reply", { detail: JSON.stringify({ id, reply }) }));
  }

  window.addEventListener("gravenholt:call", (event) => {
    if (typeof event.detail !== "string") return;
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    const message = JSON.stringify({ key, kind: call.kind, cmd: call.cmd, args: call.args });
    handler.postMessage(message).then(
      (reply) => answer(call.id, reply),
      (error) => answer(call.id, JSON.stringify({ ok: false, error: String(error) })));
  });

  globalThis.__gravenholtDeliver = (name, id, payload) => {
    window.dispatchEvent(new CustomEvent("gravenholt:event", { detail: JSON.stringify({ event: name, id, payload }) }));
  };
}
