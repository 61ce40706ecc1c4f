#pragma once

// The scripts the event layer runs in pages: registering a listener in the
// page's listener table, and handing an event to the page's delivery
// function. Pure.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/event_target.hpp"

namespace orvanel::shell::bridge {

// Script that records a new listener in the page's listener table.
std::string registration_script(std::string_view event, const EventTarget& target, std::uint32_t event_id,
                                std::uint32_t handler_id);

// Script that hands one event to the page's delivery function. `payload_json`
// is JSON text.
std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<std::uint32_t>& ids);

}  // namespace orvanel::shell::bridge
