#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "compare.hpp"
#include "png_file.hpp"

namespace tessarin {
namespace {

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
  for (const Case c : {Case{2880, 18, 1440, 9}, Case{7, 5, 3, 2}, Case{3, 2, 10, 7},
                       Case{1, 1, 4, 4}, Case{5, 5, 1, 1}}) {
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
  const CompareResult r = compare_pixels(capture, reference, 2.0);
  EXPECT_EQ(r.over, 3u);
  EXPECT_EQ(r.maximum, 40);
  EXPECT_EQ(r.difference[0], 24);
  EXPECT_EQ(r.difference[4], 16);
  EXPECT_EQ(r.difference[8], 248);
  EXPECT_EQ(r.difference[12], 255);
  EXPECT_EQ(r.difference[15], 255);
  EXPECT_NEAR(r.mean, (3 + 2 + 31 + 40) / 12.0, 1e-9);
  EXPECT_EQ(compare_pixels(capture, capture, -1.0).over, 4u);
}

TEST(DifferencePath, ReplacesExtension) {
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

}  // namespace
}  // namespace tessarin
