// The window shell on GTK 3 and WebKitGTK 4.1. Everything that touches GTK runs on the main
// loop; other threads reach it only through the shell's ordered post queue. What the page's
// messages mean is the bridge's (bridge.h); this file carries them.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "src/platform/child_processes.h"
#include "src/platform/default_program.h"
#include "src/platform/file_manager.h"
#include "src/platform/random_key.h"
#include "src/platform/termination_signals.h"
#include "src/platform/webview_probe.h"
#include "src/shell/asset_scheme_gtk.h"
#include "src/shell/bridge.h"
#include "src/shell/bridge_scripts.h"
#include "src/shell/navigation_gestures.h"
#include "src/shell/page_process_watch.h"
#include "src/shell/shell.h"

namespace gravenholt::shell {
namespace {

// Runs posted work on the main loop in the order it was posted, from any thread.
class MainLoopQueue {
 public:
  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    if (scheduled_) return;
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, this, nullptr);
  }

 private:
  static gboolean run_posted(gpointer self) {
    auto* queue = static_cast<MainLoopQueue*>(self);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(queue->mutex_);
      batch.swap(queue->queue_);
      queue->scheduled_ = false;
    }
    for (auto& work : batch) work();
    return G_SOURCE_REMOVE;
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
};

// The engine's side of one call of the page: where its answer goes. Main loop only.
class ScriptReply {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;
  ~ScriptReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }

  void send(const std::string& reply_json) const {
    JSCValue* value = jsc_value_new_string(context_, reply_json.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

void set_default_window_icon(const WindowIcon& icon) {
  if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) return;
  // The pixels are constant data of the program; the image only reads them.
  GdkPixbuf* image = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                              icon.width * 4, nullptr, nullptr);
  gtk_window_set_default_icon(image);
  g_object_unref(image);
}

WebKitUserScript* top_frame_script(const std::string& source, const char* world) {
  const std::string own_pattern = std::string(page_origin) + "/*";
  const char* own_pages[] = {own_pattern.c_str(), nullptr};
  if (world == nullptr)
    return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
  return webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, own_pages, nullptr);
}

void add_script(WebKitUserContentManager* content, const std::string& source, const char* world) {
  WebKitUserScript* script = top_frame_script(source, world);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// The engine runs the pages, and its network, in processes of this program, which it starts as
// children of ours.
constexpr std::string_view page_process_program = "WebKitWebProcess";
constexpr std::string_view network_process_program = "WebKitNetworkProcess";
constexpr std::string_view engine_programs[] = {page_process_program, network_process_program};

PageProcessWatch::Usage engine_usage(platform::ProcessFamilyUsage family) {
  PageProcessWatch::Usage usage{std::move(family.own), {}, std::nullopt};
  for (auto& process : family.children) {
    if (process.program == page_process_program)
      usage.pages.push_back(std::move(process));
    else
      usage.network = std::move(process);
  }
  return usage;
}

// Near the limit the engine has a process give back what it can. Ending one is left to the
// window's watch, which looks from outside, where a script that never yields cannot hold it, and
// which ends all of a page's processes at once: the engine would end a worker's process alone,
// and the page would start it again and again.
WebKitMemoryPressureSettings* memory_limit(std::uint32_t megabytes) {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, megabytes);
  webkit_memory_pressure_settings_set_poll_interval(settings, 1.0);
  return settings;
}

WebKitWebContext* new_web_context(const std::optional<std::filesystem::path>& data_folder,
                                  const std::optional<PageProcessLimits>& limits) {
  WebKitMemoryPressureSettings* memory = limits ? memory_limit(limits->memory_megabytes) : nullptr;
  // The network process takes its limit from the settings in force when the first data
  // manager is made.
  if (memory != nullptr) webkit_website_data_manager_set_memory_pressure_settings(memory);
  // Without folders of its own the engine would keep websites' data under the program's file
  // name in the player's home.
  WebKitWebsiteDataManager* data =
      data_folder ? webkit_website_data_manager_new("base-data-directory", data_folder->c_str(), "base-cache-directory",
                                                    (*data_folder / "cache").c_str(), nullptr)
                  : webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = nullptr;
  if (memory == nullptr) {
    context = webkit_web_context_new_with_website_data_manager(data);
  } else {
    context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                              "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
  }
  g_object_unref(data);
  return context;
}

// The program never downloads through its web views: a page in any frame could otherwise save
// files into the player's home without a click.
void cancel_download(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

void accept_extra_certificates(WebKitWebContext* context, std::string_view pem, const std::vector<std::string>& hosts) {
  constexpr std::string_view end_line = "-----END CERTIFICATE-----";
  for (std::size_t begin = pem.find("-----BEGIN CERTIFICATE-----"); begin != std::string_view::npos;
       begin = pem.find("-----BEGIN CERTIFICATE-----", begin + 1)) {
    const std::size_t end = pem.find(end_line, begin);
    if (end == std::string_view::npos) return;
    const std::string block(pem.substr(begin, end + end_line.size() - begin));
    GTlsCertificate* certificate = g_tls_certificate_new_from_pem(block.c_str(), -1, nullptr);
    if (certificate == nullptr) continue;
    for (const auto& host : hosts) webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
    g_object_unref(certificate);
  }
}

// Our pages open no script dialog, so one comes from a website in a frame; the engine would
// title it with our page's address, and the player could take it for the launcher's. It is
// answered unseen: an alert dismissed, a question declined, a prompt left unanswered, a
// leaving page let go.
gboolean answer_script_dialog_unseen(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    default:
      break;
  }
  return TRUE;
}

// Our pages print nothing, ask for no password, choose no file or colour and need no
// permission, so such a request comes from a website in a frame; a toolkit dialog over the
// window would pass for the launcher's own, and a printed file or a typed password would go
// where the player did not mean. Each is answered unseen, as refused.
gboolean refuse_print(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

// Goes on without credentials, as a player's "Cancel" would: the frame shows the site's refusal.
gboolean refuse_authentication(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

gboolean refuse_file_choice(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

gboolean refuse_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean refuse_colour_choice(WebKitWebView*, WebKitColorChooserRequest* request, gpointer) {
  webkit_color_chooser_request_cancel(request);
  return TRUE;
}

void refuse_website_requests(WebKitWebView* view) {
  g_signal_connect(view, "print", G_CALLBACK(refuse_print), nullptr);
  g_signal_connect(view, "authenticate", G_CALLBACK(refuse_authentication), nullptr);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(refuse_file_choice), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(refuse_permission), nullptr);
  g_signal_connect(view, "run-color-chooser", G_CALLBACK(refuse_colour_choice), nullptr);
}

GdkRGBA rgba(RgbColour colour) { return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0}; }

// Until the page has drawn, the window shows this colour: as the toolkit's background, as the
// view's, and as the background of both X windows, which the display server paints the moment
// a window is mapped, before the toolkit's first frame.
void paint_until_drawn(GtkWidget* window, WebKitWebView* view, RgbColour colour) {
  const GdkRGBA background = rgba(colour);
  webkit_web_view_set_background_color(view, &background);
  char rule[64];
  std::snprintf(rule, sizeof rule, "window { background-color: rgb(%u, %u, %u); }", colour.red, colour.green,
                colour.blue);
  GtkCssProvider* style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, rule, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(style),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(style);
  auto* kept = new GdkRGBA(background);
  const auto on_realize = +[](GtkWidget* widget, gpointer colour_data) {
    // Deprecated because the toolkit draws backgrounds itself; it still sets the one the
    // display server paints before that.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gtk_widget_get_window(widget), static_cast<const GdkRGBA*>(colour_data));
    G_GNUC_END_IGNORE_DEPRECATIONS
  };
  const auto forget = +[](gpointer colour_data, GClosure*) { delete static_cast<GdkRGBA*>(colour_data); };
  g_signal_connect_data(window, "realize", G_CALLBACK(on_realize), kept, forget, G_CONNECT_AFTER);
  g_signal_connect_data(GTK_WIDGET(view), "realize", G_CALLBACK(on_realize), new GdkRGBA(background), forget,
                        G_CONNECT_AFTER);
}

class GtkShell;

class GtkWebWindow final : public ShellWindow, public BridgeHost {
 public:
  GtkWebWindow(GtkShell& shell, int id, const WindowOptions& options, WindowHandlers handlers);

  void show() override { gtk_widget_show(window_); }
  void load_page(const std::string& page) override;
  void minimize() override;
  void close() override;

  ShellWindow& window() override { return *this; }
  void start_dragging() override;
  [[nodiscard]] std::expected<void, std::string> open_url(std::string_view url) override;
  void reveal_items(std::vector<std::filesystem::path> items, Done done) override;
  std::string shell_version() override;
  void post(std::function<void()> work) override;

  void deliver(const std::string& event, const std::string& payload_json);
  bool is_open() const { return window_ != nullptr; }
  GtkWidget* widget() const { return window_; }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_watch_tick(gpointer self);
  static void on_answer(GObject* view, GAsyncResult* result, gpointer question);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  WebKitUserContentManager* bridge_content();
  void build_window(const WindowOptions& options);
  bool allow_navigation(const char* uri, bool user_gesture, bool main_frame);
  void page_committed();
  void lose_page();
  void watch_page_process(const PageProcessLimits& limits);
  void watch_again_in(PageProcessWatch::Clock::duration wait);
  void apply(const PageProcessWatch::Step& step);
  void tell_watch_trouble(const std::string& trouble);

  GtkShell& shell_;
  const int id_;
  NavigationHandler navigation_;
  PageLoadHandler page_load_;
  PageBridge bridge_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  NavigationGestures gestures_;
  // The address of the program's own load of one of its pages, from its start to its commit.
  std::optional<std::string> program_load_;
  // The address that the navigation handler last let the top page load, until a load commits:
  // a load that commits anywhere else went where nobody allowed.
  std::optional<std::string> allowed_page_;
  // The page was lost and the handler told; until an allowed page commits, it is the same loss.
  bool page_lost_ = false;
  std::optional<PageProcessWatch> watch_;
  bool watch_trouble_told_ = false;
  // The player's presses of a mouse button or a key in the view, counted.
  std::uint64_t player_inputs_ = 0;
  std::optional<GdkEventButton> last_press_;
};

class GtkShell final : public Shell {
 public:
  GtkShell(AppContext context, ApplicationSetup setup, std::string key)
      : context_(std::move(context)),
        setup_(std::move(setup)),
        key_(std::move(key)),
        scheme_{context_.assets, context_.settings.security_policy} {
    web_context_ = new_web_context(setup_.web_data_folder, setup_.page_process_limits);
    set_default_window_icon(context_.default_window_icon);
    register_asset_scheme(web_context_, scheme_);
    g_signal_connect(web_context_, "download-started", G_CALLBACK(cancel_download), nullptr);
    accept_extra_certificates(web_context_, setup_.extra_certificates_pem, setup_.extra_certificate_hosts);
  }

  void emit(std::string_view event, std::string payload_json) override {
    queue_.post([this, event = std::string(event), payload = std::move(payload_json)] {
      for (auto& [id, window] : windows_)
        if (window->is_open()) window->deliver(event, payload);
    });
  }

  [[nodiscard]] std::expected<void, std::string> open_url(std::string_view url) override {
    return platform::open_with_default_program(url);
  }

  void exit(int code) override {
    queue_.post([this, code] {
      exit_code_ = code;
      gtk_main_quit();
    });
  }

  [[nodiscard]] std::expected<void, std::string> create_window(const WindowOptions& options, WindowHandlers handlers) override {
    const int id = next_window_id_++;
    windows_.emplace(id, std::make_unique<GtkWebWindow>(*this, id, options, std::move(handlers)));
    return {};
  }

  [[nodiscard]] std::expected<int, std::string> run() {
    // A request to terminate ends the application as closing its last window does, so that
    // the program can wind down what runs in the background before the process ends. Once the
    // loop has ended a second request ends the process at once, with 128 + the signal's number.
    // A request that the start-up recorded before these handlers took over ends the application
    // before its setup, with 128 + the signal's number, as the start-up itself would have.
    const guint on_terminate = g_unix_signal_add(SIGTERM, end_on_request<SIGTERM>, this);
    const guint on_interrupt = g_unix_signal_add(SIGINT, end_on_request<SIGINT>, this);
    std::expected<int, std::string> ended = exit_code_;
    if (const auto signal = platform::take_recorded_termination_request()) {
      ended = platform::termination_exit_code(*signal);
    } else if (auto setup = setup_.setup(*this); !setup) {
      ended = std::unexpected(setup.error());
    } else {
      gtk_main();
      ended = exit_code_;
    }
    // A page's process whose script never yields would not notice that the program is gone,
    // and would run on at full processor for seconds.
    platform::end_child_processes_of(std::span(&page_process_program, 1), std::chrono::seconds(2));
    g_source_remove(on_terminate);
    g_source_remove(on_interrupt);
    platform::end_process_on_termination_request();
    return ended;
  }

  template <int signal>
  static gboolean end_on_request(gpointer self) {
    auto& shell = *static_cast<GtkShell*>(self);
    if (shell.setup_.termination_exit_code) shell.exit_code_ = platform::termination_exit_code(signal);
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
  }

  void post(std::function<void()> work) { queue_.post(std::move(work)); }

  // Window objects stay until the process ends: a command's task may still hold one.
  void window_closed() {
    const bool any_open = std::any_of(windows_.begin(), windows_.end(), [](const auto& w) { return w.second->is_open(); });
    if (!any_open) gtk_main_quit();
  }

  void with_window(int id, const std::function<void(GtkWidget*)>& work) {
    if (auto it = windows_.find(id); it != windows_.end() && it->second->is_open()) work(it->second->widget());
  }

  WebKitWebContext* web_context() const { return web_context_; }
  const AppContext& context() const { return context_; }
  bool opener_plugin() const { return setup_.opener_plugin; }
  const std::optional<PageProcessLimits>& page_process_limits() const { return setup_.page_process_limits; }
  void log(std::string_view message) const {
    if (setup_.log) setup_.log(message);
  }
  const std::string& key() const { return key_; }

 private:
  AppContext context_;
  ApplicationSetup setup_;
  const std::string key_;
  const AssetScheme scheme_;
  MainLoopQueue queue_;
  WebKitWebContext* web_context_ = nullptr;
  std::map<int, std::unique_ptr<GtkWebWindow>> windows_;
  int next_window_id_ = 1;
  int exit_code_ = 0;
};

GtkWebWindow::GtkWebWindow(GtkShell& shell, int id, const WindowOptions& options, WindowHandlers handlers)
    : shell_(shell),
      id_(id),
      navigation_(std::move(handlers.navigation)),
      page_load_(std::move(handlers.page_load)),
      bridge_(*this,
              BridgeSettings{shell.key(), options.label, &shell.context(), shell.opener_plugin()},
              std::move(handlers.commands)) {
  WebKitUserContentManager* content = bridge_content();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context(),
                                       "user-content-manager", content, nullptr));
  g_object_unref(content);
  // The pages are static: drawn without the accelerated compositor, a window shows its page
  // within a fraction of a second instead of seconds of an empty rectangle.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(answer_script_dialog_unseen), nullptr);
  refuse_website_requests(view_);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_ended), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(on_key_press), this);
  build_window(options);
  if (const auto& limits = shell.page_process_limits()) watch_page_process(*limits);
  load_page(options.page);
  if (options.visible) gtk_widget_show(window_);
}

// Only the relay in the bridge world of the top frame sees the handler; the website frame's
// scripts and the page's own scripts cannot post to it.
WebKitUserContentManager* GtkWebWindow::bridge_content() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, bridge_handler_name,
                                                                         bridge_world_name);
  const std::string signal = std::string("script-message-with-reply-received::") + bridge_handler_name;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);
  if (shell_.context().settings.global_api_injection)
    add_script(content, page_api_script(shell_.opener_plugin()), nullptr);
  add_script(content, relay_script(shell_.key()), bridge_world_name);
  return content;
}

void GtkWebWindow::build_window(const WindowOptions& options) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, options.width, options.height);
  gtk_window_set_decorated(window, options.decorated);
  // A window GTK may not resize grows to the page's natural height; fixing the size through
  // the geometry hints keeps it at its size and also rules out maximising.
  if (!options.resizable || !options.maximizable) {
    GdkGeometry size{};
    size.min_width = size.max_width = options.width;
    size.min_height = size.max_height = options.height;
    gtk_window_set_geometry_hints(window, nullptr, &size, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  if (options.centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (options.background) paint_until_drawn(window_, view_, *options.background);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

void GtkWebWindow::load_page(const std::string& page) {
  if (view_ == nullptr) return;
  program_load_ = std::string(page_origin) + "/" + page;
  webkit_web_view_load_uri(view_, program_load_->c_str());
}

// A script that never yields holds the page's process, and with it every click on the window;
// the engine would not end such a process by itself, nor one that grows while its script holds it.
void GtkWebWindow::watch_page_process(const PageProcessLimits& limits) {
  constexpr std::uint64_t megabyte = 1 << 20;
  watch_.emplace(PageProcessWatch::Limits{limits.held, limits.memory_megabytes * megabyte,
                                          limits.together_megabytes * megabyte});
  watch_again_in(PageProcessWatch::period);
}

void GtkWebWindow::watch_again_in(PageProcessWatch::Clock::duration wait) {
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(wait);
  g_timeout_add(static_cast<guint>(milliseconds.count()), on_watch_tick, this);
}

gboolean GtkWebWindow::on_watch_tick(gpointer self) {
  auto& window = *static_cast<GtkWebWindow*>(self);
  if (window.view_ == nullptr) return G_SOURCE_REMOVE;
  auto family = platform::process_family_usage(engine_programs);
  if (!family) {
    window.tell_watch_trouble(family.error());
    window.watch_again_in(PageProcessWatch::period);
    return G_SOURCE_REMOVE;
  }
  const auto step = window.watch_->next(PageProcessWatch::Clock::now(), engine_usage(std::move(*family)));
  window.apply(step);
  window.watch_again_in(step.next_in);
  return G_SOURCE_REMOVE;
}

// The view's own process is ended through the engine, which then reports one end of the page
// however many of its processes went.
void GtkWebWindow::apply(const PageProcessWatch::Step& step) {
  if (step.end_page) webkit_web_view_terminate_web_process(view_);
  for (const auto& process : step.end)
    if (auto ended = platform::end_child_process(process); !ended) tell_watch_trouble(ended.error());
  if (step.ask && !step.end_page) {
    // The question runs in the bridge world, where no page's script sees it.
    auto* question = new std::pair<GtkWebWindow*, std::uint64_t>(this, *step.ask);
    webkit_web_view_evaluate_javascript(view_, "0", -1, bridge_world_name, nullptr, nullptr, on_answer, question);
  }
}

void GtkWebWindow::tell_watch_trouble(const std::string& trouble) {
  if (std::exchange(watch_trouble_told_, true)) return;
  shell_.log("The window cannot watch its website's processes: " + trouble);
}

void GtkWebWindow::on_answer(GObject* view, GAsyncResult* result, gpointer question) {
  std::unique_ptr<std::pair<GtkWebWindow*, std::uint64_t>> asked(
      static_cast<std::pair<GtkWebWindow*, std::uint64_t>*>(question));
  // An error is an answer too: a process that could not run the question is not stuck on it.
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
    g_object_unref(value);
  g_clear_error(&error);
  asked->first->watch_->answered(asked->second, PageProcessWatch::Clock::now());
}

void GtkWebWindow::minimize() {
  shell_.post([&shell = shell_, id = id_] {
    shell.with_window(id, [](GtkWidget* window) { gtk_window_iconify(GTK_WINDOW(window)); });
  });
}

void GtkWebWindow::close() {
  shell_.post([&shell = shell_, id = id_] {
    shell.with_window(id, [](GtkWidget* window) { gtk_window_close(GTK_WINDOW(window)); });
  });
}

std::expected<void, std::string> GtkWebWindow::open_url(std::string_view url) { return shell_.open_url(url); }

void GtkWebWindow::reveal_items(std::vector<std::filesystem::path> items, Done done) {
  platform::reveal_in_file_manager(items, std::move(done));
}

// The shell is the program's own; what versions it is the web engine it draws with.
std::string GtkWebWindow::shell_version() { return platform::probe_webview_version().value_or("WebKitGTK"); }

void GtkWebWindow::post(std::function<void()> work) { shell_.post(std::move(work)); }

void GtkWebWindow::deliver(const std::string& event, const std::string& payload_json) {
  for (const std::int64_t listener : bridge_.listeners_of(event)) {
    // The event and its payload travel as arguments: they are data, never script text.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "event", "s", event.c_str());
    g_variant_dict_insert(&arguments, "id", "x", static_cast<gint64>(listener));
    g_variant_dict_insert(&arguments, "payload", "s", payload_json.c_str());
    webkit_web_view_call_async_javascript_function(view_, deliver_event_body, -1, g_variant_dict_end(&arguments),
                                                   bridge_world_name, nullptr, nullptr, nullptr, nullptr);
  }
}

gboolean GtkWebWindow::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  auto& window = *static_cast<GtkWebWindow*>(self);
  auto script_reply = std::make_shared<ScriptReply>(reply, jsc_value_get_context(message));
  auto pending = std::make_shared<PendingReply>(
      [&shell = window.shell_](std::function<void()> work) { shell.post(std::move(work)); },
      [script_reply](const std::string& reply_json) { script_reply->send(reply_json); });
  if (!jsc_value_is_string(message)) {
    pending->answer(error_reply("Invalid message"));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(message);
  const char* uri = webkit_web_view_get_uri(window.view_);
  window.bridge_.receive(text, uri != nullptr ? uri : "", pending);
  g_free(text);
  return TRUE;
}

void GtkWebWindow::start_dragging() {
  // The page asks from its mousedown handler, so the press that started it is the last one;
  // once that button is up again there is nothing to drag with.
  if (!last_press_ || last_press_->button < 1 || last_press_->button > 5) return;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window_)));
  GdkModifierType buttons{};
  gdk_device_get_state(pointer, gtk_widget_get_window(window_), nullptr, &buttons);
  if ((buttons & (GDK_BUTTON1_MASK << (last_press_->button - 1))) == 0) return;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(last_press_->button),
                             static_cast<gint>(last_press_->x_root), static_cast<gint>(last_press_->y_root),
                             last_press_->time);
}

gboolean GtkWebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto& window = *static_cast<GtkWebWindow*>(self);
  window.last_press_ = *event;
  ++window.player_inputs_;
  return FALSE;
}

gboolean GtkWebWindow::on_key_press(GtkWidget*, GdkEventKey*, gpointer self) {
  ++static_cast<GtkWebWindow*>(self)->player_inputs_;
  return FALSE;
}

bool GtkWebWindow::allow_navigation(const char* uri, bool user_gesture, bool main_frame) {
  if (!navigation_ || uri == nullptr) return true;
  return navigation_(NavigationRequest{.url = uri,
                                       .user_gesture = user_gesture,
                                       .main_frame = main_frame,
                                       .by_program = program_load_ == uri,
                                       .player_input = player_inputs_});
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
  auto& window = *static_cast<GtkWebWindow*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // Frames navigate here too, and the engine cannot tell them from the top page, except for
      // a redirect of the top page's load: the engine moves the view's address to it first.
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const bool user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
      const char* view_uri = webkit_web_view_get_uri(window.view_);
      const bool top_page_redirect = webkit_navigation_action_is_redirect(action) && uri != nullptr &&
                                     view_uri != nullptr && std::strcmp(uri, view_uri) == 0;
      if (window.allow_navigation(uri, user_gesture, top_page_redirect)) {
        if (uri != nullptr) window.gestures_.started(uri, user_gesture);
        return FALSE;
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      window.allow_navigation(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)),
                              webkit_navigation_action_is_user_gesture(action), true);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
        if (uri != nullptr) window.gestures_.answered_in_frame(uri);
        return FALSE;
      }
      const bool by_player = uri != nullptr && window.gestures_.answered_in_top_page(uri);
      if (window.allow_navigation(uri, by_player, true)) {
        if (uri != nullptr) window.allowed_page_ = uri;
        return FALSE;
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* GtkWebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // No page opens windows of its own; a refused address still reaches the browser.
  static_cast<GtkWebWindow*>(self)->allow_navigation(
      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)),
      webkit_navigation_action_is_user_gesture(action), true);
  return nullptr;
}

void GtkWebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto& window = *static_cast<GtkWebWindow*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) window.page_committed();
  if (!window.page_load_) return;
  if (event == WEBKIT_LOAD_STARTED) window.page_load_(window, PageLoadEvent::Started);
  if (event == WEBKIT_LOAD_FINISHED) window.page_load_(window, PageLoadEvent::Finished);
}

void GtkWebWindow::page_committed() {
  bridge_.forget_listeners();
  program_load_.reset();
  const char* uri = webkit_web_view_get_uri(view_);
  const bool allowed = !navigation_ || (uri != nullptr && allowed_page_ == uri);
  allowed_page_.reset();
  if (!allowed) return lose_page();
  page_lost_ = false;
  if (watch_) watch_->page_shown(PageProcessWatch::Clock::now());
}

// Told from the main loop, once the engine is done with the load that lost the page: what the
// handler loads then does not run into the rest of that one, which fails.
void GtkWebWindow::lose_page() {
  if (page_lost_) return;
  page_lost_ = true;
  shell_.post([this] {
    if (page_load_) page_load_(*this, PageLoadEvent::PageLost);
  });
}

// The engine would put its error page in place of the window's page, which a website could bring
// about by sending the top page to an address that does not answer: the window keeps its page, or
// has lost it when the load had already replaced it.
gboolean GtkWebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError*, gpointer self) {
  auto& window = *static_cast<GtkWebWindow*>(self);
  if (uri != nullptr && window.program_load_ == uri) window.program_load_.reset();
  if (event == WEBKIT_LOAD_COMMITTED)
    window.lose_page();
  else if (window.page_load_)
    window.page_load_(window, PageLoadEvent::Failed);
  return TRUE;
}

void GtkWebWindow::on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  auto& window = *static_cast<GtkWebWindow*>(self);
  window.bridge_.forget_listeners();
  if (window.watch_) window.watch_->process_ended();
  if (window.page_load_) window.page_load_(window, PageLoadEvent::ProcessEnded);
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto& window = *static_cast<GtkWebWindow*>(self);
  window.window_ = nullptr;
  window.view_ = nullptr;
  window.shell_.window_closed();
}

}  // namespace

std::expected<int, std::string> run_application(AppContext context, ApplicationSetup setup) {
  // Without names of its own the program is known by the name of its file.
  if (!setup.program_name.empty()) {
    g_set_prgname(setup.program_name.c_str());
    gdk_set_program_class(setup.program_name.c_str());
  }
  if (!setup.display_name.empty()) g_set_application_name(setup.display_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
  // The pages are dark; what the toolkit draws for them, such as a select's open list, follows.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  auto key = platform::random_hex_key();
  if (!key) return std::unexpected("cannot make the page key: " + key.error());
  // Windows and their commands' tasks refer to the shell until the process ends, so it is never
  // torn down.
  auto* shell = new GtkShell(std::move(context), std::move(setup), std::move(*key));
  return shell->run();
}

}  // namespace gravenholt::shell
