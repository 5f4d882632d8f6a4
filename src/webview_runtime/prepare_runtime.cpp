/*
 * Ensures that a complete runtime sits in the store, downloading and unpacking one only when
 * needed. prepare_fixed_runtime sweeps leftovers and returns at once a prepared folder that passes
 * is_runtime_complete. Otherwise it claims a work folder, opens the setup window and hands both to
 * a PreparationAttempt. The attempt downloads, then unpacks through run_beside_window, marks and
 * checks the unpacked tree, and moves it into the store. The work folder is then removed and the
 * window destroyed, whether the attempt succeeded or failed.
 */
#include "src/webview_runtime/prepare_runtime.h"

#include <cerrno>
#include <charconv>
#include <system_error>

#include "src/platform/app_folders.h"
#include "src/platform/cabinet_expander.h"
#include "src/platform/clock.h"
#include "src/platform/os_error.h"
#include "src/platform/process.h"
#include "src/platform/process_info.h"
#include "src/webview_runtime/beside_window.h"
#include "src/webview_runtime/runtime_store.h"

namespace gravenholt {
namespace {

// Codes below 0x80000000 print in decimal, so 1 gives "exit code: 1". 0x80000001 gives "exit code:
// 0x80000001", with std::to_chars writing lower-case digits.
std::string exit_code_text(std::uint32_t code) {
  // Codes with the top bit set are system status values, readable only in hexadecimal.
  if ((code & 0x80000000u) == 0) return "exit code: " + std::to_string(code);
  // Eight characters hold any 32-bit value in hexadecimal, so to_chars cannot run out of room.
  char digits[8];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), code, 16).ptr;
  return "exit code: 0x" + std::string(digits, end);
}

[[nodiscard]] std::expected<void, std::string> unpack_archive(const std::filesystem::path& archive,
                                                              const std::filesystem::path& into,
                                                              std::stop_token stop) {
  auto expander = platform::cabinet_expander(archive, into);
  if (!expander) return std::unexpected(expander.error());
  // run_to_end is given the stop token of the work's thread. A failure to run the expander carries
  // the platform's text.
  auto ended = platform::run_to_end(expander->program, expander->arguments, stop);
  if (!ended) return std::unexpected("Cannot extract runtime: " + ended.error().text);
  // A nonzero exit, such as the 1 the tests see for a file that is not a cabinet, is reported
  // through exit_code_text.
  if (ended->code != 0) return std::unexpected("Runtime extraction failed (" + exit_code_text(ended->code) + ")");
  return {};
}

// One attempt inside its own work folder, with the setup window open.
class PreparationAttempt {
 public:
  PreparationAttempt(const RuntimePreparation& preparation, std::filesystem::path store, const RuntimeWorkFolder& work,
                     platform::SetupWindow& window)
      : preparation_(preparation), store_(std::move(store)), work_(work.path()), aside_(work.aside_path()), window_(window) {}

  // The steps run in a fixed order and each returns at its first failure: download into
  // work_/runtime.cab, unpack into work_/expanded, mark, check, look for cancellation, then move
  // into place. Nothing takes the prepared folder's name before the last step.
  [[nodiscard]] std::expected<std::filesystem::path, std::string> run() {
    const std::filesystem::path archive = work_ / "runtime.cab";
    // Closing the window stops the download, and process_ending, asked after every pump, stops it
    // too.
    auto downloaded = run_beside_window(
        window_, preparation_.window_pump_period, WhenWindowCloses::StopWork, preparation_.process_ending,
        [&](std::stop_token stop, const std::function<void(std::string)>& show_text) {
          return download_runtime_archive(archive, preparation_.archive, preparation_.download, stop, show_text);
        });
    if (!downloaded) return std::unexpected(downloaded.error());

    // Set from this thread once the download thread has ended, so the window is only touched by
    // the thread that owns it.
    window_.set_text(runtime_unpacking_text);
    const std::filesystem::path expanded = work_ / "expanded";
    std::error_code error;
    // create_directory returns false with no error when the folder already exists; EEXIST gives
    // that case an error text too.
    if (!std::filesystem::create_directory(expanded, error))
      return std::unexpected(platform::os_error_text(error ? error.value() : EEXIST));
    // The player's closing does not interrupt unpacking: a closed window is looked at once it is
    // done. Only the end of the process does.
    auto unpacked = run_beside_window(window_, preparation_.window_pump_period, WhenWindowCloses::LetWorkFinish,
                                      preparation_.process_ending,
                                      [&](std::stop_token stop, const std::function<void(std::string)>&) {
                                        return unpack_archive(archive, expanded, stop);
                                      });
    if (!unpacked) return std::unexpected(unpacked.error());

    // The cabinet holds the runtime under unpacked_runtime_name, so that subfolder, not expanded
    // itself, is what moves into the store.
    const std::filesystem::path runtime = expanded / unpacked_runtime_name;
    if (auto marked = write_runtime_marker(runtime / runtime_marker_name, preparation_.archive.sha256); !marked)
      return std::unexpected(marked.error());
    // This is the same check that decides reuse, so a tree that passes here is one a later run
    // will reuse.
    if (!is_runtime_complete(runtime, preparation_.archive.sha256))
      return std::unexpected("Extracted runtime is incomplete");
    // A window closed during unpacking, or an end request that came while it ran, is only seen
    // here, the last check before the prepared folder is replaced.
    if (window_.closed() || preparation_.process_ending())
      return std::unexpected(std::string(runtime_preparation_cancelled));

    // The target name derives from the archive digest, and aside_ receives any damaged runtime
    // that holds that name now.
    return move_runtime_into_place(runtime, store_ / prepared_runtime_folder_name(preparation_.archive.sha256), aside_,
                                   preparation_.archive.sha256);
  }

 private:
  // Held as a reference: the attempt lives only inside prepare_fixed_runtime's call, within the
  // lifetime of `preparation`.
  const RuntimePreparation& preparation_;
  std::filesystem::path store_;
  std::filesystem::path work_;
  std::filesystem::path aside_;
  platform::SetupWindow& window_;
};

}  // namespace

std::expected<std::filesystem::path, std::string> prepare_fixed_runtime(const RuntimePreparation& preparation) {
  const auto local_folder = platform::local_app_folder();
  if (!local_folder) return std::unexpected("LOCALAPPDATA is unavailable");
  const std::filesystem::path store = runtime_store_folder(*local_folder);
  std::error_code error;
  std::filesystem::create_directories(store, error);
  if (error) return std::unexpected("Cannot create runtime folder: " + platform::os_error_text(error.value()));

  // The sweep runs before the reuse check, so leftovers are removed even when nothing has to be
  // prepared.
  remove_abandoned_work_folders(store);

  const std::filesystem::path prepared = store / prepared_runtime_folder_name(preparation.archive.sha256);
  // A reused runtime returns before any work folder or window exists.
  if (is_runtime_complete(prepared, preparation.archive.sha256)) return prepared;

  // Claimed only when a preparation is needed, from this process's id and the current time in
  // nanoseconds.
  auto work = RuntimeWorkFolder::claim(store, platform::current_process_id(), platform::unix_time_ns());
  if (!work) return std::unexpected(work.error());

  // Opened only after the work folder is claimed; an opening failure is returned as it is.
  auto window = preparation.open_window();
  if (!window) return std::unexpected(window.error());
  // `**window` reaches the SetupWindow through the expected and then the unique_ptr.
  auto result = PreparationAttempt(preparation, store, *work, **window).run();
  // The window stays until the work folder is gone: the player sees the whole attempt end.
  work->remove();
  // Destroying the window after removing the work folder keeps it on screen until the attempt has
  // fully ended.
  window->reset();
  return result;
}

}  // namespace gravenholt
