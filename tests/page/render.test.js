"use strict";

// Views published by the core -> what the page shows.

const assert = require("node:assert/strict");
const { describe, it } = require("node:test");
const {
  calls, emit, launchBrowser, openPage, pick, snapshot, startServer, useBrowser, view,
  CDN_DOWNLOAD, DEFAULT_SETTINGS, DOWNLOADING, PENDING_UPDATE,
} = require("./harness");

const shared = useBrowser();

const INSTALL_TITLE =
  "Download and verify the new updater, then close and restart with the new version. Temporary files are removed after successful replacement.";
const WAIT_TITLE =
  "A new updater is available. Wait for the game update to finish, then click here to install it.";
// The updater button offering the pending release of harness.js.
const OFFERED_UPDATER = {
  hidden: false,
  disabled: false,
  heading: "New updater available",
  label: "Update updater \u00b7 v0.8.0",
  title: INSTALL_TITLE,
};

const CASES = [
  {
    name: "syncing with a download from the CDN",
    view: view({
      ...DOWNLOADING,
    }),
    shows: {
      status: "CDN - Downloading system/l2.exe",
      statusTitle: "CDN - Downloading system/l2.exe",
      lineError: false,
      dot: ["is-busy"],
      meta: "1.5 MB / 4.2 MB \u00b7 830.0 kB/s",
      totalFill: { width: "30%", states: ["is-active"] },
      currentFill: { width: "36%", states: ["is-active"] },
      currentPanelHidden: false,
      details: "",
      fullCheck: { text: "Stop", disabled: false },
      play: { text: "Play Now", disabled: true },
      downloadSource: { value: "auto", disabled: true },
      customizeDisabled: true,
    },
  },
  {
    name: "syncing before anything is counted",
    view: view({ syncing: true, ready: false, status: "Checking files...", lastSync: null }),
    shows: {
      meta: "Working\u2026",
      totalFill: { width: "32%", states: ["is-active", "is-indeterminate"] },
      currentFill: { width: "32%", states: ["is-active", "is-indeterminate"] },
      currentPanelHidden: false,
      details: "",
    },
  },
  {
    name: "syncing while examining files, with an empty download count",
    view: view({
      syncing: true,
      ready: false,
      status: "Verifying files...",
      progress: { completed: 0, total: 0 },
      operation: { completed: 40, total: 3412 },
    }),
    shows: {
      meta: "40 / 3412",
      totalFill: { width: "0%", states: ["is-active"] },
      currentFill: { width: "1%", states: ["is-active"] },
    },
  },
  {
    name: "ready",
    view: view(),
    shows: {
      version: "Gravenholt Updater v0.7.0",
      upToDateHidden: false,
      checkError: { hidden: true, title: "" },
      realms: [
        { text: "Seasonal", classes: "realm-button realm-button--primary is-selected", pressed: "true", disabled: false },
        { text: "Long-term", classes: "realm-button realm-button--ghost", pressed: "false", disabled: false },
      ],
      testMode: false,
      frame: "https://gravenholt.com/seasonal",
      status: "Client is up to date.",
      lineError: false,
      dot: [],
      meta: "",
      totalFill: { width: "0%", states: [] },
      currentFill: { width: "0%", states: [] },
      currentPanelHidden: true,
      details: "Last check 14/12/2026, 09:30:00",
      fullCheck: { text: "Full Check", disabled: false },
      installDir: { text: "/home/player/Gravenholt", title: "/home/player/Gravenholt" },
      play: { text: "Play Now", disabled: false },
      updater: { hidden: true, disabled: false, heading: "New updater available", label: "Update updater", title: "" },
      indicatorHidden: true,
      links: [
        "https://gravenholt.com/?rate=seasonal",
        "https://gravenholt.com/account?rate=seasonal",
        "https://wiki.gravenholt.com/?rate=seasonal",
      ],
      downloadSource: { value: "auto", disabled: false },
      customizeDisabled: false,
      testServer: { rowHidden: false, checked: false, disabled: false },
    },
  },
  {
    name: "checking the updater's version at start",
    view: view({
      status: "Checking updater version...",
      syncing: true,
      ready: false,
      launcherUpToDate: false,
      lastSync: null,
    }),
    shows: {
      status: "Checking updater version...",
      dot: ["is-busy"],
      upToDateHidden: true,
      checkError: { hidden: true, title: "" },
      updater: { hidden: true, disabled: true, heading: "New updater available", label: "Update updater", title: "" },
      play: { text: "Play Now", disabled: true },
    },
  },
  {
    name: "a failed check",
    view: view({ status: "Sync failed: files.xml could not be read", ready: false, lastSync: null }),
    shows: { status: "Sync failed: files.xml could not be read", lineError: true, dot: ["is-error"] },
  },
  {
    name: "an error without the word failed marks the line but not the dot",
    view: view({ status: "Unable to reach any download source", ready: false }),
    shows: { lineError: true, dot: [] },
  },
  {
    name: "an error text while syncing is not an error yet",
    view: view({ syncing: true, status: "Retrying after error: connection failed", ready: false }),
    shows: { lineError: false, dot: ["is-busy"] },
  },
  {
    name: "a pending updater",
    view: view({ launcherUpdate: PENDING_UPDATE }),
    shows: {
      upToDateHidden: true,
      updater: OFFERED_UPDATER,
    },
  },
  {
    name: "a pending updater while the game syncs",
    view: view({ launcherUpdate: PENDING_UPDATE, syncing: true, ready: false }),
    shows: {
      updater: { ...OFFERED_UPDATER, disabled: true, title: WAIT_TITLE },
    },
  },
  {
    name: "the updater installing itself",
    view: view({ launcherUpdate: PENDING_UPDATE, updatingLauncher: true, syncing: true, ready: false }),
    shows: {
      updater: { hidden: false, disabled: true, heading: "Installing update...", label: "Updating updater...", title: WAIT_TITLE },
      fullCheck: { text: "Stop", disabled: true },
      downloadSource: { value: "auto", disabled: true },
    },
  },
  {
    name: "a failed check while an earlier release stays pending",
    view: view({
      launcherUpdate: PENDING_UPDATE,
      launcherUpToDate: false,
      launcherUpdateError: "https://cdn.gravenholt.com/client/gravenholt-updater.json: HTTP status server error (502 Bad Gateway)",
    }),
    shows: {
      upToDateHidden: true,
      checkError: {
        hidden: false,
        title:
          "Unable to check updater version: https://cdn.gravenholt.com/client/gravenholt-updater.json: HTTP status server error (502 Bad Gateway). Retrying every hour.",
      },
      updater: OFFERED_UPDATER,
    },
  },
  {
    name: "a failed updater installation, offered again",
    view: view({
      launcherUpdate: PENDING_UPDATE,
      launcherUpToDate: false,
      status: "Updater update failed: Updater download exceeds 100 MiB.",
    }),
    shows: {
      status: "Updater update failed: Updater download exceeds 100 MiB.",
      lineError: true,
      dot: ["is-error"],
      updater: OFFERED_UPDATER,
      fullCheck: { text: "Full Check", disabled: false },
      play: { text: "Play Now", disabled: false },
    },
  },
  {
    name: "a failed updater check",
    view: view({ launcherUpToDate: false, launcherUpdateError: "request timed out" }),
    shows: {
      upToDateHidden: true,
      checkError: {
        hidden: false,
        title: "Unable to check updater version: request timed out. Retrying every hour.",
      },
    },
  },
  {
    name: "a missing game folder",
    view: view({ installDir: null, ready: false, status: "Game folder unavailable.", downloadSource: "vps" }),
    shows: {
      installDir: {
        text: "Game folder unavailable",
        title: "Move the updater into your game folder and restart it.",
      },
      play: { text: "Play Now", disabled: true },
      customizeDisabled: true,
      testServer: { rowHidden: false, checked: false, disabled: true },
      downloadSource: { value: "vps", disabled: false },
    },
  },
  {
    name: "the test realm",
    view: view({ selectedRealm: "test" }),
    shows: {
      realms: [
        { text: "Seasonal", classes: "realm-button realm-button--primary", pressed: "false", disabled: false },
        { text: "Long-term", classes: "realm-button realm-button--ghost", pressed: "false", disabled: false },
      ],
      testMode: true,
      indicatorHidden: false,
      play: { text: "Test Now", disabled: false },
      frame: "https://gravenholt.com/test",
      testServer: { rowHidden: false, checked: true, disabled: false },
    },
  },
  {
    name: "a download from another host",
    view: view({
      syncing: true,
      status: "Downloading maps/a.unr",
      download: { ...CDN_DOWNLOAD, sourceUrl: "https://files.example.net:8443/maps/a.unr.zst" },
    }),
    shows: { status: "files.example.net:8443 - Downloading maps/a.unr" },
  },
  {
    name: "a status that only begins with the letters of Downloading",
    view: view({ syncing: true, status: "Downloading_cache", download: CDN_DOWNLOAD }),
    shows: { status: "Downloading_cache" },
  },
  {
    name: "texts from the view are shown as text, never as markup",
    view: view({
      status: "<img src=x>",
      installDir: "C:\\Games\\<b>Gravenholt</b>",
      realms: [{ id: "seasonal", label: "<i>Seasonal</i>", infoUrl: "" }],
    }),
    shows: {
      status: "<img src=x>",
      installDir: { text: "C:\\Games\\<b>Gravenholt</b>", title: "C:\\Games\\<b>Gravenholt</b>" },
      realms: [
        { text: "<i>Seasonal</i>", classes: "realm-button realm-button--primary is-selected", pressed: "true", disabled: false },
      ],
      frame: "https://gravenholt.com/",
    },
  },
];

describe("state rendering", () => {
  it("shows the initial page until the first view, and subscribes before asking for the state", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    const shown = await snapshot(page);
    assert.deepEqual(
      pick(shown, {
        version: 0, upToDateHidden: 0, checkError: 0, realms: 0, frame: 0, status: 0, lineError: 0,
        dot: 0, currentPanelHidden: 0, fullCheck: 0, play: 0, updater: 0, indicatorHidden: 0,
        panelHidden: 0, testServer: 0, customizeDisabled: 0, downloadSource: 0, links: 0,
      }),
      {
        version: "Gravenholt Updater",
        upToDateHidden: true,
        checkError: { hidden: true, title: "" },
        realms: [],
        frame: null,
        status: "Starting launcher...",
        lineError: false,
        dot: [],
        currentPanelHidden: false,
        fullCheck: { text: "Full Check", disabled: false },
        play: { text: "Play Now", disabled: true },
        updater: { hidden: true, disabled: false, heading: "New updater available", label: "Update updater", title: "" },
        indicatorHidden: true,
        panelHidden: true,
        testServer: { rowHidden: true, checked: false, disabled: false },
        customizeDisabled: false,
        downloadSource: { value: "auto", disabled: false },
        links: ["https://gravenholt.com/", "https://gravenholt.com/account", "https://wiki.gravenholt.com/"],
      }
    );
    assert.deepEqual(await calls(page), [
      { command: "listen", args: "launcher:update" },
      { command: "launcher_get_state", args: undefined },
    ]);
    await context.close();
  });

  it("draws each published view", async () => {
    const { page, context, pageErrors } = await openPage(shared.browser, shared.origin);
    for (const { name, view: published, shows } of CASES) {
      await emit(page, published);
      assert.deepEqual(pick(await snapshot(page), shows), shows, name);
    }
    assert.deepEqual(pageErrors, []);
    await context.close();
  });

  it("draws a view published while the state is asked for, then the answer over it", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    await emit(page, view({ status: "Checking updater version..." }));
    assert.equal((await snapshot(page)).status, "Checking updater version...");
    await page.evaluate(
      (answer) => window.__standIn.settle("launcher_get_state", { resolve: answer }),
      view({ status: "Client is up to date." })
    );
    await page.waitForFunction(() => document.getElementById("status").textContent === "Client is up to date.");
    await context.close();
  });

  it("shows a refused start-up in the status line and on the console", async () => {
    const { page, context, consoleLines } = await openPage(shared.browser, shared.origin, {
      answers: { launcher_get_state: { reject: "Core unavailable" } },
    });
    await page.waitForFunction(() => document.getElementById("status").textContent === "Core unavailable");
    assert.equal((await snapshot(page)).lineError, true);
    const line = consoleLines.find((entry) => entry.text.startsWith("[launcher] failed to initialise"));
    assert.equal(line.type, "error");
    assert.equal(line.text, "[launcher] failed to initialise state updates Core unavailable");
    await context.close();
  });

  it("loads the website frame only when the address to show changes", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    const loads = [];
    page.on("request", (request) => {
      if (request.frame() !== page.mainFrame() && request.isNavigationRequest()) loads.push(request.url());
    });
    const longterm = page.waitForRequest("https://gravenholt.com/longterm");
    await emit(page, view());
    await emit(page, view({ status: "Another status" }));
    await emit(page, view({ selectedRealm: "longterm" }));
    // Neither an info page nor a home page: the frame keeps what it shows.
    await emit(page, view({ homePage: "", realms: [{ id: "seasonal", label: "Seasonal", infoUrl: "" }] }));
    await longterm;
    // Time for a load that should not happen to show itself.
    await page.waitForTimeout(300);
    assert.deepEqual(loads, ["https://gravenholt.com/seasonal", "https://gravenholt.com/longterm"]);
    assert.equal((await snapshot(page)).frame, "https://gravenholt.com/longterm");
    await context.close();
  });

  it("leaves the website frame empty when the program shows the page without the website", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin, { address: "index.html?website=off" });
    const loads = [];
    page.on("request", (request) => {
      if (request.frame() !== page.mainFrame()) loads.push(request.url());
    });
    await emit(page, view());
    await emit(page, view({ selectedRealm: "longterm", status: "Another status" }));
    const shown = await snapshot(page);
    assert.deepEqual(pick(shown, { frame: null, status: null }), { frame: null, status: "Another status" });
    assert.deepEqual(loads, []);
    await context.close();
  });

  it("names the hosts of the build it belongs to in its source labels and links", async () => {
    const { server, origin } = await startServer({
      GRAVENHOLT_SITE_HOST: "site.test:8443",
      GRAVENHOLT_WIKI_HOST: "wiki.site.test",
      GRAVENHOLT_SOURCE_CDN_ORIGIN: "https://127.0.0.1:52001/",
      GRAVENHOLT_SOURCE_VPS_ORIGIN: "https://127.0.0.1:52002/",
      GRAVENHOLT_SOURCE_MIRROR_ORIGIN: "https://mirror.site.test/",
    });
    const browser = await launchBrowser();
    try {
      const { page } = await openPage(browser, origin);
      const downloading = (sourceUrl) =>
        view({ ...DOWNLOADING, download: { ...CDN_DOWNLOAD, sourceUrl }, homePage: "https://site.test:8443/", realms: [] });
      for (const [sourceUrl, label] of [
        ["https://127.0.0.1:52001/client/system/l2.exe.zst", "CDN"],
        ["https://127.0.0.1:52002/v2/system/l2.exe.zst", "VPS"],
        ["https://mirror.site.test/client/system/l2.exe.zst", "Yandex CDN"],
        ["https://127.0.0.1:52003/client/system/l2.exe.zst", "127.0.0.1:52003"],
        [`${DEFAULT_SETTINGS.GRAVENHOLT_SOURCE_CDN_ORIGIN}client/system/l2.exe.zst`, "cdn.gravenholt.com"],
      ]) {
        await emit(page, downloading(sourceUrl));
        assert.equal((await snapshot(page)).status, `${label} - Downloading system/l2.exe`, sourceUrl);
      }
      assert.deepEqual((await snapshot(page)).links, [
        "https://site.test:8443/?rate=seasonal",
        "https://site.test:8443/account?rate=seasonal",
        "https://wiki.site.test/?rate=seasonal",
      ]);
    } finally {
      await browser.close();
      server.close();
    }
  });

  it("formats byte counts and percentages", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    const results = await page.evaluate(() => ({
      bytes: [0, 999, 1000, 1500000, 1e12, 999950].map((value) => formatBytes(value)),
      percents: [[0, 0], [5, 3], [1, 3], [2, 3], [1, 200]].map(([done, total]) => percent(done, total)),
    }));
    assert.deepEqual(results, {
      bytes: ["0 B", "999 B", "1.0 kB", "1.5 MB", "1000.0 GB", "1000.0 kB"],
      percents: [0, 100, 33, 67, 1],
    });
    await context.close();
  });
});
