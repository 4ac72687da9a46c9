/*
 * Builds PNG and PDF files byte by byte in memory, without an image or PDF library, and writes
 * each with one stream. For a picture, pixel rows go into a stored zlib stream, which is then
 * framed in chunks that carry a length and a checksum. For a PDF, the objects are collected first
 * and then laid out while their offsets are noted, because the table at the end must give each
 * one's exact position.
 */
#include "e2e/fixture_files.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace vx::e2e {
namespace {

// The table is built once, on the first call, so each byte costs one lookup. Empty input gives 0.
uint32_t crc32(const std::string& bytes) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xffffffffu;
  for (unsigned char byte : bytes) crc = table[(crc ^ byte) & 0xff] ^ (crc >> 8);
  return crc ^ 0xffffffffu;
}

// Most significant byte first, as PNG wants it: 480 becomes 00 00 01 e0.
void put32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::string chunk(const std::string& type, const std::string& data) {
  std::string out;
  // The length counts the data alone, while the checksum covers the type as well.
  put32(out, static_cast<uint32_t>(data.size()));
  std::string body = type + data;
  out += body;
  put32(out, crc32(body));
  return out;
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string zlib_stored(const std::string& raw) {
  std::string out = "\x78\x01";
  uint32_t a = 1, b = 0;
  // Read as unsigned: a signed 0xff would add -1 to the sum instead of 255.
  for (unsigned char byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465. The test
  // for offset 0 gives empty input its one final block.
  for (size_t offset = 0; offset == 0 || offset < raw.size(); offset += 65535) {
    size_t length = std::min<size_t>(65535, raw.size() - offset);
    bool last = offset + length >= raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<char>(length & 0xff));
    out.push_back(static_cast<char>(length >> 8));
    out.push_back(static_cast<char>(~length & 0xff));
    out.push_back(static_cast<char>((~length >> 8) & 0xff));
    out.append(raw, offset, length);
  }
  // The checksum is big-endian, unlike the block lengths above.
  put32(out, (b << 16) | a);
  return out;
}

}  // namespace

void write_png(const std::filesystem::path& path, int width, int height, const std::function<Rgb(int, int)>& colour) {
  std::string header;
  put32(header, static_cast<uint32_t>(width));
  put32(header, static_cast<uint32_t>(height));
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit truecolour, no interlace
  std::string raw;
  raw.reserve(static_cast<size_t>(height) * (1 + width * 3));
  for (int y = 0; y < height; ++y) {
    // Each row starts with filter type 0: its bytes are the pixels unchanged.
    raw.push_back(0);
    for (int x = 0; x < width; ++x) {
      Rgb c = colour(x, y);
      raw.push_back(static_cast<char>(c.r));
      raw.push_back(static_cast<char>(c.g));
      raw.push_back(static_cast<char>(c.b));
    }
  }
  std::ofstream(path, std::ios::binary) << "\x89PNG\r\n\x1a\n"
                                        << chunk("IHDR", header) << chunk("IDAT", zlib_stored(raw))
                                        << chunk("IEND", "");
}

void write_pdf(const std::filesystem::path& path, const std::vector<PdfPage>& pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  std::ostringstream kids;
  // Numbers follow from the push order: page i is object 3 + 2i and its content 4 + 2i, so two
  // pages are 3 and 5 with contents 4 and 6.
  for (size_t i = 0; i < pages.size(); ++i) kids << (i ? " " : "") << 3 + i * 2 << " 0 R";
  objects.push_back("<< /Type /Pages /Kids [" + kids.str() + "] /Count " + std::to_string(pages.size()) + " >>");
  for (size_t i = 0; i < pages.size(); ++i) {
    std::ostringstream content, page;
    content << "1 0 0 rg 0 0 " << pages[i].width / 2 << " " << pages[i].height / 2 << " re f";
    page << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << pages[i].width << " " << pages[i].height
         << "] /Resources << >> /Contents " << 4 + i * 2 << " 0 R >>";
    objects.push_back(page.str());
    objects.push_back("<< /Length " + std::to_string(content.str().size()) + " >>\nstream\n" + content.str() +
                      "\nendstream");
  }
  std::string body = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(body.size());
    body += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = body.size();
  body += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    std::string number = std::to_string(offset);
    // Readers expect entries of exactly 20 bytes, hence the zero padding and the space before the
    // newline.
    body += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  body += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(path, std::ios::binary) << body;
}

}  // namespace vx::e2e
