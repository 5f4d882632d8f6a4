#include "src/launch_log/bootstrap_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "build_settings.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt {
namespace {

TEST(BootstrapLog, AppendsOneLinePerMessageAndMakesItsFolder) {
  ScratchFolder local;
  testing::ScopedEnvironment env;
  env.set("LOCALAPPDATA", local.path().string());
  append_bootstrap_log("Preparing runtime");
  append_bootstrap_log("two\nlines");
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(read_file(local.path() / build::app_identifier / "runtime-bootstrap.log"),
            pid + ": Preparing runtime\n" + pid + ": two\nlines\n");
}

TEST(BootstrapLog, WithoutALocalFolderTheLineIsLostQuietly) {
  testing::ScopedEnvironment env;
  env.set("LOCALAPPDATA", std::nullopt);
  env.set("XDG_DATA_HOME", std::nullopt);
  env.set("HOME", std::nullopt);
  append_bootstrap_log("nowhere to go");
}

}  // namespace
}  // namespace gravenholt
