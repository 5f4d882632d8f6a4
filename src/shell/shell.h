#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/shell/app_context.h"

namespace gravenholt::shell {

// A window's page started or finished loading, or could not be loaded; after a failure the
// engine still reports the load as finished. `ProcessEnded`: the engine's process that ran the
// page ended (it crashed, was ended, outgrew its memory or held the window), whether or not the
// page had loaded; the window keeps the page's last picture, and nothing in it reacts until a
// page is loaded again. `PageLost`: the window's page gave way to an empty one that reacts to
// nothing: a load failed after it had replaced the page, or a load that the navigation handler
// never allowed replaced it (the engine follows a redirect to about:blank or a data: address
// without asking, then fails it).
enum class PageLoadEvent { Started, Finished, Failed, ProcessEnded, PageLost };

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
  // False when the engine cannot tell yet whether the top page or a frame navigates; it can for
  // a redirect of the top page's load. A top-page navigation that loads a response (web
  // addresses, the application's own pages, blob and data addresses) is asked about again, with
  // true, once its response arrives; one that loads none, such as about:blank, is not.
  bool main_frame = true;
  // The program itself loads one of its own pages: the window's first page, or one that
  // `ShellWindow::load_page` asked for. No page can start such a load.
  bool by_program = false;
  // How many times the player had pressed a mouse button or a key in the window when the
  // navigation was asked about: navigations with the same count followed one press at most.
  std::uint64_t player_input = 0;
};

// A window of the shell. It lives until the process ends, also after it was closed.
class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  // On the main loop, such as from the page-load handler.
  virtual void show() = 0;
  // Loads one of the application's own pages (with a query, if any) in place of whatever the
  // window shows; on the main loop, such as from the page-load handler.
  virtual void load_page(const std::string& page) = 0;
  // From any thread.
  virtual void minimize() = 0;
  virtual void close() = 0;
};

// Answers whether the web view may follow the navigation.
using NavigationHandler = std::function<bool(const NavigationRequest&)>;
using PageLoadHandler = std::function<void(ShellWindow&, PageLoadEvent)>;

// A command's answer: its result as JSON text, or the message the page's promise rejects with.
using CommandResult = std::expected<std::string, std::string>;

// One call of a named command by a window's page.
struct CommandRequest {
  std::string args_json;  // the argument object the page sent
  ShellWindow& window;
  std::function<void(CommandResult)> reply;  // once, from any thread
};

using CommandHandler = std::function<void(CommandRequest)>;

// The commands a window's page may call by name, besides the shell's own ("plugin:...").
using CommandTable = std::map<std::string, CommandHandler, std::less<>>;

struct WindowHandlers {
  NavigationHandler navigation;  // none: every navigation is followed
  PageLoadHandler page_load;
  CommandTable commands;
};

// The running application as its setup hook sees it. Every member may be called from any
// thread, except `create_window`, which belongs to the main loop.
class Shell {
 public:
  virtual ~Shell() = default;

  // Sends an event with a JSON payload to the listeners of every window's page.
  virtual void emit(std::string_view event, std::string payload_json) = 0;

  // Opens a web address in the user's default browser.
  [[nodiscard]] virtual std::expected<void, std::string> open_url(std::string_view url) = 0;

  // Ends the application with this exit code.
  virtual void exit(int code) = 0;

  [[nodiscard]] virtual std::expected<void, std::string> create_window(const WindowOptions& options, WindowHandlers handlers) = 0;
};

using SetupHook = std::function<std::expected<void, std::string>(Shell&)>;

// How far the engine's processes of a page may go before the page's process is ended; the
// window's page-load handler hears of such an end as of any other. All are measured from outside
// the processes.
struct PageProcessLimits {
  // The page kept the shell's question waiting this long beyond a second each time, working or
  // asleep, less the time in which no question waited: a script that never yields, or sleeps in
  // request after request, holds every page of the process, and the window reacts to nothing.
  // The time the page waited for a processor does not count, so a busy machine stretches nothing.
  std::chrono::milliseconds held = std::chrono::seconds(10);
  // Each of the engine's processes may use this much memory.
  std::uint32_t memory_megabytes = 1024;
  // The program's own process and the engine's together may use this much.
  std::uint32_t together_megabytes = 1792;
};

struct ApplicationSetup {
  bool opener_plugin = false;  // pages may open addresses in the browser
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
  // A request to terminate (SIGTERM, SIGINT) ends the application as closing its last window
  // does, with the exit code last asked for; with this set, with 128 + the signal's number, so
  // that whoever stopped a run can tell it from one that ended by itself. A request recorded
  // (platform/termination_signals.h) before the shell handled them ends it before its setup,
  // with 128 + the signal's number.
  bool termination_exit_code = false;
  // None: the engine's processes run as long and grow as large as they will.
  std::optional<PageProcessLimits> page_process_limits = std::nullopt;
  // Where the shell says what the player should know of and cannot see, such as a watch that
  // cannot run; none keeps it to itself.
  std::function<void(std::string_view)> log = nullptr;
};

// Runs the application on the calling thread until it ends; its exit code, or why it could
// not start.
[[nodiscard]] std::expected<int, std::string> run_application(AppContext context, ApplicationSetup setup);

}  // namespace gravenholt::shell
