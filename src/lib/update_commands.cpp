/*
 * Offers the page two updater commands over one shared `UpdateService`: a check, and a download
 * with install. A successful check that finds an update answers with its `rid`, and the page sends
 * that number back to install it, so the check comes first. During the download, progress leaves
 * as events through the application handle, while the call itself is answered only at the end.
 * Both commands run on threads of their own, where errors become rejections.
 */
#include "lib/update_commands.hpp"

#include <chrono>
#include <optional>
#include <string>

#include "config/updater_settings.hpp"
#include "host/package_installer.hpp"
#include "updater/target_names.hpp"

namespace vx {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A whole non-negative number under `key`; nothing when the key is absent or null and optional.
Result<std::optional<std::uint64_t>> take_count(const json& args, std::string_view command, std::string_view key,
                                                bool required) {
  // Stays null for an absent key, a null value and arguments that are no object, so a required
  // count given as null is reported as missing.
  const json* value = nullptr;
  if (args.is_object()) {
    auto it = args.find(std::string(key));
    if (it != args.end() && !it->is_null()) value = &*it;
  }
  std::string prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
  if (value == nullptr) {
    if (!required) return std::optional<std::uint64_t>();
    return fail(ErrorKind::InvalidInput,
                prefix + "command " + std::string(command) + " missing required key " + std::string(key));
  }
  // Read from the page's text, a count is unsigned; built in code, it may be a signed number.
  if (!value->is_number_integer() || (!value->is_number_unsigned() && value->get<std::int64_t>() < 0)) {
    // Text, fractions and negative numbers end here, with the value shown as JSON: -3 gives "found
    // -3". Even 5.0 is refused, since the JSON library stores it as floating point.
    return fail(ErrorKind::InvalidInput, prefix + "expected a whole number of at least 0, found " + value->dump());
  }
  // A signed value that gets this far is not negative, so the conversion keeps it.
  return std::optional<std::uint64_t>(value->get<std::uint64_t>());
}

// A default-built JSON value is null, so the key stays in the answer when there is no text.
ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json();
}

}  // namespace

std::shared_ptr<updater::UpdateService> make_update_service(const host::AppConfiguration& config) {
  updater::UpdateServiceConfig service;
  // Without an "updater" entry the settings are read from an empty object.
  service.settings = updater::read_update_settings(config.plugin_settings.value("updater", json::object()));
  service.current_version = config.version;
  // The target names depend on the kind of package this build is marked as.
  service.targets = updater::build_target_names(updater::package_kind_from_marker(config::package_kind_marker()));
  service.installer = host::install_update_package;
  return std::make_shared<updater::UpdateService>(std::move(service));
}

// Has three outcomes: an error, null when there is no update, and an object describing the one
// found.
Result<ordered_json> updater_check(updater::UpdateService& service, const json& args) {
  auto timeout = take_count(args, "check", "timeout", false);
  if (!timeout) return timeout.error();
  // An absent or null `timeout` falls back to the default; a given one counts in milliseconds.
  auto found = service.check(std::chrono::milliseconds(timeout->value_or(kDefaultCheckTimeoutMs)));
  if (!found) return found.error();
  if (!*found) return ordered_json();
  const updater::AvailableUpdate& update = (*found)->update;
  return ordered_json{{"rid", (*found)->id},
                      {"version", update.version},
                      {"currentVersion", service.current_version()},
                      {"date", text_or_null(update.pub_date)},
                      {"body", text_or_null(update.notes)}};
}

// Blocks until the service has finished, so it must not run on a shared worker. The callback
// refers to `handle` by reference and is valid only during this call.
Result<ordered_json> updater_download_and_install(updater::UpdateService& service, const host::AppHandlePtr& handle,
                                                  const json& args) {
  auto rid = take_count(args, "download_and_install", "rid", true);
  if (!rid) return rid.error();
  // The first `*` opens the Result and the second the optional, which is filled because `rid` is
  // required.
  auto installed = service.download_and_install(**rid, [&](const updater::DownloadEvent& event) {
    handle->emit(kUpdateProgressEvent, download_event_json(event));
  });
  if (!installed) return installed.error();
  return ordered_json();
}

// Gives each event as a name with its numbers under `data`: a chunk of 4096 bytes becomes
// {"event":"Progress","data":{"chunkLength":4096}}. When the total size is not known,
// `contentLength` is null, not left out.
ordered_json download_event_json(const updater::DownloadEvent& event) {
  switch (event.kind) {
    case updater::DownloadEvent::Kind::Started:
      return {
          {"event", "Started"},
          {"data", {{"contentLength", event.content_length ? ordered_json(*event.content_length) : ordered_json()}}}};
    case updater::DownloadEvent::Kind::Progress:
      return {{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    case updater::DownloadEvent::Kind::Finished: break;
  }
  // Finished carries no `data` key, so a reader must look at `event` first.
  return {{"event", "Finished"}};
}

void add_update_commands(host::PluginCommands& commands, const std::shared_ptr<updater::UpdateService>& service) {
  // A check waits on the network and an install on a download and the installer: each runs on a
  // thread of its own, so quick commands never queue behind them.
  auto on_own_thread = [](auto work) {
    // `work` is copied into the handler and again into each call's thread, so calls at the same
    // time share only what it points to, here the service.
    return [work](host::Call call, const host::AppHandlePtr& handle) {
      // Copied before `call` moves into the thread's task; it is what can still answer if the
      // thread fails to start.
      auto responder = call.responder;
      auto started = handle->runtime().spawn_long([work, handle, call = std::move(call)] {
        Result<ordered_json> result = work(call.args, handle);
        if (result) {
          call.responder->resolve(*result);
        } else {
          call.responder->reject(result.error().message);
        }
      });
      if (!started) responder->reject(started.error().message);
    };
  };
  // Each handler holds the service by shared pointer, so both see the same one: a `rid` from a
  // check means something to the install.
  commands.add("plugin:updater|check", on_own_thread([service](const json& args, const host::AppHandlePtr&) {
                 return updater_check(*service, args);
               }));
  // Needs the handle, unlike the check, because the progress events go out through it.
  commands.add("plugin:updater|download_and_install",
               on_own_thread([service](const json& args, const host::AppHandlePtr& handle) {
                 return updater_download_and_install(*service, handle, args);
               }));
}

}  // namespace vx
