#pragma once

#include <map>
#include <string>
#include <vector>

namespace gravenholt {

// Modification group -> chosen option.
using ModificationSelection = std::map<std::string, std::string>;
// Modification group -> the options the current release publishes; groups and options in byte
// order, options without repeats, no empty group.
using ModificationCatalogue = std::map<std::string, std::vector<std::string>>;

}  // namespace gravenholt
