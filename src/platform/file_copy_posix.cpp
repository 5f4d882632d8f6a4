/*
 * Copies a file by writing a held sibling under a unique name, flushing and closing it, copying
 * permission bits, then renaming it over the target. fill_copy builds the copy and returns a read
 * descriptor that keeps it held. copy_file_replacing renames it and removes the sibling on any
 * failure.
 */
#include "src/platform/file_copy.h"

#include <array>

#include "src/platform/leftover_hold.h"

namespace gravenholt::platform {
namespace {

// Reads 64 KiB at a time until a read returns 0; a failed read or write ends the loop with its
// error.
[[nodiscard]] std::expected<void, OsErrorCode> copy_bytes(File& from, File& to) {
  std::array<char, 65536> buffer;
  for (;;) {
    const auto count = from.read(buffer);
    if (!count) return std::unexpected(count.error());
    if (*count == 0) return {};
    if (auto written = to.write_all(std::span(buffer).first(*count)); !written) return written;
  }
}

// The whole copy at `copy`, held through a descriptor for reading that comes back.
[[nodiscard]] std::expected<File, OsErrorCode> fill_copy(const std::filesystem::path& from, const std::filesystem::path& copy) {
  auto source = File::open_for_reading(from);
  if (!source) return std::unexpected(source.error());
  auto target = create_held_file(copy);
  if (!target) return std::unexpected(target.error());
  // Taken before any byte is written, so the copy is held from the start, and it outlives the
  // writing descriptor closed below.
  auto held = hold_for_reading(copy);
  if (!held) return std::unexpected(held.error());
  auto done = copy_bytes(*source, *target);
  if (done) done = target->flush_to_disk();
  if (done) done = target->close();
  if (done) done = copy_permission_bits(from, copy);
  if (!done) return std::unexpected(done.error());
  return held;
}

}  // namespace

std::expected<File, OsErrorCode> copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::filesystem::path copy = unique_sibling(to);
  auto held = fill_copy(from, copy);
  std::expected<void, OsErrorCode> done;
  if (!held) done = std::unexpected(held.error());
  if (done) done = rename_replacing(copy, to);
  if (!done) {
    (void)remove_file_if_present(copy);  // the copy's own failure is the one to report
    return std::unexpected(done.error());
  }
  return held;
}

}  // namespace gravenholt::platform
