/*
 * Checks the order in which app_data_folder and local_app_folder take their base folder from the
 * environment, and that an unusable variable falls through to the next one.
 */
#include "src/platform/app_folders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "build_settings.h"
#include "tests/support/scoped_environment.h"

namespace gravenholt::platform {
namespace {

using Environment = testing::ScopedEnvironment;

// expected_base is the folder before the identifier is appended, or nullopt when no folder should
// resolve at all.
struct FolderCase {
  std::optional<std::string> windows, xdg, home;
  std::optional<std::string> expected_base;
};

TEST(AppFolders, ResolveFromTheFirstUsableVariable) {
  // A relative APPDATA falls through to XDG_CONFIG_HOME. An empty APPDATA or a relative
  // XDG_CONFIG_HOME falls through to HOME, and when all three are absent there is no folder.
  const FolderCase cases[] = {
      {"/roaming", "/xdg", "/home/p", "/roaming"},
      {"relative", "/xdg", "/home/p", "/xdg"},
      {"", std::nullopt, "/home/p", "/home/p/.config"},
      {std::nullopt, "not/absolute", "/home/p", "/home/p/.config"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case sets all three variables again, so no value from the case before carries over.
    Environment env;
    env.set("APPDATA", c.windows);
    env.set("XDG_CONFIG_HOME", c.xdg);
    env.set("HOME", c.home);
    auto folder = app_data_folder();
    if (!c.expected_base) {
      EXPECT_FALSE(folder.has_value());
      continue;
    }
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, std::filesystem::path(*c.expected_base) / build::app_identifier);
  }
}

TEST(AppFolders, LocalFolderFollowsItsOwnVariables) {
  Environment env;
  env.set("LOCALAPPDATA", std::nullopt);
  env.set("XDG_DATA_HOME", std::nullopt);
  env.set("HOME", "/home/p");
  EXPECT_EQ(local_app_folder(), std::filesystem::path("/home/p/.local/share") / build::app_identifier);
  // An empty or relative variable is no folder: the runtime store never lands under the
  // current folder.
  for (const char* unusable : {"", "relative/local"}) {
    env.set("LOCALAPPDATA", unusable);
    EXPECT_EQ(local_app_folder(), std::filesystem::path("/home/p/.local/share") / build::app_identifier) << unusable;
  }
  env.set("LOCALAPPDATA", "/local");
  EXPECT_EQ(local_app_folder(), std::filesystem::path("/local") / build::app_identifier);
}

}  // namespace
}  // namespace gravenholt::platform
