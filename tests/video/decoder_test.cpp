// The decoding thread over the embedded clips (on a fake clock), the Annex-B conversion and the
// thread's endings: all samples failing, loop, stop while sleeping.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>

#include "clip_assets.hpp"
#include "fake_clock.hpp"
#include "video/software_decoder.hpp"
#include "video/video.hpp"

using namespace tessarin::video;
using namespace tessarin::video::testing;

namespace {

VideoClip load_clip(std::string_view slug) {
  ClipLoad load = VideoClip::load(*clip_bytes(slug));
  EXPECT_TRUE(load.ok()) << slug;
  return std::move(load).value();
}

// Every published frame, seen from the clock's sleeps and after the thread ends: with strictly
// rising pts each frame after the first waits, so none is missed.
struct Observed {
  std::map<std::uint64_t, double> pts;  // by sequence
  std::map<std::uint64_t, std::uint64_t> luma_hash;  // by sequence
  std::vector<std::uint8_t> first_luma;
  std::uint32_t width = 0, height = 0;
  void look(const VideoPlayback& p) {
    p.with_latest([&](const VideoFrame* f) {
      if (f == nullptr || pts.count(f->sequence)) return;
      pts[f->sequence] = f->pts;
      std::uint64_t h = 14695981039346656037ull;  // FNV-1a
      for (std::uint8_t b : f->luma) h = (h ^ b) * 1099511628211ull;
      luma_hash[f->sequence] = h;
      if (f->sequence == 1) {
        first_luma = f->luma;
        width = f->width;
        height = f->height;
      }
    });
  }
};

// 4 x 4 block averages, rounded as the reference tool does.
std::vector<std::uint8_t> block_average(const std::vector<std::uint8_t>& luma, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out((w / 4) * (h / 4));
  for (std::uint32_t by = 0; by < h / 4; ++by)
    for (std::uint32_t bx = 0; bx < w / 4; ++bx) {
      unsigned total = 0;
      for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x) total += luma[(by * 4 + y) * w + bx * 4 + x];
      out[by * (w / 4) + bx] = std::uint8_t((total + 8) / 16);
    }
  return out;
}

std::vector<std::uint8_t> read_pgm(const std::string& path, std::uint32_t& w, std::uint32_t& h) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  unsigned maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  std::vector<std::uint8_t> pixels(std::size_t(w) * h);
  in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
  if (magic != "P5" || maxval != 255 || !in) pixels.clear();
  return pixels;
}

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  if (sum == 0) return INFINITY;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

}  // namespace

TEST(AnnexB, LengthPrefixedUnitsBecomeStartCodes) {
  struct Case {
    const char* name;
    std::uint64_t length_size;
    std::vector<std::uint8_t> sample;
    std::vector<std::uint8_t> annex_b;
  };
  const Case cases[] = {
      {"4-byte lengths", 4, {0, 0, 0, 2, 0x65, 1, 0, 0, 0, 1, 0x06}, {0, 0, 0, 1, 0x65, 1, 0, 0, 0, 1, 0x06}},
      {"1-byte lengths", 1, {2, 0x65, 1, 1, 0x06}, {0, 0, 0, 1, 0x65, 1, 0, 0, 0, 1, 0x06}},
      {"2-byte lengths", 2, {0, 1, 0x09}, {0, 0, 0, 1, 0x09}},
      {"3-byte lengths", 3, {0, 0, 1, 0x09, 0}, {0, 0, 0, 1, 0x09}},  // one stray byte left over
      {"cut last unit", 4, {0, 0, 0, 2, 0x65, 1, 0, 0, 0, 9, 0x41, 2}, {0, 0, 0, 1, 0x65, 1}},
      {"length past the end", 4, {0xff, 0xff, 0xff, 0xff, 1}, {}},
      {"empty unit", 2, {0, 0, 0, 1, 7}, {0, 0, 0, 1, 0, 0, 0, 1, 7}},
      {"shorter than a length", 4, {0, 0, 1}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out = {0xaa};  // appended after what is there
    append_annex_b(c.sample, c.length_size, out);
    std::vector<std::uint8_t> expected = {0xaa};
    expected.insert(expected.end(), c.annex_b.begin(), c.annex_b.end());
    EXPECT_EQ(out, expected) << c.name;
  }
}

TEST(VideoThread, ErrorTexts) {
  EXPECT_EQ(openh264_error(5, ""),
            "OpenH264 encountered an error. Native:5. Decoding State:0. User Message:None. Backtraces enabled.");
  EXPECT_EQ(openh264_error(0, "VTable missing function."),
            "OpenH264 encountered an error. Native:0. Decoding State:0. User Message:Some(\"VTable missing "
            "function.\"). Backtraces enabled.");
}

// Every embedded clip decodes every sample, in strictly rising pts; two first frames match the
// reference pictures made with another decoder when the clips were written.
TEST(VideoThread, EmbeddedClipsDecodeInPresentationOrder) {
  const std::map<std::string_view, std::string> references = {
      {"afterimage", "afterimage-first-luma.pgm"}, {"halden-ceramics", "halden-ceramics-first-luma.pgm"}};
  for (const AuthoredClip& a : authored_clips()) {
    VideoClip clip = load_clip(a.slug);
    const std::size_t samples = clip.samples.size();
    auto playback = std::make_shared<VideoPlayback>();
    playback->loop.store(0);
    FakeClock clock;
    Observed seen;
    clock.on_sleep = [&](double) { seen.look(*playback); };
    run_video_thread(std::move(clip), playback, clock);
    seen.look(*playback);

    EXPECT_EQ(playback->error(), std::nullopt) << a.slug;
    EXPECT_EQ(playback->state.load(), 2) << a.slug;
    EXPECT_EQ(playback->published_count(), samples) << a.slug;
    ASSERT_EQ(seen.pts.size(), samples) << a.slug;
    double previous = -INFINITY;
    for (const auto& [sequence, pts] : seen.pts) {
      EXPECT_GT(pts, previous) << a.slug << " frame " << sequence;
      previous = pts;
    }
    EXPECT_EQ(seen.width, 1280u) << a.slug;
    EXPECT_EQ(seen.height, 720u) << a.slug;
    EXPECT_LE(playback->pool_size(), VideoPlayback::pool_limit);

    if (auto ref = references.find(a.slug); ref != references.end()) {
      std::uint32_t w = 0, h = 0;
      const auto reference = read_pgm(std::string(TESSARIN_VIDEO_REFERENCE_DIR) + "/" + ref->second, w, h);
      ASSERT_EQ(reference.size(), std::size_t(320 * 180)) << ref->second;
      ASSERT_EQ(seen.first_luma.size(), std::size_t(1280 * 720));
      const double db = psnr(block_average(seen.first_luma, 1280, 720), reference);
      EXPECT_GE(db, 45.0) << a.slug;
      std::printf("%s: first frame luma PSNR %.2f dB against the reference\n", std::string(a.slug).c_str(), db);
    }
  }
}

// Pictures whose times arrive out of order (a clip without B-frames, its sample times shuffled):
// the reorder buffer presents the earliest of five (the first stored among equal times), and
// the rest in a stable sort at the end of the pass. Every publication is seen, late ones
// included, because pacing reads the clock for each frame; the clip decoded in its own order
// tells which sample each published picture came from.
TEST(VideoThread, ReorderBufferPresentsTheEarliestOfFive) {
  struct Case {
    const char* name;
    std::vector<int> times;      // each sample's pts, in frames of 0.04 s
    std::vector<int> presented;  // sample numbers (from 0) in the order they are published
  };
  std::vector<Case> cases;
  {
    Case reversed{"groups of five reversed", {}, {}};
    for (int i = 0; i < 50; ++i) reversed.times.push_back(5 * (i / 5) + 4 - i % 5);
    for (int i = 0; i < 50; ++i) reversed.presented.push_back(5 * (i / 5) + 4 - i % 5);
    cases.push_back(reversed);
    // Frame 0 comes seventh: frames 1 and 2 have left by then, so 0 follows them, at once.
    Case late{"one frame six places late", {1, 2, 3, 4, 5, 6, 0}, {0, 1, 6, 2, 3, 4, 5}};
    for (int i = 7; i < 50; ++i) late.times.push_back(i);
    for (int i = 7; i < 50; ++i) late.presented.push_back(i);
    cases.push_back(late);
    // Samples 1 and 3 share a time, and so do the last two.
    Case equal{"equal times", {0, 2, 1, 2}, {0, 2, 1, 3}};
    for (int i = 4; i < 50; ++i) equal.times.push_back(i == 49 ? 47 : i - 1);
    for (int i = 4; i < 50; ++i) equal.presented.push_back(i);
    cases.push_back(equal);
  }
  std::vector<std::uint64_t> sample_hash;  // by sample number, from a pass in decode order
  {
    auto playback = std::make_shared<VideoPlayback>();
    playback->loop.store(0);
    FakeClock clock;
    Observed seen;
    clock.on_now = [&] { seen.look(*playback); };
    run_video_thread(load_clip("lantern-sessions"), playback, clock);
    seen.look(*playback);
    for (const auto& [sequence, hash] : seen.luma_hash) sample_hash.push_back(hash);
    ASSERT_EQ(sample_hash.size(), 50u);
  }
  for (const Case& c : cases) {
    VideoClip clip = load_clip("lantern-sessions");
    ASSERT_EQ(clip.samples.size(), c.times.size());
    for (std::size_t i = 0; i < clip.samples.size(); ++i) clip.samples[i].pts = 0.04 * c.times[i];
    auto playback = std::make_shared<VideoPlayback>();
    playback->loop.store(0);
    FakeClock clock;
    Observed seen;
    clock.on_now = [&] { seen.look(*playback); };
    run_video_thread(std::move(clip), playback, clock);
    seen.look(*playback);
    EXPECT_EQ(playback->error(), std::nullopt) << c.name;
    ASSERT_EQ(seen.pts.size(), c.presented.size()) << c.name;
    std::vector<int> times, expected_times;
    std::vector<std::uint64_t> hashes, expected_hashes;
    for (const auto& [sequence, pts] : seen.pts) {
      times.push_back(int(std::lround(pts / 0.04)));
      hashes.push_back(seen.luma_hash.at(sequence));
    }
    for (int sample : c.presented) {
      expected_times.push_back(c.times[std::size_t(sample)]);
      expected_hashes.push_back(sample_hash[std::size_t(sample)]);
    }
    EXPECT_EQ(times, expected_times) << c.name;
    EXPECT_EQ(hashes, expected_hashes) << c.name;
  }
}

// A clip with B-frames: OpenH264 hands pictures over in display order, holding some back until
// the end-of-clip flush. With the samples' times rising in decode order every picture takes the
// oldest pending time, whatever the rules for picking and sorting it; with the file's own times
// the same pictures must come out in the same order.
TEST(VideoThread, PicturesOfAClipWithBFramesKeepTheirDisplayOrder) {
  auto decode = [](VideoClip clip) {
    auto playback = std::make_shared<VideoPlayback>();
    playback->loop.store(0);
    FakeClock clock;
    Observed seen;
    clock.on_now = [&] { seen.look(*playback); };
    run_video_thread(std::move(clip), playback, clock);
    seen.look(*playback);
    return seen;
  };
  VideoClip clip = load_clip("halden-ceramics");
  VideoClip rising = clip;
  for (std::size_t i = 0; i < rising.samples.size(); ++i) rising.samples[i].pts = double(i) / 30.0;
  const Observed reference = decode(std::move(rising));
  const Observed seen = decode(std::move(clip));
  ASSERT_EQ(reference.luma_hash.size(), 90u);
  ASSERT_EQ(seen.luma_hash.size(), 90u);
  EXPECT_EQ(seen.luma_hash, reference.luma_hash);
  double previous = -INFINITY;
  for (const auto& [sequence, pts] : seen.pts) {
    EXPECT_GT(pts, previous) << sequence;
    previous = pts;
  }
}

TEST(VideoThread, AllSamplesFailingEndsEvenWithLoop) {
  VideoClip clip;
  clip.sps = {{0x67, 0x42}};
  clip.pps = {{0x68}};
  clip.nal_length_size = 4;
  for (int i = 0; i < 8; ++i)
    clip.samples.push_back({.bytes = {0, 0, 0, 4, 0x65, 0x88, std::uint8_t(i), 0xff}, .pts = i / 30.0,
                            .sync = std::uint8_t(i == 0)});
  clip.duration = 8 / 30.0;
  clip.frame_interval = 1 / 30.0;
  auto playback = std::make_shared<VideoPlayback>();
  ASSERT_EQ(playback->loop.load(), 1);
  FakeClock clock;
  run_video_thread(std::move(clip), playback, clock);
  EXPECT_EQ(playback->error(), std::optional<std::string>("no frame decoded"));
  EXPECT_EQ(playback->published_count(), 0u);
}

TEST(VideoThread, EmptyClipEndsWithNoFrameDecoded) {
  auto playback = std::make_shared<VideoPlayback>();
  FakeClock clock;
  run_video_thread(VideoClip{}, playback, clock);
  EXPECT_EQ(playback->error(), std::optional<std::string>("no frame decoded"));
}

// A looping 2 s clip: the second pass carries pts + 2 s from the same start instant.
TEST(VideoThread, LoopContinuesFromTheSameStart) {
  VideoClip clip = load_clip("lantern-sessions");
  ASSERT_EQ(clip.samples.size(), 50u);
  auto playback = std::make_shared<VideoPlayback>();
  FakeClock clock;
  const double origin = clock.seconds();
  Observed seen;
  std::map<std::uint64_t, double> published_at;
  clock.on_sleep = [&](double now) {
    seen.look(*playback);
    published_at.emplace(playback->published_count() + 1, now - origin);  // the frame it waits for
    if (playback->published_count() >= 60) playback->loop.store(0);  // end after the second pass
  };
  int reads = 0;  // a thread that never ends the loop is stopped, so the test fails instead of hanging
  clock.on_now = [&] {
    if (++reads > 1000) playback->stop.store(1);
  };
  run_video_thread(std::move(clip), playback, clock);
  seen.look(*playback);
  EXPECT_EQ(playback->error(), std::nullopt);
  EXPECT_EQ(playback->published_count(), 100u);
  ASSERT_EQ(seen.pts.size(), 100u);
  EXPECT_DOUBLE_EQ(seen.pts.at(51), 2.0 + seen.pts.at(1));
  EXPECT_NEAR(published_at.at(51), 2.0, 1e-9);
  EXPECT_NEAR(published_at.at(100), 2.0 + 49 * 0.04, 1e-9);
}

// Stop set while the thread sleeps for a frame: that frame still appears, nothing after it.
TEST(VideoThread, StopWhileSleepingEndsBeforeTheNextSample) {
  VideoClip clip = load_clip("signal-garden");
  auto playback = std::make_shared<VideoPlayback>();
  FakeClock clock;
  clock.on_sleep = [&](double) {
    if (playback->published_count() == 10) playback->stop.store(1);
  };
  int reads = 0;  // a thread that never sleeps there is stopped, so the test fails instead of hanging
  clock.on_now = [&] {
    if (++reads > 1000) playback->stop.store(1);
  };
  run_video_thread(std::move(clip), playback, clock);
  EXPECT_EQ(playback->published_count(), 11u);
  EXPECT_EQ(playback->error(), std::nullopt);
}

// The detached thread on the real clock: it holds its own share of the playback and ends after
// stop; the test polls the thread count, and fails instead of hanging when it never ends.
TEST(VideoThread, DetachedThreadEndsAfterStop) {
  VideoClip clip = load_clip("neon-orchard");
  auto playback = std::make_shared<VideoPlayback>();
  std::weak_ptr<VideoPlayback> watch = playback;
  const std::uint64_t before = running_video_threads();
  ASSERT_TRUE(start_video_thread(std::move(clip), playback));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto waiting = [&] { return std::chrono::steady_clock::now() < deadline; };
  while (playback->published_count() == 0 && !playback->error() && waiting()) std::this_thread::yield();
  EXPECT_GT(playback->published_count(), 0u);
  playback->stop.store(1);
  playback.reset();  // the app lets go; the thread keeps its own share until it ends
  while (running_video_threads() > before && waiting()) std::this_thread::yield();
  ASSERT_EQ(running_video_threads(), before) << "the thread did not end after stop";
  EXPECT_TRUE(watch.expired());
}

// A thread that cannot be made: false, the reason in the playback, nothing counted as running
// and nothing of the clip held.
TEST(VideoThread, ThreadThatCannotStartSaysWhyAndHoldsNothing) {
  auto playback = std::make_shared<VideoPlayback>();
  const std::uint64_t before = running_video_threads();
  const ThreadStart failing = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
  };
  EXPECT_FALSE(start_video_thread(load_clip("afterimage"), playback, failing));
  EXPECT_EQ(running_video_threads(), before);
  const std::optional<std::string> error = playback->error();
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with("no thread")) << *error;
  EXPECT_EQ(playback.use_count(), 1);
  EXPECT_EQ(playback->published_count(), 0u);
}
