"use strict";

// The Linux shell defines window.__GRAVENHOLT__ in the top frame before any page script runs. The
// two functions are taken once: should the object be missing, this throws here and
// window.launcher stays undefined, so the page keeps its initial content.
const shellInvoke = window.__GRAVENHOLT__.core.invoke;
const shellListen = window.__GRAVENHOLT__.event.listen;

function invokeLauncher(command, args) {
  const startedAt = performance.now();
  const elapsed = () => Math.round(performance.now() - startedAt);
  console.info(`[launcher] command started: ${command}`, args === undefined ? {} : args);
  // Without arguments nothing is passed, and the shell sends an empty object.
  const call = args === undefined ? shellInvoke(command) : shellInvoke(command, args);
  return call.then(
    (result) => {
      console.info(`[launcher] command completed: ${command} (${elapsed()} ms)`);
      return result;
    },
    (error) => {
      // Launcher commands reject with a plain message string; callers show it as it is.
      console.error(`[launcher] command failed: ${command} (${elapsed()} ms)`, error);
      throw error;
    }
  );
}

window.launcher = {
  getState: () => invokeLauncher("launcher_get_state"),
  downloadUpdate: () => invokeLauncher("launcher_download_update"),
  selectRealm: (realmId) => invokeLauncher("launcher_select_realm", { realmId }),
  fullCheck: () => invokeLauncher("launcher_full_check"),
  stopSync: () => invokeLauncher("launcher_stop_sync"),
  applyModifications: (selections) => invokeLauncher("launcher_apply_modifications", { selections }),
  selectDownloadSource: (source) => invokeLauncher("launcher_select_download_source", { source }),
  play: () => invokeLauncher("launcher_play"),
  minimize: () => invokeLauncher("launcher_minimize"),
  close: () => invokeLauncher("launcher_close"),
  openLink: (url) => invokeLauncher("launcher_open_link", { url }),
  onUpdate: (handler) =>
    shellListen("launcher:update", (event) => {
      console.info("[launcher] state update received", event.payload);
      handler(event.payload);
    }),
};
