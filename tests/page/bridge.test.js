"use strict";

// The shell's own page scripts (src/shell/scripts): the page API and the relay, talking to a
// stand-in for the engine's message handler. In the program the relay runs in a script world of
// its own; here both share the page's, which changes nothing of what passes between them.

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { after, before, describe, it } = require("node:test");
const { launchBrowser } = require("./harness");

const SCRIPTS = path.resolve(__dirname, "..", "..", "src", "shell", "scripts");
const script = (name) => fs.readFileSync(path.join(SCRIPTS, name), "utf8");
const KEY = "0123456789abcdef";
const PAGE = "https://bridge.test/";

// The engine's handler: records each message and answers as `window.__answers` says, by command.
function installHandler() {
  window.__posted = [];
  window.__answers = {};
  window.webkit = {
    messageHandlers: {
      bridge: {
        postMessage(message) {
          const call = JSON.parse(message);
          window.__posted.push(call);
          const answer = window.__answers[call.cmd] || { ok: true, value: null };
          return Promise.resolve(JSON.stringify(answer));
        },
      },
    },
  };
}

describe("bridge scripts", () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });

  async function openPage(body = "") {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.route(PAGE, (route) => route.fulfill({ contentType: "text/html", body: `<!DOCTYPE html>${body}` }));
    await page.route(`${PAGE}frame`, (route) => route.fulfill({ contentType: "text/html", body: "<p>frame</p>" }));
    await page.addInitScript(installHandler);
    await page.addInitScript(script("page-api.js") + script("opener-api.js") + script("link-click.js"));
    await page.addInitScript(`(${script("relay.js")})(${JSON.stringify(KEY)});`);
    await page.goto(PAGE);
    return { page, context };
  }

  it("sends calls with the key and settles them with the value or the plain message", async () => {
    const { page, context } = await openPage();
    const outcome = await page.evaluate(async () => {
      window.__answers.launcher_get_state = { ok: true, value: { status: "ready" } };
      window.__answers.launcher_play = { ok: false, error: "Wait for the client update to finish before playing." };
      const state = await window.__GRAVENHOLT__.core.invoke("launcher_get_state");
      const refusal = await window.__GRAVENHOLT__.core.invoke("launcher_play", { x: 1 }).catch((error) => error);
      await window.__GRAVENHOLT__.window.startDragging();
      return { state, refusal, posted: window.__posted };
    });
    assert.deepEqual(outcome.state, { status: "ready" });
    assert.equal(outcome.refusal, "Wait for the client update to finish before playing.");
    assert.deepEqual(outcome.posted, [
      { key: KEY, kind: "invoke", cmd: "launcher_get_state", args: {} },
      { key: KEY, kind: "invoke", cmd: "launcher_play", args: { x: 1 } },
      { key: KEY, kind: "drag" },
    ]);
    await context.close();
  });

  it("delivers events to the listener they were registered for until it is removed", async () => {
    const { page, context } = await openPage();
    const outcome = await page.evaluate(async () => {
      const heard = [];
      const unlisten = await window.__GRAVENHOLT__.event.listen("launcher:update", (event) => heard.push(event));
      const { handler } = window.__posted[0].args;
      globalThis.__gravenholtDeliver("launcher:update", handler, JSON.stringify({ status: "</script>" }));
      globalThis.__gravenholtDeliver("launcher:update", handler + 1, "{}");
      await unlisten();
      globalThis.__gravenholtDeliver("launcher:update", handler, "{}");
      return { heard, handler, posted: window.__posted.map(({ cmd, args }) => ({ cmd, args })) };
    });
    assert.deepEqual(outcome.heard, [{ event: "launcher:update", id: outcome.handler, payload: { status: "</script>" } }]);
    assert.deepEqual(outcome.posted, [
      { cmd: "plugin:event|listen", args: { event: "launcher:update", handler: outcome.handler } },
      { cmd: "plugin:event|unlisten", args: { event: "launcher:update", eventId: outcome.handler } },
    ]);
    await context.close();
  });

  it("gives the page an opener whose calls name their commands, one path becoming a list of one", async () => {
    const { page, context } = await openPage();
    const outcome = await page.evaluate(async () => {
      const { opener } = window.__GRAVENHOLT__;
      await opener.openPath("/games/gravenholt/system");
      await opener.openUrl("https://gravenholt.com/", "firefox");
      await opener.revealItemInDir("/games/gravenholt/system/l2.exe");
      await opener.revealItemInDir(["/games/a", "/games/b"]);
      // The page's own scripts cannot swap the API for another.
      window.__GRAVENHOLT__.opener = null;
      window.__GRAVENHOLT__.core = null;
      return {
        kept: window.__GRAVENHOLT__.opener === opener && typeof window.__GRAVENHOLT__.core.invoke,
        posted: window.__posted.map(({ cmd, args }) => ({ cmd, args })),
      };
    });
    assert.equal(outcome.kept, "function");
    assert.deepEqual(outcome.posted, [
      { cmd: "plugin:opener|open_path", args: { path: "/games/gravenholt/system" } },
      { cmd: "plugin:opener|open_url", args: { url: "https://gravenholt.com/", with: "firefox" } },
      { cmd: "plugin:opener|reveal_item_in_dir", args: { paths: ["/games/gravenholt/system/l2.exe"] } },
      { cmd: "plugin:opener|reveal_item_in_dir", args: { paths: ["/games/a", "/games/b"] } },
    ]);
    await context.close();
  });

  it("opens new-window web links in the browser and gives frames no API", async () => {
    const { page, context } = await openPage(
      `<a id="out" href="https://gravenholt.com/news" target="_blank">news</a><a id="here" href="#top">top</a>` +
        `<iframe src="${PAGE}frame"></iframe>`
    );
    await page.click("#out");
    await page.click("#here");
    const frame = page.frames().find((candidate) => candidate.url() === `${PAGE}frame`);
    await frame.waitForLoadState();
    const inFrame = await frame.evaluate(() => typeof window.__GRAVENHOLT__);
    const posted = await page.evaluate(() => window.__posted.map(({ cmd, args }) => ({ cmd, args })));
    assert.deepEqual(posted, [{ cmd: "plugin:opener|open_url", args: { url: "https://gravenholt.com/news" } }]);
    assert.equal(inFrame, "undefined");
    await context.close();
  });
});
