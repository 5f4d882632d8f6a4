/*
 * Writes an update Job as a JSON record and reads it back, with the shared job record reader
 * checking keys and kinds against the field table. The file identity, two 64-bit numbers, travels
 * as one 128-bit number under target_identity, packed on writing and split on reading.
 */
#include "src/self_update/helper_process/update_job.h"

#include <array>
#include <utility>

#include "src/self_update/helper_process/job_json.h"

namespace gravenholt {
namespace {

// read_update_job takes values by their index in this table, so the two must stay in step.
constexpr std::array<JobField, 8> job_fields{{
    {"pid", JobFieldKind::Pid},
    {"target", JobFieldKind::Text},
    {"staged", JobFieldKind::Text},
    {"backup", JobFieldKind::Text},
    {"sha256", JobFieldKind::Text},
    {"app_data", JobFieldKind::Text},
    {"target_identity", JobFieldKind::Nonce},
    {"restart", JobFieldKind::Text},
}};

// One number for the two of a file's identity: the device in the high 64 bits, the file's
// number on it in the low 64.
Uint128 identity_number(const platform::FileIdentity& identity) {
  // The cast comes before the shift because a 64-bit value shifted by 64 is undefined. Test
  // sample: device 2049 and inode 131074 give 2049 × 2^64 + 131074 = 37797378607030871392258.
  return (static_cast<Uint128>(identity.device) << 64) | identity.inode;
}

platform::FileIdentity identity_of_number(Uint128 number) {
  // The casts keep the low 64 bits of each part, so this split exactly undoes identity_number.
  return {.device = static_cast<std::uint64_t>(number >> 64), .inode = static_cast<std::uint64_t>(number)};
}

}  // namespace

std::expected<std::string, std::string> write_update_job(const Job& job) {
  JobJsonWriter writer;
  writer.number("pid", job.pid);
  writer.path("target", job.target);
  writer.path("staged", job.staged);
  writer.path("backup", job.backup);
  writer.text("sha256", job.sha256);
  writer.path("app_data", job.app_data);
  writer.number("target_identity", identity_number(job.target_identity));
  writer.path("restart", job.restart);
  return writer.finish();
}

std::expected<Job, std::string> read_update_job(std::string_view bytes) {
  auto values = read_job_record(bytes, job_fields);
  if (!values) return std::unexpected(values.error());
  auto& v = *values;
  // Field 6 is read with the Nonce kind, the same unsigned 128-bit integer a rename job's nonce
  // uses.
  return Job{
      .pid = std::get<std::uint32_t>(v[0]),
      .target = take_text(v[1]),
      .staged = take_text(v[2]),
      .backup = take_text(v[3]),
      .sha256 = take_text(v[4]),
      .app_data = take_text(v[5]),
      .target_identity = identity_of_number(std::get<Uint128>(v[6])),
      .restart = take_text(v[7]),
  };
}

}  // namespace gravenholt
