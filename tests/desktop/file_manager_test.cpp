// Showing items in the desktop's file manager, on a session bus of the test's own: through the
// FileManager1 service when one owns its name, through the default program for folders when none
// does. Run by dbus-run-session with XDG folders of the test's own (CMakeLists.txt).
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "src/platform/file_manager.h"

namespace gravenholt::platform {
namespace {

namespace fs = std::filesystem;

fs::path home() { return std::getenv("HOME"); }
fs::path opened_log() { return home() / "opened-folders.txt"; }

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::trunc) << text;
}

// The desktop's default program for folders, and for text files, which it must never be asked
// to open: a script that writes down each address it gets.
void install_folder_opener() {
  const fs::path script = home() / "record-folder";
  write_text(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_log().string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  write_text(fs::path(std::getenv("XDG_DATA_HOME")) / "applications" / "gravenholt-test-folders.desktop",
             "[Desktop Entry]\nType=Application\nName=Folder recorder\nExec=" + script.string() +
                 " %u\nMimeType=inode/directory;text/plain;\n");
  write_text(fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list",
             "[Default Applications]\ninode/directory=gravenholt-test-folders.desktop\n"
             "text/plain=gravenholt-test-folders.desktop\n");
}

// Runs the main loop until `done` holds, looking again now and then for what other processes do;
// the limit is far beyond what any of this takes.
bool run_until(const std::function<bool()>& done) {
  bool expired = false;
  const guint limit = g_timeout_add_seconds(60, [](gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &expired);
  const guint wake = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(wake);
  if (!expired) g_source_remove(limit);
  return !expired;
}

std::expected<void, std::string> reveal(const std::vector<fs::path>& items) {
  std::optional<std::expected<void, std::string>> outcome;
  reveal_in_file_manager(items, [&](std::expected<void, std::string> done) { outcome = std::move(done); });
  EXPECT_TRUE(run_until([&] { return outcome.has_value(); }));
  return outcome.value_or(std::unexpected(std::string("no answer")));
}

// A FileManager1 service on a connection of its own, recording what it is asked to show.
class FakeFileManager {
 public:
  FakeFileManager() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    connection_ = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' name='URIs' direction='in'/><arg type='s' name='StartupId' direction='in'/>"
        "</method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable calls{on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1", node->interfaces[0], &calls, this,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(node);
    owner_ = g_bus_own_name_on_connection(connection_, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                                          on_acquired, nullptr, this, nullptr);
  }
  ~FakeFileManager() {
    g_bus_unown_name(owner_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  bool acquired = false;
  std::vector<std::vector<std::string>> shown;
  std::vector<std::string> startup_ids;

 private:
  static void on_acquired(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<FakeFileManager*>(self)->acquired = true;
  }
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer self) {
    auto& manager = *static_cast<FakeFileManager*>(self);
    GVariantIter* uris = nullptr;
    const gchar* startup_id = nullptr;
    g_variant_get(parameters, "(as&s)", &uris, &startup_id);
    auto& shown = manager.shown.emplace_back();
    const gchar* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) shown.emplace_back(uri);
    g_variant_iter_free(uris);
    manager.startup_ids.emplace_back(startup_id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GDBusConnection* connection_ = nullptr;
  guint owner_ = 0;
};

class FileManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { install_folder_opener(); }

  void SetUp() override {
    fs::remove(opened_log());
    fs::remove_all(items_);
    fs::create_directories(items_ / "sub folder");
    for (const char* item : {"a.txt", "b c.txt", "sub folder/d.txt"}) write_text(items_ / item, "x");
  }

  std::string folder_uri(const fs::path& folder) {
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    std::string text = uri;
    g_free(uri);
    return text;
  }

  const fs::path items_ = home() / "game folder";
};

TEST_F(FileManagerTest, TheFileManagerShowsTheItemsWhenItAnswers) {
  FakeFileManager manager;
  ASSERT_TRUE(run_until([&] { return manager.acquired; }));
  const auto shown = reveal({items_ / "a.txt", items_ / "sub folder/d.txt"});
  ASSERT_TRUE(shown) << shown.error();
  ASSERT_EQ(manager.shown.size(), 1u);
  EXPECT_EQ(manager.shown[0], (std::vector<std::string>{folder_uri(items_) + "/a.txt",
                                                        folder_uri(items_) + "/sub%20folder/d.txt"}));
  EXPECT_EQ(manager.startup_ids, std::vector<std::string>{""});
  EXPECT_FALSE(fs::exists(opened_log()));
}

// The addresses the default program was started with: it hands a local folder to its program as
// a path. Each program runs on its own, so they may write in any order; waits until `count` have.
std::multiset<std::string> opened_once_written(std::size_t count) {
  const auto opened = [] {
    std::multiset<std::string> lines;
    std::istringstream text(read_text(opened_log()));
    for (std::string line; std::getline(text, line);) lines.insert(line);
    return lines;
  };
  EXPECT_TRUE(run_until([&] { return opened().size() >= count; }));
  return opened();
}

TEST_F(FileManagerTest, WithoutAFileManagerTheItemsFoldersOpenEachOnce) {
  const auto shown = reveal({items_ / "a.txt", items_ / "b c.txt", items_ / "sub folder/d.txt"});
  ASSERT_TRUE(shown) << shown.error();
  const std::multiset<std::string> expected{items_.string(), (items_ / "sub folder").string()};
  EXPECT_EQ(opened_once_written(expected.size()), expected);
}

// A ".." after a link leaves the link's target: the item below lies in another folder than its
// text says, and the text's folder is here a file of the same name.
TEST_F(FileManagerTest, AnItemThroughALinkOpensTheFolderThatHoldsIt) {
  fs::create_directories(items_ / "sub folder/deeper");
  fs::create_directories(items_ / "sub folder/a.txt");
  write_text(items_ / "sub folder/a.txt/inner.txt", "x");
  fs::create_directory_symlink(items_ / "sub folder/deeper", items_ / "link");
  const auto shown = reveal({items_ / "link/../a.txt/inner.txt"});
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(opened_once_written(1), std::multiset<std::string>{(items_ / "sub folder/a.txt").string()});
}

TEST_F(FileManagerTest, TheFileManagerIsShownTheItemThatALinkLeadsTo) {
  FakeFileManager manager;
  ASSERT_TRUE(run_until([&] { return manager.acquired; }));
  fs::create_directories(items_ / "sub folder/deeper");
  fs::create_directory_symlink(items_ / "sub folder/deeper", items_ / "link");
  const auto shown = reveal({items_ / "link/../d.txt"});
  ASSERT_TRUE(shown) << shown.error();
  ASSERT_EQ(manager.shown.size(), 1u);
  EXPECT_EQ(manager.shown[0], std::vector<std::string>{folder_uri(items_) + "/sub%20folder/d.txt"});
}

TEST_F(FileManagerTest, AnItemThatDoesNotExistIsRefusedBeforeAnythingOpens) {
  FakeFileManager manager;
  ASSERT_TRUE(run_until([&] { return manager.acquired; }));
  const auto shown = reveal({items_ / "a.txt", items_ / "gone.txt"});
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error(), "Cannot show " + (items_ / "gone.txt").string() + ": No such file or directory (os error 2)");
  EXPECT_TRUE(manager.shown.empty());
}

}  // namespace
}  // namespace gravenholt::platform
