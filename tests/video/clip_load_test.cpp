// VideoClip::load over synthetic files (each box feature and edge case) and the embedded clips.
#include <gtest/gtest.h>

#include <cmath>

#include "clip_assets.hpp"
#include "mp4_builder.hpp"
#include "video/video.hpp"

using namespace tessarin::video;
using namespace tessarin::video::testing;

namespace {

// A six-byte sample: a four-byte big-endian length of 2, then a two-byte NAL unit whose second
// byte is the tag. Each sample's bytes therefore identify its index.
Bytes sample_of(std::uint8_t tag) { return {0, 0, 0, 2, 0x65, tag}; }

// Only the samples are set here. The tests below rely on the remaining defaults: timescale 90,000,
// a decode step of 3,000, a 10 s duration and a 64 by 48 size.
TrackSpec samples_track(int count) {
  TrackSpec t;
  for (int i = 0; i < count; ++i) t.samples.push_back(sample_of(std::uint8_t(i)));
  return t;
}

}  // namespace

// A track with a non-H.264 codec is rejected rather than loaded as video, and the error text is
// exact.
TEST(VideoClipLoad, AacOnlyFileHasNoH264Track) {
  TrackSpec t = samples_track(3);
  t.codec = "mp4a";
  const ClipLoad load = VideoClip::load(make_mp4(t));
  ASSERT_FALSE(load.ok());
  EXPECT_EQ(load.error(), "no H.264 track");
}

// The first H.264 track in the track table is the clip, whatever comes before or after it.
TEST(VideoClipLoad, FirstH264TrackIsChosen) {
  TrackSpec audio = samples_track(3);
  audio.codec = "mp4a";
  TrackSpec first = samples_track(2);
  first.timescale = 1000;
  first.duration = 4000;
  TrackSpec second = samples_track(5);
  second.sps = {{0x67, 0x64}};
  // The second video track differs in sample count and SPS, so picking it instead of the first
  // would show in the sample count, the duration and the SPS.
  const ClipLoad load = VideoClip::load(make_mp4_tracks({audio, first, second}));
  ASSERT_TRUE(load.ok()) << load.error();
  EXPECT_EQ(load.value().samples.size(), 2u);
  EXPECT_DOUBLE_EQ(load.value().duration, 4.0);
  EXPECT_EQ(load.value().sps, (std::vector<std::vector<std::uint8_t>>{first.sps[0]}));
  EXPECT_EQ(load.value().samples[1].bytes, sample_of(1));
  // Repeating the audio track still gives no clip.
  const ClipLoad audio_only = VideoClip::load(make_mp4_tracks({audio, audio}));
  ASSERT_FALSE(audio_only.ok());
  EXPECT_EQ(audio_only.error(), "no H.264 track");
}

TEST(VideoClipLoad, DurationAndFrameInterval) {
  struct Case {
    int samples;
    std::uint32_t timescale;
    std::uint64_t duration;
    double expect_duration;
    double expect_interval;
  };
  // The interval is the duration divided by the sample count when both are nonzero, otherwise 1/30
  // s. The last case works out as duration 1 at timescale 3, which is 333,333.33 µs kept as
  // 333,333, so 0.333333 s over 3 samples.
  const Case cases[] = {
      {300, 90000, 900000, 10.0, 1.0 / 30.0},  // 300 samples over 10 s
      {0, 90000, 900000, 10.0, 1.0 / 30.0},    // no samples
      {10, 1000, 0, 0.0, 1.0 / 30.0},          // no duration
      {10, 0, 5000, 0.0, 1.0 / 30.0},          // timescale 0: no defined duration
      {3, 3, 1, 0.333333, 0.333333 / 3},       // whole microseconds, rounded down
  };
  for (const Case& c : cases) {
    TrackSpec t = samples_track(c.samples);
    t.timescale = c.timescale;
    t.duration = c.duration;
    const ClipLoad load = VideoClip::load(make_mp4(t));
    // An empty track, a track without duration or a track with timescale 0 still loads; only the
    // derived figures fall back.
    ASSERT_TRUE(load.ok()) << load.error();
    EXPECT_DOUBLE_EQ(load.value().duration, c.expect_duration) << c.samples;
    EXPECT_DOUBLE_EQ(load.value().frame_interval, c.expect_interval) << c.samples;
    EXPECT_EQ(load.value().samples.size(), std::size_t(c.samples));
  }
}

TEST(VideoClipLoad, PresentationTimesFromDecodeTimeAndOffsets) {
  struct Case {
    std::uint8_t ctts_version;
    std::vector<std::int32_t> offsets;  // empty: no composition table
  };
  // The cases are no composition table, version 0 with non-negative offsets, and version 1 with
  // signed offsets. In every case pts is (3000·i + offset) / 90000.
  const Case cases[] = {{0, {}}, {0, {0, 0, 0, 3000}}, {1, {3000, -3000, 6000, -9000}}};
  for (const Case& c : cases) {
    TrackSpec t = samples_track(4);
    t.offsets = c.offsets;
    t.ctts_version = c.ctts_version;
    const ClipLoad load = VideoClip::load(make_mp4(t));
    ASSERT_TRUE(load.ok()) << load.error();
    ASSERT_EQ(load.value().samples.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      const double dts = 3000.0 * double(i);
      // For example, sample 1 of the last case is (3000 − 3000) / 90000 = 0.
      const double expected = (dts + (c.offsets.empty() ? 0.0 : c.offsets[i])) / 90000.0;
      EXPECT_DOUBLE_EQ(load.value().samples[i].pts, expected) << i;
    }
  }
  // Start time 9,000 and offset 3,000 at timescale 90,000.
  TrackSpec t = samples_track(2);
  // With a decode step of 9,000, sample 1 decodes at 9,000 and presents at 12,000 / 90,000 ≈
  // 0.1333 s.
  t.delta = 9000;
  t.offsets = {0, 3000};
  const ClipLoad load = VideoClip::load(make_mp4(t));
  ASSERT_TRUE(load.ok());
  EXPECT_NEAR(load.value().samples[1].pts, 0.133333333, 1e-9);
  // A negative offset needs the signed version-1 table: 9,000 − 3,000 = 6,000 units.
  t.offsets = {0, -3000};
  t.ctts_version = 1;
  EXPECT_NEAR(VideoClip::load(make_mp4(t)).value().samples[1].pts, 6000.0 / 90000.0, 1e-12);
}

TEST(VideoClipLoad, NalLengthSizeFromLengthSizeMinusOne) {
  // The stored field plus one gives the byte width of each NAL length: 0, 1 and 3 map to 1, 2 and
  // 4.
  const std::pair<std::uint8_t, std::uint64_t> cases[] = {{0, 1}, {1, 2}, {3, 4}};
  for (auto [minus_one, size] : cases) {
    TrackSpec t = samples_track(1);
    t.length_size_minus_one = minus_one;
    const ClipLoad load = VideoClip::load(make_mp4(t));
    ASSERT_TRUE(load.ok());
    EXPECT_EQ(load.value().nal_length_size, size);
  }
}

TEST(VideoClipLoad, ParameterSetsSizeAndSyncFlags) {
  TrackSpec t = samples_track(4);
  t.sps = {{0x67, 1, 2}, {0x67, 3}};
  t.pps = {{0x68, 9}};
  // The sync list holds 1-based sample numbers, so samples 1 and 3 are the 0-based samples 0 and
  // 2. That gives the flags {1, 0, 1, 0}.
  t.sync = {1, 3};
  const ClipLoad load = VideoClip::load(make_mp4(t));
  ASSERT_TRUE(load.ok());
  const VideoClip& c = load.value();
  EXPECT_EQ(c.sps, (std::vector<std::vector<std::uint8_t>>{{0x67, 1, 2}, {0x67, 3}}));
  EXPECT_EQ(c.pps, (std::vector<std::vector<std::uint8_t>>{{0x68, 9}}));
  // The spec sets no size, so 64 by 48 is what the builder writes by default.
  EXPECT_EQ(c.width, 64u);
  EXPECT_EQ(c.height, 48u);
  std::vector<int> sync;
  for (const VideoSample& s : c.samples) sync.push_back(s.sync);
  EXPECT_EQ(sync, (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(c.samples[2].bytes, sample_of(2));
  // Without a sync table every sample is a sync sample.
  t.sync.clear();
  const ClipLoad all_sync = VideoClip::load(make_mp4(t));
  for (const VideoSample& s : all_sync.value().samples) EXPECT_EQ(s.sync, 1);
}

TEST(VideoClipLoad, LayoutVariants) {
  struct Case {
    const char* name;
    bool moov_first;
    bool large_mdat;
    bool co64;
    bool mdhd_v1;
  };
  // Each case changes one thing in where boxes sit or how wide their fields are. Chunk offsets are
  // absolute, so moving the movie box or widening the mdat header shifts where the samples lie.
  const Case cases[] = {{"moov first", true, false, false, false},
                        {"moov after mdat", false, false, false, false},
                        {"64-bit mdat size", false, true, false, false},
                        {"co64 offsets", true, false, true, false},
                        {"mdhd version 1", true, false, false, true}};
  for (const Case& c : cases) {
    TrackSpec t = samples_track(5);
    t.co64 = c.co64;
    t.mdhd_v1 = c.mdhd_v1;
    const ClipLoad load = VideoClip::load(make_mp4(t, c.moov_first, c.large_mdat));
    ASSERT_TRUE(load.ok()) << c.name << ": " << load.error();
    ASSERT_EQ(load.value().samples.size(), 5u) << c.name;
    // Comparing bytes, not just the count, shows that every sample's offset was resolved against
    // its layout.
    for (std::uint8_t i = 0; i < 5; ++i) EXPECT_EQ(load.value().samples[i].bytes, sample_of(i)) << c.name;
    EXPECT_DOUBLE_EQ(load.value().duration, 10.0) << c.name;
  }
}

TEST(VideoClipLoad, SampleOutsideTheChunkTableIsSkipped) {
  TrackSpec t = samples_track(4);
  t.chunk_samples = 3;  // the fourth sample belongs to no chunk
  const ClipLoad load = VideoClip::load(make_mp4(t));
  ASSERT_TRUE(load.ok()) << load.error();
  ASSERT_EQ(load.value().samples.size(), 3u);
  EXPECT_EQ(load.value().samples[2].bytes, sample_of(2));
  // The interval still uses the declared duration over all four declared samples, 10 / 4 = 2.5,
  // even though only three samples load.
  EXPECT_DOUBLE_EQ(load.value().frame_interval, 10.0 / 4);
}

// Several chunks (with gaps between them), several sample-to-chunk runs and several decode-time
// runs: every sample keeps its own bytes and time.
TEST(VideoClipLoad, SampleTableWithChunksRunsAndTimes) {
  TrackSpec t;
  // Nine samples of sizes 3 to 11, each filled with its own byte value, so any misplaced chunk or
  // size boundary changes a sample's bytes.
  for (std::uint8_t i = 0; i < 9; ++i) t.samples.push_back(Bytes(3 + i, std::uint8_t(0x10 + i)));
  t.timescale = 1000;
  t.duration = 9000;
  // The decode-time runs are given as (count, delta) at 1,000 units per second. Sample 4 starts at
  // 4 s and lasts 2.5 s, so sample 5 starts at 6.5 s, matching the pts list.
  t.stts = {{4, 1000}, {1, 2500}, {4, 500}};
  const double pts[] = {0, 1, 2, 3, 4, 6.5, 7, 7.5, 8};
  // Each layout gives the samples per chunk and always sums to nine. The layouts range from one
  // chunk to six, with uneven runs so several sample-to-chunk entries are needed.
  const std::vector<std::uint32_t> layouts[] = {{9}, {2, 2, 5}, {1, 3, 3, 2}, {4, 4, 1}, {1, 1, 1, 2, 2, 2}};
  for (bool co64 : {false, true}) {
    for (const auto& chunks : layouts) {
      t.chunks = chunks;
      t.co64 = co64;
      const ClipLoad load = VideoClip::load(make_mp4(t));
      ASSERT_TRUE(load.ok()) << load.error();
      const VideoClip& c = load.value();
      ASSERT_EQ(c.samples.size(), 9u) << chunks.size() << " chunks";
      for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(c.samples[i].bytes, t.samples[i]) << chunks.size() << " chunks, sample " << i;
        EXPECT_DOUBLE_EQ(c.samples[i].pts, pts[i]) << i;
      }
    }
  }
}

// Compact sizes of 4, 8 and 16 bits, and one size for every sample.
TEST(VideoClipLoad, SampleSizeTables) {
  struct Case {
    std::uint8_t field;  // 0: stsz
    bool constant;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {{4, false, {1, 15, 7, 2, 9}},   // odd count: the last byte is half used
                        {4, false, {3, 12, 5, 8}},
                        {8, false, {1, 255, 200, 17}},
                        {16, false, {300, 2, 1000, 256, 65535}},
                        {0, false, {70000, 5, 300}},
                        {0, true, {6, 6, 6, 6}}};
  for (const Case& c : cases) {
    TrackSpec t;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      Bytes b(c.sizes[i]);
      // The content depends on both the sample index and the byte position, so a wrong size or
      // offset shows as mismatched bytes.
      for (std::size_t k = 0; k < b.size(); ++k) b[k] = std::uint8_t(i * 31 + k);
      t.samples.push_back(b);
    }
    t.stz2_field = c.field;
    t.constant_size = c.constant;
    const ClipLoad load = VideoClip::load(make_mp4(t));
    ASSERT_TRUE(load.ok()) << int(c.field) << ": " << load.error();
    ASSERT_EQ(load.value().samples.size(), c.sizes.size()) << int(c.field);
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
      EXPECT_EQ(load.value().samples[i].bytes, t.samples[i]) << int(c.field) << " sample " << i;
  }
}

// Only the presence of an error text is checked, not its wording.
TEST(VideoClipLoad, MalformedFilesGiveAnErrorText) {
  const Bytes good = make_mp4(samples_track(3));
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes huge_box = good;
  huge_box[3] = 0xff;  // ftyp claims more than the file
  Bytes tiny_box = good;
  tiny_box[0] = tiny_box[1] = tiny_box[2] = 0;
  tiny_box[3] = 4;  // smaller than its own header
  TrackSpec too_many = samples_track(3);
  // The declared sample count far exceeds what three small samples and their tables could occupy,
  // and this must be reported as an error.
  too_many.declared_samples = 1000000;
  const Case cases[] = {{"empty", {}},
                        {"no movie box", box("free", {1, 2, 3})},
                        {"box past the end", huge_box},
                        {"box smaller than its header", tiny_box},
                        {"count larger than the file", make_mp4(too_many)},
                        {"cut inside the movie box", Bytes(good.begin(), good.begin() + 100)}};
  for (const Case& c : cases) {
    const ClipLoad load = VideoClip::load(c.bytes);
    ASSERT_FALSE(load.ok()) << c.name;
    EXPECT_FALSE(load.error().empty()) << c.name;
  }
}

// Sample count, duration and interval against the authoring tool's settings; every clip loads.
TEST(VideoClipLoad, EmbeddedClipsAgreeWithTheirAuthoring) {
  for (const AuthoredClip& a : authored_clips()) {
    const auto bytes = clip_bytes(a.slug);
    ASSERT_TRUE(bytes) << a.slug;
    const ClipLoad load = VideoClip::load(*bytes);
    ASSERT_TRUE(load.ok()) << a.slug << ": " << load.error();
    const VideoClip& c = load.value();
    // The expected sample count is seconds times frame rate, for example orrery's 4 × 24 = 96.
    EXPECT_EQ(c.samples.size(), std::size_t(a.seconds * a.fps)) << a.slug;
    EXPECT_NEAR(c.duration, a.seconds, 1e-6) << a.slug;
    EXPECT_NEAR(c.frame_interval, 1.0 / a.fps, 1e-8) << a.slug;
    EXPECT_EQ(c.width, 1280u) << a.slug;
    EXPECT_EQ(c.height, 720u) << a.slug;
    EXPECT_EQ(c.nal_length_size, 4u) << a.slug;
    ASSERT_EQ(c.sps.size(), 1u) << a.slug;
    ASSERT_EQ(c.pps.size(), 1u) << a.slug;
    // The low five bits of an H.264 NAL header give its type, and 7 is a sequence parameter set.
    EXPECT_EQ(c.sps[0][0] & 0x1f, 7) << a.slug;
    EXPECT_EQ(c.samples[0].sync, 1) << a.slug;
  }
}

// One clip's figures written down when it was made: 90 samples over 3 s at 30 per second,
// timescale 15,360 (512 units a frame), B-frames, so decode order differs from pts order.
TEST(VideoClipLoad, HaldenCeramicsFigures) {
  const ClipLoad load = VideoClip::load(*clip_bytes("halden-ceramics"));
  ASSERT_TRUE(load.ok());
  const VideoClip& c = load.value();
  EXPECT_EQ(c.samples.size(), 90u);
  EXPECT_DOUBLE_EQ(c.duration, 3.0);
  EXPECT_DOUBLE_EQ(c.frame_interval, 1.0 / 30.0);
  std::vector<double> pts;
  for (const VideoSample& s : c.samples) pts.push_back(s.pts);
  // With B-frames, samples are stored in decode order, so their pts are out of order. Once sorted,
  // neighbours must be exactly one frame apart.
  EXPECT_FALSE(std::is_sorted(pts.begin(), pts.end()));
  std::sort(pts.begin(), pts.end());
  for (std::size_t i = 1; i < pts.size(); ++i) EXPECT_NEAR(pts[i] - pts[i - 1], 1.0 / 30.0, 1e-9);
}

// Cutting a clip anywhere loses part of its movie box or of a sample the tables place in the
// file: an error text, never a crash. Flipping bytes in its boxes gives an error or a clip.
TEST(VideoClipLoad, TruncatedAndCorruptedClipsNeverCrash) {
  const auto bytes = *clip_bytes("orrery");  // movie box at the end
  const auto front = *clip_bytes("afterimage");  // movie box first
  for (const auto& clip : {bytes, front}) {
    ASSERT_TRUE(VideoClip::load(clip).ok());
    for (int i = 1; i <= 50; ++i) {
      // i / 51 for i from 1 to 50 never yields 0 or the full size, so every length is a strict,
      // non-empty prefix, and each one must fail.
      const std::size_t length = clip.size() * std::size_t(i) / 51;
      const ClipLoad load = VideoClip::load(clip.first(length));
      ASSERT_FALSE(load.ok()) << length << " of " << clip.size();
      EXPECT_FALSE(load.error().empty()) << length;
    }
  }
  // Flip bytes all through the movie box (where every box header and table lives).
  Bytes copy(front.begin(), front.end());
  std::size_t moov = 0;
  // Scans for the first "moov" type code. The box starts four bytes earlier, at its size field,
  // which is why the scan begins at index 4.
  for (std::size_t i = 4; i + 4 <= copy.size(); ++i)
    if (copy[i] == 'm' && copy[i + 1] == 'o' && copy[i + 2] == 'o' && copy[i + 3] == 'v') {
      moov = i - 4;
      break;
    }
  // A movie box found at offset 0 would mean no ftyp before it, so 0 doubles as not found.
  ASSERT_GT(moov, 0u);
  // Reads the 32-bit big-endian box size. The sweep below covers exactly that many bytes.
  const std::size_t moov_size = (std::size_t(copy[moov]) << 24) | (std::size_t(copy[moov + 1]) << 16) |
                                (std::size_t(copy[moov + 2]) << 8) | copy[moov + 3];
  int errors = 0, loaded = 0;
  // Every seventh byte of the movie box gets three flips in turn: the top bit, all bits and the
  // low bit. Each flip is undone after its load, so each load sees exactly one altered byte.
  for (std::size_t at = moov; at < moov + moov_size; at += 7) {
    for (std::uint8_t mask : {std::uint8_t(0x80), std::uint8_t(0xff), std::uint8_t(0x01)}) {
      copy[at] ^= mask;
      const ClipLoad load = VideoClip::load(copy);
      if (!load.ok()) {
        ++errors;
        EXPECT_FALSE(load.error().empty()) << at;
      } else {
        ++loaded;
        // Any clip that still loads must report a NAL length size in the only valid range, 1 to 4.
        EXPECT_GE(load.value().nal_length_size, 1u) << at;
        EXPECT_LE(load.value().nal_length_size, 4u) << at;
      }
      copy[at] ^= mask;
    }
  }
  // Both outcomes must occur, so the sweep reaches bytes that break loading as well as bytes that
  // do not.
  EXPECT_GT(errors, 0);
  EXPECT_GT(loaded, 0);
}
