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
    events_.push_back({std::string(event), nlohmann::json::parse(payload_json)});
  }

  std::expected<void, std::string> open_url(std::string_view url) override {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(url);
    if (open_error_) return std::unexpected(*open_error_);
    return {};
  }

  void spawn(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.emplace_back(std::move(task));
  }

  void exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes_.push_back(code);
  }

  void join_tasks() {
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

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  std::vector<std::string> statuses() const {
    std::vector<std::string> texts;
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
};

}  // namespace gravenholt::testing
