#include "src/commands/sync_commands.h"

#include <algorithm>

#include "src/commands/command_arguments.h"
#include "src/state/download_source.h"
#include "src/state/game_folder_key.h"
#include "src/state/persisted_state.h"
#include "src/state/state_view.h"
#include "src/sync/path_safety.h"

namespace gravenholt {
namespace {

constexpr std::string_view updater_busy = "The updater is updating itself. Please wait.";
constexpr std::string_view update_running = "Wait for the current update to finish first.";

CommandResult state_after(CommandContext& context) { return state_view_json(snapshot_state(*context.state)); }

bool updater_installing(LauncherState& state) { return state.lock()->updating_launcher; }

bool realm_configured(const LauncherConfig& config, std::string_view realm_id) {
  return std::ranges::any_of(config.realms, [&](const Realm& realm) { return realm.id == realm_id; });
}

// The fields a command changes before its save, so a failed save can put them back.
struct Choices {
  std::string selected_realm;
  DownloadSource download_source = DownloadSource::Auto;
  ModificationSelection modifications;
  std::map<std::string, ModificationSelection> modification_selections;

  static Choices of(const LauncherStateData& data) {
    return {data.selected_realm, data.download_source, data.modifications, data.modification_selections};
  }
};

// A command's change: the fields as it found them and as it left them, taken in the hold of the
// state lock that made the change, and its mark of the run it is about to start.
struct ChoiceChange {
  Choices before;
  Choices after;
  AnnouncedRun run;

  // Puts back each field that still holds what the command wrote. A field that someone else
  // wrote since (a run that ended meanwhile, say) keeps their value: restoring it would leave
  // the view on a state that nothing will ever settle.
  void undo(LauncherStateData& data) const {
    put_back(data.selected_realm, before.selected_realm, after.selected_realm);
    put_back(data.download_source, before.download_source, after.download_source);
    put_back(data.modifications, before.modifications, after.modifications);
    put_back(data.modification_selections, before.modification_selections, after.modification_selections);
    run.withdraw(data);
  }

 private:
  template <typename T>
  static void put_back(T& field, const T& before_value, const T& after_value) {
    if (field == after_value) field = before_value;
  }
};

// Saves the choices; when that fails, the command's change is undone and published, so the
// page never stays on a change that was not kept and no run starts. The save and the undo share
// one hold of the state lock, so nothing changes between the verdict and the undo.
[[nodiscard]] std::expected<void, std::string> save_or_undo(CommandContext& context, const ChoiceChange& change) {
  std::expected<void, std::string> saved;
  {
    auto data = context.state->lock();
    saved = save_persisted_state(context.state->data_folder(), *data);
    if (!saved) change.undo(*data);
  }
  if (!saved) publish_state(context.app, *context.state);
  return saved;
}

std::string selected_realm(LauncherState& state) { return state.lock()->selected_realm; }

void run_and_wait(CommandContext& context, std::string realm_id, bool full) {
  const DownloadSource source = context.state->lock()->download_source;
  run_sync_with(context.app, context.state, SyncRequest{std::move(realm_id), full, source}, context.sync_body);
}

[[nodiscard]] std::expected<ModificationSelection, std::string> read_selections(const nlohmann::json& args) {
  constexpr std::string_view command = "launcher_apply_modifications";
  auto found = required_argument(args, "selections", command);
  if (!found) return std::unexpected(found.error());
  auto selections = read_modification_selection(**found);
  if (!selections) return std::unexpected(invalid_argument("selections", command, selections.error()));
  return selections;
}

// The selection without its empty options, or the first member the catalogue does not offer.
[[nodiscard]] std::expected<ModificationSelection, std::string> clean_selection(const ModificationSelection& selections,
                                                                                const ModificationCatalogue& catalogue) {
  ModificationSelection cleaned;
  for (const auto& [group, option] : selections) {
    if (option.empty()) continue;
    auto offered = catalogue.find(group);
    if (offered == catalogue.end() || std::ranges::find(offered->second, option) == offered->second.end()) {
      return std::unexpected("Unknown customization " + group + "/" + option + ".");
    }
    cleaned[group] = option;
  }
  return cleaned;
}

}  // namespace

CommandResult launcher_select_realm(CommandContext& context, const nlohmann::json& args) {
  auto realm_id = string_argument(args, "realmId", "launcher_select_realm");
  if (!realm_id) return std::unexpected(realm_id.error());
  if (updater_installing(*context.state)) return std::unexpected(std::string(updater_busy));
  if (!realm_configured(context.state->config(), *realm_id)) return std::unexpected("Unknown realm.");

  ChoiceChange change;
  {
    auto data = context.state->lock();
    change.before = Choices::of(*data);
    data->selected_realm = *realm_id;
    change.run = AnnouncedRun::announce(*data);
    change.after = Choices::of(*data);
  }
  publish_state(context.app, *context.state);
  if (auto saved = save_or_undo(context, change); !saved) return std::unexpected(saved.error());
  run_and_wait(context, *realm_id, false);
  return state_after(context);
}

CommandResult launcher_select_download_source(CommandContext& context, const nlohmann::json& args) {
  auto found = required_argument(args, "source", "launcher_select_download_source");
  if (!found) return std::unexpected(found.error());
  auto source = read_download_source_arg(**found);
  if (!source) return std::unexpected(invalid_argument("source", "launcher_select_download_source", source.error()));

  ChoiceChange change;
  std::string realm_id;
  {
    auto data = context.state->lock();
    if (data->syncing || data->updating_launcher) return std::unexpected(std::string(update_running));
    change.before = Choices::of(*data);
    data->download_source = *source;
    change.run = AnnouncedRun::unverify(*data);
    change.after = Choices::of(*data);
    realm_id = data->selected_realm;
  }
  if (auto saved = save_or_undo(context, change); !saved) return std::unexpected(saved.error());
  publish_state(context.app, *context.state);
  context.start_release_check(context.app, context.state);
  run_and_wait(context, realm_id, false);
  return state_after(context);
}

CommandResult launcher_apply_modifications(CommandContext& context, const nlohmann::json& args) {
  auto selections = read_selections(args);
  if (!selections) return std::unexpected(selections.error());

  ChoiceChange change;
  {
    auto data = context.state->lock();
    if (data->syncing) return std::unexpected(std::string(update_running));
    if (!data->install_dir) return std::unexpected(std::string(game_folder_unavailable));
    auto cleaned = clean_selection(*selections, data->available_modifications);
    if (!cleaned) return std::unexpected(cleaned.error());
    change.before = Choices::of(*data);
    data->modifications = std::move(*cleaned);
    data->modification_selections[game_folder_key(*data->install_dir)] = data->modifications;
    change.run = AnnouncedRun::announce(*data);
    change.after = Choices::of(*data);
  }
  publish_state(context.app, *context.state);
  if (auto saved = save_or_undo(context, change); !saved) return std::unexpected(saved.error());
  run_and_wait(context, selected_realm(*context.state), false);
  return state_after(context);
}

CommandResult launcher_full_check(CommandContext& context, const nlohmann::json&) {
  if (updater_installing(*context.state)) return std::unexpected(std::string(updater_busy));
  run_and_wait(context, selected_realm(*context.state), true);
  return std::string(null_result);
}

}  // namespace gravenholt
