#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace gravenholt {

// The helper jobs' 128-bit number. JSON readers commonly turn large integers into doubles; this
// one never leaves integer arithmetic.
__extension__ using Uint128 = unsigned __int128;

std::string decimal_text(Uint128 value);

// Unsigned decimal digits, no sign and no leading zero before another digit, at most 2^128 - 1.
std::optional<Uint128> parse_decimal_u128(std::string_view digits);

inline constexpr std::string_view invalid_path_text_message = "path contains invalid UTF-8 characters";
inline constexpr std::string_view invalid_text_message = "text contains invalid UTF-8 characters";

// Writes one job record compactly, fields in the order they are added. Texts must be UTF-8: the
// first field that is not fails the record.
class JobJsonWriter {
 public:
  void number(std::string_view key, std::uint32_t value);
  void number(std::string_view key, Uint128 value);
  void text(std::string_view key, std::string_view value);
  void text_list(std::string_view key, std::span<const std::string> values);
  // A path travels as its bytes; one that is not UTF-8 text cannot be written and fails the
  // record rather than being altered.
  void path(std::string_view key, const std::filesystem::path& value);

  [[nodiscard]] std::expected<std::string, std::string> finish();

 private:
  void key(std::string_view name);
  void append_text(std::string_view value);
  std::string out_ = "{";
  std::optional<std::string> error_;
};

// What a job record's field holds and how its value is checked.
enum class JobFieldKind {
  Pid,       // a JSON integer from 0 to 4294967295
  Nonce,     // unsigned decimal digits up to 2^128 - 1
  Text,      // a string
  TextList,  // an array of strings
};

struct JobField {
  std::string_view key;
  JobFieldKind kind;
};

using JobFieldValue = std::variant<std::uint32_t, Uint128, std::string, std::vector<std::string>>;

// Reads a record of `fields` from an object (members in any order, unknown ones skipped, each
// field exactly once) or from an array of the field values in order, with nothing but blanks
// around it. Strings must be UTF-8 and come back as the bytes they stand for. The values are in
// field order; the error text is for diagnostics only.
[[nodiscard]] std::expected<std::vector<JobFieldValue>, std::string> read_job_record(std::string_view bytes,
                                                                                     std::span<const JobField> fields);

// A Text field's value, moved out of the values that `read_job_record` gave.
inline std::string take_text(JobFieldValue& value) { return std::move(std::get<std::string>(value)); }

}  // namespace gravenholt
