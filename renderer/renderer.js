"use strict";

const website = document.getElementById("website");
const picker = document.getElementById("realm-picker");
const stopButton = document.getElementById("full-check");
const status = document.getElementById("status");
const syncDetails = document.getElementById("sync-details");
const statusDot = document.querySelector(".status-dot");
const totalProgressFill = document.getElementById("total-progress-fill");
const currentProgressMeta = document.getElementById("current-progress-meta");
const currentProgressFill = document.getElementById("current-progress-fill");
const currentProgressPanel = document.getElementById("current-progress-panel");
const play = document.getElementById("play");
const installDirPath = document.getElementById("install-dir");
const minimizeButton = document.getElementById("minimize");
const closeButton = document.getElementById("close");
const versionText = document.getElementById("version-text");
const launcherUpdate = document.getElementById("launcher-update");
const launcherUpdateHeading = document.getElementById("launcher-update-heading");
const launcherUpdateLabel = document.getElementById("launcher-update-label");
const launcherUpToDate = document.getElementById("launcher-up-to-date");
const launcherUpdateError = document.getElementById("launcher-update-error");
const customizeOptions = document.getElementById("customize-options");
const customizeButton = document.getElementById("customize-client");
const customizePanel = document.getElementById("customize-panel");
const customizeClose = document.getElementById("customize-close");
const testServer = document.getElementById("test-server");
const testServerChoice = document.getElementById("test-server-choice");
const testServerIndicator = document.getElementById("test-server-indicator");
const downloadSource = document.getElementById("download-source");
const webLinks = Array.from(document.querySelectorAll(".web-link"));

const TEST_REALM = "test";
const ERROR_PATTERN = /failed|error|unable|could not/i;
// The origins of the three download sources' base addresses; the build writes in its own.
const DOWNLOAD_SOURCE_ORIGINS = [
  ["@GRAVENHOLT_SOURCE_CDN_ORIGIN@", "CDN"],
  ["@GRAVENHOLT_SOURCE_VPS_ORIGIN@", "VPS"],
  ["@GRAVENHOLT_SOURCE_MIRROR_ORIGIN@", "Yandex CDN"],
];

// The program shows the page without its website after the website took the page down again
// and again: the frame then stays empty for the rest of the run.
const WEBSITE_SHOWN = new URLSearchParams(window.location.search).get("website") !== "off";

let currentState;
let currentInfoUrl;
let lastProductionRealm = "seasonal";
let customizationSignature;

// ---- Drawing ----------------------------------------------------------------------------------

function setStatus(message, isError = ERROR_PATTERN.test(String(message))) {
  const text = String(message);
  status.textContent = text;
  status.title = text;
  status.parentElement.classList.toggle("is-error", Boolean(isError));
  statusDot.classList.toggle("is-error", Boolean(isError));
}

function formatBytes(bytes) {
  const units = ["B", "kB", "MB", "GB"];
  let value = Number(bytes);
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return unit === 0 ? `${value} B` : `${value.toFixed(1)} ${units[unit]}`;
}

function detail(text, className) {
  const element = document.createElement("span");
  if (className) element.className = className;
  element.textContent = text;
  return element;
}

function downloadSourceLabel(url) {
  const text = String(url);
  const known = DOWNLOAD_SOURCE_ORIGINS.find(([origin]) => text.startsWith(origin));
  if (known) return known[1];
  try {
    return new URL(text).host;
  } catch {
    return "Unknown source";
  }
}

function percent(completed, total) {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.round((completed / total) * 100));
}

function setProgress(fill, completed, total, indeterminate) {
  fill.classList.toggle("is-indeterminate", Boolean(indeterminate));
  // Through the style object: the page's policy refuses style attributes written as text.
  fill.style.width = indeterminate ? "32%" : `${percent(completed, total)}%`;
}

function hasGameFolder(state) {
  return Boolean(state.installDir);
}

function render(state) {
  currentState = state;
  const syncing = Boolean(state.syncing);
  const updatingLauncher = Boolean(state.updatingLauncher);

  downloadSource.value = state.downloadSource || "auto";
  downloadSource.disabled = syncing || updatingLauncher;

  for (const link of webLinks) {
    const address = new URL(link.href);
    address.searchParams.set("rate", state.selectedRealm);
    link.href = address.href;
  }

  const testMode = state.selectedRealm === TEST_REALM;
  if (!testMode) lastProductionRealm = state.selectedRealm;
  testServerIndicator.hidden = !testMode;
  play.querySelector("span").textContent = testMode ? "Test Now" : "Play Now";
  picker.classList.toggle("is-test-mode", testMode);

  versionText.textContent = `Gravenholt Updater v${state.launcherVersion}`;
  renderUpdaterMarks(state, syncing, updatingLauncher);
  renderWebsiteFrame(state);

  const download = state.download;
  const shownStatus =
    download && download.sourceUrl && /^Downloading\b/.test(state.status)
      ? `${downloadSourceLabel(download.sourceUrl)} - ${state.status}`
      : state.status;
  setStatus(shownStatus, !syncing && ERROR_PATTERN.test(String(shownStatus)));

  if (!download && !syncing && state.lastSync) {
    const completedAt = new Date(state.lastSync.completedAt);
    const time = Number.isNaN(completedAt.getTime()) ? "just now" : completedAt.toLocaleString();
    syncDetails.replaceChildren(detail(`Last check ${time}`, "sync-details__summary"));
  } else {
    syncDetails.replaceChildren();
  }

  stopButton.textContent = syncing ? "Stop" : "Full Check";
  stopButton.disabled = updatingLauncher;

  installDirPath.textContent = state.installDir || "Game folder unavailable";
  installDirPath.title = state.installDir || "Move the updater into your game folder and restart it.";

  statusDot.classList.toggle("is-busy", syncing);
  statusDot.classList.toggle("is-error", !syncing && /failed/i.test(String(state.status)));

  play.disabled = state.ready !== true;

  renderCustomizations(state);
  renderProgress(state, syncing);
  renderRealmPicker(state, syncing);
}

function renderUpdaterMarks(state, syncing, updatingLauncher) {
  const update = state.launcherUpdate;
  launcherUpdate.hidden = !update;
  launcherUpToDate.hidden = !(state.launcherUpToDate === true && !update);
  const checkError = typeof state.launcherUpdateError === "string" ? state.launcherUpdateError : "";
  launcherUpdateError.hidden = !checkError;
  launcherUpdateError.title = checkError
    ? `Unable to check updater version: ${checkError}. Retrying every hour.`
    : "";

  if (update) {
    const heading = updatingLauncher ? "Installing update..." : "New updater available";
    const label = updatingLauncher ? "Updating updater..." : `Update updater \u00b7 v${update.version}`;
    if (launcherUpdateHeading.textContent !== heading) launcherUpdateHeading.textContent = heading;
    if (launcherUpdateLabel.textContent !== label) launcherUpdateLabel.textContent = label;
    launcherUpdate.title = syncing
      ? "A new updater is available. Wait for the game update to finish, then click here to install it."
      : "Download and verify the new updater, then close and restart with the new version. Temporary files are removed after successful replacement.";
  }
  launcherUpdate.disabled = syncing || updatingLauncher;
}

function renderWebsiteFrame(state) {
  if (!WEBSITE_SHOWN) return;
  const realm = state.realms.find((entry) => entry.id === state.selectedRealm);
  const address = realm && realm.infoUrl ? realm.infoUrl : state.homePage;
  // Reloading only on a new address keeps a page the player opened inside the frame.
  if (address && address !== currentInfoUrl) {
    currentInfoUrl = address;
    website.src = address;
  }
}

function renderProgress(state, syncing) {
  const progress = state.progress;
  setProgress(
    totalProgressFill,
    progress ? progress.completed : 0,
    progress ? progress.total : 0,
    syncing && !progress
  );
  totalProgressFill.classList.toggle("is-active", syncing);

  const download = state.download;
  const operation = state.operation;
  const item = download || operation;
  const done = download ? download.downloaded : operation ? operation.completed : 0;
  const total = item ? item.total : 0;
  if (download) {
    currentProgressMeta.textContent = `${formatBytes(download.downloaded)} / ${formatBytes(download.total)} \u00b7 ${formatBytes(download.bytesPerSecond)}/s`;
  } else if (operation) {
    currentProgressMeta.textContent = `${operation.completed} / ${operation.total}`;
  } else {
    currentProgressMeta.textContent = syncing ? "Working\u2026" : "";
  }
  setProgress(currentProgressFill, done, total, syncing && !item);
  currentProgressFill.classList.toggle("is-active", syncing);
  currentProgressPanel.hidden = !syncing && !download && !operation;
}

function renderRealmPicker(state, syncing) {
  const buttons = state.realms
    .filter((realm) => realm.id !== TEST_REALM)
    .map((realm) => {
      const selected = realm.id === state.selectedRealm;
      const button = document.createElement("button");
      button.type = "button";
      button.classList.add(
        "realm-button",
        realm.id === "seasonal" ? "realm-button--primary" : "realm-button--ghost"
      );
      if (selected) button.classList.add("is-selected");
      button.textContent = realm.label;
      button.setAttribute("aria-pressed", selected ? "true" : "false");
      button.disabled = syncing;
      button.addEventListener("click", () => {
        window.launcher
          .selectRealm(realm.id)
          .catch((error) => setStatus(`Update failed: ${errorText(error)}`, true));
      });
      return button;
    });
  picker.replaceChildren(...buttons);
}

// ---- Client customisation ---------------------------------------------------------------------

function visibleGroups(state) {
  const groups = {};
  for (const [group, options] of Object.entries(state.availableModifications || {})) {
    if (group !== "localization") groups[group] = options;
  }
  return groups;
}

function selectionOf(state) {
  return state.modifications || {};
}

function customizationsLocked(state) {
  return Boolean(state.syncing) || !hasGameFolder(state);
}

function renderCustomizations(state) {
  const groups = visibleGroups(state);
  const selection = selectionOf(state);
  const hasTestRealm = state.realms.some((realm) => realm.id === TEST_REALM);
  const locked = customizationsLocked(state);

  customizeButton.disabled = locked;
  customizeOptions.hidden = Object.keys(groups).length === 0;
  testServerChoice.hidden = !hasTestRealm;
  testServer.checked = state.selectedRealm === TEST_REALM;
  testServer.disabled = locked;

  const signature = JSON.stringify([groups, selection]);
  if (signature !== customizationSignature) {
    customizationSignature = signature;
    const names = Object.keys(groups).sort((a, b) => {
      if (a === "effects" || b === "effects") return (b === "effects") - (a === "effects");
      return a.localeCompare(b);
    });
    const controls = [];
    for (const group of names) {
      if (group === "effects") {
        if (groups.effects.includes("low")) controls.push(lowEffectRow(selection));
      } else {
        controls.push(optionRow(group, groups[group], selection[group] || ""));
      }
    }
    customizeOptions.replaceChildren(...controls);
  }

  for (const input of customizeOptions.querySelectorAll("input")) input.disabled = locked;
}

function lowEffectRow(selection) {
  const row = document.createElement("label");
  row.className = "test-server-choice";
  const checkbox = document.createElement("input");
  checkbox.type = "checkbox";
  checkbox.checked = selection.effects === "low";
  row.append(detail("Low effect patch"), checkbox);

  checkbox.addEventListener("change", () => {
    if (!currentState || currentState.syncing) return;
    checkbox.disabled = true;
    const selections = { ...selectionOf(currentState), effects: checkbox.checked ? "low" : "" };
    window.launcher.applyModifications(selections).catch((error) => {
      checkbox.checked = selectionOf(currentState).effects === "low";
      checkbox.disabled = customizationsLocked(currentState);
      setStatus(`Customization failed: ${errorText(error)}`, true);
    });
  });
  return row;
}

function optionRow(group, options, selected) {
  const row = document.createElement("div");
  row.className = "customize-option-row";
  const name = group.charAt(0).toUpperCase() + group.slice(1);
  const label = detail(name, "customize-option-label");
  const choices = document.createElement("div");
  choices.className = "customize-choice-group";
  choices.setAttribute("role", "radiogroup");
  choices.setAttribute("aria-label", name);

  for (const option of ["", ...options]) {
    const choice = document.createElement("label");
    choice.className = "customize-choice";
    const radio = document.createElement("input");
    radio.type = "radio";
    radio.name = `mod-${group}`;
    radio.value = option;
    radio.checked = option === selected;
    choice.append(radio, detail(option === "" ? "Base files" : option));
    choices.append(choice);

    radio.addEventListener("change", () => {
      if (!radio.checked || !currentState || currentState.syncing) return;
      const selections = { ...selectionOf(currentState), [group]: option };
      window.launcher.applyModifications(selections).catch((error) => {
        // The group's own radios, so a rebuild in the meantime leaves the new controls alone.
        const confirmed = selectionOf(currentState)[group] || "";
        for (const input of choices.querySelectorAll("input")) {
          if (input.value === confirmed) input.checked = true;
        }
        setStatus(`Customization failed: ${errorText(error)}`, true);
      });
    });
  }
  row.append(label, choices);
  return row;
}

function setPanelOpen(open) {
  customizePanel.hidden = !open;
  customizeButton.setAttribute("aria-expanded", open ? "true" : "false");
}

customizeButton.addEventListener("click", () => setPanelOpen(customizePanel.hidden));
customizeClose.addEventListener("click", () => setPanelOpen(false));
document.addEventListener("keydown", (event) => {
  if (event.key !== "Escape" || customizePanel.hidden) return;
  setPanelOpen(false);
  customizeButton.focus();
});

testServer.addEventListener("change", () => {
  if (!currentState || currentState.syncing) return;
  testServer.disabled = true;
  window.launcher.selectRealm(testServer.checked ? TEST_REALM : lastProductionRealm).catch((error) => {
    testServer.checked = currentState.selectedRealm === TEST_REALM;
    testServer.disabled = customizationsLocked(currentState);
    setStatus(`Server change failed: ${errorText(error)}`, true);
  });
});

downloadSource.addEventListener("change", () => {
  const source = downloadSource.value;
  downloadSource.disabled = true;
  window.launcher
    .selectDownloadSource(source)
    .catch((error) => {
      downloadSource.value = (currentState && currentState.downloadSource) || "auto";
      setStatus(`Source change failed: ${errorText(error)}`, true);
    })
    .then(() => {
      downloadSource.disabled = Boolean(
        currentState && (currentState.syncing || currentState.updatingLauncher)
      );
    });
});

// ---- Actions ----------------------------------------------------------------------------------

function errorText(error) {
  return error != null && error.message ? String(error.message) : String(error);
}

minimizeButton.addEventListener("click", () => window.launcher.minimize());
closeButton.addEventListener("click", () => window.launcher.close());

for (const link of webLinks) {
  link.addEventListener("click", (event) => {
    // Website links open in the player's browser through the core, never inside the window.
    event.preventDefault();
    window.launcher.openLink(link.href).catch((error) => {
      const label = link.getAttribute("aria-label") || link.textContent.trim();
      setStatus(`Unable to open ${label}: ${errorText(error)}`, true);
    });
  });
}

launcherUpdate.addEventListener("click", () => {
  launcherUpdate.disabled = true;
  window.launcher.downloadUpdate().catch((error) => {
    const text = `Update failed: ${errorText(error)}. Try again.`;
    launcherUpdate.title = text;
    setStatus(text, true);
    launcherUpdate.disabled = false;
  });
});

stopButton.addEventListener("click", () => {
  const call =
    currentState && currentState.syncing ? window.launcher.stopSync() : window.launcher.fullCheck();
  call.catch((error) => setStatus(errorText(error), true));
});

play.addEventListener("click", () => {
  setStatus("Starting game...", false);
  window.launcher.play().catch((error) => setStatus(`Launch failed: ${errorText(error)}`, true));
});

// WebKitGTK has no window drag regions: the Linux shell moves the window when the page asks on a
// primary-button press. The drag areas are those the style sheet marks with -webkit-app-region:
// the shell's 12 px top strip (its ::before, so the event targets the shell itself) and the
// header's free background; the header's children and the title-bar buttons take clicks.
document.addEventListener("mousedown", (event) => {
  if (event.button !== 0 || !(event.target instanceof Element)) return;
  if (event.target.closest(".top-header > *, .titlebar-button")) return;
  if (event.target.matches(".app-shell, .top-header")) {
    window.__GRAVENHOLT__.window.startDragging();
  }
});

// ---- Start-up ---------------------------------------------------------------------------------

// Subscribing before asking for the state means no view published in between is missed.
window.launcher
  .onUpdate(render)
  .then(() => window.launcher.getState())
  .then(render)
  .catch((error) => {
    console.error("[launcher] failed to initialise state updates", error);
    setStatus(errorText(error), true);
  });
