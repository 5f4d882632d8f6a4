// Starts the real program again and again on a virtual display and watches its window the way a
// player would: how long until the window is shown, how long until the page is painted in it,
// and whether any frame in between shows a colour that is not the page's (a black flash, an
// empty light rectangle). A bare GTK window of the same size, started the same way, is the
// baseline: what the toolkit alone costs.
//
// Usage: gravenholt_bench_first_paint [program] (default: the program of this build). Without a
// display it runs itself again under xvfb-run. Exit code 0 when the target is met, 2 when it is
// missed, 1 when the run itself failed.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int starts = 7;
constexpr double target_seconds = 1.5;
constexpr unsigned long page_colour = 0x3b313c;
constexpr char window_title[] = "Gravenholt Updater";
constexpr auto give_up_after = std::chrono::seconds(20);

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string hex(unsigned long colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06lx", colour & 0xffffff);
  return text;
}

// One start of a program: a fresh game folder and fresh data folders, removed afterwards.
class Start {
 public:
  explicit Start(const std::vector<std::string>& command) {
    char pattern[] = "/tmp/gravenholt-first-paint-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    place_ = pattern;
    for (const char* folder : {"game", "appdata", "localappdata", "cache", "home"}) fs::create_directories(place_ / folder);
    std::vector<std::string> arguments = command;
    if (arguments.size() == 1) {
      // The program's folder is its game folder: each start gets a copy of its own.
      const fs::path copy = place_ / "game" / fs::path(arguments[0]).filename();
      fs::copy_file(arguments[0], copy);
      arguments[0] = copy.string();
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    environment.push_back("APPDATA=" + (place_ / "appdata").string());
    environment.push_back("LOCALAPPDATA=" + (place_ / "localappdata").string());
    environment.push_back("XDG_CACHE_HOME=" + (place_ / "cache").string());
    environment.push_back("HOME=" + (place_ / "home").string());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // What the program prints would bury the figures.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    started_ = Clock::now();
    const int spawned = posix_spawn(&pid_, argv[0], &quiet, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) throw std::runtime_error("cannot start " + arguments[0]);
  }
  Start(const Start&) = delete;
  Start& operator=(const Start&) = delete;
  ~Start() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::error_code ignored;
    fs::remove_all(place_, ignored);
  }

  Clock::time_point started() const { return started_; }

 private:
  fs::path place_;
  pid_t pid_ = 0;
  Clock::time_point started_;
};

// Every shown window with the launcher's title.
std::vector<Window> titled_windows(Display* display) {
  Window root_return = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  std::vector<Window> found;
  if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) == 0) return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      if (std::string(name) == window_title) found.push_back(children[i]);
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The window of this start. A window that was already there is another's: the last start's, not
// yet taken down by the server, or a program on a display that xvfb-run handed out twice. Taking
// it for this start's would measure nothing.
std::optional<Window> new_window(Display* display, const std::vector<Window>& before) {
  for (const Window window : titled_windows(display))
    if (std::ranges::find(before, window) == before.end()) return window;
  return std::nullopt;
}

// The colour of a frame that shows one colour only; nothing once it shows more than one.
std::optional<unsigned long> single_colour(Display* display, Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) throw std::runtime_error("the window went away");
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) throw std::runtime_error("cannot read the window");
  const unsigned long first = XGetPixel(image, 0, 0);
  bool single = true;
  for (int y = 0; y < attributes.height && single; y += 2)
    for (int x = 0; x < attributes.width && single; x += 2) single = XGetPixel(image, x, y) == first;
  XDestroyImage(image);
  if (!single) return std::nullopt;
  return first & 0xffffff;
}

struct Observation {
  double shown = 0;
  double painted = 0;                // the first frame in more than one colour; the bare window has none
  double first_page_colour = 0;      // the first frame in the page's colour alone
  std::vector<std::string> foreign;  // single-colour frames in any other colour
};

Observation watch(Display* display, const std::vector<std::string>& command, bool expect_page) {
  const std::vector<Window> before = titled_windows(display);
  Start start(command);
  Observation seen;
  std::optional<Window> window;
  while (!(window = new_window(display, before))) {
    if (Clock::now() - start.started() > give_up_after) throw std::runtime_error("the window never appeared");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  seen.shown = seconds_since(start.started());
  while (Clock::now() - start.started() < give_up_after) {
    const auto colour = single_colour(display, *window);
    const double now = seconds_since(start.started());
    if (!colour) {
      seen.painted = now;
      return seen;
    }
    if (*colour == page_colour) {
      if (seen.first_page_colour == 0) seen.first_page_colour = now;
      if (!expect_page) return seen;
    } else if (seen.foreign.empty() || seen.foreign.back() != hex(*colour)) {
      seen.foreign.push_back(hex(*colour));
    }
  }
  throw std::runtime_error(expect_page ? "the page was never painted" : "the window never showed its colour");
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The baseline: an empty GTK window in the page's colour with the launcher's title and size.
int bare_window() {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), window_title);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 660);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GtkCssProvider* style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, "window { background-color: #3b313c; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(style),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show(window);
  gtk_main();
  return 0;
}

int rerun_under_xvfb(char** argv) {
  std::vector<std::string> arguments = {"xvfb-run", "-a", "-s", "-screen 0 1280x800x24",
                                        fs::read_symlink("/proc/self/exe").string()};
  for (char** argument = argv + 1; *argument != nullptr; ++argument) arguments.emplace_back(*argument);
  std::vector<char*> pointers;
  for (auto& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  execvp("xvfb-run", pointers.data());
  std::perror("xvfb-run");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--bare-window") return bare_window();
  if (std::getenv("DISPLAY") == nullptr) return rerun_under_xvfb(argv);
  const std::string program = argc > 1 ? argv[1] : GRAVENHOLT_PROGRAM;
  // Windows of an ending start may go away between two requests; the calls report that.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string load = load_average();
  std::vector<double> bare_shown, bare_coloured, shown, painted;
  std::vector<std::string> foreign;
  try {
    for (int round = 0; round < starts; ++round) {
      const Observation bare = watch(display, {self, "--bare-window"}, false);
      bare_shown.push_back(bare.shown);
      bare_coloured.push_back(bare.first_page_colour);
      const Observation launcher = watch(display, {program}, true);
      shown.push_back(launcher.shown);
      painted.push_back(launcher.painted);
      foreign.insert(foreign.end(), launcher.foreign.begin(), launcher.foreign.end());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "first-paint benchmark failed: %s\n", error.what());
    return 1;
  }
  XCloseDisplay(display);

  const bool met = median(painted) <= target_seconds && foreign.empty();
  std::string colours;
  for (const auto& colour : foreign) colours += " " + colour;
  std::printf("First paint under Xvfb, median of %d starts (load average before: %s)\n", starts, load.c_str());
  std::printf("  bare GTK window (baseline): shown %.2f s, first frame in the page's colour %.2f s\n",
              median(bare_shown), median(bare_coloured));
  std::printf("  launcher: shown %.2f s, first painted frame %.2f s (slowest %.2f s)\n", median(shown),
              median(painted), *std::ranges::max_element(painted));
  std::printf("  frames in another colour than the page's: %zu%s\n", foreign.size(), colours.c_str());
  std::printf("  target: first painted frame within %.1f s of start, no frame in another colour: %s\n",
              target_seconds, met ? "MET" : "MISSED");
  return met ? 0 : 2;
}
