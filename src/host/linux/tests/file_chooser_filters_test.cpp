#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "host/file_input_chooser.hpp"
#include "host/linux/gtk_dialogs.hpp"

// The filters of the chooser a file input opens, down to the files GTK lets through them.
namespace vx::host {
namespace {

// Whether GTK's form of `filter` shows a file of that name and media type.
bool shows(const FileFilter& filter, const char* name, const char* media_type = "application/octet-stream") {
  GtkFileFilter* gtk_filter = gtk_file_filter_of(filter);
  g_object_ref_sink(gtk_filter);
  GtkFileFilterInfo info{};
  info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_MIME_TYPE);
  info.display_name = name;
  info.mime_type = media_type;
  const bool shown = gtk_file_filter_filter(gtk_filter, &info) != FALSE;
  g_object_unref(gtk_filter);
  return shown;
}

TEST(FileInputChooser, TheAcceptListIsTheFirstFilterAndAllFilesTheSecond) {
  struct Case {
    std::vector<std::string> accept;
    std::vector<std::string> extensions;
    std::vector<std::string> mime_types;
  };
  const Case cases[] = {
      {{".png", ".jpg", ".jpeg", ".webp", ".bmp"}, {"png", "jpg", "jpeg", "webp", "bmp"}, {}},
      {{".PDF"}, {"pdf"}, {}},
      // Spellings that differ only in case are one entry; entries are trimmed; tokens that are
      // neither an extension nor a media type (".", "png") are ignored.
      {{" .Png ", ".png", "IMAGE/WebP", "image/*", ".", "png", ""}, {"png"}, {"image/webp", "image/*"}},
  };
  for (const Case& c : cases) {
    OpenDialogRequest request = file_input_dialog(c.accept, false);
    ASSERT_EQ(request.filters.size(), 2u) << c.accept.front();
    EXPECT_EQ(request.filters[0].name, "Supported files");
    EXPECT_EQ(request.filters[0].extensions, c.extensions);
    EXPECT_EQ(request.filters[0].mime_types, c.mime_types);
    EXPECT_EQ(request.filters[1].name, "All files");
    EXPECT_EQ(request.filters[1].extensions, std::vector<std::string>{"*"});
    EXPECT_FALSE(request.multiple);
    EXPECT_FALSE(request.directory);
  }
  EXPECT_TRUE(file_input_dialog({".png"}, true).multiple);

  // An input that accepts anything (no list, or nothing usable in it) offers "All files" alone.
  for (const std::vector<std::string>& anything : {std::vector<std::string>{}, std::vector<std::string>{"", "png"}}) {
    OpenDialogRequest request = file_input_dialog(anything, true);
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].name, "All files");
  }
}

TEST(FileInputChooser, GtkShowsTheAcceptedFilesInAnyLetterCaseAndNothingElse) {
  const std::vector<FileFilter> images = file_input_dialog({".png", ".jpg", ".jpeg", ".webp", ".bmp"}, true).filters;
  for (const char* name : {"slide.png", "SLIDE.PNG", "Photo.JpG", "scan.jpeg", "a.b.webp", "old.BMP"}) {
    EXPECT_TRUE(shows(images[0], name)) << name;
  }
  for (const char* name : {"server.py", "run.log", "data.json", "png", "slide.png.txt", "deck.pdf"}) {
    EXPECT_FALSE(shows(images[0], name)) << name;
  }
  for (const char* name : {"server.py", "README", "SLIDE.PNG"}) EXPECT_TRUE(shows(images[1], name)) << name;

  const FileFilter pdf = file_input_dialog({".pdf"}, false).filters[0];
  EXPECT_TRUE(shows(pdf, "Quarterly.PDF"));
  EXPECT_FALSE(shows(pdf, "Quarterly.png"));

  // Media types match the file's type whatever its name, a family through its wildcard.
  const FileFilter typed = file_input_dialog({"image/*", "application/PDF"}, false).filters[0];
  EXPECT_TRUE(shows(typed, "picture", "image/webp"));
  EXPECT_TRUE(shows(typed, "report", "application/pdf"));
  EXPECT_FALSE(shows(typed, "notes.png", "text/plain"));
}

}  // namespace
}  // namespace vx::host
