"use strict";

// The page as the player sees it at 1024 x 660: the policy holds, the font and every image load,
// nothing spills out of the window, and screenshots of typical views go to test-artifacts/.

const assert = require("node:assert/strict");
const { describe, it } = require("node:test");
const { artifactPath, emit, openPage, useBrowser, view, DOWNLOADING, PENDING_UPDATE } = require("./harness");

const shared = useBrowser();

const SCENES = [
  {
    name: "ready-with-panel",
    view: view({
      availableModifications: { effects: ["low"], interface: ["classic", "modern"], localization: ["ru"] },
      modifications: { interface: "classic" },
    }),
    openPanel: true,
  },
  {
    name: "syncing-with-updater",
    view: view({
      ...DOWNLOADING,
      launcherUpdate: PENDING_UPDATE,
      launcherUpToDate: false,
    }),
  },
  {
    name: "failed-check",
    view: view({
      ready: false,
      lastSync: null,
      installDir: "/home/player/Games/Gravenholt/a/rather/long/folder/name/that/does/not/fit/on/one/line/at/all/client",
      launcherUpToDate: false,
      launcherUpdateError: "request timed out",
      status:
        "Sync failed: every download source failed.\nBunny CDN: connection refused (os error 111)\nVPS: HTTP 503 for https://update.gravenholt.com/v2/files.xml\nYandex CDN: certificate verify failed",
    }),
  },
  {
    name: "test-realm-with-updater",
    view: view({
      selectedRealm: "test",
      launcherUpdate: PENDING_UPDATE,
      launcherUpToDate: false,
    }),
  },
];

// Boxes that must lie inside the window, and controls whose text must fit inside them.
function layoutFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    const inside = (element, name) => {
      const box = element.getBoundingClientRect();
      if (box.width === 0) return;
      if (box.left < 0 || box.top < 0 || box.right > 1024 || box.bottom > 660) {
        faults.push(`${name} outside the window: ${JSON.stringify(box)}`);
      }
    };
    const selectors = [
      ".titlebar-button", ".header-info", ".brand-overlay img", ".web-menu a", ".realm-button",
      ".check-button", ".customize-button", ".customize-panel", ".install-dir-path", ".status-line",
      ".play-button", ".launcher-update", ".test-server-indicator", ".customize-choice",
    ];
    for (const selector of selectors) {
      for (const element of document.querySelectorAll(selector)) inside(element, selector);
    }
    for (const element of document.querySelectorAll("button, .web-menu a, .customize-choice span")) {
      if (element.scrollWidth > element.clientWidth + 1 && element.clientWidth > 0) {
        faults.push(`${element.id || element.className || element.textContent} clips its text`);
      }
    }
    if (document.documentElement.scrollWidth > 1024 || document.documentElement.scrollHeight > 660) {
      faults.push("the page scrolls");
    }
    return faults;
  });
}

describe("the page's look", () => {
  it("loads its font and images under the policy and fits the window in typical views", async () => {
    const { page, context, consoleLines, pageErrors } = await openPage(shared.browser, shared.origin);
    for (const scene of SCENES) {
      await emit(page, scene.view);
      const panelOpen = await page.evaluate(() => !document.getElementById("customize-panel").hidden);
      if (scene.openPanel && !panelOpen) await page.click("#customize-client");
      if (!scene.openPanel && panelOpen) await page.keyboard.press("Escape");
      await page.mouse.move(1, 400);
      await page.evaluate(() => document.fonts.ready);
      await page.waitForTimeout(500);
      await page.screenshot({ path: artifactPath(`page-${scene.name}.png`) });
      assert.deepEqual(await layoutFaults(page), [], scene.name);
    }

    assert.equal(await page.evaluate(() => document.fonts.check('15px "Purple Purse"')), true);
    const images = await page.evaluate(() =>
      [...document.images].map((image) => [image.getAttribute("src"), image.naturalWidth])
    );
    assert.deepEqual(images, [["assets/logo.png", 477]]);
    const loaded = await page.evaluate(() =>
      performance
        .getEntriesByType("resource")
        .filter((entry) => entry.name.startsWith(location.origin) && !entry.name.endsWith("/favicon.ico"))
        .map((entry) => [new URL(entry.name).pathname, entry.responseStatus])
    );
    for (const file of [
      "/assets/quenwood_bg_down.jpg",
      "/assets/play_now_button.png",
      "/fonts/PurplePurse-Regular.ttf",
      "/styles.css",
      "/ipc-bridge.js",
      "/renderer.js",
    ]) {
      assert.ok(loaded.some(([name, code]) => name === file && code === 200), `${file} loaded`);
    }
    assert.deepEqual(loaded.filter(([, code]) => code !== 200), []);
    assert.deepEqual(await page.evaluate(() => window.__standIn.events.violations), []);
    assert.deepEqual(pageErrors, []);
    assert.deepEqual(consoleLines.filter((line) => line.type === "error").map((line) => line.text), []);
    await context.close();
  });

  it("takes hidden elements out of the layout", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    await emit(page, view({ syncing: false, download: null, operation: null }));
    const displayed = await page.evaluate(() =>
      [
        "#launcher-up-to-date", "#launcher-update-error", "#launcher-update", "#current-progress-panel",
        "#customize-panel", "#customize-options", "#test-server-choice", "#test-server-indicator",
      ].map((selector) => {
        const element = document.querySelector(selector);
        element.hidden = true;
        return [selector, getComputedStyle(element).display];
      })
    );
    assert.deepEqual(
      displayed.filter(([, display]) => display !== "none"),
      []
    );
    await context.close();
  });

  it("lifts an error above the launcher bar and raises the updater over the test-server badge", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    const boxes = () =>
      page.evaluate(() => {
        const box = (selector) => document.querySelector(selector).getBoundingClientRect().toJSON();
        return { line: box(".status-line"), bar: box(".launcher-bar"), updater: box("#launcher-update"), column: box(".play-actions") };
      });

    await emit(page, view({ status: "Sync failed: HTTP 503", launcherUpdate: PENDING_UPDATE }));
    let drawn = await boxes();
    assert.equal(drawn.line.bottom, drawn.bar.top - 12);
    assert.deepEqual([drawn.line.left, drawn.line.right], [20, 1004]);
    assert.equal(drawn.updater.bottom, drawn.column.top - 24);

    await emit(page, view({ selectedRealm: "test", launcherUpdate: PENDING_UPDATE }));
    drawn = await boxes();
    assert.ok(drawn.line.bottom > drawn.bar.top, "a plain status stays in its column");
    assert.equal(drawn.updater.bottom, drawn.column.top - 42);
    await context.close();
  });

  it("stills the progress animations for players who ask for reduced motion", async () => {
    for (const [reducedMotion, animated] of [["no-preference", true], ["reduce", false]]) {
      const { page, context } = await openPage(shared.browser, shared.origin, { reducedMotion });
      await emit(page, view({ syncing: true, ready: false, status: "Checking files..." }));
      const running = await page.evaluate(() =>
        document.getAnimations().some((animation) => animation.animationName === "progress-sweep")
      );
      assert.equal(running, animated, reducedMotion);
      await context.close();
    }
  });
});
