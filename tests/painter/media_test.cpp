// The media queue and workers: worker counts, urgent jobs first, picture analysis, which jobs
// carry full pixels, pictures that do not decode, closing the queue.
#include <gtest/gtest.h>

#include <array>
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

// A picture from a per-pixel colour function.
template <typename F>
std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h, F colour) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::array<std::uint8_t, 3> c = colour(x, y);
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
      p[3] = 255;
    }
  }
  return px;
}

std::uint8_t byte(std::uint32_t v) { return static_cast<std::uint8_t>(v); }

// Pictures the size of a grid are sampled at their pixel centres, cell for pixel.
TEST(PictureAnalysis, GridCellsSamplePixelCentres) {
  const auto colours = picture(28, 16, [](std::uint32_t x, std::uint32_t y) {
    return std::array{byte(9 * x), byte(15 * y), byte(255 - 9 * x)};
  });
  const PictureAnalysis a = analyse_picture(colours, 28, 16);
  for (std::uint32_t r = 0; r < 16; ++r) {
    for (std::uint32_t c = 0; c < 28; ++c) {
      const std::uint8_t* cell = &a.colour[(r * 28 + c) * 4];
      ASSERT_EQ(cell[0], 9 * c) << r << " " << c;
      ASSERT_EQ(cell[1], 15 * r) << r << " " << c;
      ASSERT_EQ(cell[2], 255 - 9 * c) << r << " " << c;
    }
  }
  // Greys: the luma of a grey is its level. A checkerboard shows any sample off its pixel's
  // centre, across or down.
  const auto greys = picture(96, 54, [](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t v = byte((x + y) % 2 == 0 ? 10 : 240);
    return std::array{v, v, v};
  });
  const PictureAnalysis g = analyse_picture(greys, 96, 54);
  for (std::uint32_t r = 0; r < 54; ++r) {
    for (std::uint32_t c = 0; c < 96; ++c) {
      ASSERT_NEAR(g.luma[r * 96 + c], ((r + c) % 2 == 0 ? 10 : 240) / 255.0f, 1e-6) << r << " " << c;
    }
  }
  // Primaries weigh 0.2126, 0.7152 and 0.0722: bands of red, green and blue at 200.
  const auto bands = picture(96, 54, [](std::uint32_t x, std::uint32_t) {
    return std::array{byte(x < 32 ? 200 : 0), byte(x >= 32 && x < 64 ? 200 : 0), byte(x >= 64 ? 200 : 0)};
  });
  const PictureAnalysis b = analyse_picture(bands, 96, 54);
  EXPECT_NEAR(b.luma[31], 0.2126f * 200 / 255, 1e-6);
  EXPECT_NEAR(b.luma[53 * 96 + 32], 0.7152f * 200 / 255, 1e-6);
  EXPECT_NEAR(b.luma[10 * 96 + 95], 0.0722f * 200 / 255, 1e-6);
}

// Twice the grid's size, alternate black and white columns: every sample falls between two
// columns, 127.5, which rounds to 128.
TEST(PictureAnalysis, SamplesBetweenColumnsRoundHalfUp) {
  const auto stripes = [](std::uint32_t x, std::uint32_t) {
    const std::uint8_t v = byte(x % 2 == 0 ? 0 : 255);
    return std::array{v, v, v};
  };
  const PictureAnalysis colour = analyse_picture(picture(56, 16, stripes), 56, 16);
  for (std::size_t i = 0; i < colour.colour.size(); i += 4) ASSERT_EQ(colour.colour[i], 128) << i / 4;
  const PictureAnalysis luma = analyse_picture(picture(192, 54, stripes), 192, 54);
  for (const float v : luma.luma) ASSERT_NEAR(v, 128 / 255.0f, 1e-6);
}

// The mean over the whole grid decides: 30 of 54 rows white is 0.556, 29 rows 0.537.
TEST(PictureAnalysis, BrightAboveAMeanOf055) {
  for (const auto& [rows, bright] : {std::pair{30u, 1}, std::pair{29u, 0}}) {
    const auto top = picture(96, 54, [&](std::uint32_t, std::uint32_t y) {
      const std::uint8_t v = byte(y < rows ? 255 : 0);
      return std::array{v, v, v};
    });
    EXPECT_EQ(analyse_picture(top, 96, 54).bright, bright) << rows;
  }
  // Grey levels either side of 0.55 (140.25 of 255).
  EXPECT_EQ(analyse_picture(solid_rgba(4, 4, 141, 141, 141), 4, 4).bright, 1);
  EXPECT_EQ(analyse_picture(solid_rgba(4, 4, 140, 140, 140), 4, 4).bright, 0);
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

// A result, or false once the deadline passes (a worker that never answers fails the test
// rather than hanging it).
bool receive_within(MediaReceiver& receiver, MediaResult& out, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!receiver.try_receive(out)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(MediaWorkers, AnswerOverTheChannel) {
  auto queue = std::make_shared<MediaQueue>();
  auto [sender, receiver] = make_channel<MediaResult>();
  MediaWorkers workers;
  ASSERT_TRUE(workers.start(2, queue, sender));
  // Closes the queue on every way out, so that the workers can be joined.
  const std::unique_ptr<MediaQueue, void (*)(MediaQueue*)> closing(queue.get(), [](MediaQueue* q) { q->close(); });
  sender.reset();
  const auto bytes = encode_webp(solid_rgba(8, 8, 255, 255, 255), 8, 8);
  for (std::uint64_t k = 0; k < 4; ++k) queue->push({.kind = MEDIA_PICTURE, .project = k, .bytes = bytes}, false);
  std::uint64_t seen = 0;
  for (int k = 0; k < 4; ++k) {
    MediaResult r;
    ASSERT_TRUE(receive_within(receiver, r, std::chrono::seconds(30))) << "answer " << k;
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
