#include "src/state/launcher_config.h"

#include <array>
#include <optional>
#include <span>

#include "build_settings.h"
#include "launcher_config_document.h"
#include "src/lib/json_document.h"
#include "src/lib/url.h"

namespace gravenholt {
namespace {

using json = nlohmann::json;

const std::string default_home_page = "https://" + std::string(build::site_host) + "/";
const std::string default_updater_base_url = "https://" + std::string(build::site_host) + "/html/updater/";

constexpr std::array<std::string_view, 3> config_fields{"homePage", "updaterBaseUrl", "realms"};
constexpr std::array<std::string_view, 5> realm_fields{"id", "label", "infoPage", "launchExecutable",
                                                       "launchArguments"};

struct RawRealm {
  std::optional<std::string> id, label, info_page, launch_executable;
  std::optional<std::vector<std::string>> launch_arguments;
};

struct RawConfig {
  std::optional<std::string> home_page, updater_base_url;
  std::vector<RawRealm> realms;
};

using ReadError = std::string;

std::string type_error(const json& value, std::string_view expected) {
  return "invalid type: " + std::string(value.type_name()) + ", expected " + std::string(expected);
}

// The value under `key` of an object record, or the element at `index` of an array record.
const json* field(const json& record, std::string_view key, std::size_t index) {
  if (record.is_array()) return index < record.size() ? &record[index] : nullptr;
  auto found = record.find(key);
  return found == record.end() ? nullptr : &*found;
}

std::expected<std::optional<std::string>, ReadError> optional_string(const json* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) return std::unexpected(type_error(*value, "a string"));
  return value->get<std::string>();
}

std::expected<std::optional<std::vector<std::string>>, ReadError> optional_strings(const json* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_array()) return std::unexpected(type_error(*value, "a sequence"));
  std::vector<std::string> texts;
  for (const json& element : *value) {
    if (!element.is_string()) return std::unexpected(type_error(element, "a string"));
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

// A record is an object with its fields in any order or an array of exactly its fields.
std::expected<void, ReadError> check_record(const JsonDocument& document, const json& record,
                                            const std::string& pointer, std::string_view name,
                                            std::span<const std::string_view> fields) {
  if (record.is_object()) {
    if (document.repeats_any(pointer, fields)) return std::unexpected("duplicate field in " + std::string(name));
    return {};
  }
  if (record.is_array()) {
    if (record.size() != fields.size()) {
      return std::unexpected("invalid length " + std::to_string(record.size()) + ", expected struct " +
                             std::string(name) + " with " + std::to_string(fields.size()) + " elements");
    }
    return {};
  }
  return std::unexpected(type_error(record, "struct " + std::string(name)));
}

std::expected<RawRealm, ReadError> read_raw_realm(const JsonDocument& document, const json& value,
                                                  const std::string& pointer) {
  if (auto checked = check_record(document, value, pointer, "RawRealm", realm_fields); !checked) {
    return std::unexpected(checked.error());
  }
  RawRealm realm;
  auto id = optional_string(field(value, "id", 0));
  auto label = optional_string(field(value, "label", 1));
  auto info_page = optional_string(field(value, "infoPage", 2));
  auto executable = optional_string(field(value, "launchExecutable", 3));
  auto arguments = optional_strings(field(value, "launchArguments", 4));
  for (const auto* text : {&id, &label, &info_page, &executable}) {
    if (!*text) return std::unexpected(text->error());
  }
  if (!arguments) return std::unexpected(arguments.error());
  return RawRealm{*id, *label, *info_page, *executable, *arguments};
}

std::expected<RawConfig, ReadError> read_raw_config(std::string_view text) {
  auto document = parse_json_document(text);
  if (!document) return std::unexpected(document.error());
  const json& top = document->value;
  if (auto checked = check_record(*document, top, "", "RawConfig", config_fields); !checked) {
    return std::unexpected(checked.error());
  }
  RawConfig config;
  auto home_page = optional_string(field(top, "homePage", 0));
  auto base = optional_string(field(top, "updaterBaseUrl", 1));
  if (!home_page) return std::unexpected(home_page.error());
  if (!base) return std::unexpected(base.error());
  config.home_page = *home_page;
  config.updater_base_url = *base;

  const json* realms = field(top, "realms", 2);
  if (realms == nullptr || realms->is_null()) return config;
  if (!realms->is_array()) return std::unexpected(type_error(*realms, "a sequence"));
  const std::string realms_pointer = top.is_array() ? "/2" : "/realms";
  for (std::size_t i = 0; i < realms->size(); ++i) {
    auto realm = read_raw_realm(*document, (*realms)[i], realms_pointer + "/" + std::to_string(i));
    if (!realm) return std::unexpected(realm.error());
    config.realms.push_back(std::move(*realm));
  }
  return config;
}

std::string web_url_or(const std::optional<std::string>& candidate, const std::string& fallback) {
  return candidate && is_web_url(*candidate) ? *candidate : fallback;
}

// Realms without an id or a label, or whose page does not resolve, are not offered.
std::optional<Realm> resolve_realm(const RawRealm& raw, std::string_view base) {
  if (!raw.id || !raw.label) return std::nullopt;
  const std::string page = raw.info_page && !raw.info_page->empty() ? *raw.info_page : *raw.id + ".html";
  auto info_url = resolve_url(base, page);
  if (!info_url) return std::nullopt;
  return Realm{*raw.id, *raw.label, std::move(*info_url), raw.launch_executable.value_or(""),
               raw.launch_arguments.value_or(std::vector<std::string>{})};
}

std::string parse_failure(const std::string& reason) { return "Failed to parse launcher.config.json: " + reason; }

}  // namespace

std::string_view builtin_launcher_config_document() { return launcher_config_document; }

bool is_web_url(std::string_view text) {
  auto parsed = parse_url(text);
  return parsed && (parsed->scheme == "http" || parsed->scheme == "https");
}

std::expected<LauncherConfig, std::string> parse_launcher_config(std::string_view document) {
  auto raw = read_raw_config(document);
  if (!raw) return std::unexpected(parse_failure(raw.error()));
  LauncherConfig config;
  config.home_page = web_url_or(raw->home_page, default_home_page);
  config.updater_base_url = web_url_or(raw->updater_base_url, default_updater_base_url);
  if (auto base = parse_url(config.updater_base_url); !base) return std::unexpected(parse_failure(base.error()));
  for (const RawRealm& realm : raw->realms) {
    if (auto resolved = resolve_realm(realm, config.updater_base_url)) config.realms.push_back(std::move(*resolved));
  }
  return config;
}

std::expected<LauncherConfig, std::string> load_launcher_config() {
  return parse_launcher_config(builtin_launcher_config_document());
}

}  // namespace gravenholt
