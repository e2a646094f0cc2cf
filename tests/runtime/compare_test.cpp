/*
 * Tests the image helpers that compare captures with reference pictures: resize_tent's tent
 * filter, compare_pixels' over-tolerance count and grey difference image, difference_path, and the
 * PNG reader and writer. The PNG tests use fixture files from the directory the build names in
 * TESSARIN_RUNTIME_FIXTURES, and small PNGs that make_png builds byte by byte with chunk, put32
 * and crc32, so each colour type can be checked without an encoder. One test lowers the process
 * file-size limit to make write_png fail part way through.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compare.hpp"
#include "png_file.hpp"

namespace tessarin {
namespace {

// Builds a w x h RGBA8 buffer, four bytes per pixel in row order, with every pixel set to the
// given colour and alpha 255.
std::vector<std::uint8_t> uniform(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                                  std::uint8_t b) {
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = r;
    pixels[i + 1] = g;
    pixels[i + 2] = b;
    pixels[i + 3] = 255;
  }
  return pixels;
}

TEST(ResizeTent, UniformStaysUniform) {
  struct Case {
    std::uint32_t w, h, nw, nh;
  };
  // The cases shrink, grow, start from or end at 1x1, and use a very wide single row and a tall
  // narrow strip. A uniform source must come back exactly uniform, so any error in how the weights
  // are normalised shows up as a changed byte.
  for (const Case c : {Case{2880, 18, 1440, 9}, Case{7, 5, 3, 2}, Case{3, 2, 10, 7},
                       Case{1, 1, 4, 4}, Case{5, 5, 1, 1}, Case{1000000, 1, 160, 100},
                       Case{3, 1000, 2, 7}}) {
    const auto source = uniform(c.w, c.h, 200, 17, 99);
    const auto result = resize_tent(source, c.w, c.h, c.nw, c.nh);
    EXPECT_EQ(result, uniform(c.nw, c.nh, 200, 17, 99)) << c.w << "x" << c.h << "->" << c.nw;
  }
}

TEST(ResizeTent, HalvingAveragesPairs) {
  // Columns 0, 100, 200, 255 shrink to two: the tent widens to radius 2 and is cut at the edges,
  // so sample 0 weighs (0.75 0 + 0.75 100 + 0.25 200) / 1.75 and sample 1 the mirror of that.
  std::vector<std::uint8_t> row;
  for (std::uint8_t v : {0, 100, 200, 255}) row.insert(row.end(), {v, v, v, 255});
  // Worked: sample 0 is 125 / 1.75 ≈ 71.4, stored as 71; sample 1 is (25 + 150 + 191.25) / 1.75 ≈
  // 209.3, stored as 209; alpha is 255 everywhere and stays 255.
  const auto result = resize_tent(row, 4, 1, 2, 1);
  EXPECT_EQ(result[0], 71);
  EXPECT_EQ(result[4], 209);
  EXPECT_EQ(result[7], 255);
}

TEST(ComparePixels, ToleranceIsStrictAndGreysScale) {
  auto capture = uniform(4, 1, 10, 10, 10);
  auto reference = capture;
  reference[0] += 3;       // off by 3: over tolerance 2
  reference[4] += 2;       // off by 2: not over
  reference[8 + 1] += 31;  // grey 248
  reference[12 + 2] += 40; // grey 255
  // The four pixels differ in one channel each, by 3, 2, 31 and 40. The over count is per pixel
  // and strict: 3 > 2 counts and 2 does not, which gives 3. The difference image is each
  // difference times 8, saturating, so 40 gives 320, clipped to 255. The mean divides the summed
  // differences by 12, that is 4 pixels times 3 colour channels, with alpha left out.
  const CompareResult r = compare_pixels(capture, reference, 2.0);
  EXPECT_EQ(r.over, 3u);
  EXPECT_EQ(r.maximum, 40);
  EXPECT_EQ(r.difference[0], 24);
  EXPECT_EQ(r.difference[4], 16);
  EXPECT_EQ(r.difference[8], 248);
  EXPECT_EQ(r.difference[12], 255);
  EXPECT_EQ(r.difference[15], 255);
  EXPECT_NEAR(r.mean, (3 + 2 + 31 + 40) / 12.0, 1e-9);
  // With a negative tolerance even a zero difference is over, so all 4 pixels count.
  EXPECT_EQ(compare_pixels(capture, capture, -1.0).over, 4u);
}

TEST(DifferencePath, ReplacesExtension) {
  // Only the extension of the last path component is replaced. A dot in a directory name, as in
  // a.b/, is left alone and the suffix is appended.
  EXPECT_EQ(difference_path("shots/frame.png"), "shots/frame.diff.png");
  EXPECT_EQ(difference_path("shots/frame"), "shots/frame.diff.png");
  EXPECT_EQ(difference_path("a.b/frame"), "a.b/frame.diff.png");
  EXPECT_EQ(difference_path("out.png"), "out.diff.png");
}

TEST(PngFile, RoundTrip) {
  const auto path = std::filesystem::temp_directory_path() / "tessarin-png-roundtrip.png";
  auto pixels = uniform(3, 2, 1, 2, 3);
  pixels[5] = 250;
  ASSERT_FALSE(write_png(path.string(), 3, 2, pixels).has_value());
  const auto back = read_png(path.string());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->width, 3u);
  EXPECT_EQ(back->height, 2u);
  EXPECT_EQ(back->pixels, pixels);
  std::filesystem::remove(path);
  EXPECT_TRUE(write_png("/nonexistent-dir/x.png", 3, 2, pixels).has_value());
  EXPECT_FALSE(read_png("/nonexistent-dir/x.png").has_value());
}

std::string fixture(const char* name) { return std::string(TESSARIN_RUNTIME_FIXTURES) + "/" + name; }

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PngFile, DeclaredSizesAndChunksAreBounded) {
  // A 1 KB picture of 1,000,000 x 1 reads; a 68-byte header claiming 1,000,000 x 500 is refused
  // before its pixels are allocated; a 262-byte file whose text chunk claims 2 GB fails without
  // allocating it (the sanitizer run caps single allocations at 512 MB).
  struct Case {
    const char* file;
    bool opens;
    const char* message;
  };
  for (const Case c : {Case{"png-wide-1000000x1.png", true, ""},
                       Case{"png-header-1000000x500.png", false, "the picture is too large"},
                       Case{"png-text-chunk-2g.png", false, nullptr}}) {
    std::string error;
    const auto picture = read_png(fixture(c.file), &error);
    ASSERT_EQ(picture.has_value(), c.opens) << c.file << ": " << error;
    if (!c.opens) {
      if (c.message) {
        EXPECT_EQ(error, c.message) << c.file;
      }
      continue;
    }
    EXPECT_EQ(picture->width, 1000000u);
    EXPECT_EQ(picture->height, 1u);
    EXPECT_EQ(picture->pixels.size(), 4000000u);
    EXPECT_EQ(picture->pixels[0], 0x80);
    EXPECT_EQ(picture->pixels[3], 255);
  }
  // The same bytes in memory, and a smaller budget refusing the wide picture.
  EXPECT_TRUE(decode_png(file_bytes(fixture("png-wide-1000000x1.png"))).has_value());
  // Passing nullptr for the error output is accepted. The third argument, 999999, is one below the
  // picture's width of 1,000,000, so the same bytes that decode just above are refused here.
  EXPECT_FALSE(decode_png(file_bytes(fixture("png-wide-1000000x1.png")), nullptr, 999999).has_value());
}

// A PNG built by hand: stored (uncompressed) deflate blocks and the chunk CRCs.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  // The register is inverted before and after the loop, so passing an earlier result as crc
  // continues that checksum over more bytes. The mask 0u - (crc & 1u) is all ones only when the
  // low bit is set, which XORs in the polynomial without a branch.
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  // The CRC covers the chunk type and the data but not the length, so its start is taken after the
  // length is written.
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, crc32(&out[start], out.size() - start));
}

std::vector<std::uint8_t> make_png(std::uint32_t w, std::uint32_t h, std::uint8_t depth,
                                   std::uint8_t colour, std::uint8_t interlace,
                                   const std::vector<std::uint8_t>& scanlines,
                                   const std::vector<std::uint8_t>& palette = {},
                                   const std::vector<std::uint8_t>& transparency = {}) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put32(header, w);
  put32(header, h);
  header.insert(header.end(), {depth, colour, 0, 0, interlace});
  chunk(out, "IHDR", header);
  if (!palette.empty()) chunk(out, "PLTE", palette);
  if (!transparency.empty()) chunk(out, "tRNS", transparency);
  // Builds a zlib stream that holds one final stored block: the header bytes, the final-block byte
  // 0x01, the length in little-endian order and its one's complement, the raw scanlines, and then
  // their Adler-32 in big-endian order. Because the length is 16 bits, the scanlines must stay
  // below 65536 bytes.
  std::vector<std::uint8_t> z = {0x78, 0x01, 0x01};
  const auto n = static_cast<std::uint16_t>(scanlines.size());
  z.insert(z.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                     static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)});
  z.insert(z.end(), scanlines.begin(), scanlines.end());
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t v : scanlines) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

TEST(PngFile, EveryColourTypeBecomesRgba8) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> png;
    std::vector<std::uint8_t> rgba;
  };
  // Worked cases: grey 1 reads 0x80 as bits 1 then 0, giving white then black. Rgba 16 keeps the
  // high byte of each sample. Palette 2 reads 0x10 as indices 0 and 1, and tRNS gives them alphas
  // 0 and 200. In interlaced 1x1 the only pixel lies in the first pass.
  const std::vector<Case> cases = {
      {"grey 8", make_png(2, 1, 8, 0, 0, {0, 0x10, 0x20}), {16, 16, 16, 255, 32, 32, 32, 255}},
      {"grey 1", make_png(2, 1, 1, 0, 0, {0, 0x80}), {255, 255, 255, 255, 0, 0, 0, 255}},
      {"rgb 8", make_png(1, 1, 8, 2, 0, {0, 1, 2, 3}), {1, 2, 3, 255}},
      {"grey alpha 8", make_png(1, 1, 8, 4, 0, {0, 9, 7}), {9, 9, 9, 7}},
      {"rgba 16", make_png(1, 1, 16, 6, 0, {0, 0xff, 0xff, 0, 0, 0x80, 0x80, 0xff, 0xff}),
       {255, 0, 128, 255}},
      {"palette 2 with transparency",
       make_png(2, 1, 2, 3, 0, {0, 0x10}, {10, 20, 30, 40, 50, 60}, {0, 200}),
       {10, 20, 30, 0, 40, 50, 60, 200}},
      {"interlaced rgb", make_png(1, 1, 8, 2, 1, {0, 4, 5, 6}), {4, 5, 6, 255}},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto picture = decode_png(c.png, &error);
    ASSERT_TRUE(picture.has_value()) << c.name << ": " << error;
    EXPECT_EQ(picture->pixels, c.rgba) << c.name;
  }
  // Cut short inside the image data: an error, not a partial picture.
  ASSERT_GT(cases[0].png.size(), 20u);
  // Dropping 20 bytes from the grey 8 file removes the 12-byte IEND chunk and the IDAT chunk's CRC
  // and Adler-32, so IDAT's declared length runs past the end of the data.
  const std::vector<std::uint8_t> cut(cases[0].png.begin(), cases[0].png.end() - 20);
  EXPECT_FALSE(decode_png(cut).has_value());
}

TEST(PngFile, FailedWriteKeepsTheEarlierFile) {
  const auto dir = std::filesystem::temp_directory_path() / "tessarin-png-whole";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "shot.png").string();
  ASSERT_FALSE(write_png(path, 3, 2, uniform(3, 2, 1, 2, 3)).has_value());
  const auto before = file_bytes(path);
  // Noise does not compress: well beyond a 4 KB file-size limit.
  std::vector<std::uint8_t> noise(64 * 64 * 4);
  std::uint32_t seed = 12345;
  // The top byte of each linear congruential step fills one channel, so 16 KB of pixels cannot
  // compress under 4096 bytes.
  for (auto& v : noise) v = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
  // Both the limit and the handler are restored before any assertion can return early.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto error = write_png(path, 64, 64, noise);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, std::strerror(EFBIG));
  // A failed write must leave the earlier file byte for byte and no path + ".tmp" behind.
  EXPECT_EQ(file_bytes(path), before);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tessarin
