#pragma once

#include <string>
#include <string_view>

namespace gravenholt::platform {

// The script world that page scripts of no frame can see; the message handler lives there.
inline constexpr char bridge_world_name[] = "gravenholt-bridge";
inline constexpr char bridge_handler_name[] = "bridge";

// Defines window.__GRAVENHOLT__ in the top page (core.invoke, event.listen,
// window.startDragging, opener.openUrl) and, with the opener, its link-click listener.
std::string page_api_script(bool opener_plugin);

// Runs in the bridge world of the top frame: passes the page's calls, with the key, to the
// message handler, and hands replies and events back to the page.
std::string relay_script(std::string_view key);

// The body, run in the bridge world, that delivers one event to one listener of the page.
inline constexpr char deliver_event_body[] = "return globalThis.__gravenholtDeliver(event, id, payload);";

}  // namespace gravenholt::platform
