#include "protocol/files_manifest/files_manifest_reader.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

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
  const auto text = take_required_attribute(attributes, name);
  if (!text) return std::unexpected(text.error());
  const auto number = parse_unsigned<std::uint64_t>(*text);
  if (!number) return std::unexpected(describe_number_error(number.error()));
  return *number;
}

// A file element as read: its texts are views that outlive the element, into the document or
// into a copy when the document does not hold the text as it is.
struct ReadFile {
  std::string_view path;
  std::string_view hash;
  std::string_view packed_hash;
  std::uint64_t raw_size = 0;
  std::uint64_t size = 0;
  bool critical = false;
  bool once = false;
};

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

  // The message for a fault met while reading. Paths are compared once all are read, so a path
  // repeated before the fault is found only now; being earlier in the document, it is reported.
  std::string fault(std::string message) const {
    if (has_repeated_path(path_order())) return std::string(unknown_or_duplicate);
    return message;
  }

  std::expected<FilesManifest, std::string> finish() && {
    const std::vector<std::size_t> order = path_order();
    if (has_repeated_path(order)) return std::unexpected(std::string(unknown_or_duplicate));
    if (!root_closed_) return std::unexpected("Incomplete files.xml.");
    FilesManifest manifest{std::move(release_), {}};
    // In path order each node goes at the end of the map, and the nodes and their texts lie in
    // memory in the order in which every later step walks them.
    for (const std::size_t index : order) {
      const ReadFile& file = files_[index];
      manifest.files.emplace_hint(manifest.files.end(), file.path,
                                  ManifestEntry{std::string(file.hash), std::string(file.packed_hash), file.raw_size,
                                                file.size, file.critical, file.once});
    }
    if (auto valid = validate_files_manifest(manifest); !valid) return std::unexpected(std::move(valid.error()));
    return manifest;
  }

 private:
  static std::unexpected<std::string> unexpected_xml() { return std::unexpected(std::string(unexpected_content)); }

  std::expected<void, std::string> open_root(std::string_view tag) {
    if (auto collected = attributes_.collect(tag); !collected) return collected;
    static constexpr std::pair<std::string_view, std::string_view> required_values[] = {
        {"protocol", "1"}, {"compression", "zstd"}, {"hashAlgorithm", "sha256"}};
    for (const auto& [name, accepted] : required_values) {
      const auto value = take_required_attribute(attributes_, name);
      if (!value) return std::unexpected(value.error());
      if (*value != accepted) return std::unexpected(std::string(legacy_manifest));
    }
    const auto release = take_required_attribute(attributes_, "release");
    if (!release) return std::unexpected(release.error());
    if (!attributes_.empty()) return std::unexpected("Unknown files.xml root attribute.");
    release_ = *release;
    root_opened_ = true;
    return {};
  }

  std::expected<void, std::string> add_file(std::string_view tag, bool critical) {
    if (auto collected = attributes_.collect(tag); !collected) return collected;
    const auto path = take_required_attribute(attributes_, "path");
    if (!path) return std::unexpected(path.error());
    if (auto checked = verify_relative_path(*path); !checked) return std::unexpected(std::move(checked.error()));
    ReadFile file;
    file.critical = critical;
    if (const auto once = attributes_.take("once")) {
      if (*once != "once") return std::unexpected("Expected once=\"once\".");
      file.once = true;
    }
    const auto hash = take_required_attribute(attributes_, "hash");
    if (!hash) return std::unexpected(hash.error());
    const auto packed_hash = take_required_attribute(attributes_, "packedHash");
    if (!packed_hash) return std::unexpected(packed_hash.error());
    const auto raw_size = take_number(attributes_, "rawSize");
    if (!raw_size) return std::unexpected(raw_size.error());
    const auto size = take_number(attributes_, "size");
    if (!size) return std::unexpected(size.error());
    if (!attributes_.empty()) return std::unexpected(std::string(unknown_or_duplicate));
    file.path = path->find('\\') == std::string_view::npos ? lasting(*path, tag) : own(normalized_relative_path(*path));
    file.hash = lasting(*hash, tag);
    file.packed_hash = lasting(*packed_hash, tag);
    file.raw_size = *raw_size;
    file.size = *size;
    files_.push_back(file);
    return {};
  }

  // The value itself when the tag holds it as it is, otherwise a copy of its own.
  std::string_view lasting(std::string_view value, std::string_view tag) {
    const std::less_equal<const char*> not_after;
    if (not_after(tag.data(), value.data()) && not_after(value.data() + value.size(), tag.data() + tag.size())) {
      return value;
    }
    return own(std::string(value));
  }

  std::string_view own(std::string text) { return owned_texts_.emplace_back(std::move(text)); }

  // The files' positions in path order. Publishers list files in that order, so sorting is
  // usually one check; the sort itself compares views, which reach the text in one step.
  std::vector<std::size_t> path_order() const {
    std::vector<std::pair<std::string_view, std::size_t>> paths;
    paths.reserve(files_.size());
    for (std::size_t i = 0; i < files_.size(); ++i) paths.emplace_back(files_[i].path, i);
    if (!std::ranges::is_sorted(paths)) std::ranges::sort(paths);
    std::vector<std::size_t> order;
    order.reserve(paths.size());
    for (const auto& path : paths) order.push_back(path.second);
    return order;
  }

  bool has_repeated_path(const std::vector<std::size_t>& order) const {
    return std::ranges::adjacent_find(order, [&](std::size_t left, std::size_t right) {
             return files_[left].path == files_[right].path;
           }) != order.end();
  }

  bool root_opened_ = false;
  bool root_closed_ = false;
  XmlAttributes attributes_;
  std::string release_;
  std::vector<ReadFile> files_;         // in document order
  std::deque<std::string> owned_texts_;  // texts that the document does not hold as they are read
};

}  // namespace

std::expected<std::string_view, std::string> take_required_attribute(XmlAttributes& attributes,
                                                                    std::string_view name) {
  const auto value = attributes.take(name);
  if (!value) return std::unexpected("files.xml is missing " + std::string(name) + ".");
  return *value;
}

std::expected<FilesManifest, std::string> parse_files_manifest(std::string_view body) {
  XmlPullReader reader(body);
  ManifestBuilder builder;
  for (;;) {
    const auto event = reader.next();
    if (!event) return std::unexpected(builder.fault("Invalid files.xml: " + event.error()));
    if (event->kind == XmlEvent::Kind::Eof) return std::move(builder).finish();
    if (auto accepted = builder.accept(*event); !accepted) return std::unexpected(builder.fault(accepted.error()));
  }
}

}  // namespace gravenholt
