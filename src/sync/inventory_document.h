#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/sync/inventory.h"

namespace gravenholt {

// Reads an inventory document: {"files": {key: {"path": ..., "hash": ...}}} in compact or spaced
// form, members in any order, unknown members skipped, the array forms [files] and [path, hash]
// accepted. Entries whose key is not their folded path, or whose path the path rules refuse or
// would rewrite, are dropped. None for a document that breaks the format.
//
// The rules are those of the program's other stored records (`read_json_document`): blanks are
// space, tab, CR and LF; the document is UTF-8 without a byte-order mark; a record (the top object
// and each entry, and the objects directly inside a top-level member "0") refuses a repeated key,
// while in the "files" object a repeated key replaces the earlier entry, which is then never read;
// at most 128 nested arrays and objects; a number that overflows a double is refused.
std::optional<InstalledState> load_inventory_file(std::string_view document);

// The stored form: compact JSON, entries in key order, "path" before "hash".
std::string write_inventory_document(const InstalledState& state);

// A path as the sync records it: accepted by the path rules and already in their one form.
bool is_normal_relative_path(std::string_view path);

}  // namespace gravenholt
