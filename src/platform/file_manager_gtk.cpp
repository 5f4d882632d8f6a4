#include "src/platform/file_manager.h"

#include <gio/gio.h>

#include <cerrno>
#include <memory>
#include <set>
#include <utility>

#include "src/platform/default_program.h"
#include "src/platform/os_error.h"

namespace gravenholt::platform {
namespace {

constexpr char file_manager_name[] = "org.freedesktop.FileManager1";
constexpr char file_manager_path[] = "/org/freedesktop/FileManager1";

// One request on its way through the bus and, failing that, the default handler; the items as
// the system resolved them.
struct Reveal {
  std::vector<std::filesystem::path> items;
  std::vector<std::string> uris;
  RevealDone done;
};

std::string file_uri(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri != nullptr ? uri : "";
  g_free(uri);
  return text;
}

// The folders that hold the resolved items, each once, in the order of the items.
std::vector<std::filesystem::path> containing_folders(const std::vector<std::filesystem::path>& items) {
  std::vector<std::filesystem::path> folders;
  std::set<std::filesystem::path> seen;
  for (const auto& item : items) {
    const auto folder = item.parent_path();
    if (seen.insert(folder).second) folders.push_back(folder);
  }
  return folders;
}

// Only ever a folder: the desktop would start the program for a file's type on a file.
[[nodiscard]] std::expected<void, std::string> open_folders(const std::vector<std::filesystem::path>& items) {
  for (const auto& folder : containing_folders(items)) {
    std::error_code failure;
    if (!std::filesystem::is_directory(folder, failure))
      return std::unexpected("Cannot open the folder " + folder.string() + ": " +
                             os_error_text(failure ? failure.value() : ENOTDIR));
    const auto opened = open_with_default_program(file_uri(folder));
    if (!opened) return std::unexpected("Cannot open the folder " + folder.string() + ": " + opened.error());
  }
  return {};
}

void finish_with_folders(std::unique_ptr<Reveal> reveal) { reveal->done(open_folders(reveal->items)); }

void on_shown(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    reveal->done({});
    return;
  }
  // No file manager owns the name, or the one that does failed: the folder will do.
  g_clear_error(&error);
  finish_with_folders(std::move(reveal));
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    finish_with_folders(std::move(reveal));
    return;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& uri : reveal->uris) g_variant_builder_add(&uris, "s", uri.c_str());
  // The bus may start the desktop's file manager for the call, which can take a while.
  g_dbus_connection_call(bus, file_manager_name, file_manager_path, file_manager_name, "ShowItems",
                         g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_shown,
                         reveal.release());
  g_object_unref(bus);
}

}  // namespace

void reveal_in_file_manager(const std::vector<std::filesystem::path>& items, RevealDone done) {
  auto reveal = std::make_unique<Reveal>(Reveal{{}, {}, std::move(done)});
  for (const auto& item : items) {
    // Resolved once, as the system does (a ".." after a link leaves the link's target, not the
    // link): what is shown and the folder that is opened both follow from what exists.
    std::error_code failure;
    auto resolved = std::filesystem::canonical(item, failure);
    if (failure) return reveal->done(std::unexpected("Cannot show " + item.string() + ": " + os_error_text(failure.value())));
    reveal->uris.push_back(file_uri(resolved));
    reveal->items.push_back(std::move(resolved));
  }
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, reveal.release());
}

}  // namespace gravenholt::platform
