#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/app_handle.hpp"
#include "host/application.hpp"
#include "host/call_message.hpp"
#include "host/event_listeners.hpp"
#include "host/native_dialogs.hpp"
#include "host/permissions.hpp"
#include "host/plugin_commands.hpp"

namespace vx::host {

// Whether `url` is a page of the application's own origin. Nothing else counts as local, the
// development server's address included.
bool is_app_page(std::string_view url);

// The one entry of every command call from a page, whichever way the call travelled:
// - a plugin command ("plugin:...") runs only when the permission authority admits its key for
//   the calling window and page, else it fails with "Command <key> not allowed by ACL" and no
//   plugin sees it; an admitted key without a body fails with "Command <key> not found". Bodies
//   run on the task runtime's workers. "plugin:event|listen" and "plugin:event|unlisten" are the
//   host's own and are answered at once, so a listen always takes effect before the calls the
//   page makes after it;
// - any other command is the program's own, not checked against the grant, but taken only from
//   the application's own pages: automation calls (when `answers` is set, that is with
//   --automation) and then the program's handler.
class CallGate {
 public:
  CallGate(std::shared_ptr<const PermissionAuthority> permissions, PluginCommands plugins, InvokeHandler app_commands,
           std::shared_ptr<EventListeners> listeners, std::shared_ptr<ScriptedDialogAnswers> answers)
      : permissions_(std::move(permissions)),
        plugins_(std::move(plugins)),
        app_commands_(std::move(app_commands)),
        listeners_(std::move(listeners)),
        answers_(std::move(answers)) {}

  void dispatch(Call call, const CallSource& source, const AppHandlePtr& handle) const;

 private:
  void event_command(Call& call, const AppHandlePtr& handle) const;

  std::shared_ptr<const PermissionAuthority> permissions_;
  PluginCommands plugins_;
  InvokeHandler app_commands_;
  std::shared_ptr<EventListeners> listeners_;
  std::shared_ptr<ScriptedDialogAnswers> answers_;
};

// "automation_dialog_answer" {answer}: queues what the next native dialog answers (see
// ScriptedDialogAnswers); only a window started with --automation takes it.
inline constexpr const char* kAutomationDialogAnswerCommand = "automation_dialog_answer";

}  // namespace vx::host
