#include "src/self_update/helper_process/update_job.h"

#include <array>
#include <utility>

#include "src/self_update/helper_process/job_json.h"

namespace gravenholt {
namespace {

constexpr std::array<JobField, 6> job_fields{{
    {"pid", JobFieldKind::Pid},
    {"target", JobFieldKind::Text},
    {"staged", JobFieldKind::Text},
    {"backup", JobFieldKind::Text},
    {"sha256", JobFieldKind::Text},
    {"app_data", JobFieldKind::Text},
}};

}  // namespace

std::string update_job_file_name(std::uint32_t pid) { return "launcher-update-job-" + std::to_string(pid) + ".json"; }

std::expected<std::string, std::string> write_update_job(const Job& job) {
  JobJsonWriter writer;
  writer.number("pid", job.pid);
  writer.path("target", job.target);
  writer.path("staged", job.staged);
  writer.path("backup", job.backup);
  writer.text("sha256", job.sha256);
  writer.path("app_data", job.app_data);
  return writer.finish();
}

std::expected<Job, std::string> read_update_job(std::string_view bytes) {
  auto values = read_job_record(bytes, job_fields);
  if (!values) return std::unexpected(values.error());
  auto& v = *values;
  return Job{
      .pid = std::get<std::uint32_t>(v[0]),
      .target = take_text(v[1]),
      .staged = take_text(v[2]),
      .backup = take_text(v[3]),
      .sha256 = take_text(v[4]),
      .app_data = take_text(v[5]),
  };
}

}  // namespace gravenholt
