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

// The stored form of the record of the game folder whose key is `folder_key`: compact JSON, the
// key first as "folder", then "files" with the entries in key order, "path" before "hash".
std::string write_inventory_document(const InstalledState& state, std::string_view folder_key);

// Whether the document is the record of the game folder whose key is `folder_key`: it opens as
// the writer opens that folder's record. Records that name no folder, as earlier versions wrote
// them for every folder whose path folds to the same text, or another folder, are no one's.
bool is_record_of_folder(std::string_view document, std::string_view folder_key);

// A path as the sync records it: accepted by the path rules and already in their one form.
bool is_normal_relative_path(std::string_view path);

}  // namespace gravenholt
