/*
 * Turns a RenameJob into the JSON record its file holds and back, through the shared job record
 * writer and reader. The field table fixes each key, its kind and the index under which
 * read_job_record returns its value.
 */
#include "src/self_update/helper_process/rename_job.h"

#include <array>
#include <utility>

namespace gravenholt {
namespace {

// The order here is the order of the values read_rename_job takes by index, so an entry moved or
// added must be matched there.
constexpr std::array<JobField, 6> rename_job_fields{{
    {"pid", JobFieldKind::Pid},
    {"source", JobFieldKind::Text},
    {"staged", JobFieldKind::Text},
    {"sha256", JobFieldKind::Text},
    {"nonce", JobFieldKind::Nonce},
    {"args", JobFieldKind::TextList},
}};

}  // namespace

std::expected<std::string, std::string> write_rename_job(const RenameJob& job) {
  JobJsonWriter writer;
  writer.number("pid", job.pid);
  writer.path("source", job.source);
  writer.path("staged", job.staged);
  writer.text("sha256", job.sha256);
  writer.number("nonce", job.nonce);
  writer.text_list("args", job.args);
  return writer.finish();
}

std::expected<RenameJob, std::string> read_rename_job(std::string_view bytes) {
  auto values = read_job_record(bytes, rename_job_fields);
  if (!values) return std::unexpected(values.error());
  auto& v = *values;
  // Each std::get must name the type that the table's kind at that index yields: Pid gives
  // std::uint32_t, Nonce gives Uint128, TextList a vector of strings.
  return RenameJob{
      .pid = std::get<std::uint32_t>(v[0]),
      .source = take_text(v[1]),
      .staged = take_text(v[2]),
      .sha256 = take_text(v[3]),
      .nonce = std::get<Uint128>(v[4]),
      .args = std::move(std::get<std::vector<std::string>>(v[5])),
  };
}

}  // namespace gravenholt
