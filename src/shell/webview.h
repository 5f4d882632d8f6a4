#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/app_context.h"
#include "src/commands/dispatcher.h"
#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"

namespace gravenholt::platform {

enum class PageLoadEvent { Started, Finished };

struct RgbColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

struct WindowOptions {
  std::string label;
  std::string page;  // a file of the application's own pages, "index.html"
  std::string title;
  int width = 800;
  int height = 600;
  bool resizable = true;
  bool maximizable = true;
  bool decorated = true;
  bool visible = true;
  bool centred = false;
  // What the window shows until its page has drawn; the engine's own colours when absent.
  std::optional<RgbColour> background;
};

// A navigation the web view is about to make.
struct NavigationRequest {
  std::string url;
  bool user_gesture = false;  // the player clicked; a script on a timer did not
  // False when the engine cannot tell yet whether the top page or a frame navigates; a top-page
  // navigation is asked about again, with true, once its response arrives.
  bool main_frame = true;
};

class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  virtual void show() = 0;
};

// Answers whether the web view may follow the navigation.
using NavigationHandler = std::function<bool(const NavigationRequest&)>;
using PageLoadHandler = std::function<void(ShellWindow&, PageLoadEvent)>;

// The running application as its setup hook and its commands see it.
class Shell : public AppHandle {
 public:
  // The launcher state that every command receives.
  virtual void manage(std::shared_ptr<LauncherState> state) = 0;
  virtual std::shared_ptr<LauncherState> managed_state() = 0;

  virtual std::expected<void, std::string> create_window(const WindowOptions& options, NavigationHandler navigation,
                                                         PageLoadHandler page_load) = 0;
};

// Runs a launcher command; false when no command has that name.
using CommandHandler = std::function<bool(Shell&, CommandCall)>;
using SetupHook = std::function<std::expected<void, std::string>(Shell&)>;

struct ApplicationSetup {
  bool opener_plugin = false;
  CommandHandler commands;  // none: pages can call no launcher command
  SetupHook setup;
  // The names desktops know the program by: an identifier (window class, application id) and
  // a name for people.
  std::string program_name;
  std::string display_name;
  // Where the web view keeps websites' data and its cache; none keeps them in memory only.
  std::optional<std::filesystem::path> web_data_folder;
  // Certificates (PEM) that the web view accepts from these hosts besides the system's
  // authorities: a test build's own, never a release's.
  std::string extra_certificates_pem;
  std::vector<std::string> extra_certificate_hosts;
};

// Runs the application on the calling thread until it ends; its exit code, or why it could
// not start.
std::expected<int, std::string> run_application(AppContext context, ApplicationSetup setup);

}  // namespace gravenholt::platform
