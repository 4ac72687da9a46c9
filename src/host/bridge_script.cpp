#include "host/bridge_script.hpp"

#include <nlohmann/json.hpp>

#include "host/application.hpp"

namespace vx::host {

std::string bridge_script(const std::string& post) {
  // Replies come back as {"ok":true,"value":...} or {"ok":false,"error":"text"}, so a rejection
  // always reaches the page as a text.
  return R"JS((() => {
  if (window.top !== window || window[")JS" +
         std::string(kBridgeGlobal) + R"JS("]) return;
  const listeners = new Map();
  const post = (text) => )JS" +
         post + R"JS(;
  let nextListener = 0;
  const host = {
    invoke(command, args) {
      let text;
      try {
        text = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
      } catch (error) {
        return Promise.reject(String(error && error.message ? error.message : error));
      }
      return Promise.resolve()
        .then(() => post(text))
        .then(
          (reply) => {
            const envelope = JSON.parse(String(reply));
            if (envelope.ok) return envelope.value;
            throw String(envelope.error);
          },
          (error) => {
            throw typeof error === "string" ? error : String(error && error.message ? error.message : error);
          },
        );
    },
    // The host sends an event only while the page listens to it, through its event service.
    listen(event, handler) {
      const name = String(event);
      const id = ++nextListener;
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = (payload) => handler({ event: name, payload });
      listeners.get(name).add(entry);
      host.invoke("plugin:event|listen", { event: name, handler: id }).catch((error) => console.error(error));
      return () => {
        if (!listeners.get(name)?.delete(entry)) return;
        host.invoke("plugin:event|unlisten", { event: name, eventId: id }).catch((error) => console.error(error));
      };
    },
    __deliver(event, payload) {
      for (const entry of [...(listeners.get(event) ?? [])]) {
        try { entry(payload); } catch (error) { console.error(error); }
      }
    },
  };
  Object.defineProperty(window, ")JS" +
         std::string(kBridgeGlobal) + R"JS(", { value: Object.freeze(host), enumerable: false });
})();)JS";
}

std::string event_script(const std::string& event, const std::string& payload_json) {
  return "window." + std::string(kBridgeGlobal) + " && window." + std::string(kBridgeGlobal) + ".__deliver(" +
         nlohmann::json(event).dump() + ", " + payload_json + ");";
}

}  // namespace vx::host
