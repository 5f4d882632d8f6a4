#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "protocol/files_manifest/files_manifest.h"
#include "protocol/files_manifest/xml_attributes.h"

namespace gravenholt {

// Reads files.xml: a `data` root with protocol="1", compression="zstd", hashAlgorithm="sha256"
// and a release, holding self-closing `critical` and `normal` file elements, with declarations,
// comments and blanks around them and nothing else. The manifest is validated before it is
// returned; otherwise the first fault in document order gives the one message for the player.
std::expected<FilesManifest, std::string> parse_files_manifest(std::string_view body);

// Removes a required attribute and returns its value, valid until the attributes' next collection:
// "files.xml is missing {}." when absent.
std::expected<std::string_view, std::string> take_required_attribute(XmlAttributes& attributes,
                                                                    std::string_view name);

}  // namespace gravenholt
