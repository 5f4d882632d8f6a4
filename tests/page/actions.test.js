"use strict";

// The player's clicks -> the commands sent, and what a refusal shows; the bridge's console lines.

const assert = require("node:assert/strict");
const { describe, it } = require("node:test");
const { answer, calls, emit, openPage, settled, snapshot, useBrowser, view, PENDING_UPDATE } = require("./harness");

const shared = useBrowser();

async function lastCall(page) {
  const sent = await calls(page);
  return sent[sent.length - 1];
}

describe("page actions", () => {
  it("sends each click's command with its arguments", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    // Before any view: a full check, and website links without a realm.
    await page.click("#full-check");
    assert.deepEqual(await lastCall(page), { command: "launcher_full_check", args: undefined });
    await page.click(".web-menu .web-link >> nth=0");
    assert.deepEqual(await lastCall(page), {
      command: "launcher_open_link",
      args: { url: "https://gravenholt.com/account" },
    });

    await emit(page, view());
    const clicks = [
      ["#minimize", { command: "launcher_minimize", args: undefined }],
      ["#close", { command: "launcher_close", args: undefined }],
      ["#play", { command: "launcher_play", args: undefined }],
      ["#full-check", { command: "launcher_full_check", args: undefined }],
      ["#realm-picker button >> nth=1", { command: "launcher_select_realm", args: { realmId: "longterm" } }],
      [".brand-overlay", { command: "launcher_open_link", args: { url: "https://gravenholt.com/?rate=seasonal" } }],
      [".web-menu .web-link >> nth=0", { command: "launcher_open_link", args: { url: "https://gravenholt.com/account?rate=seasonal" } }],
      [".web-menu .web-link >> nth=1", { command: "launcher_open_link", args: { url: "https://wiki.gravenholt.com/?rate=seasonal" } }],
    ];
    for (const [selector, expected] of clicks) {
      await page.click(selector);
      assert.deepEqual(await lastCall(page), expected, selector);
    }

    await emit(page, view({ syncing: true, ready: false, launcherUpdate: PENDING_UPDATE }));
    await page.click("#full-check");
    assert.deepEqual(await lastCall(page), { command: "launcher_stop_sync", args: undefined });

    await emit(page, view({ launcherUpdate: PENDING_UPDATE }));
    await page.click("#launcher-update");
    assert.deepEqual(await lastCall(page), { command: "launcher_download_update", args: undefined });
    await context.close();
  });

  it("opens website links only through the core, also with Ctrl held", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    await emit(page, view());
    const before = (await calls(page)).length;
    await page.click(".web-menu .web-link >> nth=1", { modifiers: ["Control"] });
    await settled(page);
    const sent = (await calls(page)).slice(before);
    assert.deepEqual(sent, [{ command: "launcher_open_link", args: { url: "https://wiki.gravenholt.com/?rate=seasonal" } }]);
    assert.equal(context.pages().length, 1);
    assert.match(page.url(), /\/index\.html$/);
    await context.close();
  });

  it("shows each refusal in the status line with the error style", async () => {
    const refusals = [
      {
        click: "#play",
        command: "launcher_play",
        reject: "Wait for the client update to finish before playing.",
        shows: "Launch failed: Wait for the client update to finish before playing.",
      },
      {
        click: "#full-check",
        command: "launcher_full_check",
        reject: "The updater is updating itself. Please wait.",
        shows: "The updater is updating itself. Please wait.",
      },
      {
        click: "#realm-picker button >> nth=1",
        command: "launcher_select_realm",
        reject: "Unknown realm.",
        shows: "Update failed: Unknown realm.",
      },
      {
        click: ".web-menu .web-link >> nth=0",
        command: "launcher_open_link",
        reject: "Unknown website realm",
        shows: "Unable to open Account Panel: Unknown website realm",
      },
      {
        click: ".brand-overlay",
        command: "launcher_open_link",
        reject: "Unknown website realm",
        shows: "Unable to open Website: Unknown website realm",
      },
      {
        click: "#play",
        command: "launcher_play",
        rejectError: "Launch task failed: cancelled",
        shows: "Launch failed: Launch task failed: cancelled",
      },
    ];
    const { page, context } = await openPage(shared.browser, shared.origin);
    await emit(page, view({ selectedRealm: "seasonal" }));
    for (const { click, command, shows, ...outcome } of refusals) {
      await answer(page, command, outcome);
      await page.click(click);
      await page.waitForFunction((text) => document.getElementById("status").textContent === text, shows);
      const shown = await snapshot(page);
      assert.equal(shown.lineError, true, shows);
      assert.equal(shown.statusTitle, shows);
      await emit(page, view());
    }
    await context.close();
  });

  it("shows Starting game without the error style while the launch runs", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin, {
      answers: { launcher_play: { pending: true } },
    });
    await emit(page, view({ status: "Launch failed: earlier error" }));
    await page.click("#play");
    const shown = await snapshot(page);
    assert.equal(shown.status, "Starting game...");
    assert.equal(shown.lineError, false);
    assert.deepEqual(shown.dot, []);
    await context.close();
  });

  it("keeps the updater button disabled while its call runs and offers it again after a refusal", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin, {
      answers: { launcher_download_update: { pending: true } },
    });
    await emit(page, view({ launcherUpdate: PENDING_UPDATE }));
    await page.click("#launcher-update");
    assert.equal((await snapshot(page)).updater.disabled, true);

    await page.evaluate(() =>
      window.__standIn.settle("launcher_download_update", { reject: "Wait for the game update to finish first." })
    );
    await settled(page);
    const failed = "Update failed: Wait for the game update to finish first.. Try again.";
    const shown = await snapshot(page);
    assert.deepEqual(
      [shown.updater.disabled, shown.updater.title, shown.status, shown.lineError],
      [false, failed, failed, true]
    );
    // The next view with the update pending gives the button its own title back.
    await emit(page, view({ launcherUpdate: PENDING_UPDATE }));
    assert.match((await snapshot(page)).updater.title, /^Download and verify/);
    await context.close();
  });

  it("moves the window from the drag areas only", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    await emit(page, view());
    const presses = [
      ["the top strip over the website frame", { x: 500, y: 5 }, "left", 1],
      ["the top strip with the right button", { x: 500, y: 5 }, "right", 0],
      ["the header's free background", { x: 20, y: 60 }, "left", 1],
      ["a website menu link", { selector: ".web-menu .web-link >> nth=0" }, "left", 0],
      ["the logo", { selector: ".brand-overlay" }, "left", 0],
      ["a realm button", { selector: "#realm-picker button >> nth=0" }, "left", 0],
      ["the minimise button", { selector: "#minimize" }, "left", 0],
      ["the website frame", { x: 500, y: 300 }, "left", 0],
      ["the launcher bar", { x: 500, y: 620 }, "left", 0],
    ];
    for (const [name, where, button, drags] of presses) {
      await page.evaluate(() => {
        window.__standIn.events.drags = 0;
      });
      let point = where;
      if (where.selector) {
        const box = await page.locator(where.selector).boundingBox();
        point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
      }
      await page.mouse.move(point.x, point.y);
      await page.mouse.down({ button });
      await page.mouse.up({ button });
      assert.equal(await page.evaluate(() => window.__standIn.events.drags), drags, name);
    }
    await context.close();
  });
});

describe("bridge", () => {
  it("sends the argument objects under their names, and no object where there is none", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    const sent = await page.evaluate(async () => {
      window.__standIn.calls.length = 0;
      await window.launcher.selectRealm("seasonal");
      await window.launcher.applyModifications({ effects: "low" });
      await window.launcher.selectDownloadSource("cdn");
      await window.launcher.openLink("https://gravenholt.com/");
      await window.launcher.stopSync();
      return window.__standIn.calls;
    });
    assert.deepEqual(sent, [
      { command: "launcher_select_realm", args: { realmId: "seasonal" }, argumentCount: 2 },
      { command: "launcher_apply_modifications", args: { selections: { effects: "low" } }, argumentCount: 2 },
      { command: "launcher_select_download_source", args: { source: "cdn" }, argumentCount: 2 },
      { command: "launcher_open_link", args: { url: "https://gravenholt.com/" }, argumentCount: 2 },
      { command: "launcher_stop_sync", args: undefined, argumentCount: 1 },
    ]);
    await context.close();
  });

  it("logs each call with its time rounded to whole milliseconds and passes a refusal on unchanged", async () => {
    const { page, context, consoleLines } = await openPage(shared.browser, shared.origin, {
      answers: { launcher_play: { reject: "Wait for the client update to finish before playing." } },
    });
    const outcome = await page.evaluate(async () => {
      const clock = [100, 100.4, 200, 212.5, 300, 307.49];
      performance.now = () => clock.shift();
      await window.launcher.fullCheck();
      await window.launcher.fullCheck();
      try {
        await window.launcher.play();
        return "resolved";
      } catch (error) {
        return { error, type: typeof error };
      }
    });
    assert.deepEqual(outcome, { error: "Wait for the client update to finish before playing.", type: "string" });
    const lines = consoleLines
      .filter((entry) => /command (started|completed|failed): launcher_(full_check|play)/.test(entry.text))
      .map((entry) => `${entry.type} ${entry.text}`);
    assert.deepEqual(lines, [
      "info [launcher] command started: launcher_full_check {}",
      "info [launcher] command completed: launcher_full_check (0 ms)",
      "info [launcher] command started: launcher_full_check {}",
      "info [launcher] command completed: launcher_full_check (13 ms)",
      "info [launcher] command started: launcher_play {}",
      "error [launcher] command failed: launcher_play (7 ms) Wait for the client update to finish before playing.",
    ]);
    await context.close();
  });

  it("hands each update to every handler after logging it, also when a handler throws", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    const result = await page.evaluate(async (published) => {
      const order = [];
      const info = console.info;
      console.info = (...args) => {
        if (args[0] === "[launcher] state update received") order.push(`log ${args[1].status}`);
        info(...args);
      };
      await window.launcher.onUpdate((payload) => {
        order.push(`first ${payload.status}`);
        throw new Error("handler failed");
      });
      await window.launcher.onUpdate((payload) => order.push(`second ${payload.status}`));
      window.__standIn.emit(published);
      return { order, errors: window.__standIn.events.handlerErrors };
    }, view({ status: "A" }));
    // The page's own subscription comes first, then the two added here.
    assert.deepEqual(result, {
      order: ["log A", "log A", "first A", "log A", "second A"],
      errors: ["Error: handler failed"],
    });
    await context.close();
  });
});
