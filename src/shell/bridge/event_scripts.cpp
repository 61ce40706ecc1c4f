#include "shell/bridge/event_scripts.hpp"

#include "shell/bridge/script_literal.hpp"

namespace orvanel::shell::bridge {

std::string registration_script(std::string_view event, const EventTarget& target, std::uint32_t event_id,
                                std::uint32_t handler_id) {
  const std::string name = js_literal(std::string{event});
  const std::string id = js_literal(std::to_string(event_id));
  // The table and its per-event objects are prototype-less and cannot be
  // removed; a listener property can (its page may forget it).
  return "(function () {\n"
         "  let table = window.__internal_unstable_listeners_object_id__;\n"
         "  if (table === undefined) {\n"
         "    table = Object.create(null);\n"
         "    Object.defineProperty(window, '__internal_unstable_listeners_object_id__', { value: table });\n"
         "  }\n"
         "  let listeners = table[" +
         name +
         "];\n"
         "  if (listeners === undefined) {\n"
         "    listeners = Object.create(null);\n"
         "    Object.defineProperty(table, " +
         name +
         ", { value: listeners });\n"
         "  }\n"
         "  Object.defineProperty(listeners, " +
         id +
         ", {\n"
         "    value: { target: " +
         js_literal(to_json(target)) + ", handlerId: " + std::to_string(handler_id) +
         " },\n"
         "    configurable: true,\n"
         "  });\n"
         "})();";
}

std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<std::uint32_t>& ids) {
  std::string id_list = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) {
      id_list += ',';
    }
    id_list += std::to_string(ids[i]);
  }
  id_list += ']';
  std::string script =
      "(function () {\n  const deliver = window.__internal_unstable_listeners_function_id__;\n"
      "  if (deliver) {\n    deliver({ event: ";
  script += js_literal(std::string{event});
  // The payload goes in as data: an object literal would turn a "__proto__"
  // key into the object's prototype instead of an own property.
  script += ", payload: JSON.parse(";
  script += js_literal(std::string{payload_json});
  script += ") }, ";
  script += id_list;
  script += ");\n  }\n})();";
  return script;
}

}  // namespace orvanel::shell::bridge
