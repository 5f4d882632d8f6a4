#include "src/sync/inventory.h"

#include <array>
#include <cstdio>

#include "protocol/files_manifest/relative_path.h"
#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/state/game_folder_key.h"
#include "src/util/ascii_case.h"
#include "src/util/json_reader.h"
#include "src/util/json_writer.h"
#include "src/util/sha256.h"
#include "src/util/utf8.h"

namespace gravenholt {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 1> document_fields = {"files"};
constexpr std::array<std::string_view, 2> entry_fields = {"path", "hash"};

// The document's top object and each entry are records; the "files" object is a map, so a key
// written twice keeps its later entry.
bool is_record(JsonPath path) {
  return path.empty() || (path.size() == 2 && (path[0] == "files" || path[0] == "0"));
}

std::optional<InstalledFile> read_entry(const json& value) {
  const auto fields = read_record_fields(value, entry_fields, "InstalledFile");
  if (!fields) return std::nullopt;
  const json* path = (*fields)[0];
  const json* hash = (*fields)[1];
  if (path == nullptr || hash == nullptr || !path->is_string() || !hash->is_string()) return std::nullopt;
  return InstalledFile{path->get<std::string>(), hash->get<std::string>()};
}

// A path as the sync records it: accepted by the path rules and already in their one form.
bool is_normal_relative_path(std::string_view path) {
  const auto normal = check_relative_path(path);
  return normal && *normal == path;
}

}  // namespace

std::filesystem::path inventory_path(const std::filesystem::path& app_data_folder,
                                     const std::filesystem::path& game_folder) {
  return app_data_folder / "named-updater" / (sha256_hex(game_folder_key(game_folder)) + ".json");
}

std::string write_inventory_document(const InstalledState& state) {
  std::string document = "{\"files\":{";
  bool first = true;
  for (const auto& [key, file] : state.files) {
    if (!first) document.push_back(',');
    first = false;
    append_json_string(document, key);
    document.append(":{\"path\":");
    append_json_string(document, file.path);
    document.append(",\"hash\":");
    append_json_string(document, file.hash);
    document.push_back('}');
  }
  document.append("}}");
  return document;
}

std::optional<InstalledState> load_inventory_file(std::string_view document) {
  const auto top = read_json_document(document, is_record);
  if (!top) return std::nullopt;
  const auto fields = read_record_fields(*top, document_fields, "InstalledState");
  if (!fields || (*fields)[0] == nullptr || !(*fields)[0]->is_object()) return std::nullopt;
  InstalledState state;
  for (const auto& [key, value] : (*fields)[0]->items()) {
    auto entry = read_entry(value);
    if (!entry) return std::nullopt;
    // A key that is not its own path's folded form could vouch for another file, and a path
    // that the path rules refuse would fail every run's clean-up; neither entry is kept.
    if (fold_ascii_lower(entry->path) != key || !is_normal_relative_path(entry->path)) continue;
    state.files.insert_or_assign(key, std::move(*entry));
  }
  return state;
}

std::filesystem::path inventory_journal_path(const std::filesystem::path& app_data_folder,
                                             const std::filesystem::path& game_folder) {
  return std::filesystem::path(inventory_path(app_data_folder, game_folder)).replace_extension(".journal");
}

std::expected<void, std::string> save_inventory(const std::filesystem::path& app_data_folder,
                                                const std::filesystem::path& game_folder,
                                                const InstalledState& state) {
  const std::filesystem::path target = inventory_path(app_data_folder, game_folder);
  std::error_code folder_error;
  std::filesystem::create_directories(target.parent_path(), folder_error);
  if (folder_error) return std::unexpected(platform::os_error_text(folder_error.value()));
  // Through a temporary file of a name no other save shares, so that two processes, or a save
  // cut short, never put a half-written inventory in place.
  if (auto saved = platform::write_file_replacing(target, write_inventory_document(state)); !saved) return saved;
  // Replaying the journal once more over the new file would change nothing, so a crash before
  // this removal costs nothing either.
  if (auto removed = platform::remove_file_if_present(inventory_journal_path(app_data_folder, game_folder)); !removed) {
    return std::unexpected(platform::os_error_text(removed.error()));
  }
  return {};
}

InstalledState load_inventory(const std::filesystem::path& app_data_folder, const std::filesystem::path& game_folder) {
  const auto content = platform::read_whole_file(inventory_path(app_data_folder, game_folder));
  InstalledState state;
  if (content && is_valid_utf8(*content)) state = load_inventory_file(*content).value_or(InstalledState{});
  if (const auto journal = platform::read_whole_file(inventory_journal_path(app_data_folder, game_folder))) {
    replay_inventory_journal(*journal, state);
  }
  return state;
}

std::string journal_set_line(const InstalledFile& file) {
  std::string line = "[\"set\",";
  append_json_string(line, file.path);
  line.push_back(',');
  append_json_string(line, file.hash);
  line.append("]\n");
  return line;
}

std::string journal_drop_line(const std::string& key) {
  std::string line = "[\"drop\",";
  append_json_string(line, key);
  line.append("]\n");
  return line;
}

void replay_inventory_journal(std::string_view journal, InstalledState& state) {
  for (std::size_t start = 0; start < journal.size();) {
    const std::size_t end = journal.find('\n', start);
    if (end == std::string_view::npos) return;
    const std::string_view line = journal.substr(start, end - start);
    start = end + 1;
    if (!is_valid_utf8(line)) return;
    const json change = json::parse(line, nullptr, false);
    if (!change.is_array() || change.empty() || !change[0].is_string()) return;
    const std::string kind = change[0].get<std::string>();
    if (kind == "set" && change.size() == 3 && change[1].is_string() && change[2].is_string()) {
      InstalledFile file{change[1].get<std::string>(), change[2].get<std::string>()};
      if (!is_normal_relative_path(file.path)) return;
      state.files.insert_or_assign(fold_ascii_lower(file.path), std::move(file));
    } else if (kind == "drop" && change.size() == 2 && change[1].is_string()) {
      state.files.erase(change[1].get<std::string>());
    } else {
      return;
    }
  }
}

std::expected<void, std::string> append_inventory_journal(const std::filesystem::path& app_data_folder,
                                                          const std::filesystem::path& game_folder,
                                                          std::string_view lines, bool durable) {
  const std::filesystem::path journal = inventory_journal_path(app_data_folder, game_folder);
  std::error_code folder_error;
  std::filesystem::create_directories(journal.parent_path(), folder_error);
  if (folder_error) return std::unexpected(platform::os_error_text(folder_error.value()));
  auto file = platform::File::open_for_appending_no_link(journal);
  if (!file) return std::unexpected(platform::os_error_text(file.error()));
  auto written = file->write_all(lines);
  if (written && durable) written = file->flush_to_disk();
  if (written) written = file->close();
  if (!written) return std::unexpected(platform::os_error_text(written.error()));
  return {};
}

}  // namespace gravenholt
