#include "protocol/files_manifest/files_manifest_reader.h"

#include "protocol/files_manifest/manifest_validation.h"
#include "protocol/files_manifest/relative_path.h"
#include "protocol/files_manifest/unsigned_number.h"
#include "protocol/files_manifest/xml_pull_reader.h"

namespace gravenholt {
namespace {

constexpr std::string_view unexpected_content = "Unexpected XML content in files.xml.";
constexpr std::string_view legacy_manifest =
    "Expected the new Zstandard/SHA-256 files.xml, not the legacy bzip2/MD5 manifest.";
constexpr std::string_view unknown_or_duplicate = "Unknown attribute or duplicate path in files.xml.";

// Only the blanks of XML plus form feed may stand between elements.
bool is_blank_text(std::string_view text) {
  return text.find_first_not_of(" \t\n\f\r") == std::string_view::npos;
}

std::expected<std::uint64_t, std::string> take_number(XmlAttributes& attributes, std::string_view name) {
  auto text = take_required_attribute(attributes, name);
  if (!text) return std::unexpected(std::move(text.error()));
  const auto number = parse_unsigned<std::uint64_t>(*text);
  if (!number) return std::unexpected(describe_number_error(number.error()));
  return *number;
}

class ManifestBuilder {
 public:
  std::expected<void, std::string> accept(const XmlEvent& event) {
    switch (event.kind) {
      case XmlEvent::Kind::Declaration:
        if (root_opened_) return unexpected_xml();
        return {};
      case XmlEvent::Kind::Comment:
        return {};
      case XmlEvent::Kind::Text:
        if (!is_blank_text(event.text)) return unexpected_xml();
        return {};
      case XmlEvent::Kind::Start:
        if (root_opened_ || event.name != "data") return unexpected_xml();
        return open_root(event.tag);
      case XmlEvent::Kind::End:
        if (!root_opened_ || root_closed_ || event.name != "data") return unexpected_xml();
        root_closed_ = true;
        return {};
      case XmlEvent::Kind::Empty:
        if (!root_opened_ || root_closed_ || (event.name != "critical" && event.name != "normal")) {
          return unexpected_xml();
        }
        return add_file(event.tag, event.name == "critical");
      case XmlEvent::Kind::CData:
      case XmlEvent::Kind::ProcessingInstruction:
      case XmlEvent::Kind::DocType:
      case XmlEvent::Kind::Eof:
        return unexpected_xml();
    }
    return unexpected_xml();
  }

  std::expected<FilesManifest, std::string> finish() && {
    if (!root_closed_) return std::unexpected("Incomplete files.xml.");
    if (auto valid = validate_files_manifest(manifest_); !valid) return std::unexpected(std::move(valid.error()));
    return std::move(manifest_);
  }

 private:
  static std::unexpected<std::string> unexpected_xml() { return std::unexpected(std::string(unexpected_content)); }

  std::expected<void, std::string> open_root(std::string_view tag) {
    auto attributes = collect_xml_attributes(tag);
    if (!attributes) return std::unexpected(std::move(attributes.error()));
    static constexpr std::pair<std::string_view, std::string_view> required_values[] = {
        {"protocol", "1"}, {"compression", "zstd"}, {"hashAlgorithm", "sha256"}};
    for (const auto& [name, accepted] : required_values) {
      const auto value = take_required_attribute(*attributes, name);
      if (!value) return std::unexpected(value.error());
      if (*value != accepted) return std::unexpected(std::string(legacy_manifest));
    }
    auto release = take_required_attribute(*attributes, "release");
    if (!release) return std::unexpected(std::move(release.error()));
    if (!attributes->empty()) return std::unexpected("Unknown files.xml root attribute.");
    manifest_.release = std::move(*release);
    root_opened_ = true;
    return {};
  }

  std::expected<void, std::string> add_file(std::string_view tag, bool critical) {
    auto attributes = collect_xml_attributes(tag);
    if (!attributes) return std::unexpected(std::move(attributes.error()));
    const auto path = take_required_attribute(*attributes, "path");
    if (!path) return std::unexpected(path.error());
    auto key = check_relative_path(*path);
    if (!key) return std::unexpected(std::move(key.error()));
    ManifestEntry entry;
    entry.critical = critical;
    if (const auto once = attributes->take("once")) {
      if (*once != "once") return std::unexpected("Expected once=\"once\".");
      entry.once = true;
    }
    auto hash = take_required_attribute(*attributes, "hash");
    if (!hash) return std::unexpected(std::move(hash.error()));
    auto packed_hash = take_required_attribute(*attributes, "packedHash");
    if (!packed_hash) return std::unexpected(std::move(packed_hash.error()));
    const auto raw_size = take_number(*attributes, "rawSize");
    if (!raw_size) return std::unexpected(raw_size.error());
    const auto size = take_number(*attributes, "size");
    if (!size) return std::unexpected(size.error());
    if (!attributes->empty()) return std::unexpected(std::string(unknown_or_duplicate));
    entry.hash = std::move(*hash);
    entry.packed_hash = std::move(*packed_hash);
    entry.raw_size = *raw_size;
    entry.size = *size;
    return insert_file(std::move(*key), std::move(entry));
  }

  // Publishers list files in path order, so a new path usually belongs at the end of the map.
  std::expected<void, std::string> insert_file(std::string key, ManifestEntry entry) {
    auto& files = manifest_.files;
    if (files.empty() || files.rbegin()->first < key) {
      files.emplace_hint(files.end(), std::move(key), std::move(entry));
      return {};
    }
    if (!files.try_emplace(std::move(key), std::move(entry)).second) {
      return std::unexpected(std::string(unknown_or_duplicate));
    }
    return {};
  }

  bool root_opened_ = false;
  bool root_closed_ = false;
  FilesManifest manifest_;
};

}  // namespace

std::expected<std::string, std::string> take_required_attribute(XmlAttributes& attributes, std::string_view name) {
  auto value = attributes.take(name);
  if (!value) return std::unexpected("files.xml is missing " + std::string(name) + ".");
  return std::move(*value);
}

std::expected<FilesManifest, std::string> parse_files_manifest(std::string_view body) {
  XmlPullReader reader(body);
  ManifestBuilder builder;
  for (;;) {
    const auto event = reader.next();
    if (!event) return std::unexpected("Invalid files.xml: " + event.error());
    if (event->kind == XmlEvent::Kind::Eof) return std::move(builder).finish();
    if (auto accepted = builder.accept(*event); !accepted) return std::unexpected(std::move(accepted.error()));
  }
}

}  // namespace gravenholt
