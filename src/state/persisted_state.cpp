#include "src/state/persisted_state.h"

#include <array>
#include <fstream>
#include <sstream>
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
using ordered_json = nlohmann::ordered_json;

constexpr std::array<std::string_view, 3> record_fields{"selectedRealm", "downloadSource", "modificationSelections"};

// The document is a record, and so is a source written as an object: a source named twice is
// as malformed as any other, not the last of the two.
bool is_record(JsonPath path) {
  return path.empty() || (path.size() == 1 && (path[0] == record_fields[1] || path[0] == "1"));
}

std::expected<std::optional<std::string>, std::string> read_selected_realm(const json& value) {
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

std::expected<std::map<std::string, ModificationSelection>, std::string> read_modification_selections(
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

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return content.str();
}

ordered_json sorted_selection(const ModificationSelection& selection) {
  ordered_json object = ordered_json::object();
  for (const auto& [group, option] : selection) object[group] = option;
  return object;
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
  auto text = read_text_file(data_folder / persisted_state_file_name);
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
    auto entry = stored.modification_selections.find(game_folder_key(*install_dir));
    if (entry != stored.modification_selections.end()) data.modifications = entry->second;
  }
  data.install_dir = std::move(install_dir);
  return data;
}

std::string persisted_state_text(const LauncherStateData& data) {
  auto selections = data.modification_selections;
  if (data.install_dir) selections[game_folder_key(*data.install_dir)] = data.modifications;
  ordered_json folders = ordered_json::object();
  for (const auto& [folder, selection] : selections) folders[folder] = sorted_selection(selection);

  ordered_json document = ordered_json::object();
  document["selectedRealm"] = data.selected_realm;
  document["downloadSource"] = download_source_name(data.download_source);
  document["modificationSelections"] = std::move(folders);
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<void, std::string> save_persisted_state(const std::filesystem::path& data_folder,
                                                      const LauncherStateData& data) {
  std::error_code error;
  std::filesystem::create_directories(data_folder, error);
  if (error) return std::unexpected(platform::os_error_text(error.value()));
  return platform::write_file_replacing(data_folder / persisted_state_file_name, persisted_state_text(data));
}

}  // namespace gravenholt
