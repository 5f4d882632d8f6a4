// Build-time tool: turns the permission file (the catalogue of the shell's command groups and
// the windows' permissions, JSON) into C++ constant data, after checking that it is well formed
// and that every window's permissions resolve.
// Usage: embed_permissions <output.cpp> <namespace::function> <permissions.json>

#include <deque>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/embed/generated_source.h"
#include "src/shell/permissions.h"

namespace {

using gravenholt::shell::cpp_constant_list;
using gravenholt::shell::cpp_string_literal;
using nlohmann::json;

constexpr std::string_view usage = "usage: embed_permissions <output.cpp> <namespace::function> <permissions.json>\n";

[[noreturn]] void refuse(const std::string& what) { throw std::runtime_error(what); }

// A repeated key would hide the first of two groups, windows or scopes without a word.
json parse_without_repeated_keys(const std::string& text) {
  std::vector<std::set<std::string>> objects;
  return json::parse(text, [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) objects.emplace_back();
    if (event == json::parse_event_t::object_end) objects.pop_back();
    if (event == json::parse_event_t::key && !objects.back().insert(parsed.get<std::string>()).second)
      refuse("the key " + parsed.dump() + " is given twice in one object");
    return true;
  });
}

void expect_object(const json& value, const std::string& where) {
  if (!value.is_object()) refuse(where + " must be an object");
}

void expect_keys(const json& object, const std::string& where, std::set<std::string> required,
                 std::set<std::string> optional = {}) {
  expect_object(object, where);
  for (const auto& [key, value] : object.items()) {
    if (required.erase(key) == 0 && !optional.contains(key)) refuse(where + " has the unknown key \"" + key + "\"");
  }
  if (!required.empty()) refuse(where + " lacks \"" + *required.begin() + "\"");
}

std::vector<std::string> texts(const json& list, const std::string& where) {
  if (!list.is_array()) refuse(where + " must be a list of texts");
  std::vector<std::string> out;
  for (const json& item : list) {
    if (!item.is_string()) refuse(where + " must be a list of texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

struct Scoped {
  std::string identifier;
  std::vector<std::vector<std::pair<std::string, std::string>>> allow;  // entries of "key": "text"
};

struct Group {
  std::string name;
  std::vector<std::string> commands;
  std::vector<Scoped> scoped;
  std::vector<std::string> default_set;
};

struct Window {
  std::string label;
  std::vector<std::string> permissions;
};

struct PermissionFile {
  std::vector<Group> groups;
  std::vector<Window> windows;
};

Scoped read_scoped(const std::string& identifier, const json& scope, const std::string& where) {
  expect_keys(scope, where, {"allow"});
  if (!scope["allow"].is_array()) refuse(where + " allow must be a list");
  Scoped scoped{identifier, {}};
  for (const json& entry : scope["allow"]) {
    if (!entry.is_object()) refuse(where + " allow must hold maps of texts");
    auto& fields = scoped.allow.emplace_back();
    for (const auto& [key, value] : entry.items()) {
      if (!value.is_string()) refuse(where + " allow must hold maps of texts");
      fields.emplace_back(key, value.get<std::string>());
    }
  }
  return scoped;
}

PermissionFile read_permission_file(const json& document) {
  expect_keys(document, "the file", {"groups", "windows"});
  expect_object(document["groups"], "groups");
  expect_object(document["windows"], "windows");
  PermissionFile file;
  for (const auto& [name, group] : document["groups"].items()) {
    const std::string where = "group " + name;
    expect_keys(group, where, {"commands", "default"}, {"scopes"});
    Group& read = file.groups.emplace_back(Group{name, texts(group["commands"], where + " commands"), {},
                                                 texts(group["default"], where + " default")});
    if (!group.contains("scopes")) continue;
    expect_object(group["scopes"], where + " scopes");
    for (const auto& [identifier, scope] : group["scopes"].items())
      read.scoped.push_back(read_scoped(identifier, scope, where + " scope " + identifier));
  }
  for (const auto& [label, window] : document["windows"].items()) {
    const std::string where = "window " + label;
    expect_keys(window, where, {"context", "permissions"});
    // The shell grants commands to its own pages only.
    if (window["context"] != "local") refuse(where + " context must be \"local\"");
    file.windows.push_back(Window{label, texts(window["permissions"], where + " permissions")});
  }
  return file;
}

// The file as the program will see it, for the resolution that checks it. Views into `file`.
class FileView {
 public:
  explicit FileView(const PermissionFile& file) {
    for (const Group& group : file.groups) {
      auto& scoped = scoped_.emplace_back();
      for (const Scoped& permission : group.scoped) {
        auto& entries = entries_.emplace_back();
        for (const auto& fields : permission.allow) {
          auto& pairs = fields_.emplace_back(fields.begin(), fields.end());
          entries.push_back({pairs});
        }
        scoped.push_back({permission.identifier, entries});
      }
      groups_.push_back({group.name, views(group.commands), scoped, views(group.default_set)});
    }
    for (const Window& window : file.windows) windows_.push_back({window.label, views(window.permissions)});
  }

  std::span<const gravenholt::shell::PermissionGroupData> groups() const { return groups_; }
  std::span<const gravenholt::shell::WindowPermissionData> windows() const { return windows_; }

 private:
  std::span<const std::string_view> views(const std::vector<std::string>& texts) {
    return names_.emplace_back(texts.begin(), texts.end());
  }

  std::deque<std::vector<std::string_view>> names_;
  std::deque<std::vector<std::pair<std::string_view, std::string_view>>> fields_;
  std::deque<std::vector<gravenholt::shell::ScopeEntryData>> entries_;
  std::deque<std::vector<gravenholt::shell::ScopedPermissionData>> scoped_;
  std::vector<gravenholt::shell::PermissionGroupData> groups_;
  std::vector<gravenholt::shell::WindowPermissionData> windows_;
};

void check_resolves(const PermissionFile& file) {
  const FileView view(file);
  auto catalogue = gravenholt::shell::build_permission_catalogue(view.groups());
  if (!catalogue) refuse(catalogue.error());
  auto resolved = gravenholt::shell::resolve_app_permissions(std::move(*catalogue), view.windows());
  if (!resolved) refuse(resolved.error());
}

std::vector<std::string> literals(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& text : texts) out.push_back(cpp_string_literal(text));
  return out;
}

std::string generated_data(const PermissionFile& file, const std::string& qualified_function) {
  const auto split = qualified_function.rfind("::");
  const std::string space = split == std::string::npos ? "" : qualified_function.substr(0, split);
  const std::string function = split == std::string::npos ? qualified_function : qualified_function.substr(split + 2);
  std::ostringstream out;
  out << "// Generated by embed_permissions; do not edit.\n"
         "#include \"src/shell/permission_data.h\"\n\nnamespace {\n\nusing namespace gravenholt::shell;\n\n";
  std::vector<std::string> groups;
  for (std::size_t g = 0; g < file.groups.size(); ++g) {
    const Group& group = file.groups[g];
    const std::string prefix = "group_" + std::to_string(g);
    std::vector<std::string> scoped;
    for (std::size_t s = 0; s < group.scoped.size(); ++s) {
      const std::string scope = prefix + "_scope_" + std::to_string(s);
      std::vector<std::string> entries;
      for (std::size_t e = 0; e < group.scoped[s].allow.size(); ++e) {
        const std::string entry = scope + "_entry_" + std::to_string(e);
        std::vector<std::string> fields;
        for (const auto& [key, text] : group.scoped[s].allow[e])
          fields.push_back("{" + cpp_string_literal(key) + ", " + cpp_string_literal(text) + "}");
        out << cpp_constant_list("std::pair<std::string_view, std::string_view>", entry, fields) << "\n";
        entries.push_back("{" + entry + "}");
      }
      out << cpp_constant_list("ScopeEntryData", scope, entries) << "\n";
      scoped.push_back("{" + cpp_string_literal(group.scoped[s].identifier) + ", " + scope + "}");
    }
    out << cpp_constant_list("std::string_view", prefix + "_commands", literals(group.commands)) << "\n"
        << cpp_constant_list("ScopedPermissionData", prefix + "_scoped", scoped) << "\n"
        << cpp_constant_list("std::string_view", prefix + "_default", literals(group.default_set)) << "\n";
    groups.push_back("{" + cpp_string_literal(group.name) + ", " + prefix + "_commands, " + prefix + "_scoped, " + prefix +
                     "_default}");
  }
  std::vector<std::string> windows;
  for (std::size_t w = 0; w < file.windows.size(); ++w) {
    const std::string name = "window_" + std::to_string(w) + "_permissions";
    out << cpp_constant_list("std::string_view", name, literals(file.windows[w].permissions)) << "\n";
    windows.push_back("{" + cpp_string_literal(file.windows[w].label) + ", " + name + "}");
  }
  out << cpp_constant_list("PermissionGroupData", "groups", groups) << "\n"
      << cpp_constant_list("WindowPermissionData", "windows", windows) << "\n}  // namespace\n\n";
  if (!space.empty()) out << "namespace " << space << " {\n\n";
  out << "gravenholt::shell::PermissionData " << function << "() { return {groups, windows}; }\n";
  if (!space.empty()) out << "\n}  // namespace " << space << "\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << usage;
    return 2;
  }
  std::ifstream in(argv[3], std::ios::binary);
  if (!in) {
    std::cerr << "embed_permissions: cannot read " << argv[3] << '\n';
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  try {
    const PermissionFile file = read_permission_file(parse_without_repeated_keys(text.str()));
    check_resolves(file);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << generated_data(file, argv[2]);
    return out ? 0 : 1;
  } catch (const std::exception& failure) {
    std::cerr << "embed_permissions: " << argv[3] << ": " << failure.what() << '\n';
    return 1;
  }
}
