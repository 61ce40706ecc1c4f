#pragma once

// The `event` command group: `listen`, `unlisten`, `emit` and `emit_to`,
// over the event layer. Arguments come from the request's JSON body.

#include <memory>
#include <string_view>

#include "shell/bridge/dispatch.hpp"
#include "shell/bridge/event_layer.hpp"

namespace orvanel::shell::bridge {

class EventCommandGroup final : public CommandGroup {
 public:
  // `layer` must outlive the group. Main thread.
  explicit EventCommandGroup(EventLayer& layer) : layer_{layer} {}

  bool handle(std::string_view command_name, InvokeRequest& request, const PageContext& page,
              AnswerCallback& respond) override;

 private:
  EventLayer& layer_;
};

}  // namespace orvanel::shell::bridge
