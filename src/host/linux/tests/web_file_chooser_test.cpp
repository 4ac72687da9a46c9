#include "host/linux/web_file_chooser.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// A file input's chooser in a real web view (under a virtual display): what the page's accept
// list becomes, and how the answer, scripted as automation gives it, reaches the input.
namespace vx::host {
namespace {

// The dialogs a window has when nothing is scripted; here they note the request and cancel.
class NotingDialogs final : public NativeDialogs {
 public:
  void save(const SaveDialogRequest&, std::function<void(std::optional<SaveDialogAnswer>)> done) override {
    done(std::nullopt);
  }
  void open(const OpenDialogRequest& request,
            std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override {
    requests.push_back(request);
    done(std::nullopt);
  }
  void confirm_replace(const std::filesystem::path&, std::function<void(bool)> done) override { done(false); }

  std::vector<OpenDialogRequest> requests;
};

class WebFileChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    web_view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    watch_file_inputs(webkit_web_view_get_user_content_manager(web_view_));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
    g_signal_connect(web_view_, "run-file-chooser",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitFileChooserRequest* request, gpointer self) {
                       run_file_chooser(view, request, static_cast<WebFileChooser*>(self)->dialogs_);
                       return TRUE;
                     }),
                     this);
    gtk_widget_show_all(window_);
  }
  void TearDown() override { gtk_widget_destroy(window_); }

  void load(const std::string& input) {
    bool loaded = false;
    gulong id = g_signal_connect(web_view_, "load-changed",
                                 G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                                   if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                                 }),
                                 &loaded);
    webkit_web_view_load_html(web_view_, ("<!doctype html><body>" + input + "</body>").c_str(), "http://localhost/");
    spin([&] { return loaded; });
    g_signal_handler_disconnect(web_view_, id);
  }

  // Runs the body of an async function in the page and gives the value its promise settles with.
  nlohmann::json run_async(const std::string& body) {
    struct Outcome {
      bool done = false;
      std::string json;
    } outcome;
    webkit_web_view_call_async_javascript_function(
        web_view_, ("return JSON.stringify(await (async () => {" + body + "})());").c_str(), -1, nullptr, nullptr,
        nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          auto* outcome = static_cast<Outcome*>(data);
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          if (value != nullptr) {
            char* text = jsc_value_to_string(value);
            outcome->json = text;
            g_free(text);
            g_object_unref(value);
          }
          outcome->done = true;
        },
        &outcome);
    spin([&] { return outcome.done; });
    EXPECT_TRUE(outcome.done) << "the page never settled: " << body;
    return nlohmann::json::parse(outcome.json, nullptr, false);
  }

  // Opens the chooser of the input `selector` names as `open` does (the page clicks it, as its
  // pick button does), waits until the input hears how the chooser ended ("change" or "cancel"),
  // and gives that with the names of the files the input then holds.
  nlohmann::json pick(const std::string& selector = "input", const std::string& open = "input.click();") {
    return run_async("const input = document.querySelector(" + nlohmann::json(selector).dump() +
                     ");"
                     "const heard = new Promise((resolve) => {"
                     "  input.addEventListener('change', () => resolve('change'), {once: true});"
                     "  input.addEventListener('cancel', () => resolve('cancel'), {once: true});"
                     "});" +
                     open + "return [await heard, [...input.files].map((f) => f.name)];");
  }

  template <typename Done>
  static void spin(Done done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  }

  std::shared_ptr<NotingDialogs> real_ = std::make_shared<NotingDialogs>();
  std::shared_ptr<ScriptedDialogAnswers> answers_ = std::make_shared<ScriptedDialogAnswers>();
  std::shared_ptr<NativeDialogs> dialogs_ = scripted_dialogs(real_, answers_);
  GtkWidget* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
};

TEST_F(WebFileChooser, TheAcceptListBecomesTheFirstFilterAndAllFilesTheSecond) {
  load(R"(<input type="file" accept=".png,.jpg,.jpeg,.webp,.bmp" multiple>)");
  EXPECT_EQ(pick(), nlohmann::json::parse(R"(["cancel", []])")) << "cancelled: nothing chosen";
  load(R"(<input type="file" accept=" .PDF, image/WebP">)");
  EXPECT_EQ(pick(), nlohmann::json::parse(R"(["cancel", []])"));
  load(R"(<input type="file">)");
  pick();

  ASSERT_EQ(real_->requests.size(), 3u);
  const OpenDialogRequest& images = real_->requests[0];
  ASSERT_EQ(images.filters.size(), 2u);
  EXPECT_EQ(images.filters[0].name, "Supported files");
  EXPECT_EQ(images.filters[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "webp", "bmp"}));
  EXPECT_TRUE(images.filters[0].mime_types.empty());
  EXPECT_EQ(images.filters[1].name, "All files");
  EXPECT_TRUE(images.multiple);

  const OpenDialogRequest& pdf = real_->requests[1];
  ASSERT_EQ(pdf.filters.size(), 2u);
  EXPECT_EQ(pdf.filters[0].extensions, std::vector<std::string>{"pdf"});
  EXPECT_EQ(pdf.filters[0].mime_types, std::vector<std::string>{"image/webp"});
  EXPECT_FALSE(pdf.multiple);

  ASSERT_EQ(real_->requests[2].filters.size(), 1u) << "an input that takes anything";
  EXPECT_EQ(real_->requests[2].filters[0].name, "All files");
}

TEST_F(WebFileChooser, ScriptedAnswersReachTheInputAndACancelChangesNothing) {
  load(R"(<input type="file" accept=".png" multiple>)");
  answers_->push(nlohmann::json::array({"/tmp/slides/b.png", "/tmp/slides/a.png"}));
  EXPECT_EQ(pick(), nlohmann::json::parse(R"(["change", ["b.png", "a.png"]])"));

  // An input of one file takes the first of several answered; a cancel keeps what it holds.
  load(R"(<input type="file" accept=".pdf">)");
  answers_->push(nlohmann::json::array({"/tmp/slides/deck.pdf", "/tmp/slides/a.png"}));
  EXPECT_EQ(pick(), nlohmann::json::parse(R"(["change", ["deck.pdf"]])"));
  answers_->push(nullptr);
  EXPECT_EQ(pick(), nlohmann::json::parse(R"(["cancel", ["deck.pdf"]])"));
  EXPECT_TRUE(real_->requests.empty()) << "every chooser was answered by the script";
}

// A click the page cancels opens no chooser, so the chooser that opens next without a click (the
// page's showPicker) gets its own input's list, not the cancelled one's.
TEST_F(WebFileChooser, AClickThatOpensNoChooserLeavesNoListForTheNext) {
  load(R"html(<input id="cancelled" type="file" accept=".pdf" onclick="event.preventDefault()">)html"
       R"html(<input id="shown" type="file" accept="image/png">)html");
  EXPECT_EQ(pick("#shown", "document.querySelector('#cancelled').click(); input.showPicker();"),
            nlohmann::json::parse(R"(["cancel", []])"));
  ASSERT_EQ(real_->requests.size(), 1u);
  ASSERT_EQ(real_->requests[0].filters.size(), 2u);
  EXPECT_EQ(real_->requests[0].filters[0].extensions, std::vector<std::string>{});
  EXPECT_EQ(real_->requests[0].filters[0].mime_types, std::vector<std::string>{"image/png"});
}

}  // namespace
}  // namespace vx::host
