// The clip's luminance grid is made on the decoding thread as each frame is published.
#include <gtest/gtest.h>

#include "classes/media_cache.hpp"
#include "media_fixtures.hpp"

namespace portfolio {
namespace {

VideoFrame grey_frame(std::uint8_t luma) {
  VideoFrame frame;
  frame.width = 1280;
  frame.height = 720;
  frame.luma.assign(1280 * 720, luma);
  frame.chroma.assign(1280 * 360, 128);
  return frame;
}

TEST(VideoFrameGrid, PublishedFramesCarryTheGridOfTheirPlanes) {
  VideoPlayback playback;
  analyse_frames_when_published(playback, ColourFlags{});
  std::uint64_t counter = 0;
  VideoFrame frame = grey_frame(235);  // limited-range white
  std::vector<float> expected(96 * 54);
  video_luma_grid(frame, ColourFlags{}, expected);
  testing::publish(playback, std::move(frame), counter);
  playback.with_latest([&](const VideoFrame* latest) {
    ASSERT_NE(latest, nullptr);
    ASSERT_EQ(latest->analysis.size(), 96u * 54u);
    EXPECT_EQ(latest->analysis, expected);
    EXPECT_NEAR(latest->analysis[1], 1.0f, 1e-6f);
  });
}

}  // namespace
}  // namespace portfolio
