// The Linux implementation of the desktop host: one GTK window with a WebKitGTK web view that
// serves the embedded front end under the app's own scheme and carries the command bridge.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/log.hpp"
#include "common/percent_decode.hpp"
#include "host/application.hpp"
#include "host/asset_resolver.hpp"
#include "host/bridge_script.hpp"
#include "host/call_gate.hpp"
#include "host/call_message.hpp"
#include "host/call_pieces.hpp"
#include "host/linux/gtk_dialogs.hpp"
#include "host/linux/gtk_main_thread.hpp"
#include "host/linux/web_file_chooser.hpp"
#include "host/platform_paths.hpp"
#include "host/plugins/app_plugins.hpp"
#include "host/plugins/dialog_plugin.hpp"
#include "host/plugins/fs_plugin.hpp"
#include "host/system_opener.hpp"
#include "host/user_folders.hpp"

namespace vx::host {
namespace {

constexpr const char* kLogTarget = "vellumorix::host";
constexpr const char* kMessageHandler = "vellumorix";

bool is_app_uri(const char* uri) { return uri != nullptr && is_app_page(uri); }

// State shared between the main loop and the handles that tasks keep. The pointers are only
// touched on the main thread and are cleared when the window goes away.
struct WindowState {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* web_view = nullptr;
};

// The file-system scope the grant gives the file-system plugin, its folders resolved now.
std::shared_ptr<FsScope> file_system_scope(const PermissionAuthority& permissions, const std::string& identifier) {
  auto resolve = [&](std::string_view variable) { return scope_folder(variable, identifier); };
  const auto& scopes = permissions.grant().global_scopes;
  auto fs = scopes.find("fs");
  if (fs == scopes.end()) return std::make_shared<FsScope>(std::vector<ScopeRule>{}, std::vector<ScopeRule>{});
  return std::make_shared<FsScope>(scope_rules(fs->second.allow, resolve), scope_rules(fs->second.deny, resolve));
}

class LinuxAppHandle final : public AppHandle {
 public:
  LinuxAppHandle(std::string identifier, std::shared_ptr<WindowState> window, std::shared_ptr<EventListeners> listeners,
                 unsigned workers)
      : identifier_(std::move(identifier)),
        window_(std::move(window)),
        listeners_(std::move(listeners)),
        runtime_(workers) {}

  Result<std::filesystem::path> app_data_dir() const override { return application_data_dir(identifier_); }
  Result<std::filesystem::path> resource_dir() const override { return application_resource_dir(); }
  TaskRuntime& runtime() const override { return runtime_; }

  void emit(std::string_view event, const nlohmann::ordered_json& payload) const override {
    if (!listeners_->wanted_or_kept(event, payload)) return;
    std::string script =
        event_script(std::string(event), payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    on_main_thread([window = window_, script = std::move(script)] {
      if (window->web_view == nullptr) return;
      webkit_web_view_evaluate_javascript(window->web_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    });
  }

 private:
  std::string identifier_;
  std::shared_ptr<WindowState> window_;
  std::shared_ptr<EventListeners> listeners_;
  mutable TaskRuntime runtime_;
};

class GtkApplication final : public Application {
 public:
  GtkApplication(AppContext context, const std::vector<std::string>& plugins, PluginCommands program_commands,
                 InvokeHandler handler, SetupHook setup, LaunchOptions options)
      : context_(std::move(context)),
        setup_(std::move(setup)),
        options_(std::move(options)),
        window_state_(std::make_shared<WindowState>()) {
    unsigned workers = std::max(4u, std::thread::hardware_concurrency());
    auto listeners = std::make_shared<EventListeners>();
    listeners_ = listeners;
    handle_ = std::make_shared<LinuxAppHandle>(context_.config.identifier, window_state_, listeners, workers);
    // The dialogs' answers can be scripted only in a window driven by automation.
    std::shared_ptr<ScriptedDialogAnswers> answers;
    dialogs_ = gtk_dialogs([window = window_state_]() -> void* { return window->window; });
    if (options_.automation) {
      answers = std::make_shared<ScriptedDialogAnswers>();
      dialogs_ = scripted_dialogs(dialogs_, answers);
    }
    gate_ = std::make_unique<CallGate>(context_.permissions, plugin_commands(plugins, std::move(program_commands)),
                                       std::move(handler), std::move(listeners), answers);
  }

  // The commands the program adds, with those of the host's own plugins that it asked for.
  PluginCommands plugin_commands(const std::vector<std::string>& plugins, PluginCommands commands) {
    const std::string& identifier = context_.config.identifier;
    auto scope = file_system_scope(*context_.permissions, identifier);
    auto wanted = [&](std::string_view name) {
      return std::find(plugins.begin(), plugins.end(), name) != plugins.end();
    };
    add_path_commands(commands, identifier);
    if (wanted("fs")) add_fs_commands(commands, scope);
    if (wanted("dialog")) add_dialog_commands(commands, dialogs_, scope);
    if (wanted("shell")) add_shell_commands(commands);
    if (wanted("process")) {
      // Resolved now: after a package upgrade the system names the replaced, deleted file.
      auto program = running_program_path();
      if (program) {
        add_process_commands(commands,
                             Relaunch{*program, options_.arguments, [] { on_main_thread([] { gtk_main_quit(); }); }});
      } else {
        log::warn(kLogTarget, "restart is unavailable: " + program.error().message);
      }
    }
    return commands;
  }

  int run() override {
    g_idle_add(
        [](gpointer self) -> gboolean {
          static_cast<GtkApplication*>(self)->on_ready();
          return G_SOURCE_REMOVE;
        },
        this);
    gtk_main();
    return 0;
  }

 private:
  void on_ready() {
    for (const WindowOptions& options : context_.config.windows) {
      if (options.create) create_window(options);
    }
    if (setup_) {
      auto result = setup_(handle_);
      if (!result) log::error(kLogTarget, "setup hook failed: " + result.error().message);
    }
  }

  WebKitWebContext* create_web_context() {
    auto data_dir = web_view_storage_dir(context_.config.identifier);
    auto cache_dir = application_cache_dir(context_.config.identifier);
    WebKitWebsiteDataManager* manager = nullptr;
    if (data_dir && cache_dir) {
      manager = webkit_website_data_manager_new("base-data-directory", data_dir->c_str(), "base-cache-directory",
                                                (*cache_dir / "webview").c_str(), nullptr);
    } else {
      manager = webkit_website_data_manager_new(nullptr);
    }
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);

    webkit_web_context_register_uri_scheme(web_context, kAppScheme, &GtkApplication::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);

    if (options_.automation) {
      webkit_web_context_set_automation_allowed(web_context, TRUE);
      g_signal_connect(web_context, "automation-started", G_CALLBACK(&GtkApplication::on_automation_started), this);
    }
    return web_context;
  }

  void create_window(const WindowOptions& options) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(options.width), static_cast<int>(options.height));
    gtk_window_set_resizable(GTK_WINDOW(window), options.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), options.decorations);
    gtk_window_set_deletable(GTK_WINDOW(window), options.closable);
    gtk_window_set_keep_above(GTK_WINDOW(window), options.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), options.skip_taskbar);
    if (options.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (options.min_width || options.min_height || options.max_width || options.max_height) {
      GdkGeometry hints{};
      int mask = 0;
      if (options.min_width || options.min_height) {
        hints.min_width = static_cast<int>(options.min_width.value_or(0));
        hints.min_height = static_cast<int>(options.min_height.value_or(0));
        mask |= GDK_HINT_MIN_SIZE;
      }
      if (options.max_width || options.max_height) {
        hints.max_width = static_cast<int>(options.max_width.value_or(G_MAXINT16));
        hints.max_height = static_cast<int>(options.max_height.value_or(G_MAXINT16));
        mask |= GDK_HINT_MAX_SIZE;
      }
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, static_cast<GdkWindowHints>(mask));
    }
    set_icon(GTK_WINDOW(window));

    WebKitWebContext* web_context = create_web_context();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string post = "window.webkit.messageHandlers." + std::string(kMessageHandler) + ".postMessage(message)";
    std::string script = bridge_script(post, call_token_);
    const std::string allowed_pages = std::string(kAppOrigin) + "/*";
    const char* allow[] = {allowed_pages.c_str(), nullptr};
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    watch_file_inputs(content);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);
    std::string signal = std::string("script-message-with-reply-received::") + kMessageHandler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkApplication::on_script_message), this);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, options.devtools.value_or(false));
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    auto* web_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, "settings",
                     settings, "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(web_context);
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(&GtkApplication::on_decide_policy), this);
    g_signal_connect(web_view, "run-file-chooser", G_CALLBACK(&GtkApplication::on_run_file_chooser), this);
    if (!options.zoom_hotkeys_enabled) {
      g_signal_connect(web_view, "notify::zoom-level", G_CALLBACK(&GtkApplication::on_zoom_changed), nullptr);
    }

    // The page (or an automation session) asking to close closes the window, and so the app.
    g_signal_connect_swapped(web_view, "close", G_CALLBACK(gtk_widget_destroy), window);
    g_signal_connect(web_view, "load-changed", G_CALLBACK(&GtkApplication::on_load_changed), this);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
    window_state_->label = options.label;
    window_state_->window = window;
    window_state_->web_view = web_view;
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkApplication::on_window_destroyed), this);

    // The page document opens as the origin's root, so the front end's first location is "/".
    std::string url = std::string(kAppOrigin) + (options.url == "index.html" ? "/" : "/" + options.url);
    webkit_web_view_load_uri(web_view, url.c_str());
    if (options.maximized) gtk_window_maximize(GTK_WINDOW(window));
    if (options.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
    if (options.visible) gtk_widget_show_all(window);
    if (options.focus) gtk_widget_grab_focus(GTK_WIDGET(web_view));
  }

  void set_icon(GtkWindow* window) {
    const RgbaImage& icon = context_.application_icon.value_or(context_.default_window_icon);
    if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) return;
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                 static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }

  // Answers a request of the app's scheme with `body`, moved into the response, not copied.
  static void finish(WebKitURISchemeRequest* request, int status, const char* media_type, auto body) {
    using Bytes = decltype(body);
    auto* owned = new Bytes(std::move(body));
    GBytes* data = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
    webkit_uri_scheme_response_set_content_type(response, media_type);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<GtkApplication*>(self_ptr);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    const std::string_view path = raw_path == nullptr ? "" : raw_path;
    if (path == kCallPath) return self->take_call_request(request);
    auto asset = resolve_asset(*self->context_.assets, path);
    if (!asset) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    finish(request, 200, asset->media_type.c_str(), std::move(asset->bytes));
  }

  // Whether a request of the app's scheme came from the app's own page in the main window with
  // `method`. The web view sends no Origin with a request of the page's own origin.
  bool from_app_page(WebKitURISchemeRequest* request, std::string_view method) const {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers == nullptr ? nullptr : soup_message_headers_get_one(headers, "Origin");
    const char* sent = webkit_uri_scheme_request_get_http_method(request);
    return (origin == nullptr || std::string_view(origin) == kAppOrigin) && sent != nullptr && sent == method &&
           is_app_page(webkit_uri_scheme_request_get_web_view(request));
  }

  // A request's body as it arrives.
  static BodyReader body_reader(GInputStream* body) {
    return [body](char* into, std::size_t size) -> Result<std::size_t> {
      if (body == nullptr) return std::size_t{0};
      GError* error = nullptr;
      const gssize read = g_input_stream_read(body, into, size, nullptr, &error);
      if (read >= 0) return static_cast<std::size_t>(read);
      std::string text = std::string("Failed to read the command call: ") + error->message;
      g_error_free(error);
      return fail(ErrorKind::Io, text);
    };
  }

  // A call with large strings, POSTed by the page: its answer is the response. A call's piece
  // (call_pieces.hpp) is kept and answered with an empty object.
  void take_call_request(WebKitURISchemeRequest* request) {
    if (!from_app_page(request, "POST")) {
      finish(request, 403, "text/plain; charset=utf-8", std::string(kBridgeClosed));
      return;
    }
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    auto header = [headers](const char* name) {
      const char* value = headers == nullptr ? nullptr : soup_message_headers_get_one(headers, name);
      return value == nullptr ? std::nullopt : std::optional<std::string>(value);
    };
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (auto piece = header(kCallPieceHeader)) {
      auto kept = pieces_.keep(*piece, call_token_, body_reader(body));
      if (body != nullptr) g_object_unref(body);
      if (kept) return finish(request, 200, "application/json", std::string("{}"));
      const int status = kept.error().kind == ErrorKind::PermissionDenied ? 403 : 400;
      return finish(request, status, "text/plain; charset=utf-8", kept.error().message);
    }
    g_object_ref(request);
    auto responder = std::make_shared<Responder>(
        [this, request](bool ok, std::string text) {
          on_main_thread([this, request, ok, text = std::move(text)]() mutable {
            finish(request, 200, "application/json", envelope(ok, std::move(text)));
            g_object_unref(request);
          });
        },
        write_answer);
    const auto head = header(kCallHeadHeader);
    const auto pieced = header(kCallPiecesHeader);
    // A call's kept pieces go with its reader, so a call refused before it is read drops them too.
    BodyReader reader = pieced ? pieces_.take(*pieced, body_reader(body)) : body_reader(body);
    take_call(webkit_uri_scheme_request_get_web_view(request), responder, [&] {
      return read_call_message(reader, call_token_, head ? std::optional(percent_decode(*head)) : std::nullopt);
    });
    if (body != nullptr) g_object_unref(body);
  }

  // Whether `web_view` is the main window's and shows the app's own page.
  bool is_app_page(WebKitWebView* web_view) const {
    return web_view != nullptr && web_view == window_state_->web_view && is_app_uri(webkit_web_view_get_uri(web_view));
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self_ptr) {
    auto* self = static_cast<GtkApplication*>(self_ptr);
    // The responder answers exactly once, so the references taken here are dropped exactly once,
    // on the main thread, which alone may touch the script context.
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    webkit_script_message_reply_ref(reply);
    auto responder = std::make_shared<Responder>(
        [self, context, reply](bool ok, std::string text) {
          on_main_thread([self, context, reply, ok, text = std::move(text)]() mutable {
            JSCValue* value = jsc_value_new_string(context, self->envelope(ok, std::move(text)).c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
          });
        },
        write_answer);
    char* text = jsc_value_to_string(value);
    self->take_call(self->window_state_->web_view, responder,
                    [&] { return parse_call_message(text == nullptr ? "" : text, self->call_token_); });
    g_free(text);
    return TRUE;
  }

  // The JSON envelope {"ok", "value" | "error" | "answer"} of an answer: a rejection, or a result
  // written by write_answer. Script replies and requests carry a large text slowly, so a framed
  // result goes to the page as the arguments of a function call, which carries them whole, and
  // the envelope holds its ticket as "answer".
  std::string envelope(bool ok, std::string text) {
    const std::size_t end = ok ? text.find('\0') : std::string::npos;
    if (ok && end == std::string::npos) return "{\"ok\":true,\"value\":" + text + "}";
    if (!ok || window_state_->web_view == nullptr) {
      return nlohmann::json{{"ok", false}, {"error", ok ? "The window is closed" : text}}.dump(
          -1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    std::string ticket = new_call_token();
    {
      // The texts are read in place, each ending at the next NUL or at the string's end;
      // write_answer checked that they are UTF-8.
      auto* owned = new std::string(std::move(text));
      GBytes* frame = g_bytes_new_with_free_func(
          owned->c_str(), owned->size() + 1, [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
      std::vector<GVariant*> texts;
      for (std::size_t start = 0; start <= owned->size();) {
        std::size_t stop = std::min(owned->find('\0', start), owned->size());
        GBytes* slice = g_bytes_new_from_bytes(frame, start, stop + 1 - start);
        texts.push_back(g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, slice, TRUE));
        g_bytes_unref(slice);
        start = stop + 1;
      }
      g_bytes_unref(frame);
      GVariantBuilder arguments;
      g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&arguments, "{sv}", "ticket", g_variant_new_string(ticket.c_str()));
      g_variant_builder_add(&arguments, "{sv}", "head", texts[0]);
      // Arrays are no argument type of a function call, so each part is an argument of its own.
      std::string parts;
      for (std::size_t i = 1; i < texts.size(); ++i) {
        const std::string name = "part" + std::to_string(i - 1);
        g_variant_builder_add(&arguments, "{sv}", name.c_str(), texts[i]);
        parts += (i > 1 ? ", " : "") + name;
      }
      const std::string call = "window." + std::string(kBridgeGlobal) + ".__answer(ticket, head, [" + parts + "]);";
      // The web view never drops the floating reference of the arguments it is given, which would
      // keep each answer's serialised copy for good: the call gets a reference of ours.
      GVariant* values = g_variant_ref_sink(g_variant_builder_end(&arguments));
      webkit_web_view_call_async_javascript_function(window_state_->web_view, call.c_str(), -1, values, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr);
      g_variant_unref(values);
    }
    return "{\"ok\":true,\"answer\":\"" + ticket + "\"}";
  }

  // The one entry of every call the page makes: the page check, then the command's owner.
  void take_call(WebKitWebView* from, const std::shared_ptr<Responder>& responder,
                 const std::function<Result<CallMessage>()>& read) {
    if (!is_app_page(from)) return responder->reject(kBridgeClosed);
    auto parsed = read();
    if (!parsed) return responder->reject(parsed.error().message);
    const char* page = webkit_web_view_get_uri(from);
    CallSource source{window_state_->label, window_state_->label, is_app_uri(page), page == nullptr ? "" : page};
    gate_->dispatch(Call{std::move(parsed->command), std::move(parsed->args), responder}, source, handle_);
  }

  // A page that loads anew has no listeners yet, and no call in pieces.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<GtkApplication*>(self_ptr);
    self->listeners_->page_loaded();
    self->pieces_.clear();
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // The window never leaves the app: web addresses (http, https) open in the desktop's browser,
    // and anything else (a file dropped outside the drop zone, another scheme) is refused.
    std::string target = uri == nullptr ? "" : uri;
    if (auto opened = open_web_address(target); !opened) log::warn(kLogTarget, opened.error().message);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // A file input's chooser is ours, so it offers the input's accept list (WebKit's own lists every
  // file). A view that a WebDriver session drives never asks: the session answers file inputs.
  static gboolean on_run_file_chooser(WebKitWebView* web_view, WebKitFileChooserRequest* request, gpointer self_ptr) {
    run_file_chooser(web_view, request, static_cast<GtkApplication*>(self_ptr)->dialogs_);
    return TRUE;
  }

  // With zoom shortcuts off the page always stays at its own scale, whatever input asked otherwise.
  static void on_zoom_changed(WebKitWebView* web_view, GParamSpec*, gpointer) {
    if (webkit_web_view_get_zoom_level(web_view) != 1.0) webkit_web_view_set_zoom_level(web_view, 1.0);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "vellumorix");
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkApplication::on_automation_create_web_view), self_ptr);
  }

  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self_ptr) {
    return static_cast<GtkApplication*>(self_ptr)->window_state_->web_view;
  }

  static void on_window_destroyed(GtkWidget*, gpointer self_ptr) {
    static_cast<GtkApplication*>(self_ptr)->window_state_->web_view = nullptr;
    static_cast<GtkApplication*>(self_ptr)->window_state_->window = nullptr;
    gtk_main_quit();
  }

  AppContext context_;
  SetupHook setup_;
  LaunchOptions options_;
  std::shared_ptr<WindowState> window_state_;
  std::shared_ptr<EventListeners> listeners_;
  std::shared_ptr<LinuxAppHandle> handle_;
  std::shared_ptr<NativeDialogs> dialogs_;
  const std::string call_token_ = new_call_token();
  CallPieces pieces_;
  std::unique_ptr<CallGate> gate_;
};

}  // namespace

Result<std::unique_ptr<Application>> Builder::build(AppContext context, const LaunchOptions& options) {
  if (!gtk_init_check(nullptr, nullptr)) return fail("failed to initialise GTK: cannot open the display");
  if (!context.assets || !context.assets->load("/index.html")) {
    return fail("the embedded asset table has no page \"/index.html\"");
  }
  context.assets->prepare();
  std::unique_ptr<Application> app =
      std::make_unique<GtkApplication>(std::move(context), plugins_, plugin_commands_, handler_, setup_, options);
  return app;
}

}  // namespace vx::host
