// The media cache: still slots by request stamp, duplicates, analyses, the open-clip limit and
// its eviction rule, clips arriving for projects no longer presented, and the presented
// project's clip through A, B, A; the offscreen wait for a still that does not decode.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "classes/media_cache.hpp"
#include "classes/presented_media.hpp"
#include "media_fixtures.hpp"

namespace portfolio {
namespace {

using testing::RecordedUploads;

constexpr std::uint8_t some_bytes[] = {1, 2, 3};

struct Fixture {
  std::shared_ptr<MediaQueue> queue = std::make_shared<MediaQueue>();
  MediaCache cache;
  RecordedUploads uploads;
  explicit Fixture(std::size_t projects = 12) {
    MediaSources sources;
    for (std::size_t k = 0; k < projects; ++k) {
      sources.pictures.emplace_back(std::span<const std::uint8_t>(some_bytes));
      sources.videos.emplace_back(k % 2 == 0 ? std::optional(std::span<const std::uint8_t>(some_bytes)) : std::nullopt);
    }
    auto [sender, receiver] = make_channel<MediaResult>();
    cache = MediaCache(queue, std::move(receiver), std::move(sources));
  }
  void still_arrives(std::uint64_t p) {
    PictureResult r{.project = p, .decoded = 1, .analysis = {}, .pixels = std::vector<std::uint8_t>(4), .still = 1};
    r.analysis.luma.assign(96 * 54, 0.5f);
    r.analysis.colour.assign(28 * 16 * 4, 9);
    cache.receive(uploads, std::move(r));
  }
  std::shared_ptr<VideoPlayback> clip_arrives(std::uint64_t p) {
    auto playback = std::make_shared<VideoPlayback>();
    cache.receive(uploads, VideoResult{.project = p, .playback = playback, .width = 1280, .height = 720});
    return playback;
  }
  std::vector<MediaJob> jobs() {
    std::vector<MediaJob> out;
    while (queue->waiting() > 0) out.push_back(*queue->take());
    return out;
  }
};

TEST(MediaCache, NinthStillReplacesTheOldestStamp) {
  Fixture f;
  for (std::uint64_t p = 0; p < 9; ++p) f.still_arrives(p);
  EXPECT_EQ(f.cache.still_slot(8), 0u);
  EXPECT_EQ(f.cache.analyses[0].resident, 0);
  EXPECT_EQ(f.cache.analyses[8].resident, 1);
  EXPECT_EQ(f.cache.analyses[1].resident, 1);
  EXPECT_EQ(f.uploads.stills, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 0}));
}

TEST(MediaCache, RequestedSlotSurvives) {
  Fixture f;
  for (std::uint64_t p = 0; p < 8; ++p) f.still_arrives(p);
  ASSERT_EQ(f.cache.still_slot(3), 3u);
  for (std::uint64_t p = 8; p < 12; ++p) {
    f.cache.request_still(3);  // every frame
    f.still_arrives(p);
  }
  EXPECT_EQ(f.cache.still_slot(3), 3u);
  EXPECT_EQ(f.cache.analyses[3].resident, 1);
  // Slots 0, 1, 2 and 4 went, oldest first.
  EXPECT_EQ(f.cache.still_slot(8), 0u);
  EXPECT_EQ(f.cache.still_slot(9), 1u);
  EXPECT_EQ(f.cache.still_slot(10), 2u);
  EXPECT_EQ(f.cache.still_slot(11), 4u);
}

TEST(MediaCache, DuplicateStillDroppedWithoutTouchingItsStamp) {
  Fixture f;
  f.still_arrives(5);
  const std::uint64_t stamp = f.cache.stamps[0];
  f.still_arrives(5);
  EXPECT_EQ(f.cache.stamps[0], stamp);
  EXPECT_EQ(f.uploads.stills.size(), 1u);
  EXPECT_FALSE(f.cache.still_slot(5) != 0u);
}

TEST(MediaCache, AnalysisKeptOnceAndNotDrawnOverTheVideo) {
  Fixture f;
  f.still_arrives(2);
  EXPECT_EQ(f.cache.analyses[2].analysed, 1);
  EXPECT_FLOAT_EQ(f.cache.analyses[2].luma[0], 0.5f);
  f.still_arrives(2);
  EXPECT_EQ(f.uploads.colour_grids, (std::vector<std::uint64_t>{2}));
  f.cache.video_project = 4;
  f.still_arrives(4);
  EXPECT_EQ(f.uploads.colour_grids, (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(f.cache.analyses[4].analysed, 1);
}

TEST(MediaCache, StillRequestsQueueOnceAndUrgently) {
  Fixture f;
  f.queue->push({.kind = MEDIA_PICTURE, .project = 9}, false);
  f.cache.request_still(1);
  f.cache.request_still(1);
  const auto jobs = f.jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].kind, MEDIA_STILL);
  EXPECT_EQ(jobs[0].project, 1u);
  EXPECT_TRUE(f.cache.still_pending(1));
  // A still job answered without a picture is not asked for again.
  f.cache.receive(f.uploads, PictureResult{.project = 1, .decoded = 0, .analysis = {}, .pixels = {}, .still = 1});
  EXPECT_FALSE(f.cache.still_pending(1));
  f.cache.request_still(1);
  EXPECT_EQ(f.queue->waiting(), 0u);
  // So is a still job whose picture is not 1920 x 1080: its analysis is kept, nothing waits.
  f.cache.request_still(3);
  ASSERT_TRUE(f.cache.still_pending(3));
  PictureResult small{.project = 3, .decoded = 1, .analysis = {}, .pixels = {}, .still = 1};
  small.analysis.luma.assign(96 * 54, 0.25f);
  small.analysis.colour.assign(28 * 16 * 4, 1);
  f.cache.receive(f.uploads, std::move(small));
  EXPECT_FALSE(f.cache.still_pending(3));
  EXPECT_FALSE(f.cache.still_slot(3));
  EXPECT_EQ(f.cache.analyses[3].analysed, 1);
}

TEST(MediaCache, FifthClipEvictsTheFirstThatIsNotTheFocusedOne) {
  Fixture f;
  f.cache.focused_video = 2;
  const auto first = f.clip_arrives(2);
  const auto second = f.clip_arrives(4);
  f.clip_arrives(6);
  f.clip_arrives(8);
  EXPECT_EQ(f.cache.open_clips.size(), 4u);
  EXPECT_EQ(first->paused.load(), 0);  // the focused project's clip plays
  EXPECT_EQ(second->paused.load(), 1);  // the others wait
  f.clip_arrives(10);
  ASSERT_EQ(f.cache.open_clips.size(), 4u);
  EXPECT_EQ(second->stop.load(), 1);
  EXPECT_EQ(first->stop.load(), 0);
  EXPECT_EQ(f.cache.open_clip(4), nullptr);
  EXPECT_NE(f.cache.open_clip(2), nullptr);
  EXPECT_EQ(f.cache.open_clips.back().project, 10u);
}

TEST(MediaCache, EvictedClipCanComeBack) {
  Fixture f;
  ASSERT_TRUE(f.cache.request_video(0));
  EXPECT_FALSE(f.cache.request_video(0));  // queued once
  EXPECT_FALSE(f.cache.request_video(1));  // no clip
  f.clip_arrives(0);
  EXPECT_EQ(f.cache.video_requested[0], 0);
  for (std::uint64_t p : {2, 4, 6, 8}) f.clip_arrives(p);
  EXPECT_EQ(f.cache.open_clip(0), nullptr);
  EXPECT_TRUE(f.cache.request_video(0));
}

TEST(PresentedMedia, PresentingABAResumesA) {
  Fixture f;
  const std::uint64_t a = 2, b = 4;
  present_video(f.cache, a);
  auto jobs = f.jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].kind, MEDIA_VIDEO);
  EXPECT_EQ(jobs[0].project, a);
  const auto clip_a = f.clip_arrives(a);
  EXPECT_EQ(clip_a->paused.load(), 0);
  present_video(f.cache, a);  // still presented: nothing
  present_video(f.cache, b);
  EXPECT_EQ(clip_a->paused.load(), 1);
  const auto clip_b = f.clip_arrives(b);
  present_video(f.cache, a);
  EXPECT_EQ(clip_a->paused.load(), 0);
  EXPECT_EQ(clip_b->paused.load(), 1);
  EXPECT_EQ(f.cache.open_clips.back().project, a);  // most recently shown
  jobs = f.jobs();
  ASSERT_EQ(jobs.size(), 1u);  // only B's clip was requested since
  EXPECT_EQ(jobs[0].project, b);
  // Nothing presented pauses the clip; a clip arriving for a project not presented waits.
  present_video(f.cache, std::nullopt);
  EXPECT_EQ(clip_a->paused.load(), 1);
  EXPECT_FALSE(f.cache.focused_video);
  EXPECT_EQ(f.clip_arrives(6)->paused.load(), 1);
  // Stopping every clip (the app's teardown).
  f.cache.stop_clips();
  EXPECT_EQ(clip_a->stop.load(), 1);
  EXPECT_EQ(clip_b->stop.load(), 1);
  EXPECT_TRUE(f.cache.open_clips.empty());
}

// Still and clip requests for the presented project jump the analysis jobs already waiting.
TEST(PresentedMedia, RequestsGoBeforeWaitingAnalyses) {
  Fixture f;
  for (std::uint64_t k = 0; k < 3; ++k) f.queue->push({.kind = MEDIA_PICTURE, .project = k}, false);
  f.cache.request_still(5);
  present_video(f.cache, 2);
  const auto jobs = f.jobs();
  ASSERT_EQ(jobs.size(), 5u);
  EXPECT_EQ(jobs[0].kind, MEDIA_VIDEO);
  EXPECT_EQ(jobs[0].project, 2u);
  EXPECT_EQ(jobs[1].kind, MEDIA_STILL);
  EXPECT_EQ(jobs[1].project, 5u);
  EXPECT_EQ(jobs[2].project, 0u);
  // A project whose still is resident is only marked used; its stamp is the newest use.
  f.still_arrives(5);
  f.still_arrives(6);
  f.cache.request_still(5);
  EXPECT_EQ(f.queue->waiting(), 0u);
  EXPECT_GT(f.cache.stamps[0], f.cache.stamps[1]);
  EXPECT_EQ(f.cache.stamps[0], f.cache.clock);
}

// At the app's end open clips stop, and so do clips whose results arrived after the last frame.
TEST(MediaCache, ShutDownStopsOpenAndUnreceivedClips) {
  auto queue = std::make_shared<MediaQueue>();
  auto [sender, receiver] = make_channel<MediaResult>();
  MediaSources sources;
  sources.pictures.assign(4, std::span<const std::uint8_t>(some_bytes));
  MediaCache cache(queue, std::move(receiver), std::move(sources));
  RecordedUploads uploads;
  const auto open = std::make_shared<VideoPlayback>();
  cache.receive(uploads, VideoResult{.project = 1, .playback = open});
  const auto unreceived = std::make_shared<VideoPlayback>();
  ASSERT_TRUE(sender.send(VideoResult{.project = 2, .playback = unreceived}));
  MediaWorkers workers;
  ASSERT_TRUE(workers.start(2, queue, sender));
  // The idle workers end, so this returns; a queue left open would keep them waiting.
  auto done = std::async(std::launch::async, [&] { cache.shut_down(workers); });
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the workers were not ended";
    queue->close();
  }
  done.get();
  EXPECT_EQ(workers.size(), 0u);
  EXPECT_EQ(open->stop.load(), 1);
  EXPECT_EQ(unreceived->stop.load(), 1);
  EXPECT_TRUE(cache.open_clips.empty());
  EXPECT_FALSE(queue->take());  // closed
  // A late clip finds nobody listening.
  EXPECT_FALSE(sender.send(VideoResult{.project = 3, .playback = std::make_shared<VideoPlayback>()}));
}

TEST(PresentedMedia, OffscreenWaitEndsForAPictureThatDoesNotDecode) {
  auto queue = std::make_shared<MediaQueue>();
  auto [sender, receiver] = make_channel<MediaResult>();
  MediaSources sources;
  const auto good = testing::encode_webp(testing::solid_rgba(1920, 1080, 1, 2, 3), 1920, 1080);
  sources.pictures = {std::span<const std::uint8_t>(some_bytes), std::span<const std::uint8_t>(good)};
  MediaCache cache(queue, std::move(receiver), std::move(sources));
  MediaWorkers workers;
  ASSERT_TRUE(workers.start(1, queue, sender));
  sender.reset();
  RecordedUploads uploads;
  request_presented_still(cache, uploads, 0, true);  // returns: the job answered
  EXPECT_FALSE(cache.still_slot(0));
  EXPECT_FALSE(cache.still_pending(0));
  request_presented_still(cache, uploads, 1, true);
  EXPECT_EQ(cache.still_slot(1), 0u);
  EXPECT_EQ(uploads.stills.size(), 1u);
  queue->close();
  workers.join();
}

TEST(MediaCache, VideoFrameUploadsOnceAndTheGridFollowsIt) {
  Fixture f;
  f.cache.focused_video = 0;
  const auto playback = f.clip_arrives(0);
  std::uint64_t counter = 0;
  VideoFrame frame;
  frame.width = 1280;
  frame.height = 720;
  frame.luma.assign(1280 * 720, 235);
  frame.chroma.assign(1280 * 360, 128);
  testing::publish(*playback, std::move(frame), counter);
  f.cache.upload_video_frame(f.uploads);
  EXPECT_EQ(f.uploads.videos, 1u);
  EXPECT_EQ(f.cache.video_project, 0u);
  EXPECT_NEAR(f.cache.analyses[0].luma[0], 1.0f, 1e-6);  // limited-range white
  f.cache.upload_video_frame(f.uploads);  // nothing new published
  EXPECT_EQ(f.uploads.videos, 1u);
  // A frame of another size is not uploaded; its number is still taken.
  VideoFrame odd;
  odd.width = 5;
  odd.height = 3;
  odd.luma.assign(15, 0);
  odd.chroma.assign(12, 0);
  testing::publish(*playback, std::move(odd), counter);
  f.cache.upload_video_frame(f.uploads);
  EXPECT_EQ(f.uploads.videos, 1u);
  EXPECT_EQ(f.cache.open_clip(0)->last_frame, 2u);
  // A clip of another project (not the focused video) is not uploaded.
  f.cache.focused_video = 2;
  testing::publish(*f.clip_arrives(2), VideoFrame{}, counter);
  f.cache.focused_video = 4;
  f.cache.upload_video_frame(f.uploads);
  EXPECT_EQ(f.uploads.videos, 1u);
}

TEST(MediaVideo, ClipsThatDoNotLoadOpenNothing) {
  const std::uint8_t garbage[] = {0, 0, 0, 8, 'f', 't', 'y', 'p'};
  EXPECT_FALSE(open_video(garbage));
  EXPECT_FALSE(open_video({}));
}

}  // namespace
}  // namespace portfolio
