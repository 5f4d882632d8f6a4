/*
 * Builds the scripts that let the application's pages call launcher commands through a message
 * handler that lives in a separate script world. The page script gives each call a fresh id, keeps
 * its promise in a pending map and fires a gravenholt:call event. The relay in the bridge world
 * adds the key, posts the call to the handler and fires gravenholt:reply with the same id, which
 * settles that promise. Events reach page listeners the other way, through __gravenholtDeliver and
 * gravenholt:event. All three scripts return at once outside the top window.
 */
#include "src/shell/webview_scripts.h"

namespace gravenholt::platform {
namespace {

// Page and relay talk through these events on window; their details are JSON texts, which is
// all that passes between script worlds.
constexpr std::string_view page_api_source = R"js((() => {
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

  window.__GRAVENHOLT__ = Object.freeze({
    core: Object.freeze({ invoke }),
    event: Object.freeze({ listen }),
    window: Object.freeze({ startDragging: () => send({ kind: "drag" }) }),
    opener: Object.freeze({ openUrl: (url) => invoke("plugin:opener|open_url", { url }) }),
  });
})();
)js";

// Sends a left-button link with an http, https, mailto or tel address to the opener instead of the
// web view, but only when it targets _blank or Ctrl or Shift is held; Meta or Alt clicks and
// clicks already handled are left to the page.
constexpr std::string_view link_click_source = R"js((() => {
  "use strict";
  if (window.top !== window) return;
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof HTMLAnchorElement && node.href);
    if (!link) return;
    const url = new URL(link.href);
    if (!schemes.includes(url.protocol)) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    event.preventDefault();
    window.__GRAVENHOLT__.opener.openUrl(url.href);
  });
})();
)js";

// The key is spliced between these two halves inside a string literal, so the relay stamps it on
// every message it posts.
constexpr std::string_view relay_source_head = R"js((() => {
  "use strict";
  const key = ")js";

// A rejected post still answers the page, as an ok:false reply carrying the error text, so no
// pending promise is left waiting.
constexpr std::string_view relay_source_tail = R"js(";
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
})();
)js";

}  // namespace

std::string page_api_script(bool opener_plugin) {
  std::string script(page_api_source);
  // Appended after the page API because the click listener calls window.__GRAVENHOLT__.opener,
  // which that script defines.
  if (opener_plugin) script += link_click_source;
  return script;
}

std::string relay_script(std::string_view key) {
  // The key is our own hex text, so it can stand in the source as it is.
  return std::string(relay_source_head) + std::string(key) + std::string(relay_source_tail);
}

}  // namespace gravenholt::platform
