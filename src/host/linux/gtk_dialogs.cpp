/*
 * Shows GTK's file choosers and a replace question without blocking the caller. Each request is
 * copied into a task for the GTK thread, which builds the dialog, shows it and returns; the answer
 * comes later through the caller's callback, run from the dialog's "response" signal. Between
 * those two moments the callback lives in a heap object that the signal handler frees, along with
 * the dialog. The choosers share the filter and default path helpers, and a cancelled one answers
 * with an empty optional.
 */
#include "host/linux/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <utility>

#include "host/linux/gtk_main_thread.hpp"

namespace vx::host {

namespace {

// The chooser's name pattern of a file extension, matching it in any letter case ("png" gives
// "*.[pP][nN][gG]"): GTK's patterns match case exactly.
std::string any_case_pattern(std::string_view extension) {
  // Without this case "*" would become "*.*", which misses names that have no dot.
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = g_ascii_tolower(c);
    const char upper = g_ascii_toupper(c);
    // Digits, dots and the bytes of non-ASCII letters have no ASCII case, so they go in as they
    // are: "mp3" gives "*.[mM][pP]3".
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += {'[', lower, upper, ']'};
    }
  }
  return pattern;
}

}  // namespace

GtkFileFilter* gtk_file_filter_of(const FileFilter& filter) {
  GtkFileFilter* gtk_filter = gtk_file_filter_new();
  gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
  for (const std::string& extension : filter.extensions) {
    gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
  }
  // A file passes the filter when it matches any one of its patterns or MIME types, so these widen
  // the choice rather than narrow it.
  for (const std::string& type : filter.mime_types) gtk_file_filter_add_mime_type(gtk_filter, type.c_str());
  return gtk_filter;
}

namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& filter : filters) {
    gtk_file_chooser_add_filter(chooser, gtk_file_filter_of(filter));  // takes the floating reference
  }
}

// A default path: an absolute one opens its folder with its name filled in; a bare name only
// fills in the name (for a save) or is ignored (for an open).
void apply_default_path(GtkFileChooser* chooser, const std::string& default_path, bool save) {
  if (default_path.empty()) return;
  std::string name = default_path;
  if (default_path.front() == '/') {
    // An existing folder is opened itself and no name is suggested; otherwise its last component
    // would be split off below and offered as a file name.
    if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
      return;
    }
    // For "/home/u/a.png" the folder is "/home/u" and the name "a.png". Both GLib calls return new
    // strings that must be freed here.
    char* folder = g_path_get_dirname(default_path.c_str());
    gtk_file_chooser_set_current_folder(chooser, folder);
    g_free(folder);
    char* base = g_path_get_basename(default_path.c_str());
    name = base;
    g_free(base);
  }
  // GTK accepts a suggested name only in choosers that save or create, so an open must not reach
  // this call.
  if (save) gtk_file_chooser_set_current_name(chooser, name.c_str());
}

// What a shown chooser needs until its response arrives, after the function that built it has
// returned.
struct Pending {
  GtkFileChooserNative* native;
  std::function<void(GtkFileChooserNative*, int)> finish;
};

// Takes over the caller's reference to the chooser and returns at once; the response handler drops
// that reference.
void run_native(GtkFileChooserNative* native, std::function<void(GtkFileChooserNative*, int)> finish) {
  auto* pending = new Pending{native, std::move(finish)};
  // The unary plus turns the lambda into a plain function pointer, which a C callback needs. Such
  // a lambda can capture nothing, so its state travels through the data pointer.
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog*, int response, gpointer data) {
                     auto* pending = static_cast<Pending*>(data);
                     // The callback must run before the unref, because it still reads the chosen
                     // files and filter from the chooser.
                     pending->finish(pending->native, response);
                     g_object_unref(pending->native);
                     delete pending;
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

class GtkDialogs final : public NativeDialogs {
 public:
  explicit GtkDialogs(std::function<void*()> parent) : parent_(std::move(parent)) {}

  void save(const SaveDialogRequest& request, std::function<void(std::optional<SaveDialogAnswer>)> done) override {
    // The request is copied because the caller's reference may be gone when the task runs. The
    // task also uses this object for parent(), so the object must still exist then. Being mutable
    // lets the callback be moved on instead of copied.
    on_main_thread([this, request, done = std::move(done)]() mutable {
      GtkFileChooserNative* native =
          gtk_file_chooser_native_new(request.title.empty() ? "Save File" : request.title.c_str(), parent(),
                                      GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
      auto* chooser = GTK_FILE_CHOOSER(native);
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      add_filters(chooser, request.filters);
      apply_default_path(chooser, request.default_path, true);
      run_native(native, [done = std::move(done)](GtkFileChooserNative* native, int response) {
        auto* chooser = GTK_FILE_CHOOSER(native);
        // The name is also null when the accepted location has no local path, and that is answered
        // like a cancel.
        char* file = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(chooser) : nullptr;
        if (file == nullptr) return done(std::nullopt);
        SaveDialogAnswer answer{file, std::nullopt};
        g_free(file);
        if (GtkFileFilter* chosen = gtk_file_chooser_get_filter(chooser)) {
          // Filters were added in request order, so the position in this list is the index into
          // request.filters: picking the second gives 1. Only the list is freed, as the filters
          // belong to the chooser.
          GSList* all = gtk_file_chooser_list_filters(chooser);
          int index = g_slist_index(all, chosen);
          g_slist_free(all);
          if (index >= 0) answer.filter = static_cast<std::size_t>(index);
        }
        done(std::move(answer));
      });
    });
  }

  void open(const OpenDialogRequest& request,
            std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override {
    on_main_thread([this, request, done = std::move(done)]() mutable {
      GtkFileChooserAction action =
          request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
      GtkFileChooserNative* native = gtk_file_chooser_native_new(request.title.empty() ? "Open" : request.title.c_str(),
                                                                 parent(), action, "_Open", "_Cancel");
      auto* chooser = GTK_FILE_CHOOSER(native);
      gtk_file_chooser_set_select_multiple(chooser, request.multiple);
      add_filters(chooser, request.filters);
      apply_default_path(chooser, request.default_path, false);
      run_native(native, [done = std::move(done)](GtkFileChooserNative* native, int response) {
        if (response != GTK_RESPONSE_ACCEPT) return done(std::nullopt);
        std::vector<std::filesystem::path> paths;
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
        for (GSList* item = files; item != nullptr; item = item->next) {
          // The path copies the characters, so the string can be freed right after; the list cells
          // are freed separately below.
          paths.emplace_back(static_cast<char*>(item->data));
          g_free(item->data);
        }
        g_slist_free(files);
        // An accepted choice without local paths counts as a cancel, so a caller that gets a list
        // can rely on at least one entry.
        if (paths.empty()) return done(std::nullopt);
        done(std::move(paths));
      });
    });
  }

  void confirm_replace(const std::filesystem::path& path, std::function<void(bool)> done) override {
    on_main_thread([this, path, done = std::move(done)]() mutable {
      GtkWidget* dialog = gtk_message_dialog_new(parent(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                                 "A file named \xE2\x80\x9C%s\xE2\x80\x9D already exists. "
                                                 "Do you want to replace it?",
                                                 path.filename().c_str());
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "Replacing it will overwrite its contents.");
      gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT,
                             nullptr);
      // Pressing Enter at once keeps the existing file.
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      auto* boxed = new std::function<void(bool)>(std::move(done));
      g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
                         // Closing the window sends a different response from the Replace button,
                         // so it too answers false.
                         auto* done = static_cast<std::function<void(bool)>*>(data);
                         (*done)(response == GTK_RESPONSE_ACCEPT);
                         delete done;
                         // GTK itself holds the reference to a top-level window, so it is ended by
                         // destroying it, not by an unref as with the native choosers.
                         gtk_widget_destroy(GTK_WIDGET(dialog));
                       }),
                       boxed);
      gtk_widget_show(dialog);
    });
  }

 private:
  GtkWindow* parent() const {
    // Asked anew for each dialog, inside the GTK thread's task. An empty function or a null result
    // gives a dialog without a parent.
    void* window = parent_ ? parent_() : nullptr;
    return window == nullptr ? nullptr : GTK_WINDOW(window);
  }

  std::function<void*()> parent_;
};

}  // namespace

std::shared_ptr<NativeDialogs> gtk_dialogs(std::function<void*()> parent) {
  return std::make_shared<GtkDialogs>(std::move(parent));
}

}  // namespace vx::host
