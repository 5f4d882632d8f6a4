"use strict";

const api = window.shellApi;
const report = (step, value) => api.core.invoke("report", { step, value });
const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));

function childFrameResult() {
  const result = new Promise((resolve) => {
    window.addEventListener("message", (event) => resolve(JSON.parse(event.data)), { once: true });
  });
  const frame = document.createElement("iframe");
  frame.src = "data:text/html,<script src='app://localhost/child.js'></script>";
  document.body.append(frame);
  return result;
}

async function main() {
  let updated;
  const update = new Promise((resolve) => {
    updated = resolve;
  });
  await api.event.listen("launcher:update", (event) => updated(event));
  const state = await api.core.invoke("launcher_get_state");
  const checks = {
    state,
    update: await update,
    failing: await settle(api.core.invoke("failing")),
    unknown: await settle(api.core.invoke("nope")),
    notGranted: await settle(api.core.invoke("plugin:window|close")),
    openerScope: await settle(api.opener.openUrl("file:///etc/passwd")),
    pageSeesHandler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.bridge),
    inlineScriptRan: window.inlineScriptRan === true,
    frame: await childFrameResult(),
  };
  const stopListening = await api.event.listen("unheard", () => report("unheard", true));
  await stopListening();
  await api.event.listen("navigate", (event) => {
    location.href = event.payload;
  });
  await api.event.listen("ping", () => report("alive", location.href));
  await report("checks", checks);
}

main().catch((error) => report("failed", String(error)));
