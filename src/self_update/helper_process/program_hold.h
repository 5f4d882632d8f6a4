#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "src/platform/files.h"

namespace gravenholt {

// A helper changes a program file only while it holds it (platform::lock_for_replacement), from
// its look at what stands under the program's name until its change is done. Another helper, of
// another copy of the program, waits meanwhile and looks only then: otherwise both could find the
// program they expect, and the later one put its release over the one the other had just put in
// place, an older release perhaps over a newer one. Nothing is held where no file stands at the
// name; the steps that follow find so.
using ProgramHold = std::optional<platform::File>;

// Holds the file at `program`, waiting up to `limit` for another helper to finish with it; why
// not, as a helper's outcome.
[[nodiscard]] std::expected<ProgramHold, std::string> hold_program(const std::filesystem::path& program,
                                                                   std::chrono::seconds limit);

}  // namespace gravenholt
