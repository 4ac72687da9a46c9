#pragma once

#include <memory>

#include "host/native_dialogs.hpp"

// WebKit's own names, so that only .cpp files include its headers.
// NOLINTBEGIN(bugprone-reserved-identifier,modernize-use-using)
typedef struct _WebKitFileChooserRequest WebKitFileChooserRequest;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;
// NOLINTEND(bugprone-reserved-identifier,modernize-use-using)

namespace vx::host {

// Lets the web views of `content` tell the chooser which name endings a file input accepts: the
// web view hands over only the media types of an accept list. The page does not see it.
void watch_file_inputs(WebKitUserContentManager* content);

// Answers the web view's request to choose files for a file input through `dialogs`, with the
// filters of the input's accept list (see file_input_dialog). A cancelled chooser leaves the
// input as it was. Called on the GTK thread from the web view's "run-file-chooser" signal.
void run_file_chooser(WebKitWebView* web_view, WebKitFileChooserRequest* request,
                      const std::shared_ptr<NativeDialogs>& dialogs);

}  // namespace vx::host
