#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

namespace gravenholt {

class AppHandle;
class LauncherState;
struct LauncherStateData;
struct LauncherUpdateInfo;

// What the launcher is busy with, and who may start what.
//
// Two kinds of work change the game folder or the program itself: sync runs and the installation
// of an updater release. They exclude each other through the game-update permit, which a sync run
// waits for and holds for its whole body and an installation only tries. Sync runs replace each
// other: the newest request cancels the run before it, and a run that is no longer the newest
// leaves the state alone.
//
// The page sees the activity through three flags of the state, which only this file's functions
// write:
//   syncing            a sync run is announced or under way, or an installation runs
//   updating_launcher  an installation runs, or has succeeded and the program is about to end
//   files_ready        the last sync run verified the game folder
// By them a realm choice and a full check refuse while `updating_launcher` is set, a change of
// download source while either is set, a change of customizations while `syncing` is set, Play
// while `syncing` is set or the files are not ready, and an installation while either is set or
// the permit is held.

// The run generation and the cancellation of the current sync run. The generation is raised
// under the mutex, together with the swap of the stop source, and read without it: a run's
// report compares it while it holds the state lock, which is never held with this mutex.
struct SyncRunControl {
  std::mutex mutex;
  std::atomic<std::uint64_t> generation = 0;
  std::optional<std::stop_source> current;
};

// One permit: a sync run holds it for its whole body; the updater installation only tries it.
class GameUpdatePermit {
 public:
  class Held {
   public:
    explicit Held(GameUpdatePermit& owner) : owner_(&owner) {}
    Held(Held&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Held& operator=(Held&& other) noexcept {
      if (this != &other) {
        give_back();
        owner_ = std::exchange(other.owner_, nullptr);
      }
      return *this;
    }
    ~Held() { give_back(); }

   private:
    void give_back() {
      if (owner_ != nullptr) std::exchange(owner_, nullptr)->release();
    }

    GameUpdatePermit* owner_;
  };

  // Waits for the permit; gives up (nothing) once `stop` is requested.
  std::optional<Held> acquire(std::stop_token stop);
  // Waits for the permit at most `limit`.
  std::optional<Held> acquire_within(std::chrono::milliseconds limit);
  std::optional<Held> try_acquire();

 private:
  void release();

  std::mutex mutex_;
  std::condition_variable_any released_;
  bool taken_ = false;
};

// The sync runs and the updater installation of one launcher state.
class LauncherActivity {
 public:
  // One sync run from its request to its end: its generation, its stop source and, once it got
  // it, the permit, which it gives back when it goes away.
  class SyncRun {
   public:
    // Whether no newer run has been requested since this one. Asked in the hold of the state
    // lock that makes a change of the run's, it keeps a superseded run from changing anything.
    bool is_current() const;
    // False when the run was stopped before the permit came.
    bool holds_permit() const { return permit_.has_value(); }
    bool stop_requested() const { return token_.stop_requested(); }
    std::stop_token stop_token() const { return token_.get_token(); }

   private:
    friend class LauncherActivity;
    SyncRun(LauncherActivity& activity, std::uint64_t generation, std::stop_source token)
        : activity_(&activity), generation_(generation), token_(std::move(token)) {}

    LauncherActivity* activity_;
    std::uint64_t generation_;
    std::stop_source token_;
    std::optional<GameUpdatePermit::Held> permit_;
  };

  // A running installation of an updater release. It holds the permit until it goes away; its
  // flags stay set unless it fails, since after a success the program ends for its replacement.
  class UpdaterInstallation {
   public:
    // Puts the flags back as the installation found them, shows `status` and publishes.
    void fail(AppHandle& app, std::string status);

   private:
    friend class LauncherActivity;
    UpdaterInstallation(LauncherState& state, GameUpdatePermit::Held permit, bool files_ready_before)
        : state_(&state), permit_(std::move(permit)), files_ready_before_(files_ready_before) {}

    LauncherState* state_;
    GameUpdatePermit::Held permit_;
    bool files_ready_before_;
  };

  explicit LauncherActivity(LauncherState& state) : state_(state) {}
  LauncherActivity(const LauncherActivity&) = delete;
  LauncherActivity& operator=(const LauncherActivity&) = delete;

  // Makes a new sync run the newest, which cancels the run before it, then waits for the permit
  // until the new run is stopped. The state is the caller's to mark.
  SyncRun start_sync_run();
  // Cancels the newest sync run; false when none was ever requested.
  bool stop_sync_run();

  // Marks an installation of the pending release, which it copies into `release`, as running;
  // refuses while a sync run holds the permit, while an update runs or is announced, and when no
  // release is pending. Publishes nothing: the installation shows its first status with the flags.
  [[nodiscard]] std::expected<UpdaterInstallation, std::string> start_installation(LauncherUpdateInfo& release);

  // The state starts with its first sync run announced, since the start-up task ends with one.
  // The task takes the announcement back when it installs an updater release first, which would
  // refuse while a run is announced; the installation publishes the flags with its own.
  void withdraw_start_up_sync();

  // The mechanisms behind the guards: the program's end waits for the permit, and tests look in.
  SyncRunControl& sync_run_control() { return sync_run_control_; }
  GameUpdatePermit& game_update_permit() { return game_update_permit_; }

 private:
  // Cancels the run in progress and makes a new one the newest.
  SyncRun supersede_previous_run();

  LauncherState& state_;
  SyncRunControl sync_run_control_;
  GameUpdatePermit game_update_permit_;
};

// The flags' moves that go together with other changes in one hold of the state lock.

// A sync run begins, or a command announces the run it is about to start: the game folder no
// longer counts as verified.
void mark_sync_running(LauncherStateData& data);
// A sync run ends; only a successful one leaves the game folder verified.
void mark_sync_ended(LauncherStateData& data, bool files_verified);

// A command's mark, made before it saves its choice, that a run of that choice is coming: the
// flags as the command found them, so that a failed save can take the mark back as long as
// nobody has marked them since.
class AnnouncedRun {
 public:
  // Nothing marked; nothing to take back.
  AnnouncedRun() = default;

  // The run is coming and the game folder no longer counts as verified.
  static AnnouncedRun announce(LauncherStateData& data);
  // Only the game folder no longer counts as verified; the run marks itself when it starts.
  static AnnouncedRun unverify(LauncherStateData& data);

  // Puts the flags back as the mark found them, unless someone has marked them since (a run
  // that started or ended meanwhile, say): theirs is the newer word, even where it wrote the
  // same values as this mark, and taking it back would leave the view on a state that nothing
  // will ever settle.
  void withdraw(LauncherStateData& data) const;

 private:
  struct Flags {
    bool files_ready = false;
    bool syncing = false;
  };

  template <typename Change>
  static AnnouncedRun mark(LauncherStateData& data, Change change);

  Flags before_;
  std::uint64_t mark_ = 0;  // the flags' mark count once this mark was made
};

}  // namespace gravenholt
