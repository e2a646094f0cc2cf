// The media queue and workers: worker counts, urgent jobs first, picture analysis, which jobs
// carry full pixels, pictures that do not decode, closing the queue.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <system_error>
#include <thread>

#include "assets.hpp"

#include "classes/media_queue.hpp"
#include "media_fixtures.hpp"

namespace portfolio {
namespace {

using testing::encode_webp;
using testing::solid_rgba;

TEST(MediaWorkers, CountFromTheMachinesThreads) {
  const std::pair<std::uint64_t, std::uint32_t> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2},
                                                           {6, 4}, {16, 4}, {64, 4}};
  for (const auto& [threads, workers] : cases) EXPECT_EQ(media_worker_count(threads), workers) << threads;
}

TEST(MediaQueue, UrgentJobTakenBeforeTenWaiting) {
  MediaQueue queue;
  for (std::uint64_t k = 0; k < 10; ++k) queue.push({.kind = MEDIA_PICTURE, .project = k}, false);
  queue.push({.kind = MEDIA_STILL, .project = 42}, true);
  const auto first = queue.take();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->project, 42u);
  EXPECT_EQ(first->kind, MEDIA_STILL);
  EXPECT_EQ(queue.take()->project, 0u);
  EXPECT_EQ(queue.waiting(), 9u);
}

TEST(MediaQueue, ClosingWithJobsLeftEndsTheWorkers) {
  auto queue = std::make_shared<MediaQueue>();
  for (std::uint64_t k = 0; k < 5; ++k) queue->push({.kind = MEDIA_PICTURE, .project = k}, false);
  queue->close();
  EXPECT_FALSE(queue->take());
  // Workers started on a closed queue take nothing and end; join returns.
  auto [sender, receiver] = make_channel<MediaResult>();
  MediaWorkers workers;
  ASSERT_TRUE(workers.start(3, queue, sender));
  workers.join();
  EXPECT_EQ(workers.size(), 0u);
  EXPECT_EQ(queue->waiting(), 5u);
  MediaResult r;
  EXPECT_FALSE(receiver.try_receive(r));
  // Closed, the queue still accepts jobs that nobody takes.
  queue->push({.kind = MEDIA_PICTURE}, true);
  EXPECT_EQ(queue->waiting(), 6u);
}

TEST(MediaQueue, IdleWorkersEndWhenTheQueueCloses) {
  auto queue = std::make_shared<MediaQueue>();
  auto [sender, receiver] = make_channel<MediaResult>();
  MediaWorkers workers;
  ASSERT_TRUE(workers.start(2, queue, sender));
  sender.reset();
  queue->close();
  workers.join();  // would hang if an idle worker missed the wake-up
  MediaResult r;
  EXPECT_FALSE(receiver.receive(r));  // no sender left
}

TEST(PictureAnalysis, WhiteGreyAndOnePixel) {
  {
    const auto white = solid_rgba(40, 30, 255, 255, 255);
    const PictureAnalysis a = analyse_picture(white, 40, 30);
    for (float v : a.luma) ASSERT_NEAR(v, 1.0f, 1e-6);
    EXPECT_EQ(a.bright, 1);
  }
  {
    const auto grey = solid_rgba(40, 30, 128, 128, 128);
    const PictureAnalysis a = analyse_picture(grey, 40, 30);
    for (float v : a.luma) ASSERT_NEAR(v, 0.50196f, 1e-5);
    EXPECT_EQ(a.bright, 0);
    EXPECT_EQ(a.colour[0], 128);
    EXPECT_EQ(a.colour[3], 255);
  }
  {
    const auto one = solid_rgba(1, 1, 10, 200, 30);
    const PictureAnalysis a = analyse_picture(one, 1, 1);
    ASSERT_EQ(a.colour.size(), 28u * 16 * 4);
    ASSERT_EQ(a.luma.size(), 96u * 54);
    for (std::size_t i = 0; i < a.colour.size(); i += 4) {
      ASSERT_EQ(a.colour[i], 10);
      ASSERT_EQ(a.colour[i + 1], 200);
      ASSERT_EQ(a.colour[i + 2], 30);
      ASSERT_EQ(a.colour[i + 3], 255);
    }
    const float expected = (0.2126f * 10 + 0.7152f * 200 + 0.0722f * 30) / 255.0f;
    for (float v : a.luma) ASSERT_NEAR(v, expected, 1e-6);
  }
}

TEST(PictureAnalysis, BilinearSamplesBetweenPixelCentres) {
  // Two pixels, black and white: halfway between their centres is mid grey; the edges clamp.
  const std::vector<std::uint8_t> px = {0, 0, 0, 255, 255, 255, 255, 255};
  EXPECT_FLOAT_EQ(sample_bilinear(px, 2, 1, 1.0, 0.5).r, 127.5f);
  EXPECT_FLOAT_EQ(sample_bilinear(px, 2, 1, 0.0, 0.5).r, 0.0f);
  EXPECT_FLOAT_EQ(sample_bilinear(px, 2, 1, 9.0, 9.0).g, 255.0f);
  EXPECT_FLOAT_EQ(sample_bilinear(px, 2, 1, NAN, 0.5).b, 0.0f);
}

TEST(MediaJobs, FullPixelsOnlyForFullSizeStillJobs) {
  const auto full = encode_webp(solid_rgba(1920, 1080, 20, 40, 60), 1920, 1080);
  const auto small = encode_webp(solid_rgba(1280, 720, 20, 40, 60), 1280, 720);
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>* bytes;
    std::uint64_t kind;
    bool pixels;
  };
  const Case cases[] = {{"1920 x 1080 analysis", &full, MEDIA_PICTURE, false},
                        {"1920 x 1080 still", &full, MEDIA_STILL, true},
                        {"1280 x 720 still", &small, MEDIA_STILL, false}};
  for (const Case& c : cases) {
    const auto result = run_media_job({.kind = c.kind, .project = 7, .bytes = *c.bytes});
    ASSERT_TRUE(result) << c.name;
    const auto& picture = std::get<PictureResult>(*result);
    EXPECT_EQ(picture.project, 7u);
    EXPECT_EQ(picture.decoded, 1);
    EXPECT_EQ(picture.still, c.kind == MEDIA_STILL ? 1 : 0) << c.name;
    EXPECT_EQ(!picture.pixels.empty(), c.pixels) << c.name;
    if (c.pixels) {
      ASSERT_EQ(picture.pixels.size(), 1920u * 1080 * 4);
      EXPECT_EQ(picture.pixels[4], 20);
    }
    EXPECT_EQ(picture.analysis.colour[1], 40) << c.name;
  }
}

TEST(MediaJobs, BrokenPicturesAndClips) {
  const std::uint8_t garbage[] = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P', 9, 9};
  // An analysis job answers nothing; a still job answers without a picture so waiting ends.
  EXPECT_FALSE(run_media_job({.kind = MEDIA_PICTURE, .project = 1, .bytes = garbage}));
  const auto still = run_media_job({.kind = MEDIA_STILL, .project = 1, .bytes = garbage});
  ASSERT_TRUE(still);
  EXPECT_EQ(std::get<PictureResult>(*still).decoded, 0);
  EXPECT_EQ(std::get<PictureResult>(*still).still, 1);
  const auto empty = run_media_job({.kind = MEDIA_STILL, .project = 1, .bytes = {}});
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::get<PictureResult>(*empty).decoded, 0);
  // A clip that does not load gives no result.
  EXPECT_FALSE(run_media_job({.kind = MEDIA_VIDEO, .project = 1, .bytes = garbage}));
}

// A clip whose decoding thread cannot start opens nothing: no result, nothing left running.
TEST(MediaJobs, ClipWhoseThreadCannotStartOpensNothing) {
  std::span<const std::uint8_t> clip;
  for (const tessarin::Asset& a : tessarin::asset_table())
    if (a.name.ends_with(".mp4")) clip = a.bytes;
  ASSERT_FALSE(clip.empty());
  static int attempts = 0;
  attempts = 0;
  const tessarin::video::ThreadStart failing = [](std::function<void()>) {
    ++attempts;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  const std::uint64_t running = tessarin::video::running_video_threads();
  EXPECT_FALSE(open_video(clip, failing));
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(tessarin::video::running_video_threads(), running);
  // With a thread, the same clip opens; stopped, its thread ends.
  std::optional<OpenedVideo> opened = open_video(clip);
  ASSERT_TRUE(opened);
  opened->playback->stop.store(1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (tessarin::video::running_video_threads() > running && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(tessarin::video::running_video_threads(), running);
  EXPECT_EQ(opened->playback->error(), std::nullopt);
}

TEST(MediaWorkers, AnswerOverTheChannel) {
  auto queue = std::make_shared<MediaQueue>();
  auto [sender, receiver] = make_channel<MediaResult>();
  MediaWorkers workers;
  ASSERT_TRUE(workers.start(2, queue, sender));
  sender.reset();
  const auto bytes = encode_webp(solid_rgba(8, 8, 255, 255, 255), 8, 8);
  for (std::uint64_t k = 0; k < 4; ++k) queue->push({.kind = MEDIA_PICTURE, .project = k, .bytes = bytes}, false);
  std::uint64_t seen = 0;
  for (int k = 0; k < 4; ++k) {
    MediaResult r;
    ASSERT_TRUE(receiver.receive(r));
    const auto& picture = std::get<PictureResult>(r);
    EXPECT_EQ(picture.analysis.bright, 1);
    seen |= std::uint64_t{1} << picture.project;
  }
  EXPECT_EQ(seen, 0b1111u);
  queue->close();
  workers.join();
}

}  // namespace
}  // namespace portfolio
