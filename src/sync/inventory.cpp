/*
 * Keeps one game folder's installed-files inventory under the app data folder as a whole JSON
 * document with a line-per-change journal beside it. A run records each change as it goes by
 * appending set and drop lines through append_inventory_journal. load_inventory reads the
 * document, checks that it names this folder, then replays the journal over it. save_inventory
 * writes the whole state and then deletes the journal, since the new document already holds its
 * changes. Both files take their names from the SHA-256 of the folder key, so folders with the
 * same key share one pair.
 */
#include "src/sync/inventory.h"

#include <nlohmann/json.hpp>

#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/state/game_folder_key.h"
#include "src/sync/inventory_document.h"
#include "src/util/ascii_case.h"
#include "src/util/json_writer.h"
#include "src/util/sha256.h"
#include "src/util/utf8.h"

namespace gravenholt {

using nlohmann::json;

std::filesystem::path inventory_path(const std::filesystem::path& app_data_folder,
                                     const std::filesystem::path& game_folder) {
  // Hashing the folder key gives a fixed-length hex file name, whatever characters or length the
  // folder path has.
  return app_data_folder / "named-updater" / (sha256_hex(game_folder_key(game_folder)) + ".json");
}

std::filesystem::path inventory_journal_path(const std::filesystem::path& app_data_folder,
                                             const std::filesystem::path& game_folder) {
  // Built from the inventory path so the two files always stay a pair: x.json becomes x.journal.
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
  if (auto saved = platform::write_file_replacing(target, write_inventory_document(state, game_folder_key(game_folder)));
      !saved)
    return saved;
  // Replaying the journal once more over the new file would change nothing, so a crash before
  // this removal costs nothing either.
  if (auto removed = platform::remove_file_if_present(inventory_journal_path(app_data_folder, game_folder)); !removed) {
    return std::unexpected(platform::os_error_text(removed.error()));
  }
  return {};
}

std::optional<InstalledState> load_inventory(const std::filesystem::path& app_data_folder,
                                             const std::filesystem::path& game_folder) {
  const auto content = platform::read_whole_file(inventory_path(app_data_folder, game_folder));
  // A document that does not open as this folder's record is treated as absent, and its journal is
  // then not read either.
  if (!content || !is_record_of_folder(*content, game_folder_key(game_folder))) return std::nullopt;
  auto state = load_inventory_file(*content);
  if (!state) return std::nullopt;
  if (const auto journal = platform::read_whole_file(inventory_journal_path(app_data_folder, game_folder))) {
    // Without a journal file, the stored state is returned as it is.
    replay_inventory_journal(*journal, *state);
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
    // A last line with no line feed is an append cut short, so replay ends before it.
    if (end == std::string_view::npos) return;
    const std::string_view line = journal.substr(start, end - start);
    start = end + 1;
    if (!is_valid_utf8(line)) return;
    // With exceptions off, bad JSON yields a discarded value, which fails the array check below
    // and stops replay.
    const json change = json::parse(line, nullptr, false);
    if (!change.is_array() || change.empty() || !change[0].is_string()) return;
    const std::string kind = change[0].get<std::string>();
    if (kind == "set" && change.size() == 3 && change[1].is_string() && change[2].is_string()) {
      InstalledFile file{change[1].get<std::string>(), change[2].get<std::string>()};
      if (!is_normal_relative_path(file.path)) return;
      // Keyed by the folded path, the same key the document uses, so a set replaces the entry for
      // that file however its A-Z are cased.
      state.files.insert_or_assign(fold_ascii_lower(file.path), std::move(file));
    } else if (kind == "drop" && change.size() == 2 && change[1].is_string()) {
      // The drop key is used as written, not folded; erasing a key that is not present changes
      // nothing.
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
  // The flush runs only for durable appends. Each step runs only if the one before it succeeded,
  // and the first error is the one returned.
  if (written && durable) written = file->flush_to_disk();
  if (written) written = file->close();
  if (!written) return std::unexpected(platform::os_error_text(written.error()));
  return {};
}

}  // namespace gravenholt
