#include "src/platform/file_copy.h"

#include <array>


namespace gravenholt::platform {
namespace {

[[nodiscard]] std::expected<void, OsErrorCode> copy_bytes(File& from, File& to) {
  std::array<char, 65536> buffer;
  for (;;) {
    const auto count = from.read(buffer);
    if (!count) return std::unexpected(count.error());
    if (*count == 0) return {};
    if (auto written = to.write_all(std::span(buffer).first(*count)); !written) return written;
  }
}

[[nodiscard]] std::expected<void, OsErrorCode> fill_copy(const std::filesystem::path& from, const std::filesystem::path& copy) {
  auto source = File::open_for_reading(from);
  if (!source) return std::unexpected(source.error());
  auto target = File::create_new(copy);
  if (!target) return std::unexpected(target.error());
  auto done = copy_bytes(*source, *target);
  if (done) done = target->flush_to_disk();
  if (done) done = target->close();
  if (done) done = copy_permission_bits(from, copy);
  return done;
}

}  // namespace

std::expected<void, OsErrorCode> copy_file_replacing(const std::filesystem::path& from,
                                                     const std::filesystem::path& to) {
  const std::filesystem::path copy = unique_sibling(to);
  auto done = fill_copy(from, copy);
  if (done) done = rename_replacing(copy, to);
  if (!done) (void)remove_file_if_present(copy);  // the copy's own failure is the one to report
  return done;
}

}  // namespace gravenholt::platform
