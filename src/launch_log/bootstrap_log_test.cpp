/*
 * Tests the bootstrap log: each message becomes one line prefixed with the process id, in the
 * app's folder under the local folder, and with no usable local folder nothing lands in the
 * working folder.
 */
#include "src/launch_log/bootstrap_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "build_settings.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt {
namespace {

TEST(BootstrapLog, AppendsOneLinePerMessageAndMakesItsFolder) {
  ScratchFolder local;
  testing::ScopedEnvironment env;
  // Points the local folder at a scratch folder, so the log is created under it in a subfolder
  // named by the app identifier.
  env.set("LOCALAPPDATA", local.path().string());
  append_bootstrap_log("Preparing runtime");
  // A line break inside a message is written as is, so this message spans two lines of the file.
  append_bootstrap_log("two\nlines");
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(read_file(local.path() / build::app_identifier / "runtime-bootstrap.log"),
            pid + ": Preparing runtime\n" + pid + ": two\nlines\n");
}

// Folders named relative to the working folder are no local folder either: the line would land
// in the game folder, where the program is started.
TEST(BootstrapLog, WithoutALocalFolderTheLineIsLostQuietly) {
  struct Case {
    const char* what;
    std::optional<std::string> local, data, home;
  };
  const Case cases[] = {
      {"no folder named", std::nullopt, std::nullopt, std::nullopt},
      {"relative folders", "local", "data", "home"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder working;
    // The working folder is switched to an empty scratch folder, so a write through a relative
    // path would show up in it.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(working.path());
    testing::ScopedEnvironment env;
    env.set("LOCALAPPDATA", c.local);
    env.set("XDG_DATA_HOME", c.data);
    env.set("HOME", c.home);
    append_bootstrap_log("nowhere to go");
    // Restored before the check, so a failing expectation does not leave later cases in the
    // scratch folder.
    std::filesystem::current_path(before);
    // An empty working folder shows that neither the folder nor the log was created relative to
    // it.
    EXPECT_TRUE(std::filesystem::is_empty(working.path()));
  }
}

}  // namespace
}  // namespace gravenholt
