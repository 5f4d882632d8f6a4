#include "src/self_update/release_check/update_manifest.h"

#include <array>
#include <variant>

#include "src/util/json_reader.h"

namespace gravenholt {
namespace {

using json = nlohmann::json;

constexpr std::array<std::string_view, 3> fields{"version", "url", "sha256"};

// Absent, null or a string; anything else refuses the document.
[[nodiscard]] std::expected<std::optional<std::string>, std::monostate> optional_text(const json* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) return std::unexpected(std::monostate{});
  return value->get<std::string>();
}

}  // namespace

std::expected<UpdateManifest, std::string> read_update_manifest(std::string_view body) {
  const auto refused = std::unexpected(std::string(update_manifest_decode_error));
  // Publishers add members of their own (release notes, say); only the three fields may not repeat.
  const auto document = read_json_document(body, [](JsonPath path) { return path.empty(); }, fields);
  if (!document) return refused;
  const auto values = read_record_fields(*document, fields, "UpdateManifest");
  if (!values) return refused;

  const json* version = (*values)[0];
  if (version == nullptr || !version->is_string()) return refused;
  const auto url = optional_text((*values)[1]);
  const auto sha256 = optional_text((*values)[2]);
  if (!url || !sha256) return refused;
  return UpdateManifest{version->get<std::string>(), *url, *sha256};
}

}  // namespace gravenholt
