"use strict";

// Serves the real page files with the real security policy and drives them in headless Chromium,
// with a stand-in for the shell's window.__GRAVENHOLT__ that records every call.

const crypto = require("node:crypto");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const { after, before } = require("node:test");
const { chromium } = require("playwright-core");

const ROOT = path.resolve(__dirname, "..", "..");
const PAGE_FOLDER = path.join(ROOT, "renderer");
const ARTIFACTS = path.join(ROOT, "test-artifacts");

const CONTENT_TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".ttf": "application/font-sfnt",
  ".txt": "text/plain",
};

// The build writes its hosts into these page files in place of each @NAME@; the tests build the
// page with the default settings unless a test names others.
const BUILT_FILES = new Set(["index.html", "renderer.js"]);
const DEFAULT_SETTINGS = {
  GRAVENHOLT_SITE_HOST: "gravenholt.com",
  GRAVENHOLT_WIKI_HOST: "wiki.gravenholt.com",
  GRAVENHOLT_SOURCE_CDN_ORIGIN: "https://cdn.gravenholt.com/",
  GRAVENHOLT_SOURCE_VPS_ORIGIN: "https://update.gravenholt.com/",
  GRAVENHOLT_SOURCE_MIRROR_ORIGIN: "https://mirror.gravenholt.com/",
};

function pageFile(relative, settings) {
  const bytes = fs.readFileSync(path.join(PAGE_FOLDER, relative));
  if (!BUILT_FILES.has(relative)) return bytes;
  return Buffer.from(
    bytes.toString("utf8").replace(/@([A-Z0-9_]+)@/g, (placeholder, name) => {
      if (!(name in settings)) throw new Error(`${relative} names the unknown setting ${placeholder}`);
      return settings[name];
    })
  );
}

// The shell's rule: SHA-256 over the script's text with CR LF turned into LF, in Base64.
function scriptHash(file, settings) {
  const text = pageFile(file, settings).toString("utf8").replace(/\r\n/g, "\n");
  return `'sha256-${crypto.createHash("sha256").update(text, "utf8").digest("base64")}'`;
}

function securityPolicy(settings) {
  const site = settings.GRAVENHOLT_SITE_HOST;
  return [
    "default-src 'self'",
    "img-src 'self' data:",
    "style-src 'self'",
    `script-src 'self' ${scriptHash("renderer.js", settings)} ${scriptHash("ipc-bridge.js", settings)}`,
    `frame-src https://${site} https://*.${site}`,
    "connect-src 'self'",
  ].join("; ");
}

function startServer(settings = DEFAULT_SETTINGS) {
  const policy = securityPolicy(settings);
  const server = http.createServer((request, response) => {
    const pathname = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    const relative = pathname === "/" ? "index.html" : pathname.slice(1);
    const file = path.join(PAGE_FOLDER, relative);
    if (!file.startsWith(PAGE_FOLDER + path.sep) || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    const extension = path.extname(file);
    const headers = { "Content-Type": CONTENT_TYPES[extension] || "application/octet-stream" };
    if (extension === ".html") headers["Content-Security-Policy"] = policy;
    response.writeHead(200, headers).end(pageFile(relative, settings));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      resolve({ server, origin: `http://127.0.0.1:${server.address().port}` });
    });
  });
}

async function launchBrowser() {
  // Without the networking switches this machine's Chromium opens connections of its own, which
  // are refused many at a time; playwright gives each launch a fresh profile folder.
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// Runs in the page before any page script: the shell's global object as the contract gives it.
function installStandIn() {
  const calls = [];
  const listeners = [];
  const answers = {};
  const pending = [];
  const events = { violations: [], drags: 0, handlerErrors: [] };
  let nextId = 1;

  document.addEventListener("securitypolicyviolation", (event) => {
    events.violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });

  window.__GRAVENHOLT__ = {
    core: {
      invoke(command, args) {
        calls.push({ command, args, argumentCount: arguments.length });
        const answer = answers[command] || { resolve: null };
        if (answer.pending) {
          return new Promise((resolve, reject) => pending.push({ command, resolve, reject }));
        }
        if (answer.rejectError !== undefined) return Promise.reject(new Error(answer.rejectError));
        return "reject" in answer ? Promise.reject(answer.reject) : Promise.resolve(answer.resolve);
      },
    },
    event: {
      listen(event, callback) {
        calls.push({ command: "listen", args: event });
        listeners.push({ event, callback });
        return Promise.resolve(() => {});
      },
    },
    window: {
      startDragging() {
        events.drags += 1;
      },
    },
    opener: {
      openUrl(url) {
        calls.push({ command: "openUrl", args: url });
      },
    },
  };

  window.__standIn = {
    calls,
    answers,
    events,
    // Each listener on its own, as the shell delivers events: one that throws stops no other.
    emit(payload) {
      for (const listener of listeners) {
        if (listener.event !== "launcher:update") continue;
        try {
          listener.callback({ event: "launcher:update", id: nextId++, payload });
        } catch (error) {
          events.handlerErrors.push(String(error));
        }
      }
    },
    settle(command, outcome) {
      const index = pending.findIndex((entry) => entry.command === command);
      const [entry] = pending.splice(index, 1);
      if ("reject" in outcome) entry.reject(outcome.reject);
      else entry.resolve(outcome.resolve);
    },
  };
}

const STUB_WEBSITE = `<!DOCTYPE html><html><head><style>
body{margin:0;height:100vh;background:linear-gradient(160deg,#241a2b,#3b2c40 60%,#2b1f2f);
color:#d9cbb8;font:15px Georgia,serif;display:flex;align-items:center;justify-content:center}
h1{font-weight:normal;letter-spacing:.08em;margin:0 0 8px}p{margin:0;opacity:.7}</style></head>
<body><div><h1>Gravenholt</h1><p>News of the realm</p></div></body></html>`;

function serveStubWebsite(route) {
  return route.fulfill({ status: 200, contentType: "text/html", body: STUB_WEBSITE });
}

// A page with the stand-in installed. `answers` maps command names to {resolve}, {reject},
// {rejectError} (an Error object with that message) or {pending: true}; launcher_get_state stays
// pending unless the test gives it an answer. `website` answers the website frame's requests
// (a playwright route handler); by default it serves a small stand-in of the site. `address`
// is the page's address under the origin, as the shell loads it.
async function openPage(
  browser,
  origin,
  { answers = {}, reducedMotion = "no-preference", website = serveStubWebsite, address = "index.html" } = {}
) {
  const context = await browser.newContext({
    viewport: { width: 1024, height: 660 },
    reducedMotion,
    locale: "en-GB",
    timezoneId: "UTC",
  });
  const page = await context.newPage();
  const consoleLines = [];
  const pageErrors = [];
  page.on("console", (message) => {
    consoleLines.push({ type: message.type(), text: message.text(), message });
  });
  page.on("pageerror", (error) => pageErrors.push(String(error)));
  // The website frame's pages, served locally so that no test depends on the network: the page
  // itself comes over http, every https address is the website's.
  await page.route((url) => url.protocol === "https:", website);
  await page.addInitScript(installStandIn);
  await page.addInitScript((table) => Object.assign(window.__standIn.answers, table), {
    launcher_get_state: { pending: true },
    ...answers,
  });
  await page.goto(`${origin}/${address}`);
  return { page, context, consoleLines, pageErrors };
}

function calls(page) {
  return page.evaluate(() => window.__standIn.calls.map(({ command, args }) => ({ command, args })));
}

// Returns once the website frame has loaded what the view put in it. Chromium can lose its answer
// to input that reaches the frame while the frame swaps documents, and the mouse or keyboard call
// that sent the input then waits for ever; so no test may send input while the frame navigates.
async function emit(page, view) {
  await page.evaluate((payload) => window.__standIn.emit(payload), view);
  await websiteLoaded(page);
}

async function websiteLoaded(page) {
  const website = await page.$("#website");
  const address = await website.evaluate((frame) => frame.src);
  if (address) await (await website.contentFrame()).waitForURL(address);
}

function answer(page, command, outcome) {
  return page.evaluate(([name, table]) => {
    window.__standIn.answers[name] = table;
  }, [command, outcome]);
}

// Lets the page's promise callbacks run after a click or an answer.
function settled(page) {
  return page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

const REALMS = [
  { id: "seasonal", label: "Seasonal", infoUrl: "https://gravenholt.com/seasonal" },
  { id: "longterm", label: "Long-term", infoUrl: "https://gravenholt.com/longterm" },
  { id: "test", label: "Test", infoUrl: "https://gravenholt.com/test" },
];

// A download in progress from the CDN, and an updater release waiting to be installed.
const CDN_DOWNLOAD = {
  file: "system/l2.exe",
  sourceUrl: "https://cdn.gravenholt.com/client/system/l2.exe.zst",
  downloaded: 1500000,
  total: 4200000,
  bytesPerSecond: 830000,
};
// The fields of a view while that download runs.
const DOWNLOADING = {
  syncing: true,
  ready: false,
  status: "Downloading system/l2.exe",
  lastSync: null,
  progress: { completed: 120, total: 400 },
  download: CDN_DOWNLOAD,
};
const PENDING_UPDATE = { version: "0.8.0", url: "https://update.gravenholt.com/u", fallback_urls: [], sha256: null };

// A complete view as the core publishes it: the game verified and idle.
function view(overrides = {}) {
  return {
    updatingLauncher: false,
    launcherVersion: "0.7.0",
    launcherUpdate: null,
    launcherUpToDate: true,
    launcherUpdateError: null,
    selectedRealm: "seasonal",
    downloadSource: "auto",
    installDir: "/home/player/Gravenholt",
    status: "Client is up to date.",
    progress: null,
    operation: null,
    download: null,
    lastSync: { criticalChecked: 12, normalChecked: 3400, completedAt: Date.UTC(2026, 11, 14, 9, 30) },
    ready: true,
    syncing: false,
    homePage: "https://gravenholt.com/",
    realms: REALMS,
    modifications: {},
    availableModifications: {},
    ...overrides,
  };
}

// What the page shows of one view: every state-driven text, class and attribute.
function snapshot(page) {
  return page.evaluate(() => {
    const byId = (id) => document.getElementById(id);
    const states = (element) => [...element.classList].filter((name) => name.startsWith("is-")).sort();
    const fill = (element) => ({ width: element.style.width, states: states(element) });
    const updater = byId("launcher-update");
    return {
      version: byId("version-text").textContent,
      upToDateHidden: byId("launcher-up-to-date").hidden,
      checkError: { hidden: byId("launcher-update-error").hidden, title: byId("launcher-update-error").title },
      realms: [...byId("realm-picker").children].map((button) => ({
        text: button.textContent,
        classes: button.className,
        pressed: button.getAttribute("aria-pressed"),
        disabled: button.disabled,
      })),
      testMode: byId("realm-picker").classList.contains("is-test-mode"),
      frame: byId("website").getAttribute("src"),
      status: byId("status").textContent,
      statusTitle: byId("status").title,
      lineError: document.querySelector(".status-line").classList.contains("is-error"),
      dot: states(document.querySelector(".status-dot")),
      meta: byId("current-progress-meta").textContent,
      totalFill: fill(byId("total-progress-fill")),
      currentFill: fill(byId("current-progress-fill")),
      currentPanelHidden: byId("current-progress-panel").hidden,
      details: byId("sync-details").textContent,
      fullCheck: { text: byId("full-check").textContent, disabled: byId("full-check").disabled },
      installDir: { text: byId("install-dir").textContent, title: byId("install-dir").title },
      play: { text: byId("play").textContent, disabled: byId("play").disabled },
      updater: {
        hidden: updater.hidden,
        disabled: updater.disabled,
        heading: byId("launcher-update-heading").textContent,
        label: byId("launcher-update-label").textContent,
        title: updater.title,
      },
      indicatorHidden: byId("test-server-indicator").hidden,
      links: [...document.querySelectorAll(".web-link")].map((link) => link.href),
      downloadSource: { value: byId("download-source").value, disabled: byId("download-source").disabled },
      customizeDisabled: byId("customize-client").disabled,
      panelHidden: byId("customize-panel").hidden,
      testServer: {
        rowHidden: byId("test-server-choice").hidden,
        checked: byId("test-server").checked,
        disabled: byId("test-server").disabled,
      },
    };
  });
}

// The snapshot's entries named in `expected`, so a case states only what it is about.
function pick(actual, expected) {
  return Object.fromEntries(Object.keys(expected).map((key) => [key, actual[key]]));
}

// The colours of the window at the given points, as drawn once the running transitions have
// ended: frames included, which no script of the page can read. Each colour is "#rrggbb".
async function coloursAt(page, points) {
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation instanceof CSSTransition)
        .map((animation) => animation.finished.catch(() => {}))
    )
  );
  const image = (await page.screenshot()).toString("base64");
  return page.evaluate(
    async ([data, spots]) => {
      const picture = new Image();
      picture.src = `data:image/png;base64,${data}`;
      await picture.decode();
      const canvas = document.createElement("canvas");
      canvas.width = picture.width;
      canvas.height = picture.height;
      const drawing = canvas.getContext("2d");
      drawing.drawImage(picture, 0, 0);
      return spots.map(([x, y]) => {
        const [r, g, b] = drawing.getImageData(x, y, 1, 1).data;
        return `#${[r, g, b].map((value) => value.toString(16).padStart(2, "0")).join("")}`;
      });
    },
    [image, points]
  );
}

function artifactPath(name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  return path.join(ARTIFACTS, name);
}

// One browser and server for a whole test file.
function useBrowser() {
  const shared = {};
  before(async () => {
    Object.assign(shared, await startServer());
    shared.browser = await launchBrowser();
  });
  after(async () => {
    await shared.browser?.close();
    shared.server?.close();
  });
  return shared;
}

module.exports = {
  DEFAULT_SETTINGS,
  answer,
  artifactPath,
  calls,
  coloursAt,
  emit,
  launchBrowser,
  openPage,
  pick,
  settled,
  snapshot,
  startServer,
  useBrowser,
  view,
  CDN_DOWNLOAD,
  DOWNLOADING,
  PENDING_UPDATE,
};
