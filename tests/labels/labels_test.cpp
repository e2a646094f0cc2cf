/*
 * Tests the label atlas helpers. build_label_mips turns one RGBA level into a chain of halved
 * levels averaged in linear light. decode_label_atlas reports a failure as text. load_label_atlas
 * fills a sender on a worker thread, and the matching receiver yields the finished atlas. The
 * cases check chain lengths, byte sizes per level, averaged pixels, refusal of mismatched sizes,
 * and that a dropped receiver does not disturb the loader.
 */
#include <gtest/gtest.h>

#include <thread>

#include "utils/label_atlas.hpp"
#include "utils/labels.hpp"
#include "utils/projects.hpp"

namespace portfolio {
namespace {

// Turns a brace list of RGBA bytes into the vector that build_label_mips takes, so cases can be
// written inline.
std::vector<std::uint8_t> pixels(std::initializer_list<std::uint8_t> rgba) { return rgba; }

TEST(LabelMips, ChainHalvesDownToOnePixel) {
  struct Case {
    std::uint32_t w, h;
    std::size_t levels;
  } cases[] = {{4096, 3320, 13}, {2048, 1660, 12}, {3, 1, 2}, {1, 1, 1}, {1, 5, 3}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> level0(static_cast<std::size_t>(c.w) * c.h * 4, 9);
    const auto levels = build_label_mips(std::move(level0), c.w, c.h);
    ASSERT_EQ(levels.size(), c.levels) << c.w << "x" << c.h;
    std::uint32_t w = c.w, h = c.h;
    for (const auto& level : levels) {
      EXPECT_EQ(level.size(), static_cast<std::size_t>(w) * h * 4);
      // A side already at 1 stays at 1 while the other keeps halving, which is how 1 x 5 reaches 1
      // x 1.
      w = std::max(w / 2, 1u);
      h = std::max(h / 2, 1u);
    }
    EXPECT_EQ(levels.back().size(), 4u);
  }
  // 3320 does not halve evenly all the way: 415 becomes 207, 103, 51, 25, 12, 6, 3, 1, so an odd
  // side truncates at each step.
  const auto four = build_label_mips(std::vector<std::uint8_t>(4096ull * 3320 * 4), 4096, 3320);
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
      {2048, 1660}, {1024, 830}, {512, 415}, {256, 207}, {128, 103}, {64, 51},
      {32, 25},     {16, 12},    {8, 6},     {4, 3},     {2, 1},     {1, 1}};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    EXPECT_EQ(four[i + 1].size(), static_cast<std::size_t>(sizes[i].first) * sizes[i].second * 4);
  }
}

// Colour is averaged in linear light and converted back, so black and white meet at half linear
// intensity, which encodes as 188 rather than 128. Alpha 0 and 255 average to 128, rounding up.
TEST(LabelMips, AveragesInLinearLight) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> level0;
    std::uint32_t w, h;
    std::vector<std::uint8_t> want;
  } cases[] = {
      {"grey stays grey", pixels({128, 128, 128, 255, 128, 128, 128, 255}), 2, 1, pixels({128, 128, 128, 255})},
      {"black and white", pixels({0, 0, 0, 255, 255, 255, 255, 255}), 2, 1, pixels({188, 188, 188, 255})},
      {"alpha rounds up", pixels({0, 0, 0, 0, 0, 0, 0, 255}), 2, 1, pixels({0, 0, 0, 128})},
      // A 3 x 1 level: its first two columns only; the third is never read.
      {"odd width", pixels({255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 0}), 3, 1, pixels({255, 0, 0, 255})},
      {"odd height", pixels({0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}), 1, 3, pixels({188, 188, 188, 255})},
  };
  // Every case is one halving away from 1 x 1, so exactly two levels come back. The 1 x 3 case
  // gives 188 because only its first two rows are averaged, as with odd widths.
  for (const Case& c : cases) {
    const auto levels = build_label_mips(c.level0, c.w, c.h);
    ASSERT_EQ(levels.size(), 2u) << c.what;
    EXPECT_EQ(levels[1], c.want) << c.what;
  }
}

TEST(LabelMips, RefusesSizesThatDoNotMatchTheBytes) {
  // 12 bytes cannot hold 2 x 2 RGBA pixels (16 bytes), and 0 x 0 with no bytes is refused too;
  // both give an empty chain.
  EXPECT_TRUE(build_label_mips(std::vector<std::uint8_t>(12), 2, 2).empty());
  EXPECT_TRUE(build_label_mips({}, 0, 0).empty());
}

TEST(LabelAtlasLoader, DecodeFailureIsTheFatalText) {
  const std::vector<std::uint8_t> junk(100, 1);
  const auto decoded = decode_label_atlas(junk);
  ASSERT_TRUE(std::holds_alternative<std::string>(decoded));
  // The failure comes back as this exact text in the string alternative of the variant, not as an
  // atlas.
  EXPECT_EQ(std::get<std::string>(decoded), "the label atlas decodes");
}

TEST(LabelAtlasLoader, LowQualityLoadsTheEmbeddedSmallAtlas) {
  EXPECT_EQ(label_atlas_asset_name(false), "images/labels-4096.webp");
  EXPECT_EQ(label_atlas_asset_name(true), "images/labels-2048.webp");
  LabelAtlasSender sender;
  LabelAtlasReceiver receiver = sender.get_future();
  // The loader runs on its own thread and hands the atlas through the sender. get blocks until it
  // arrives, and the thread is joined after; true selects the 2048-wide asset.
  std::thread loader(load_label_atlas, std::move(sender), true);
  const LabelAtlas atlas = receiver.get();
  loader.join();
  // The expected height comes from the layout for the current project count. A width of 2048
  // halves to 1 in 11 steps, giving 12 levels.
  const LabelAtlasLayout layout = label_atlas_layout(2048, load_projects().size());
  EXPECT_EQ(atlas.width, 2048u);
  EXPECT_EQ(atlas.height, layout.height);
  EXPECT_EQ(atlas.levels.size(), 12u);
  EXPECT_EQ(atlas.levels.front().size(), 2048ull * layout.height * 4);
}

TEST(LabelAtlasLoader, SendWithoutReceiverIsDropped) {
  LabelAtlasSender sender;
  { auto gone = sender.get_future(); }
  load_label_atlas(std::move(sender), true);  // returns normally
  SUCCEED();
}

}  // namespace
}  // namespace portfolio
