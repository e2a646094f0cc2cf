// The bit reader, emulation-prevention removal, the SPS walk and its two colour reductions.
#include <gtest/gtest.h>

#include <string>

#include "clip_assets.hpp"
#include "video/bit_reader.hpp"
#include "video/video.hpp"

using namespace tessarin::video;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Writes bits most significant first, ue(v) and se(v) codes.
class BitWriter {
 public:
  void bits(std::uint64_t value, unsigned n) {
    for (unsigned i = n; i-- > 0;) bit((value >> i) & 1);
  }
  void bit(unsigned b) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= std::uint8_t(0x80 >> (count_ % 8));
    ++count_;
  }
  void ue(std::uint32_t v) {
    const std::uint64_t x = std::uint64_t(v) + 1;
    unsigned length = 0;
    while ((x >> length) > 1) ++length;
    bits(0, length);
    bits(x, length + 1);
  }
  void se(std::int32_t v) { ue(v > 0 ? std::uint32_t(2 * v - 1) : std::uint32_t(-2 * std::int64_t(v))); }
  // RBSP trailing bits, then the NAL unit with header 0x67 and emulation prevention added.
  Bytes nal() const {
    Bytes rbsp = bytes_;
    BitWriter copy = *this;
    copy.bit(1);
    while (copy.count_ % 8) copy.bit(0);
    rbsp = copy.bytes_;
    Bytes out = {0x67};
    unsigned zeros = 0;
    for (std::uint8_t b : rbsp) {
      if (zeros >= 2 && b <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  Bytes bytes_;
  std::uint64_t count_ = 0;
};

struct Vui {
  bool present = true;
  bool aspect = false;
  unsigned aspect_idc = 1;
  bool signal = true;
  unsigned full = 0;
  bool described = true;
  unsigned matrix = 1;
};

// The profiles whose SPS carries chroma_format_idc, bit depths and scaling lists.
bool has_chroma_fields(unsigned profile) {
  for (unsigned p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u})
    if (p == profile) return true;
  return false;
}

struct SpsSpec {
  unsigned profile = 66;
  unsigned chroma = 1;
  bool separate_planes = false;  // with chroma 3
  unsigned bit_depth_minus8 = 0;
  bool scaling = false;
  unsigned poc_type = 0;
  bool frame_mbs_only = true;
  bool cropping = false;
  Vui vui;
};

Bytes make_sps(const SpsSpec& s) {
  BitWriter w;
  w.bits(s.profile, 8);
  w.bits(0xc0, 8);  // constraint flags
  w.bits(31, 8);    // level
  w.ue(0);          // seq_parameter_set_id
  if (has_chroma_fields(s.profile)) {
    w.ue(s.chroma);
    if (s.chroma == 3) w.bit(s.separate_planes);
    w.ue(s.bit_depth_minus8);
    w.ue(s.bit_depth_minus8);
    w.bit(0);
    w.bit(s.scaling);
    if (s.scaling) {
      // 4:4:4 has 12 lists, the others 8; lists 0-5 have 16 entries, the rest 64.
      for (unsigned i = 0; i < (s.chroma == 3 ? 12u : 8u); ++i) {
        if (i == 1) {
          // 8 + 100 = 108, + 92 = 200, + 56 wraps to 0: the list ends after three codes.
          w.bit(1);
          w.se(100);
          w.se(92);
          w.se(56);
          continue;
        }
        const bool present = i == 0 || i == 5 || i == 6 || i == 11;
        w.bit(present);
        if (present) {
          // A list with varied deltas; list 6 ends early with next = 0. List 5 is the last of
          // 16 entries, list 6 the first of 64.
          const unsigned size = i < 6 ? 16 : 64;
          int last = 8;
          for (unsigned j = 0; j < size; ++j) {
            if (i == 6 && j == 20) {
              w.se(-last);  // next becomes 0: the rest of the list repeats, no more codes
              break;
            }
            const int delta = j % 2 ? 3 : -2;
            w.se(delta);
            last += delta;
          }
        }
      }
    }
  }
  w.ue(4);  // log2_max_frame_num_minus4
  w.ue(s.poc_type);
  if (s.poc_type == 0) w.ue(2);
  if (s.poc_type == 1) {
    w.bit(0);
    w.se(-1);
    w.se(2);
    w.ue(3);
    w.se(1);
    w.se(-1);
    w.se(5);
  }
  w.ue(3);  // max_num_ref_frames
  w.bit(0);
  w.ue(79);  // 1280 / 16 - 1
  w.ue(44);  // 720 / 16 - 1
  w.bit(s.frame_mbs_only);
  if (!s.frame_mbs_only) w.bit(0);
  w.bit(1);
  w.bit(s.cropping);
  if (s.cropping) {
    w.ue(0);
    w.ue(0);
    w.ue(0);
    w.ue(4);
  }
  w.bit(s.vui.present);
  if (s.vui.present) {
    w.bit(s.vui.aspect);
    if (s.vui.aspect) {
      w.bits(s.vui.aspect_idc, 8);
      if (s.vui.aspect_idc == 255) w.bits(0x00010001, 32);
    }
    w.bit(0);  // overscan
    w.bit(s.vui.signal);
    if (s.vui.signal) {
      w.bits(5, 3);
      w.bit(s.vui.full);
      w.bit(s.vui.described);
      if (s.vui.described) {
        w.bits(1, 8);
        w.bits(1, 8);
        w.bits(s.vui.matrix, 8);
      }
    }
    w.bit(0);  // the rest of the VUI, unread
  }
  return w.nal();
}

Bytes bytes_of_bits(const std::string& bits) {
  BitWriter w;
  for (char c : bits) w.bit(c == '1');
  Bytes nal = w.nal();
  return Bytes(nal.begin() + 1, nal.end());
}

}  // namespace

TEST(BitReader, ExpGolombCodes) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"1", 0}, {"010", 1}, {"011", 2}, {"00100", 3}, {"00111", 6}, {"0001000", 7}};
  for (auto [bits, value] : cases) {
    const Bytes data = bytes_of_bits(bits);
    BitReader r(data);
    EXPECT_EQ(r.read_ue(), std::optional<std::uint32_t>(value)) << bits;
    EXPECT_EQ(r.position(), std::string(bits).size()) << bits;
  }
  // 32 leading zeros, or data that ends inside a code: none.
  const Bytes zeros = {0, 0, 0, 0, 0xff};
  EXPECT_EQ(BitReader(zeros).read_ue(), std::nullopt);
  const Bytes cut = {0x00, 0x01};  // 15 zeros, a one, no suffix bits
  EXPECT_EQ(BitReader(cut).read_ue(), std::nullopt);
  // The longest code: 31 zeros, a one, 31 bits.
  const Bytes longest = {0, 0, 0, 1, 0xff, 0xff, 0xff, 0xfe};
  EXPECT_EQ(BitReader(longest).read_ue(), std::optional<std::uint32_t>(0xfffffffeu));
}

TEST(BitReader, ReadBitsBoundsAndOrder) {
  const Bytes data = {0xa5, 0x0f};
  BitReader r(data);
  EXPECT_EQ(r.read_bits(3), std::optional<std::uint32_t>(5));
  EXPECT_EQ(r.read_bits(9), std::optional<std::uint32_t>(0x50));
  EXPECT_EQ(r.read_bits(5), std::nullopt);  // only 4 left
  EXPECT_EQ(r.read_bits(4), std::optional<std::uint32_t>(0xf));
  EXPECT_EQ(r.read_bits(0), std::nullopt);
  EXPECT_EQ(BitReader(Bytes{1, 2, 3, 4, 5}).read_bits(33), std::nullopt);
  EXPECT_EQ(BitReader(Bytes{0xde, 0xad, 0xbe, 0xef}).read_bits(32), std::optional<std::uint32_t>(0xdeadbeef));
}

TEST(BitReader, EmulationPreventionRemoval) {
  const std::pair<Bytes, Bytes> cases[] = {
      {{0x67, 0, 0, 3, 1}, {0, 0, 1}},
      {{0x67, 0, 0, 3, 3}, {0, 0, 3}},              // the second 03 follows a non-zero byte
      {{0x67, 0, 0, 0, 3, 0, 0, 3}, {0, 0, 0, 0, 0}},  // three zeros, then the count restarts
      {{0x67, 0, 3, 1}, {0, 3, 1}},                 // one zero is not enough
      {{0x67}, {}},
      {{}, {}},
  };
  for (const auto& [nal, rbsp] : cases) EXPECT_EQ(rbsp_from_nal(nal), rbsp);
}

TEST(SpsColour, WalksAndReductions) {
  struct Case {
    const char* name;
    SpsSpec spec;
    SpsOutcome outcome;
    ColourFlags a;
    ColourDescription b;
  };
  SpsSpec baseline_full;
  baseline_full.vui.full = 1;
  baseline_full.vui.matrix = 1;
  SpsSpec high;
  high.profile = 100;
  high.scaling = true;
  high.vui.matrix = 6;
  SpsSpec no_vui;
  no_vui.vui.present = false;
  SpsSpec no_signal;
  no_signal.vui.signal = false;
  SpsSpec range_only;
  range_only.vui.full = 1;
  range_only.vui.described = false;
  SpsSpec fields;  // pic order type 1, fields, cropping, extended aspect ratio
  fields.poc_type = 1;
  fields.frame_mbs_only = false;
  fields.cropping = true;
  fields.vui.aspect = true;
  fields.vui.aspect_idc = 255;
  fields.vui.matrix = 5;
  SpsSpec high444 = high;
  high444.chroma = 3;
  high444.scaling = false;
  high444.vui.matrix = 7;
  const Case cases[] = {
      {"baseline, VUI, full range, BT.709", baseline_full, SpsOutcome::described, {0, 1}, {1, 1}},
      {"high, scaling lists, BT.601 limited", high, SpsOutcome::described, {1, 0}, {0, 0}},
      {"no VUI", no_vui, SpsOutcome::no_vui, {0, 0}, {0, 2}},
      {"no signal type", no_signal, SpsOutcome::no_signal_type, {0, 0}, {0, 2}},
      {"range without colour description", range_only, SpsOutcome::range_only, {0, 1}, {1, 2}},
      {"poc type 1, fields, cropping, SAR", fields, SpsOutcome::described, {1, 0}, {0, 0}},
      {"high 4:4:4, matrix 7", high444, SpsOutcome::described, {0, 0}, {0, 2}},
  };
  for (const Case& c : cases) {
    const SpsColour colour = read_sps_colour(make_sps(c.spec));
    EXPECT_EQ(colour.outcome, c.outcome) << c.name;
    EXPECT_EQ(colour.flags().bt601, c.a.bt601) << c.name;
    EXPECT_EQ(colour.flags().full_range, c.a.full_range) << c.name;
    EXPECT_EQ(colour.description().full_range, c.b.full_range) << c.name;
    EXPECT_EQ(colour.description().matrix, c.b.matrix) << c.name;
  }
}

// Every profile that carries chroma format, bit depths and scaling lists, with and without the
// lists, in 4:2:0, monochrome and 4:4:4 with separate colour planes; profiles without them read
// none of those fields.
TEST(SpsColour, ChromaFieldsOfEveryProfileThatHasThem) {
  struct Layout {
    unsigned chroma;
    bool separate_planes;
    bool scaling;
  };
  const Layout layouts[] = {{1, false, false}, {1, false, true}, {0, false, true},
                            {3, true, false},  {3, true, true},  {3, false, true}};
  const unsigned profiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135, 66, 77, 88};
  for (unsigned profile : profiles) {
    for (const Layout& l : layouts) {
      SpsSpec s;
      s.profile = profile;
      s.chroma = l.chroma;
      s.separate_planes = l.separate_planes;
      s.scaling = l.scaling;
      s.bit_depth_minus8 = 2;
      s.vui.full = 1;
      s.vui.matrix = 6;
      const SpsColour colour = read_sps_colour(make_sps(s));
      const std::string name = std::to_string(profile) + " chroma " + std::to_string(l.chroma) +
                               (l.separate_planes ? " separate" : "") + (l.scaling ? " scaling" : "");
      EXPECT_EQ(colour.outcome, SpsOutcome::described) << name;
      EXPECT_EQ(colour.matrix_coefficients, 6) << name;
      EXPECT_EQ(colour.flags().bt601, 1) << name;
      EXPECT_EQ(colour.flags().full_range, 1) << name;
      EXPECT_EQ(colour.description().matrix, 0) << name;
    }
  }
}

TEST(SpsColour, MatrixClasses) {
  const unsigned expected[] = {2, 1, 2, 2, 2, 0, 0, 2, 2, 2};
  for (unsigned m = 0; m < 10; ++m) {
    SpsSpec s;
    s.vui.matrix = m;
    const SpsColour colour = read_sps_colour(make_sps(s));
    EXPECT_EQ(colour.description().matrix, expected[m]) << m;
    EXPECT_EQ(colour.flags().bt601, (m == 5 || m == 6) ? 1 : 0) << m;
  }
}

TEST(SpsColour, IncompleteWalksGiveTheDefaults) {
  SpsSpec s;
  s.vui.full = 1;
  const Bytes whole = make_sps(s);
  ASSERT_EQ(read_sps_colour(whole).outcome, SpsOutcome::described);
  // Every cut before the matrix byte is complete leaves the walk incomplete.
  for (std::size_t n = 0; n + 2 < whole.size(); ++n) {
    const SpsColour colour = read_sps_colour(std::span(whole).first(n));
    EXPECT_EQ(colour.outcome, SpsOutcome::incomplete) << n;
    EXPECT_EQ(colour.flags().full_range, 0) << n;
    EXPECT_EQ(colour.description().matrix, 2) << n;
  }
  EXPECT_EQ(read_sps_colour({}).outcome, SpsOutcome::incomplete);
  EXPECT_EQ(read_sps_colour(Bytes{0x67, 66, 0}).outcome, SpsOutcome::incomplete);
}

TEST(SpsColour, EmbeddedClips) {
  // Clips made with BT.709 limited-range tags, and clips made without colour tags.
  struct Case {
    const char* slug;
    ColourDescription b;
  };
  const Case cases[] = {{"afterimage", {0, 1}}, {"halden-ceramics", {0, 1}},
                        {"lantern-sessions", {0, 2}}, {"quiet-hours", {0, 2}}};
  for (const Case& c : cases) {
    const ClipLoad load = VideoClip::load(*tessarin::video::testing::clip_bytes(c.slug));
    ASSERT_TRUE(load.ok()) << c.slug;
    const SpsColour colour = read_sps_colour(load.value().sps.at(0));
    EXPECT_EQ(colour.description().full_range, c.b.full_range) << c.slug;
    EXPECT_EQ(colour.description().matrix, c.b.matrix) << c.slug;
    EXPECT_EQ(colour.flags().bt601, 0) << c.slug;
  }
}
