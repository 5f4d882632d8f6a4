#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/self_update/helper_process/job_json.h"

namespace gravenholt {

// The names of the updater's own files, written and recognised here alone: the program's file,
// what its update and its name migration write beside it and in the application data folder, and
// the release documents on the download sources. The sync asks here which names at the top of
// the game folder are the updater's, so that it never takes one that the updater writes.

// The program under its canonical name, and the stems of its names: the canonical one and the
// older one, which a start moves to the canonical name.
inline constexpr std::string_view canonical_updater_file_name = "gravenholt-updater.exe";
inline constexpr std::array<std::string_view, 2> updater_file_stems = {"gravenholt-updater", "gravenholt-launcher"};

// The release documents on each download source, in the order they are asked for.
inline constexpr std::array<std::string_view, 2> release_document_names = {"gravenholt-updater.json",
                                                                           "gravenholt-launcher.json"};

// The folder at the top of the game folder that belongs to the updater, though nothing of this
// program writes it.
inline constexpr std::string_view updater_archive_folder = "updaterarchive";

// Whether `folded_name`, a name at the top of the game folder with A-Z in lower case, is one that
// the program's file bears there: for either stem "{stem}.exe", "{stem}_old.exe" (which nothing of
// this program writes), the backup name, and a staged download of any release, "{stem}.v...tmp".
bool is_updater_program_name(std::string_view folded_name);

// Beside the program.

// Where the old updater file goes while a new one takes its place: its folder, its file stem
// and "_tmp.exe" (gravenholt-updater.exe -> gravenholt-updater_tmp.exe). Touches no file.
[[nodiscard]] std::expected<std::filesystem::path, std::string> backup_path_for(const std::filesystem::path& updater);

// "{stem}.v{version}.{pid}.tmp": the download of release `version` that process `pid` stages
// beside the program named `stem`.
std::filesystem::path staged_download_file_name(const std::filesystem::path& stem, std::string_view version,
                                                std::uint32_t pid);

// The process id in such a name for `stem` with a semantic version; none for any other name.
std::optional<std::uint32_t> staged_download_writer(std::string_view name, std::string_view stem);

// "{stem}_tmp-{nonce}.exe": where the rename helper of the migration `nonce` sets a program
// named `stem` aside.
std::filesystem::path set_aside_file_name(const std::filesystem::path& stem, Uint128 nonce);

// Whether `name` has that form, for any stem and nonce.
bool is_set_aside_file_name(std::string_view name);

// A migration's part of its names, "{pid}-{nonce}", as it stands in a name.
struct MigrationNamePart {
  std::uint32_t pid = 0;
  std::string_view nonce;
};

// "updater-rename-{pid}-{nonce}.tmp": the copy of the program that a migration stages beside it.
std::string staged_copy_file_name(std::uint32_t pid, Uint128 nonce);

// The migration in such a name; none for any other name.
std::optional<MigrationNamePart> staged_copy_of(std::string_view name);

// In the application data folder.

// "launcher-update-helper-{pid}.exe": the copy of the program that a helper of process `pid`
// runs from.
std::string helper_copy_file_name(std::uint32_t pid);

// "launcher-update-helper-" + one or more ASCII digits + ".exe", exact and case-sensitive.
bool is_helper_copy_name(std::string_view file_name);

// "launcher-update-job-{pid}.json"
std::string update_job_file_name(std::uint32_t pid);

// "updater-rename-job-{pid}-{nonce}.json"
std::string rename_job_file_name(std::uint32_t pid, Uint128 nonce);

// The job file of the migration whose part another of its names carries.
std::string rename_job_file_name(const MigrationNamePart& migration);

// The job file's name with its extension replaced by "ready" or "commit": the helper's and the
// parent's markers of the hand-shake.
std::filesystem::path ready_marker_path(const std::filesystem::path& job_file);
std::filesystem::path commit_marker_path(const std::filesystem::path& job_file);

// A job file of either helper, or one of its markers, as its name tells.
struct HandoverFile {
  std::string job_file;  // the name of the job file it belongs to, or its own
  bool job = false;      // the job file itself
  bool update = false;   // the update helper's, else the rename helper's
  MigrationNamePart owner;  // the parent's process id, and the nonce of a rename job
};

std::optional<HandoverFile> handover_file_of(std::string_view name);

}  // namespace gravenholt
