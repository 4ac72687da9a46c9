/*
 * Feeds scripted chunks through the pump that turns a sidecar's output into log records, and
 * compares the captured messages and levels. The chunk borders are chosen to fall inside lines and
 * line ends, so the results depend on the pump joining reads correctly. Standard error is expected
 * at warning level, standard output at info.
 */
#include "sidecar/support/output_pump.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "log_capture.hpp"
#include "sidecar/support/line_reader.hpp"

namespace vx::sidecar {
namespace {

// Hands out its chunks one read at a time, then an error or the end.
class ScriptedPipe final : public host::OutputPipe {
 public:
  ScriptedPipe(std::deque<std::string> chunks, bool fail_at_end) : chunks_(std::move(chunks)), fail_(fail_at_end) {}
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    if (chunks_.empty()) {
      if (fail_) return fail(ErrorKind::Io, "Input/output error (os error 5)");
      return std::size_t{0};
    }
    std::string chunk = std::move(chunks_.front());
    chunks_.pop_front();
    std::size_t n = std::min(size, chunk.size());
    std::memcpy(buffer, chunk.data(), n);
    // What does not fit the caller's buffer goes back to the front, so no bytes are lost and their
    // order holds.
    if (n < chunk.size()) chunks_.push_front(chunk.substr(n));
    return n;
  }

 private:
  std::deque<std::string> chunks_;
  bool fail_;
};

TEST(OutputPump, LogsEveryLineThatIsNotBlankAndReadsPastBytesThatAreNotUtf8) {
  testing::LogCapture logs;
  // The line end after "word" is split over two chunks, the U+3000 line counts as blank, and
  // "last" has no line feed yet must still be logged.
  ScriptedPipe pipe({"  \r\n\tword  \r", "\nbroken \xFF\xFE line\n", "\xE3\x80\x80\n", "after it\nlast"}, false);
  pump_sidecar_output("stderr", pipe);
  std::vector<std::string> expected = {"[local-ocr] \tword  ", "[local-ocr] broken \xEF\xBF\xBD\xEF\xBF\xBD line",
                                       "[local-ocr] after it", "[local-ocr] last"};
  EXPECT_EQ(logs.messages(), expected);
  for (const auto& record : logs.records()) EXPECT_EQ(record.level, log::Level::Warn);
}

TEST(OutputPump, ALineThatNeverEndsIsLoggedInPiecesOfBoundedSize) {
  testing::LogCapture logs;
  const std::size_t piece = LineReader::kMaxLine;
  std::deque<std::string> chunks(25, std::string(8192, 'a'));  // 200 KiB without a line feed
  chunks.push_back("b\nnext\n");
  ScriptedPipe pipe(std::move(chunks), false);
  pump_sidecar_output("stdout", pipe);
  std::vector<std::size_t> sizes;
  for (const auto& message : logs.messages()) sizes.push_back(message.size() - std::strlen("[local-ocr] "));
  // The 204,800 letters fill three whole pieces; the remainder joins the "b" of the last chunk,
  // hence the + 1. The 4 is "next".
  EXPECT_EQ(sizes, (std::vector<std::size_t>{piece, piece, piece, 25 * 8192 - 3 * piece + 1, 4}));
  EXPECT_EQ(logs.messages().back(), "[local-ocr] next");
}

TEST(OutputPump, AReadErrorEndsThePumpWithAWarning) {
  testing::LogCapture logs;
  ScriptedPipe pipe({"ready\n"}, true);
  pump_sidecar_output("stdout", pipe);
  ASSERT_EQ(logs.records().size(), 2u);
  EXPECT_EQ(logs.records()[0].level, log::Level::Info);
  EXPECT_EQ(logs.messages()[0], "[local-ocr] ready");
  EXPECT_EQ(logs.messages()[1], "Failed reading local OCR stdout: Input/output error (os error 5)");
}

}  // namespace
}  // namespace vx::sidecar
