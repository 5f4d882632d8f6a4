// The opener's part of the page API, added to window.__GRAVENHOLT__ where the page has it:
// opening a path or an address with the desktop's default program, and showing items in their
// folder. Whether a call runs is the shell's decision, by the window's grants.
(() => {
  "use strict";
  const api = window.__GRAVENHOLT__;
  if (window.top !== window || !api || api.opener) return;
  const invoke = api.core.invoke;
  Object.defineProperty(api, "opener", {
    value: Object.freeze({
      openPath: (path, openWith) => invoke("plugin:opener|open_path", { path, with: openWith }),
      openUrl: (url, openWith) => invoke("plugin:opener|open_url", { url, with: openWith }),
      revealItemInDir: (paths) =>
        invoke("plugin:opener|reveal_item_in_dir", { paths: typeof paths === "string" ? [paths] : paths }),
    }),
    enumerable: true,
  });
})();
