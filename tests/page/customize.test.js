"use strict";

// The client customisation panel: controls built from the view, the commands they send, and how a
// refused change returns to what the last view says.

const assert = require("node:assert/strict");
const { describe, it } = require("node:test");
const { calls, emit, openPage, settled, snapshot, useBrowser, view } = require("./harness");

const shared = useBrowser();

const MODS = {
  availableModifications: {
    effects: ["high", "low"],
    interface: ["classic", "modern"],
    localization: ["ru"],
    "zz sounds": ["quiet"],
  },
  modifications: { interface: "modern" },
};

// The controls inside the options container, as the player sees them.
function options(page) {
  return page.evaluate(() => {
    const container = document.getElementById("customize-options");
    return {
      hidden: container.hidden,
      rows: [...container.children].map((row) => {
        if (row.matches("label.test-server-choice")) {
          const box = row.querySelector("input");
          return { text: row.textContent, type: box.type, checked: box.checked, disabled: box.disabled };
        }
        return {
          label: row.querySelector(".customize-option-label").textContent,
          group: row.querySelector(".customize-choice-group").getAttribute("aria-label"),
          role: row.querySelector(".customize-choice-group").getAttribute("role"),
          choices: [...row.querySelectorAll(".customize-choice")].map((choice) => {
            const radio = choice.querySelector("input");
            return `${radio.name}=${radio.value}:${choice.textContent}${radio.checked ? "*" : ""}${radio.disabled ? "!" : ""}`;
          }),
        };
      }),
    };
  });
}

function lastCall(page) {
  return calls(page).then((sent) => sent[sent.length - 1]);
}

describe("customisation panel", () => {
  it("builds one control per visible group, the low-effect patch first", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    await emit(page, view(MODS));
    assert.deepEqual(await options(page), {
      hidden: false,
      rows: [
        { text: "Low effect patch", type: "checkbox", checked: false, disabled: false },
        {
          label: "Interface",
          group: "Interface",
          role: "radiogroup",
          choices: [
            "mod-interface=:Base files",
            "mod-interface=classic:classic",
            "mod-interface=modern:modern*",
          ],
        },
        {
          label: "Zz sounds",
          group: "Zz sounds",
          role: "radiogroup",
          choices: ["mod-zz sounds=:Base files*", "mod-zz sounds=quiet:quiet"],
        },
      ],
    });
    await context.close();
  });

  it("offers nothing for groups it cannot show", async () => {
    const cases = [
      ["only localization", { localization: ["ru", "de"] }, { hidden: true, rows: [] }],
      ["effects without low", { effects: ["high"], localization: ["ru"] }, { hidden: false, rows: [] }],
      ["no field at all", undefined, { hidden: true, rows: [] }],
    ];
    const { page, context } = await openPage(shared.browser, shared.origin);
    for (const [name, available, expected] of cases) {
      await emit(page, view({ availableModifications: available }));
      assert.deepEqual(await options(page), expected, name);
    }
    await context.close();
  });

  it("sends the whole selection with the changed group", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    await emit(page, view({ ...MODS, modifications: { effects: "low", interface: "modern" } }));
    await page.click("#customize-client");

    const changes = [
      ["text=classic", { effects: "low", interface: "classic" }],
      ["label.customize-choice:has-text('Base files') >> nth=0", { effects: "low", interface: "" }],
      ["text=quiet", { effects: "low", interface: "modern", "zz sounds": "quiet" }],
      ["text=Low effect patch", { effects: "", interface: "modern" }],
    ];
    for (const [selector, selections] of changes) {
      await page.click(selector);
      assert.deepEqual(await lastCall(page), { command: "launcher_apply_modifications", args: { selections } }, selector);
      // The core answers by publishing; redraw from the same view before the next change.
      await emit(page, view({ ...MODS, modifications: { effects: "low", interface: "modern" }, status: selector }));
    }
    await context.close();
  });

  it("returns a refused change to the last view's selection", async () => {
    const refusal = "Wait for the current update to finish first.";
    const { page, context } = await openPage(shared.browser, shared.origin, {
      answers: {
        launcher_apply_modifications: { reject: refusal },
        launcher_select_realm: { reject: "The updater is updating itself. Please wait." },
        launcher_select_download_source: { reject: refusal },
      },
    });
    await emit(page, view({ ...MODS, downloadSource: "cdn" }));
    await page.click("#customize-client");

    await page.click("text=classic");
    await settled(page);
    let shown = await options(page);
    assert.deepEqual(shown.rows[1].choices, [
      "mod-interface=:Base files",
      "mod-interface=classic:classic",
      "mod-interface=modern:modern*",
    ]);
    assert.equal((await snapshot(page)).status, `Customization failed: ${refusal}`);

    await page.click("text=Low effect patch");
    await settled(page);
    shown = await options(page);
    assert.deepEqual(shown.rows[0], { text: "Low effect patch", type: "checkbox", checked: false, disabled: false });

    await page.click("#test-server");
    await settled(page);
    let drawn = await snapshot(page);
    assert.deepEqual(drawn.testServer, { rowHidden: false, checked: false, disabled: false });
    assert.equal(drawn.status, "Server change failed: The updater is updating itself. Please wait.");
    assert.equal(drawn.lineError, true);

    await page.selectOption("#download-source", "yandex");
    await settled(page);
    drawn = await snapshot(page);
    assert.deepEqual(drawn.downloadSource, { value: "cdn", disabled: false });
    assert.equal(drawn.status, `Source change failed: ${refusal}`);
    assert.equal(drawn.panelHidden, false);
    await context.close();
  });

  it("keeps the open panel's controls within reach while an error is shown", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    // The chosen source fails: the longest error box, while only another source could help.
    const failure = `Update failed: ${"Bunny CDN: https://cdn.gravenholt.com/client/files.xml answered 503. ".repeat(8)}`;
    await emit(page, view({ ...MODS, downloadSource: "cdn", status: failure }));
    await page.click("#customize-client");
    assert.equal((await snapshot(page)).lineError, true);
    // What a click at the middle of each control meets lies in the panel.
    const covered = await page.evaluate(() => {
      const panel = document.getElementById("customize-panel");
      return [...panel.querySelectorAll("select, input, button")]
        .filter((control) => {
          const box = control.getBoundingClientRect();
          return !panel.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2));
        })
        .map((control) => control.id || `${control.name}=${control.value}`);
    });
    assert.deepEqual(covered, []);
    await page.click("#download-source");
    await page.selectOption("#download-source", "auto");
    assert.deepEqual(await lastCall(page), { command: "launcher_select_download_source", args: { source: "auto" } });
    await context.close();
  });

  it("keeps the download source choice working before the first view", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin, {
      answers: { launcher_select_download_source: { reject: "Wait for the current update to finish first." } },
    });
    await page.click("#customize-client");
    await page.selectOption("#download-source", "vps");
    await settled(page);
    assert.deepEqual(await lastCall(page), { command: "launcher_select_download_source", args: { source: "vps" } });
    assert.deepEqual((await snapshot(page)).downloadSource, { value: "auto", disabled: false });
    await context.close();
  });

  it("switches to the test server and back to the last other realm", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    await emit(page, view({ selectedRealm: "longterm" }));
    await page.click("#customize-client");
    await page.click("#test-server");
    assert.deepEqual(await lastCall(page), { command: "launcher_select_realm", args: { realmId: "test" } });
    await emit(page, view({ selectedRealm: "test" }));
    await page.click("#test-server");
    assert.deepEqual(await lastCall(page), { command: "launcher_select_realm", args: { realmId: "longterm" } });

    // No test realm configured: no switch.
    await emit(page, view({ realms: [{ id: "seasonal", label: "Seasonal", infoUrl: "" }] }));
    assert.equal((await snapshot(page)).testServer.rowHidden, true);
    await context.close();
  });

  it("locks the controls while syncing or without a game folder, and leaves an open panel open", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    await emit(page, view(MODS));
    await page.click("#customize-client");
    for (const [name, published, sourceDisabled] of [
      ["syncing", view({ ...MODS, syncing: true, ready: false }), true],
      ["no game folder", view({ ...MODS, installDir: "" }), false],
    ]) {
      await emit(page, published);
      const shown = await snapshot(page);
      const controls = await options(page);
      assert.equal(shown.customizeDisabled, true, name);
      assert.equal(shown.testServer.disabled, true, name);
      assert.equal(shown.downloadSource.disabled, sourceDisabled, name);
      assert.equal(shown.panelHidden, false, name);
      assert.equal(controls.rows[0].disabled, true, name);
      assert.ok(controls.rows[1].choices.every((choice) => choice.endsWith("!")), name);
    }
    await context.close();
  });

  it("rebuilds the controls only when the groups or the selection change", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    const mark = () =>
      page.evaluate(() => {
        document.querySelector("#customize-options > *").dataset.kept = "yes";
      });
    const kept = () => page.evaluate(() => document.querySelector("#customize-options > *").dataset.kept === "yes");

    await emit(page, view({ ...MODS, modifications: { effects: "low", interface: "modern" } }));
    await mark();
    await emit(page, view({ ...MODS, modifications: { effects: "low", interface: "modern" }, status: "Other" }));
    assert.equal(await kept(), true, "same groups and selection");
    await emit(page, view({ ...MODS, modifications: { interface: "modern", effects: "low" } }));
    assert.equal(await kept(), false, "same selection in another key order");
    await context.close();
  });

  it("opens and closes with its button, its close button and Escape", async () => {
    const { page, context } = await openPage(shared.browser, shared.origin);
    const state = () =>
      page.evaluate(() => ({
        hidden: document.getElementById("customize-panel").hidden,
        expanded: document.getElementById("customize-client").getAttribute("aria-expanded"),
        focused: document.activeElement.id,
      }));
    await page.click("#customize-client");
    assert.deepEqual(await state(), { hidden: false, expanded: "true", focused: "customize-client" });
    await emit(page, view(MODS));
    assert.equal((await state()).hidden, false, "a view leaves the panel open");
    await page.click("#customize-client");
    assert.deepEqual(await state(), { hidden: true, expanded: "false", focused: "customize-client" });
    await page.click("#customize-client");
    await page.click("#customize-close");
    assert.deepEqual((await state()).hidden, true);
    await page.click("#customize-client");
    await page.focus("#download-source");
    await page.keyboard.press("Escape");
    assert.deepEqual(await state(), { hidden: true, expanded: "false", focused: "customize-client" });
    await page.focus("#play");
    await page.keyboard.press("Escape");
    assert.deepEqual(await state(), { hidden: true, expanded: "false", focused: "play" });
    await context.close();
  });
});
