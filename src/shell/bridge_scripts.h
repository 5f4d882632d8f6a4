#pragma once

#include <string>
#include <string_view>

namespace gravenholt::shell {

// The script world that page scripts of no frame can see; the message handler lives there.
inline constexpr char bridge_world_name[] = "gravenholt-bridge";
inline constexpr char bridge_handler_name[] = "bridge";

// Defines window.__GRAVENHOLT__ in the top page (scripts/page-api.js) with its opener member
// (scripts/opener-api.js) and, with the opener plug-in, its link-click listener
// (scripts/link-click.js).
std::string page_api_script(bool opener_plugin);

// Runs in the bridge world of the top frame (scripts/relay.js), holding the key.
std::string relay_script(std::string_view key);

// The body, run in the bridge world, that delivers one event to one listener of the page.
inline constexpr char deliver_event_body[] = "return globalThis.__gravenholtDeliver(event, id, payload);";

}  // namespace gravenholt::shell
