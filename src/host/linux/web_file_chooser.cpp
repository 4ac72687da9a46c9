#include "host/linux/web_file_chooser.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "host/file_input_chooser.hpp"

namespace vx::host {
namespace {

// A script world of its own, so the page can neither see nor change what it notes.
constexpr const char* kWorld = "vellumorix-file-input";

// Notes the accept list of the file input last clicked in the top page, with the click itself; a
// click (a script's or the user's, directly or through a label) comes before its chooser opens.
constexpr const char* kWatchScript = R"JS(
document.addEventListener('click', (event) => {
  const input = event.target;
  if (input instanceof HTMLInputElement && input.type === 'file') globalThis.fileInputClick = { accept: input.accept, event };
}, true);
)JS";

// Each note serves one chooser: one opened without a click (showPicker) gets no stale list. A click
// the page cancelled opened no chooser, so its note serves none; the chooser's request comes after
// the click's dispatch is over, so whether it was cancelled is known by then.
constexpr const char* kTakeAcceptScript =
    "(() => { const click = globalThis.fileInputClick; globalThis.fileInputClick = undefined;"
    " return click && !click.event.defaultPrevented ? click.accept : ''; })()";

std::vector<std::string> split_accept(const std::string& accept) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = accept.find(',', start);
    entries.push_back(accept.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return entries;
    start = comma + 1;
  }
}

struct PendingChooser {
  WebKitFileChooserRequest* request;
  std::shared_ptr<NativeDialogs> dialogs;
};

void open_chooser(WebKitFileChooserRequest* request, const std::shared_ptr<NativeDialogs>& dialogs,
                  std::vector<std::string> accept) {
  if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request)) {
    for (; *types != nullptr; ++types) accept.emplace_back(*types);
  }
  const bool multiple = webkit_file_chooser_request_get_select_multiple(request) != FALSE;
  g_object_ref(request);
  dialogs->open(file_input_dialog(accept, multiple),
                [request, multiple](std::optional<std::vector<std::filesystem::path>> picked) {
                  if (picked && !picked->empty()) {
                    // An input of one file gets one, whatever answered.
                    if (!multiple) picked->resize(1);
                    std::vector<const gchar*> files;
                    for (const auto& path : *picked) files.push_back(path.c_str());
                    files.push_back(nullptr);
                    webkit_file_chooser_request_select_files(request, files.data());
                  } else {
                    webkit_file_chooser_request_cancel(request);
                  }
                  g_object_unref(request);
                });
}

}  // namespace

void watch_file_inputs(WebKitUserContentManager* content) {
  WebKitUserScript* script =
      webkit_user_script_new_for_world(kWatchScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void run_file_chooser(WebKitWebView* web_view, WebKitFileChooserRequest* request,
                      const std::shared_ptr<NativeDialogs>& dialogs) {
  g_object_ref(request);
  auto* pending = new PendingChooser{request, dialogs};
  webkit_web_view_evaluate_javascript(
      web_view, kTakeAcceptScript, -1, kWorld, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<PendingChooser*>(data);
        std::string accept;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
          if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            accept = text;
            g_free(text);
          }
          g_object_unref(value);
        }
        open_chooser(pending->request, pending->dialogs, split_accept(accept));
        g_object_unref(pending->request);
        delete pending;
      },
      pending);
}

}  // namespace vx::host
