"use strict";

function invokeLauncher(command, args) {
  return window.__GRAVENHOLT__.core.invoke(command, args);
}

window.launcher = {
  getState: () => invokeLauncher("launcher_get_state"),
  minimize: () => invokeLauncher("launcher_minimize"),
  close: () => invokeLauncher("launcher_close"),
  onUpdate: (handler) => window.__GRAVENHOLT__.event.listen("launcher:update", (event) => handler(event.payload)),
};
