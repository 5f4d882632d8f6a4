#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>

#include "src/platform/setup_window.h"

namespace gravenholt {

// What closing the setup window does to the work beside it.
enum class WhenWindowCloses { StopWork, LetWorkFinish };

using WindowWork =
    std::function<std::expected<void, std::string>(std::stop_token stop, const std::function<void(std::string)>& show_text)>;

// Runs `work` on a thread of its own while the calling thread, which owns the window, keeps it
// responsive: it pumps the window at least every `pump_period`, shows the texts the work hands
// over (only the latest when several arrive between two pumps) and watches for the player
// closing it. Once `abandon` says so (asked after every pump), the work is stopped whatever
// `when_closed` says. Returns the work's result once the work has ended.
[[nodiscard]] std::expected<void, std::string> run_beside_window(platform::SetupWindow& window,
                                                                 std::chrono::milliseconds pump_period,
                                                                 WhenWindowCloses when_closed, const std::function<bool()>& abandon,
                                                                 const WindowWork& work);

}  // namespace gravenholt
