/*
 * Builds and recognises the file names the updater writes beside its program and in the
 * application data folder, all from one set of spelling constants so that each writer and its
 * reader agree. Builders join a prefix or stem, a process id or a decimal nonce, and an ending.
 * Readers strip the same prefix and ending with between and then check what remains: digits, a
 * semantic version, or a "{pid}-{nonce}" pair. handover_file_of maps a job file or either of its
 * markers back to the job file's name, so a sweep can group them.
 */
#include "src/self_update/helper_process/updater_file_names.h"

#include "src/platform/files.h"
#include "src/util/ascii_case.h"
#include "src/util/semantic_version.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;

// Matched exactly, so is_updater_program_name relies on its caller having already folded the name
// to lower case.
constexpr std::string_view program_extension = ".exe";
constexpr std::string_view backup_suffix = "_tmp.exe";
constexpr std::string_view old_program_suffix = "_old.exe";
// A staged download is "{stem}.v{version}.{pid}.tmp"; is_updater_program_name checks only this
// infix and the ending, while staged_download_writer also parses what lies between them.
constexpr std::string_view staged_download_infix = ".v";
constexpr std::string_view staged_download_ending = ".tmp";
// Differs from backup_suffix by the dash and the digits that follow it, so "{stem}_tmp.exe" and
// "{stem}_tmp-7.exe" stay distinct.
constexpr std::string_view set_aside_infix = "_tmp-";
constexpr std::string_view staged_copy_prefix = "updater-rename-";
constexpr std::string_view staged_copy_ending = ".tmp";
constexpr std::string_view helper_copy_prefix = "launcher-update-helper-";
constexpr std::string_view update_job_prefix = "launcher-update-job-";
constexpr std::string_view rename_job_prefix = "updater-rename-job-";
constexpr std::string_view job_extension = ".json";
constexpr std::string_view ready_extension = ".ready";
constexpr std::string_view commit_extension = ".commit";

// A path ending in a separator has an empty filename, and "." or ".." name no file; for example
// "/games/.." fails here.
bool names_a_file(const fs::path& path) {
  const fs::path name = path.filename();
  return !name.empty() && name != "." && name != "..";
}

// `name` followed by `suffix`, as a file name of the platform.
fs::path with_suffix(fs::path name, std::string_view suffix) {
  // Unlike operator/, += adds no separator, so "updater" plus "_tmp.exe" gives "updater_tmp.exe".
  name += suffix;
  return name;
}

// The text between `prefix` and `suffix` in `name`; none when it lacks either.
std::optional<std::string_view> between(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // The size check stops a prefix and suffix that overlap in a short name from both matching:
  // prefix "ab" and suffix "bc" against "abc" gives none. The result views `name`'s storage.
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return std::nullopt;
  return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

// "{pid}-{nonce}", the nonce in decimal digits.
std::string migration_name_part(std::uint32_t pid, std::string_view nonce) {
  return std::to_string(pid) + "-" + std::string(nonce);
}

// "{pid}-{nonce}"
std::optional<MigrationNamePart> migration_of(std::string_view part) {
  // The first dash splits, so the pid text holds no dash while everything after it must be digits;
  // whether the pid text is a process id is left to platform::process_id_in_name, and a refusal
  // gives none.
  const std::size_t dash = part.find('-');
  if (dash == std::string_view::npos || !is_ascii_digits(part.substr(dash + 1))) return std::nullopt;
  const auto pid = platform::process_id_in_name(part.substr(0, dash));
  if (!pid) return std::nullopt;
  // The nonce stays a view into `part`, so the result is usable only while the name it came from
  // lives.
  return MigrationNamePart{*pid, part.substr(dash + 1)};
}

fs::path with_extension(fs::path path, std::string_view extension) {
  // replace_extension swaps only the last extension, so "launcher-update-job-4242.json" becomes
  // "launcher-update-job-4242.ready".
  path.replace_extension(extension);
  return path;
}

}  // namespace

// Each stem is tried in turn. After the stem, the accepted rests are ".exe", "_old.exe",
// "_tmp.exe", or ".v" up to ".tmp" with anything in between, so version and pid go unchecked here.
bool is_updater_program_name(std::string_view folded_name) {
  for (const std::string_view stem : updater_file_stems) {
    if (!folded_name.starts_with(stem)) continue;
    const std::string_view rest = folded_name.substr(stem.size());
    if (rest == program_extension || rest == old_program_suffix || rest == backup_suffix) return true;
    // For example, "{stem}.v1.2.3-rc.1.4242.tmp" leaves ".v1.2.3-rc.1.4242.tmp", which starts with
    // ".v" and ends with ".tmp".
    if (rest.starts_with(staged_download_infix) && rest.ends_with(staged_download_ending)) return true;
  }
  return false;
}

std::expected<fs::path, std::string> backup_path_for(const fs::path& updater) {
  // The name is checked before the parent, so a trailing separator or ".." gets the missing-name
  // error even when a folder is present.
  if (!names_a_file(updater)) return std::unexpected("Launcher filename is missing");
  // stem() drops only the last extension: "updater.v2.exe" becomes "updater.v2_tmp.exe", and a
  // name without an extension is kept whole.
  fs::path name = with_suffix(updater.stem(), backup_suffix);
  // A bare file name has no parent path, so there is no folder to put the backup beside.
  if (!updater.has_parent_path()) return std::unexpected("Cannot locate updater folder");
  return updater.parent_path() / name;
}

fs::path staged_download_file_name(const fs::path& stem, std::string_view version, std::uint32_t pid) {
  // With version "1.2.3-rc.1" and pid 4242 this gives "{stem}.v1.2.3-rc.1.4242.tmp".
  return with_suffix(stem, std::string(staged_download_infix) + std::string(version) + "." + std::to_string(pid) +
                               std::string(staged_download_ending));
}

std::optional<std::uint32_t> staged_download_writer(std::string_view name, std::string_view stem) {
  const auto part = between(name, std::string(stem) + std::string(staged_download_infix), staged_download_ending);
  if (!part) return std::nullopt;
  // The split is at the last dot because the version has dots of its own: "1.2.3-rc.1.4242" gives
  // version "1.2.3-rc.1" and pid text "4242". A version that SemVer::parse refuses ends the check
  // before the pid is read.
  const std::size_t dot = part->rfind('.');
  if (dot == std::string_view::npos || !SemVer::parse(part->substr(0, dot))) return std::nullopt;
  return platform::process_id_in_name(part->substr(dot + 1));
}

fs::path set_aside_file_name(const fs::path& stem, Uint128 nonce) {
  // The nonce goes in as decimal text: 2^64 + 7 gives "{stem}_tmp-18446744073709551623.exe".
  return with_suffix(stem, std::string(set_aside_infix) + decimal_text(nonce) + std::string(program_extension));
}

bool is_set_aside_file_name(std::string_view name) {
  // The last occurrence is used, so a stem that itself contains "_tmp-" still parses; a mark at 0
  // means an empty stem, which is refused.
  const std::size_t mark = name.rfind(set_aside_infix);
  if (mark == std::string_view::npos || mark == 0) return false;
  const auto nonce = between(name.substr(mark), set_aside_infix, program_extension);
  return nonce && is_ascii_digits(*nonce);
}

std::string staged_copy_file_name(std::uint32_t pid, Uint128 nonce) {
  // Pid 77 and nonce 0 give "updater-rename-77-0.tmp".
  return std::string(staged_copy_prefix) + migration_name_part(pid, decimal_text(nonce)) + std::string(staged_copy_ending);
}

std::optional<MigrationNamePart> staged_copy_of(std::string_view name) {
  // Rename job names share this prefix, but they end in ".json", ".ready" or ".commit", so between
  // refuses them here.
  const auto part = between(name, staged_copy_prefix, staged_copy_ending);
  return part ? migration_of(*part) : std::nullopt;
}

std::string helper_copy_file_name(std::uint32_t pid) {
  return std::string(helper_copy_prefix) + std::to_string(pid) + std::string(program_extension);
}

bool is_helper_copy_name(std::string_view file_name) {
  // Case-sensitive. The ten digits of UINT32_MAX pass, as the test checks.
  const auto digits = between(file_name, helper_copy_prefix, program_extension);
  return digits && is_ascii_digits(*digits);
}

std::string update_job_file_name(std::uint32_t pid) {
  return std::string(update_job_prefix) + std::to_string(pid) + std::string(job_extension);
}

std::string rename_job_file_name(std::uint32_t pid, Uint128 nonce) {
  // Both overloads spell the part through migration_name_part, so a part read back from a staged
  // copy rebuilds the same job name.
  return std::string(rename_job_prefix) + migration_name_part(pid, decimal_text(nonce)) + std::string(job_extension);
}

std::string rename_job_file_name(const MigrationNamePart& migration) {
  return std::string(rename_job_prefix) + migration_name_part(migration.pid, migration.nonce) +
         std::string(job_extension);
}

fs::path ready_marker_path(const fs::path& job_file) { return with_extension(job_file, ready_extension); }

fs::path commit_marker_path(const fs::path& job_file) { return with_extension(job_file, commit_extension); }

// For each extension, the update prefix is tried first and then the rename prefix; the two
// prefixes start differently, so at most one can match. The job name is rebuilt by putting ".json"
// back, so a ".ready" marker yields its job's name, and `job` is set only for ".json". An update
// owner carries an empty nonce.
std::optional<HandoverFile> handover_file_of(std::string_view name) {
  for (const std::string_view extension : {job_extension, ready_extension, commit_extension}) {
    const bool job = extension == job_extension;
    // An update part must be a process id alone, so "{pid}-{nonce}" text fails here.
    if (const auto part = between(name, update_job_prefix, extension)) {
      if (const auto pid = platform::process_id_in_name(*part))
        return HandoverFile{std::string(update_job_prefix) + std::string(*part) + std::string(job_extension), job, true,
                            {*pid, {}}};
    }
    if (const auto part = between(name, rename_job_prefix, extension)) {
      if (const auto migration = migration_of(*part))
        return HandoverFile{std::string(rename_job_prefix) + std::string(*part) + std::string(job_extension), job,
                            false, *migration};
    }
  }
  return std::nullopt;
}

}  // namespace gravenholt
