"use strict";

// The permission data the shell compiles in: its catalogue and the main window's resolved grants.

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { describe, it } = require("node:test");

const data = JSON.parse(
  fs.readFileSync(path.join(__dirname, "..", "..", "src", "app", "permissions.json"), "utf8")
);

function permissionsOf(group) {
  const formed = group.commands.flatMap((command) => {
    const name = command.replace(/_/g, "-");
    return [
      [`allow-${name}`, { allow: [command] }],
      [`deny-${name}`, { allow: [] }],
    ];
  });
  const scoped = Object.entries(group.scopes || {}).map(([id, scope]) => [id, { allow: [], scope: scope.allow }]);
  return new Map([...formed, ...scoped]);
}

function splitReference(reference) {
  const at = reference.lastIndexOf(":");
  return [reference.slice(0, at), reference.slice(at + 1)];
}

function resolve(window) {
  const grants = [];
  const globalScopes = {};
  const reach = (groupName, id) => {
    const group = data.groups[groupName];
    if (id === "default") {
      for (const member of group.default) {
        if (member.includes(":")) reach(...splitReference(member));
        else reach(groupName, member);
      }
      return;
    }
    const permission = permissionsOf(group).get(id);
    assert.ok(permission, `${groupName}:${id} exists`);
    const commandGroup = groupName.replace(/^core:/, "");
    for (const command of permission.allow) grants.push(`plugin:${commandGroup}|${command}`);
    if (permission.allow.length === 0 && permission.scope) {
      (globalScopes[commandGroup] ||= []).push(...permission.scope);
    }
  };
  for (const reference of window.permissions) reach(...splitReference(reference));
  return { grants, globalScopes };
}

describe("window permissions data", () => {
  it("names every group's commands with an allow and a deny permission each", () => {
    const sizes = Object.fromEntries(
      Object.entries(data.groups).map(([name, group]) => [
        name,
        [group.commands.length, permissionsOf(group).size, group.default.length],
      ])
    );
    assert.deepEqual(sizes, {
      core: [0, 0, 9],
      "core:app": [15, 30, 8],
      "core:event": [4, 8, 4],
      "core:image": [5, 10, 5],
      "core:menu": [22, 44, 22],
      "core:path": [8, 16, 8],
      "core:resources": [1, 2, 1],
      "core:tray": [12, 24, 12],
      "core:webview": [18, 36, 4],
      "core:window": [78, 156, 28],
      opener: [3, 7, 3],
    });
    for (const [name, group] of Object.entries(data.groups)) {
      assert.equal(new Set(group.commands).size, group.commands.length, `${name} names a command twice`);
    }
    for (const command of ["minimize", "close", "start_dragging", "set_size", "set_position", "set_title", "unminimize"]) {
      assert.ok(data.groups["core:window"].commands.includes(command), command);
    }
  });

  it("grants the main window its 94 commands and the opener's four kinds of address", () => {
    const { grants, globalScopes } = resolve(data.windows.main);
    const keys = [...new Set(grants)];
    const perGroup = {};
    for (const key of keys) {
      const group = key.slice("plugin:".length, key.indexOf("|"));
      perGroup[group] = (perGroup[group] || 0) + 1;
    }
    assert.equal(keys.length, 94);
    assert.equal(grants.length, 96);
    assert.deepEqual(perGroup, { path: 8, event: 4, window: 28, webview: 4, app: 8, image: 5, resources: 1, menu: 22, tray: 12, opener: 2 });
    assert.deepEqual(
      grants.filter((key, index) => grants.indexOf(key) !== index),
      ["plugin:app|version", "plugin:event|listen"]
    );
    assert.deepEqual(globalScopes, {
      opener: [{ url: "mailto:*" }, { url: "tel:*" }, { url: "http://*" }, { url: "https://*" }],
    });
    for (const refused of ["plugin:window|minimize", "plugin:window|close", "plugin:window|start_dragging", "plugin:opener|open_path"]) {
      assert.ok(!keys.includes(refused), refused);
    }
    assert.equal(data.windows.main.context, "local");
  });
});
