/*
 * Parses the launcher configuration JSON into a LauncherConfig. read_raw_config reads the text
 * into RawConfig and RawRealm, with every field optional and each record given as an object or as
 * an array of fields in order. parse_launcher_config then uses the defaults for a home page or
 * updater base that is absent or not http(s), and keeps only realms with an id, a label and an
 * info page that resolves. A type error anywhere fails the whole read with a message naming the
 * config file.
 */
#include "src/state/launcher_config.h"

#include <array>
#include <optional>
#include <span>

#include "build_settings.h"
#include "launcher_config_document.h"
#include "src/util/json_reader.h"
#include "src/util/url.h"

namespace gravenholt {
namespace {

using json = nlohmann::json;

// Built from the build's site host; used when the config gives no web address of its own.
const std::string default_home_page = "https://" + std::string(build::site_host) + "/";
const std::string default_updater_base_url = "https://" + std::string(build::site_host) + "/html/updater/";

// The order matters: a record given as an array supplies its fields by position, and the readers
// index them in this order.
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

[[nodiscard]] std::expected<std::optional<std::string>, ReadError> optional_string(const json* value) {
  // An absent field and an explicit null both count as not given.
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) return std::unexpected(invalid_type(*value, "a string"));
  return value->get<std::string>();
}

[[nodiscard]] std::expected<std::optional<std::vector<std::string>>, ReadError> optional_strings(const json* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_array()) return std::unexpected(invalid_type(*value, "a sequence"));
  std::vector<std::string> texts;
  // The first element that is not a string fails the whole list.
  for (const json& element : *value) {
    if (!element.is_string()) return std::unexpected(invalid_type(element, "a string"));
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

// Arrays of a record must hold every field, unlike the stored records whose fields have defaults.
[[nodiscard]] std::expected<std::vector<const json*>, ReadError> record_fields(const json& value,
                                                                               std::span<const std::string_view> fields,
                                                                               std::string_view name) {
  // A shorter array is refused with the length message, e.g. a two-element realm gives "invalid
  // length 2, expected struct RawRealm with 5 elements"; objects and arrays long enough go on to
  // read_record_fields.
  if (value.is_array() && value.size() < fields.size()) {
    return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected struct " +
                           std::string(name) + " with " + std::to_string(fields.size()) + " elements");
  }
  return read_record_fields(value, fields, name);
}

[[nodiscard]] std::expected<RawRealm, ReadError> read_raw_realm(const json& value) {
  auto fields = record_fields(value, realm_fields, "RawRealm");
  if (!fields) return std::unexpected(fields.error());
  // Every field is read before any is checked, so the error reported is the first in the order id,
  // label, info page, executable, arguments.
  auto id = optional_string((*fields)[0]);
  auto label = optional_string((*fields)[1]);
  auto info_page = optional_string((*fields)[2]);
  auto executable = optional_string((*fields)[3]);
  auto arguments = optional_strings((*fields)[4]);
  for (const auto* text : {&id, &label, &info_page, &executable}) {
    if (!*text) return std::unexpected(text->error());
  }
  if (!arguments) return std::unexpected(arguments.error());
  return RawRealm{*id, *label, *info_page, *executable, *arguments};
}

// The document's records are its top value and the elements of its realm list.
bool is_config_record(JsonPath path) {
  // The empty path is the top value; a path of two steps under "realms", or under "2" when the top
  // is an array, is an element of the realm list.
  return path.empty() || (path.size() == 2 && (path[0] == "realms" || path[0] == "2"));
}

[[nodiscard]] std::expected<RawConfig, ReadError> read_raw_config(std::string_view text) {
  auto document = read_json_document(text, is_config_record);
  if (!document) return std::unexpected(document.error());
  auto fields = record_fields(*document, config_fields, "RawConfig");
  if (!fields) return std::unexpected(fields.error());
  RawConfig config;
  auto home_page = optional_string((*fields)[0]);
  auto base = optional_string((*fields)[1]);
  if (!home_page) return std::unexpected(home_page.error());
  if (!base) return std::unexpected(base.error());
  config.home_page = *home_page;
  config.updater_base_url = *base;

  const json* realms = (*fields)[2];
  // No realm list, or a null one, gives a config with no realms rather than an error.
  if (realms == nullptr || realms->is_null()) return config;
  if (!realms->is_array()) return std::unexpected(invalid_type(*realms, "a sequence"));
  for (const json& element : *realms) {
    auto realm = read_raw_realm(element);
    if (!realm) return std::unexpected(realm.error());
    config.realms.push_back(std::move(*realm));
  }
  return config;
}

// An absolute http or https address.
bool is_web_url(std::string_view text) {
  auto parsed = parse_url(text);
  return parsed && (parsed->scheme == "http" || parsed->scheme == "https");
}

std::string web_url_or(const std::optional<std::string>& candidate, const std::string& fallback) {
  // The candidate is used only if it parses as an absolute http or https address.
  return candidate && is_web_url(*candidate) ? *candidate : fallback;
}

// Realms without an id or a label, or whose page does not resolve, are not offered.
std::optional<Realm> resolve_realm(const RawRealm& raw, std::string_view base) {
  if (!raw.id || !raw.label) return std::nullopt;
  // A missing or empty infoPage falls back to the id plus ".html", e.g. id "north" gives
  // "north.html", resolved against the updater base.
  const std::string page = raw.info_page && !raw.info_page->empty() ? *raw.info_page : *raw.id + ".html";
  auto info_url = resolve_url(base, page);
  if (!info_url) return std::nullopt;
  // A missing executable becomes an empty string and missing arguments an empty list.
  return Realm{*raw.id, *raw.label, std::move(*info_url), raw.launch_executable.value_or(""),
               raw.launch_arguments.value_or(std::vector<std::string>{})};
}

std::string parse_failure(const std::string& reason) { return "Failed to parse launcher.config.json: " + reason; }

}  // namespace

std::string_view builtin_launcher_config_document() { return launcher_config_document; }

std::expected<LauncherConfig, std::string> parse_launcher_config(std::string_view document) {
  auto raw = read_raw_config(document);
  if (!raw) return std::unexpected(parse_failure(raw.error()));
  LauncherConfig config;
  config.home_page = web_url_or(raw->home_page, default_home_page);
  config.updater_base_url = web_url_or(raw->updater_base_url, default_updater_base_url);
  // The address chosen above, given or default, is parsed again; a failure here ends the load with
  // the parser's message.
  if (auto base = parse_url(config.updater_base_url); !base) return std::unexpected(parse_failure(base.error()));
  for (const RawRealm& realm : raw->realms) {
    // Realms that do not resolve are dropped without an error; the rest keep their order.
    if (auto resolved = resolve_realm(realm, config.updater_base_url)) config.realms.push_back(std::move(*resolved));
  }
  return config;
}

std::expected<LauncherConfig, std::string> load_launcher_config() {
  // Parses the document built into the program; this function reads no file.
  return parse_launcher_config(builtin_launcher_config_document());
}

}  // namespace gravenholt
