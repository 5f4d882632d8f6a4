/*
 * An application handle that records emitted events, opened URLs and exit codes under one mutex,
 * for tests to read back as copies. `spawn` starts each task at once on a `std::jthread` kept in
 * `tasks_`. `join_tasks`, which the destructor also calls, joins them all. `refuse_spawns_after`
 * and `fail_open_with` make later calls fail on purpose.
 */
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/state/app_handle.h"

namespace gravenholt::testing {

// An application that records what the core sends it and runs spawned tasks on threads that
// it joins when it goes away (or on `join_tasks`).
class RecordingApp : public AppHandle {
 public:
  struct Event {
    std::string name;
    nlohmann::json payload;
  };

  ~RecordingApp() override { join_tasks(); }

  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    // The payload must be valid JSON; `parse` throws on anything else.
    events_.push_back({std::string(event), nlohmann::json::parse(payload_json)});
  }

  [[nodiscard]] std::expected<void, std::string> open_url(std::string_view url) override {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(url);
    // The URL is recorded even when the call is made to fail.
    if (open_error_) return std::unexpected(*open_error_);
    return {};
  }

  [[nodiscard]] std::expected<void, std::string> spawn(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    // With no limit set, `spawns_left_` is empty and spawning never stops. For example,
    // `refuse_spawns_after(1, "x")` lets one more task start and then answers "x".
    if (spawns_left_ == 0) return std::unexpected(spawn_refusal_);
    if (spawns_left_) --*spawns_left_;
    tasks_.emplace_back(std::move(task));
    return {};
  }

  void exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes_.push_back(code);
  }

  void join_tasks() {
    // Taking the threads out under the lock lets them be joined, as `running` is destroyed, with
    // the lock released. A task that spawns more can therefore still lock, and the loop repeats
    // until no task is left.
    for (;;) {
      std::vector<std::jthread> running;
      {
        std::lock_guard lock(mutex_);
        running.swap(tasks_);
      }
      if (running.empty()) return;
    }
  }

  void fail_open_with(std::string message) { open_error_ = std::move(message); }

  // Starts `allowed` more tasks, then answers every spawn with `refusal`, as a system out of
  // threads would.
  void refuse_spawns_after(std::size_t allowed, std::string refusal) {
    std::lock_guard lock(mutex_);
    spawns_left_ = allowed;
    spawn_refusal_ = std::move(refusal);
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  std::vector<std::string> statuses() const {
    std::vector<std::string> texts;
    // `at` throws when an event's payload has no "status".
    for (const Event& event : events()) texts.push_back(event.payload.at("status").get<std::string>());
    return texts;
  }

  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

  std::vector<int> exit_codes() const {
    std::lock_guard lock(mutex_);
    return exit_codes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<std::string> opened_;
  std::vector<int> exit_codes_;
  std::vector<std::jthread> tasks_;
  std::optional<std::string> open_error_;
  std::optional<std::size_t> spawns_left_;
  std::string spawn_refusal_;
};

}  // namespace gravenholt::testing
