#include "src/state/persisted_state.h"

#include <array>
#include <system_error>

#include <nlohmann/json.hpp>

#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/state/download_source.h"
#include "src/state/game_folder_key.h"
#include "src/util/json_reader.h"

namespace gravenholt {
namespace {

using json = nlohmann::json;

constexpr std::array<std::string_view, 3> record_fields{"selectedRealm", "downloadSource", "modificationSelections"};

// The document is a record, and so is a source written as an object: a source named twice is
// as malformed as any other, not the last of the two.
bool is_record(JsonPath path) {
  return path.empty() || (path.size() == 1 && (path[0] == record_fields[1] || path[0] == "1"));
}

[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_selected_realm(const json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

}  // namespace

std::expected<ModificationSelection, std::string> read_modification_selection(const json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
  ModificationSelection selection;
  for (const auto& [group, option] : value.items()) {
    if (!option.is_string()) return std::unexpected(invalid_type(option, "a string"));
    selection[group] = option.get<std::string>();
  }
  return selection;
}

namespace {

[[nodiscard]] std::expected<std::map<std::string, ModificationSelection>, std::string> read_modification_selections(
    const json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
  std::map<std::string, ModificationSelection> selections;
  for (const auto& [folder, entry] : value.items()) {
    auto selection = read_modification_selection(entry);
    if (!selection) return std::unexpected(selection.error());
    selections[folder] = std::move(*selection);
  }
  return selections;
}

// A JSON string; text that is not UTF-8 keeps its valid parts and gets U+FFFD for the rest.
std::string json_string(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// `{"group": "option", ...}` at the second level of the pretty form, groups in byte order.
void append_selection(std::string& out, const ModificationSelection& selection) {
  if (selection.empty()) {
    out += "{}";
    return;
  }
  out += "{\n";
  bool first = true;
  for (const auto& [group, option] : selection) {
    out += first ? "      " : ",\n      ";
    first = false;
    out += json_string(group);
    out += ": ";
    out += json_string(option);
  }
  out += "\n    }";
}

}  // namespace

std::expected<PersistedState, std::string> parse_persisted_state(std::string_view text) {
  auto document = read_json_document(text, is_record);
  if (!document) return std::unexpected(document.error());
  auto fields = read_record_fields(*document, record_fields, "PersistedState");
  if (!fields) return std::unexpected(fields.error());

  PersistedState state;
  if (const json* value = (*fields)[0]) {
    auto realm = read_selected_realm(*value);
    if (!realm) return std::unexpected(realm.error());
    state.selected_realm = std::move(*realm);
  }
  if (const json* value = (*fields)[1]) {
    auto source = read_download_source_arg(*value);
    if (!source) return std::unexpected(source.error());
    state.download_source = *source;
  }
  if (const json* value = (*fields)[2]) {
    auto selections = read_modification_selections(*value);
    if (!selections) return std::unexpected(selections.error());
    state.modification_selections = std::move(*selections);
  }
  return state;
}

PersistedState load_persisted_state(const std::filesystem::path& data_folder) {
  // A file that cannot be read or is larger than the limit leaves the defaults.
  auto text = platform::read_whole_file(data_folder / persisted_state_file_name, persisted_state_size_limit);
  if (!text) return {};
  return parse_persisted_state(*text).value_or(PersistedState{});
}

LauncherStateData initial_state_data(const LauncherConfig& config, const PersistedState& stored,
                                     std::optional<std::filesystem::path> install_dir) {
  LauncherStateData data;
  if (stored.selected_realm) {
    for (const Realm& realm : config.realms) {
      if (realm.id == *stored.selected_realm) data.selected_realm = realm.id;
    }
  }
  data.download_source = stored.download_source;
  data.modification_selections = stored.modification_selections;
  if (install_dir) {
    // A choice saved by an earlier version lies under the folded key, when that key can be this
    // folder's at all; the next save keeps it under the folder's own key too, and leaves the
    // folded entry as it is.
    auto entry = stored.modification_selections.find(game_folder_key(*install_dir));
    if (entry == stored.modification_selections.end() && folded_key_may_be_own(*install_dir))
      entry = stored.modification_selections.find(folded_game_folder_key(*install_dir));
    if (entry != stored.modification_selections.end()) data.modifications = entry->second;
  }
  data.install_dir = std::move(install_dir);
  return data;
}

// Written piece by piece in one pass over the sorted folders: a stored choice for every game
// folder the launcher has ever served must not make each save slower than linear.
std::string persisted_state_text(const LauncherStateData& data) {
  const std::optional<std::string> current_key =
      data.install_dir ? std::optional(game_folder_key(*data.install_dir)) : std::nullopt;
  std::string out = "{\n  \"selectedRealm\": " + json_string(data.selected_realm) +
                    ",\n  \"downloadSource\": " + json_string(std::string(download_source_name(data.download_source))) +
                    ",\n  \"modificationSelections\": ";
  bool first = true;
  const auto append_folder = [&](const std::string& key, const ModificationSelection& selection) {
    out += first ? "{\n    " : ",\n    ";
    first = false;
    out += json_string(key);
    out += ": ";
    append_selection(out, selection);
  };
  bool current_written = !current_key;
  for (const auto& [key, selection] : data.modification_selections) {
    if (!current_written && *current_key <= key) {
      append_folder(*current_key, data.modifications);
      current_written = true;
      if (key == *current_key) continue;
    }
    append_folder(key, selection);
  }
  if (!current_written) append_folder(*current_key, data.modifications);
  out += first ? "{}" : "\n  }";
  out += "\n}";
  return out;
}

std::expected<void, std::string> save_persisted_state(const std::filesystem::path& data_folder,
                                                      const LauncherStateData& data) {
  std::error_code error;
  std::filesystem::create_directories(data_folder, error);
  if (error) return std::unexpected(platform::os_error_text(error.value()));
  return platform::write_file_replacing(data_folder / persisted_state_file_name, persisted_state_text(data));
}

}  // namespace gravenholt
