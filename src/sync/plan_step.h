#pragma once

#include <expected>

#include "protocol/files_manifest/files_manifest.h"
#include "src/sync/install_plan.h"
#include "src/sync/sync_context.h"
#include "src/sync/sync_error.h"

namespace gravenholt {

// Drops the choices of groups the release no longer has, and effects other than the published
// patch.
void prune_modification_selection(ModificationSelection& selection, const ModificationCatalogue& catalogue);

// Publishes the release's modification catalogue, drops choices the release no longer offers,
// saves them, and plans the files of the selected realm and modifications.
[[nodiscard]] std::expected<InstallPlan, SyncError> plan_installation(const SyncContext& context, const FilesManifest& manifest);

}  // namespace gravenholt
