// Defines window.__GRAVENHOLT__ in the top page: core.invoke, event.listen and
// window.startDragging; the opener's script (opener-api.js) adds opener. It talks to the relay
// (relay.js) through events on window whose details are JSON texts, which is all that passes
// between script worlds.
(() => {
  "use strict";
  if (window.top !== window || window.__GRAVENHOLT__) return;
  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();

  function send(message) {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      window.dispatchEvent(new CustomEvent("gravenholt:call", { detail: JSON.stringify({ ...message, id }) }));
    });
  }

  window.addEventListener("gravenholt:reply", (event) => {
    const { id, reply } = JSON.parse(event.detail);
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    const answer = JSON.parse(reply);
    if (answer.ok) call.resolve(answer.value);
    else call.reject(answer.error);
  });

  window.addEventListener("gravenholt:event", (event) => {
    const { event: name, id, payload } = JSON.parse(event.detail);
    const callback = listeners.get(id);
    if (callback) callback({ event: name, id, payload: JSON.parse(payload) });
  });

  function invoke(command, args = {}) {
    return send({ kind: "invoke", cmd: command, args });
  }

  function listen(eventName, callback) {
    const id = nextId++;
    listeners.set(id, callback);
    return invoke("plugin:event|listen", { event: eventName, handler: id }).then(
      () => () => {
        listeners.delete(id);
        return invoke("plugin:event|unlisten", { event: eventName, eventId: id });
      },
      (error) => {
        listeners.delete(id);
        throw error;
      });
  }

  // No member can be replaced, but others may be added beside them.
  const member = (functions) => ({ value: Object.freeze(functions), enumerable: true });
  window.__GRAVENHOLT__ = Object.defineProperties({}, {
    core: member({ invoke }),
    event: member({ listen }),
    window: member({ startDragging: () => send({ kind: "drag" }) }),
  });
})();
