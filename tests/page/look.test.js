"use strict";

// The page as the player sees it at 1024 x 660: the policy holds, the font and every image load,
// nothing spills out of the window, no label wraps or is cut, the frame and the native controls
// keep the page's colours, and screenshots of typical views go to test-artifacts/.

const assert = require("node:assert/strict");
const { describe, it } = require("node:test");
const {
  artifactPath,
  coloursAt,
  emit,
  openPage,
  useBrowser,
  view,
  DOWNLOADING,
  PENDING_UPDATE,
} = require("./harness");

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

// Every piece of text that is displayed, with the reason it does not fit: drawn on more than one
// line, or reaching past a box that clips it (an ellipsis counts as cut). `multiLine` names the
// boxes whose text may wrap. The select's choices are measured against its inner width, since
// the engine draws the chosen one itself.
function textFaults(page, multiLine) {
  return page.evaluate((mayWrap) => {
    const faults = [];
    const clips = (element) => getComputedStyle(element).overflowX !== "visible";
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const element = node.parentElement;
      const text = node.textContent.trim();
      if (!text || element.closest("select, script") || element.getClientRects().length === 0) continue;
      if (mayWrap && element.closest(mayWrap)) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const lines = [...range.getClientRects()].filter((rect) => rect.width > 0);
      if (lines.length === 0) continue;
      const bottoms = new Set(lines.map((rect) => Math.round(rect.bottom)));
      if (bottoms.size > 1) faults.push(`"${text}" wraps onto ${bottoms.size} lines`);
      const extent = range.getBoundingClientRect();
      for (let box = element; box; box = box.parentElement) {
        if (box !== element && !clips(box) && box !== document.documentElement) continue;
        const edge = box.getBoundingClientRect();
        const right = box === document.documentElement ? innerWidth : edge.left + box.clientLeft + box.clientWidth;
        if (extent.right > right + 0.5 || extent.left < edge.left + box.clientLeft - 0.5) {
          faults.push(`"${text}" is cut by ${box.id || box.className || box.tagName}`);
          break;
        }
      }
    }
    const select = document.getElementById("download-source");
    if (select.getClientRects().length > 0) {
      const style = getComputedStyle(select);
      const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      const measure = document.createElement("canvas").getContext("2d");
      measure.font = `${style.fontSize} ${style.fontFamily}`;
      for (const option of select.options) {
        if (measure.measureText(option.text).width > room) faults.push(`"${option.text}" is cut by the select`);
      }
    }
    return faults;
  }, multiLine);
}

// The states whose labels are longest: every control and text that a state view can show.
const LABEL_SCENES = [
  {
    name: "idle with the panel open",
    view: view({
      availableModifications: { effects: ["high", "low"], interface: ["classic", "modern"], sounds: ["quiet"] },
      modifications: { interface: "classic", effects: "low" },
    }),
    openPanel: true,
  },
  {
    name: "downloading with an updater release",
    view: view({ ...DOWNLOADING, launcherUpdate: PENDING_UPDATE, launcherUpToDate: false }),
  },
  {
    name: "examining files on the test realm",
    view: view({
      syncing: true,
      ready: false,
      selectedRealm: "test",
      status: "Checking installed files...",
      operation: { completed: 12345, total: 40210 },
      launcherUpdate: PENDING_UPDATE,
      launcherUpToDate: false,
    }),
  },
  {
    name: "installing the updater, its check failed before",
    view: view({
      syncing: true,
      updatingLauncher: true,
      ready: false,
      status: "Downloading updater update...",
      launcherUpdate: PENDING_UPDATE,
      launcherUpToDate: false,
      launcherUpdateError: "request timed out",
    }),
  },
  {
    name: "a failed sync, whose error box wraps by design",
    view: view({ ready: false, status: "Sync failed: every download source failed.\nBunny CDN: connection refused" }),
  },
];

describe("the page's look", () => {
  it("keeps every label on one line and uncut in every state", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    for (const scene of LABEL_SCENES) {
      await emit(page, scene.view);
      if (scene.openPanel) await page.click("#customize-client");
      await page.evaluate(() => document.fonts.ready);
      for (const source of ["auto", "cdn", "vps", "yandex"]) {
        await page.evaluate((value) => {
          document.getElementById("download-source").value = value;
        }, source);
        assert.deepEqual(await textFaults(page, ".status-line.is-error"), [], `${scene.name}, source ${source}`);
      }
      if (scene.openPanel) await page.keyboard.press("Escape");
    }
    await context.close();
  });

  it("shows the page's colour in the website frame until the site draws its own", async () => {
    const never = () => {};
    const colourless = (route) =>
      route.fulfill({ status: 200, contentType: "text/html", body: "<!DOCTYPE html><p>News of the realm</p>" });
    // Away from the header's and the launcher bar's shadows and from the logo's shade.
    const points = [[700, 320], [300, 400], [1000, 450]];
    for (const [name, website] of [["loading", never], ["without a colour of its own", colourless]]) {
      const { page, context } = await openPage(shared.browser, shared.origin, { website });
      await page.evaluate((payload) => window.__standIn.emit(payload), view());
      if (website === colourless) await (await (await page.$("#website")).contentFrame()).waitForLoadState();
      assert.deepEqual(await coloursAt(page, points), points.map(() => "#3b313c"), name);
      await context.close();
    }
  });

  it("draws the download-source choice and the checkboxes in the page's palette", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    const mods = { availableModifications: { effects: ["low"] } };
    await emit(page, view(mods));
    await page.click("#customize-client");
    // Inside each control, clear of its text, its arrow and its tick.
    const spots = () =>
      page.evaluate(() => {
        const select = document.getElementById("download-source").getBoundingClientRect();
        const boxes = [...document.querySelectorAll(".test-server-choice input")].map((box) => box.getBoundingClientRect());
        return [[select.left + 3, select.top + 3], ...boxes.map((box) => [box.left + 4, box.top + 3])].map(
          ([x, y]) => [Math.round(x), Math.round(y)]
        );
      });
    const drawn = async () => coloursAt(page, await spots());
    const dark = (colour) => parseInt(colour.slice(1, 3), 16) < 0x70 && parseInt(colour.slice(3, 5), 16) < 0x70;

    assert.deepEqual(await drawn(), ["#3b313c", "#3b313c", "#3b313c"], "closed and unticked");
    await page.hover("#download-source");
    assert.equal((await drawn())[0], "#49394d", "select under the pointer");
    await page.hover("#test-server-choice");
    assert.equal((await drawn())[2], "#49394d", "checkbox under the pointer");
    await page.mouse.move(600, 600);
    await page.focus("#customize-options input");
    await page.keyboard.press("Tab");
    const ring = await page.evaluate(() => {
      const select = document.getElementById("download-source").getBoundingClientRect();
      return [[Math.round(select.left - 3), Math.round(select.top + select.height / 2)]];
    });
    assert.deepEqual(await coloursAt(page, ring), ["#d5ac7e"], "select with the keyboard focus");

    await emit(page, view({ ...mods, modifications: { effects: "low" }, selectedRealm: "test" }));
    assert.deepEqual((await drawn()).slice(1), ["#b99460", "#b99460"], "ticked");

    await emit(page, view({ ...mods, syncing: true, ready: false, status: "Checking files..." }));
    const disabled = await drawn();
    assert.ok(disabled.every(dark), `disabled controls stay dark: ${disabled}`);
    await context.close();
  });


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
