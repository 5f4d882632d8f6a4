#include "src/platform/app_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "build_settings.h"

namespace gravenholt::platform {
namespace {

// Sets or clears environment variables for one test and puts them back afterwards.
class Environment {
 public:
  void set(const char* name, std::optional<std::string> value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    apply(name, value);
  }
  ~Environment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }

 private:
  static void apply(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

struct FolderCase {
  std::optional<std::string> windows, xdg, home;
  std::optional<std::string> expected_base;
};

TEST(AppFolders, ResolveFromTheFirstUsableVariable) {
  const FolderCase cases[] = {
      {"/roaming", "/xdg", "/home/p", "/roaming"},
      {"relative", "/xdg", "/home/p", "/xdg"},
      {"", std::nullopt, "/home/p", "/home/p/.config"},
      {std::nullopt, "not/absolute", "/home/p", "/home/p/.config"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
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
  env.set("LOCALAPPDATA", "/local");
  EXPECT_EQ(local_app_folder(), std::filesystem::path("/local") / build::app_identifier);
}

}  // namespace
}  // namespace gravenholt::platform
