"use strict";

const statusLine = document.getElementById("status");

function render(view) {
  statusLine.textContent = view.status;
}

document.getElementById("title-bar").addEventListener("mousedown", (event) => {
  if (event.target.tagName !== "BUTTON") window.__GRAVENHOLT__.window.startDragging();
});
document.getElementById("minimize-button").addEventListener("click", () => window.launcher.minimize());
document.getElementById("close-button").addEventListener("click", () => window.launcher.close());

window.launcher
  .onUpdate(render)
  .then(() => window.launcher.getState())
  .then(render)
  .catch((error) => {
    statusLine.textContent = String(error);
  });
