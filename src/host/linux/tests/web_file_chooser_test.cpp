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

// Counts the choosers answered, so a test knows when one is over.
class CountingDialogs final : public NativeDialogs {
 public:
  explicit CountingDialogs(std::shared_ptr<NativeDialogs> inner) : inner_(std::move(inner)) {}
  void save(const SaveDialogRequest& request, std::function<void(std::optional<SaveDialogAnswer>)> done) override {
    inner_->save(request, std::move(done));
  }
  void open(const OpenDialogRequest& request,
            std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override {
    inner_->open(request, [this, done = std::move(done)](auto picked) {
      done(std::move(picked));
      ++answered;
    });
  }
  void confirm_replace(const std::filesystem::path& path, std::function<void(bool)> done) override {
    inner_->confirm_replace(path, std::move(done));
  }

  int answered = 0;

 private:
  std::shared_ptr<NativeDialogs> inner_;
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

  // Runs a script and gives its value as JSON.
  nlohmann::json run(const std::string& script) {
    struct Outcome {
      bool done = false;
      std::string json;
    } outcome;
    webkit_web_view_evaluate_javascript(
        web_view_, ("JSON.stringify(" + script + ")").c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          auto* outcome = static_cast<Outcome*>(data);
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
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
    return nlohmann::json::parse(outcome.json, nullptr, false);
  }

  // The page clicks its input, as its pick button does, and says what the input then holds.
  nlohmann::json pick() {
    run("(window.__changes = 0, document.querySelector('input').onchange = () => window.__changes++, 0)");
    const int before = counting_->answered;
    run("(document.querySelector('input').click(), 0)");
    spin([&] { return counting_->answered > before; });
    // The page hears of a pick a moment after the chooser handed it over.
    spin([] { return false; }, std::chrono::milliseconds(300));
    return run("[window.__changes, [...document.querySelector('input').files].map((f) => f.name)]");
  }

  template <typename Done>
  static void spin(Done done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  }

  std::shared_ptr<NotingDialogs> real_ = std::make_shared<NotingDialogs>();
  std::shared_ptr<ScriptedDialogAnswers> answers_ = std::make_shared<ScriptedDialogAnswers>();
  std::shared_ptr<CountingDialogs> counting_ = std::make_shared<CountingDialogs>(scripted_dialogs(real_, answers_));
  std::shared_ptr<NativeDialogs> dialogs_ = counting_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
};

TEST_F(WebFileChooser, TheAcceptListBecomesTheFirstFilterAndAllFilesTheSecond) {
  load(R"(<input type="file" accept=".png,.jpg,.jpeg,.webp,.bmp" multiple>)");
  EXPECT_EQ(pick(), nlohmann::json::parse("[0, []]")) << "cancelled: nothing chosen";
  load(R"(<input type="file" accept=" .PDF, image/WebP">)");
  EXPECT_EQ(pick(), nlohmann::json::parse("[0, []]"));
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
  EXPECT_EQ(pick(), nlohmann::json::parse(R"([1, ["b.png", "a.png"]])"));

  // An input of one file takes the first of several answered; a cancel keeps what it holds.
  load(R"(<input type="file" accept=".pdf">)");
  answers_->push(nlohmann::json::array({"/tmp/slides/deck.pdf", "/tmp/slides/a.png"}));
  EXPECT_EQ(pick(), nlohmann::json::parse(R"([1, ["deck.pdf"]])"));
  answers_->push(nullptr);
  EXPECT_EQ(pick(), nlohmann::json::parse(R"([0, ["deck.pdf"]])"));
  EXPECT_TRUE(real_->requests.empty()) << "every chooser was answered by the script";
}

}  // namespace
}  // namespace vx::host
