"use strict";

// Calls the shell's own commands as a page of any window may try, and reports what came back.
const api = window.__GRAVENHOLT__;
const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));

async function main() {
  const listened = await settle(api.event.listen("launcher:update", () => {}));
  const results = {
    nonceScriptRan: window.nonceScriptRan === true,
    plainScriptRan: window.plainScriptRan === true,
    version: await settle(api.core.invoke("plugin:app|version")),
    name: await settle(api.core.invoke("plugin:app|name")),
    identifier: await settle(api.core.invoke("plugin:app|identifier")),
    shellVersion: await settle(api.core.invoke("plugin:app|shell_version")),
    listen: "error" in listened ? listened : { value: typeof listened.value },
    minimize: await settle(api.core.invoke("plugin:window|minimize")),
    close: await settle(api.core.invoke("plugin:window|close")),
    startDragging: await settle(api.core.invoke("plugin:window|start_dragging")),
    openPath: await settle(api.opener.openPath("/")),
    revealRelative: await settle(api.opener.revealItemInDir("system/l2.exe")),
    menu: await settle(api.core.invoke("plugin:menu|append")),
  };
  await api.core.invoke("report", { value: results });
}

main().catch((error) => api.core.invoke("report", { value: { failed: String(error) } }));
