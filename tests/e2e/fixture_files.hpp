#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace vx::e2e {

struct Rgb {
  unsigned char r, g, b;
};

// A real PNG file of the given size (8-bit truecolour, stored without compression), coloured
// pixel by pixel, for the window's file chooser.
void write_png(const std::filesystem::path& path, int width, int height, const std::function<Rgb(int, int)>& colour);

struct PdfPage {
  double width, height;  // points
};

// A PDF file whose pages each show a red rectangle over their lower-left quarter.
void write_pdf(const std::filesystem::path& path, const std::vector<PdfPage>& pages);

}  // namespace vx::e2e
