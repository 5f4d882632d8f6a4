// With the opener: a left click on a web, mail or phone link that would open a new window (or
// with Ctrl or Shift held) opens it in the browser instead.
(() => {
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
