/*
 * Builds small big-endian substitution and positioning tables by hand and checks the readers
 * against them. The readers are single_substitution and feature_lookups for a feature's
 * substitutions, and kern_lookups and pair_adjustment for kerning from pair sets and class pairs,
 * plain or wrapped in extension lookups. Table writes placeholder offsets and hands back their
 * positions, so each offset is patched once its target is placed. layout_table lays out the
 * header, the feature list and the lookup list, and calls a writer for each lookup's single
 * subtable. The last test reads every truncated prefix and accepts only no answer or the full
 * table's answer.
 */
#include <gtest/gtest.h>

#include "tessarin/glyphs.hpp"

namespace tessarin::glyphs {
namespace {

// A big-endian byte builder with patchable 16-bit offsets.
struct Table {
  std::vector<std::uint8_t> bytes;
  std::size_t here() const { return bytes.size(); }
  // Returns where the value was written, so a zero placeholder can later be overwritten by patch.
  std::size_t u16(std::uint32_t v) {
    bytes.push_back(std::uint8_t(v >> 8));
    bytes.push_back(std::uint8_t(v));
    return bytes.size() - 2;
  }
  void u32(std::uint32_t v) {
    // The high half goes first, which keeps big-endian order.
    u16(v >> 16);
    u16(v & 0xFFFF);
  }
  void patch(std::size_t at, std::size_t value) {
    // Writes value's low 16 bits over the two bytes at at, high byte first.
    bytes[at] = std::uint8_t(value >> 8);
    bytes[at + 1] = std::uint8_t(value);
  }
};

// Header, empty script list, features (tag, lookups), lookups (type, subtable writer).
template <typename WriteSubtable>
std::vector<std::uint8_t> layout_table(const std::vector<std::pair<std::uint32_t, std::vector<std::uint16_t>>>& features,
                                       std::size_t lookups, std::uint16_t type, WriteSubtable&& write) {
  Table t;
  t.u32(0x00010000);
  // The three offsets to the script, feature and lookup lists count from the table start. They
  // stay zero until each list is placed.
  const auto script_at = t.u16(0), feature_at = t.u16(0), lookup_at = t.u16(0);
  t.patch(script_at, t.here());
  // The script list holds only a zero count.
  t.u16(0);
  const std::size_t feature_list = t.here();
  t.patch(feature_at, feature_list);
  t.u16(static_cast<std::uint32_t>(features.size()));
  std::vector<std::size_t> offsets;
  for (const auto& f : features) {
    // Each feature record is a 4-byte tag and an offset to its feature table, measured from the
    // feature list.
    t.u32(f.first);
    offsets.push_back(t.u16(0));
  }
  for (std::size_t i = 0; i < features.size(); ++i) {
    t.patch(offsets[i], t.here() - feature_list);
    // The feature table holds a zero parameters offset, then its lookup count and indices.
    t.u16(0);
    t.u16(static_cast<std::uint32_t>(features[i].second.size()));
    for (std::uint16_t l : features[i].second) t.u16(l);
  }
  const std::size_t lookup_list = t.here();
  t.patch(lookup_at, lookup_list);
  t.u16(static_cast<std::uint32_t>(lookups));
  std::vector<std::size_t> lookup_offsets;
  for (std::size_t i = 0; i < lookups; ++i) lookup_offsets.push_back(t.u16(0));
  for (std::size_t i = 0; i < lookups; ++i) {
    const std::size_t lookup = t.here();
    // Lookup offsets count from the start of the lookup list.
    t.patch(lookup_offsets[i], lookup - lookup_list);
    t.u16(type);
    t.u16(0);
    t.u16(1);
    const auto sub = t.u16(0);
    // Each lookup has the given type, zero flags and one subtable. The subtable starts right after
    // the offset field, so the offset is 8: the four 16-bit fields before it.
    t.patch(sub, t.here() - lookup);
    // The writer gets the lookup index and writes its subtable starting at the current end.
    write(t, i);
  }
  return t.bytes;
}

// Coverage format 1 written right after the subtable's fields; returns nothing.
void coverage(Table& t, std::size_t subtable, std::size_t field, std::initializer_list<std::uint16_t> glyphs) {
  // The coverage field gets the distance from the subtable start to here, where a format 1 glyph
  // list begins.
  t.patch(field, t.here() - subtable);
  t.u16(1);
  t.u16(static_cast<std::uint32_t>(glyphs.size()));
  for (std::uint16_t g : glyphs) t.u16(g);
}

constexpr std::uint32_t kTnum = tag('t', 'n', 'u', 'm');
constexpr std::uint32_t kLiga = tag('l', 'i', 'g', 'a');
constexpr std::uint32_t kKern = tag('k', 'e', 'r', 'n');

std::vector<std::uint8_t> substitution_table() {
  // Lookup 0 (liga): 5 -> 99. Lookup 1 (tnum, format 1): 10..11 -> +100. Lookup 2 (tnum, format 2): 12 -> 300, 10 -> 400.
  return layout_table({{kLiga, {0}}, {kTnum, {1, 2}}}, 3, 1, [](Table& t, std::size_t i) {
    const std::size_t sub = t.here();
    if (i == 0 || i == 1) {
      // Format 1 stores a delta added to the glyph id: 5 + 94 = 99 for liga, and 10 + 100 = 110
      // and 11 + 100 = 111 for tnum.
      t.u16(1);
      const auto cov = t.u16(0);
      t.u16(i == 0 ? 94 : 100);
      coverage(t, sub, cov, i == 0 ? std::initializer_list<std::uint16_t>{5} : std::initializer_list<std::uint16_t>{10, 11});
    } else {
      // Format 2 lists one substitute per covered glyph in coverage order. With coverage {10, 12},
      // glyph 10 maps to 400 and glyph 12 to 300.
      t.u16(2);
      const auto cov = t.u16(0);
      t.u16(2);
      t.u16(400);
      t.u16(300);
      coverage(t, sub, cov, {10, 12});
    }
  });
}

TEST(LayoutTables, TnumSubstitutionsByFeatureAndLookupOrder) {
  const auto gsub = substitution_table();
  struct Case { std::uint16_t glyph; std::optional<std::uint16_t> want; };
  const Case cases[] = {
      {10, 110},           // format 1 wins over the later format 2 subtable
      {11, 111},
      {12, 300},           // only the format 2 lookup covers it
      {5, std::nullopt},   // covered by liga only
      {13, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(single_substitution(gsub, kTnum, c.glyph), c.want) << c.glyph;
  EXPECT_EQ(single_substitution(gsub, kLiga, 5), 99);
  EXPECT_EQ(feature_lookups(gsub, kTnum), (std::vector<std::uint16_t>{1, 2}));
}

std::vector<std::uint8_t> kerning_table(bool extension) {
  // Lookup 0: pair format 1: (20, 21) -> -50, (20, 23) -> 30. Lookup 1: format 2: class 1 = {20, 22},
  // second class 1 = {21}: -7; class 2 second = {24}: 9. Listed under two "kern" features in
  // reverse order, with a duplicate.
  const std::uint16_t type = extension ? 9 : 2;
  // Both features carry the kern tag and together list lookups 1, 0 and 0. The test expects
  // kern_lookups to return {0, 1}, each index once.
  return layout_table({{kKern, {1, 0}}, {kKern, {0}}}, 2, type, [extension](Table& t, std::size_t i) {
    std::size_t sub = t.here();
    if (extension) {
      // The extension header holds format 1, the wrapped type 2 and a 32-bit offset of 8, its own
      // size, so the pair subtable follows at once. sub moves there because the inner offsets
      // count from the wrapped subtable.
      t.u16(1);
      t.u16(2);
      t.u32(8);
      sub = t.here();
    }
    if (i == 0) {
      // Pair format 1 sets only XAdvance for the first glyph and nothing for the second, with one
      // pair set for the one covered glyph, 20.
      t.u16(1);
      const auto cov = t.u16(0);
      t.u16(0x0004);  // XAdvance
      t.u16(0);
      t.u16(1);
      const auto set = t.u16(0);
      coverage(t, sub, cov, {20});
      t.patch(set, t.here() - sub);
      // The pair set holds two records, each a second glyph and one XAdvance: 21 gets -50 and 23
      // gets 30.
      t.u16(2);
      t.u16(21);
      t.u16(static_cast<std::uint16_t>(-50));
      t.u16(23);
      t.u16(30);
    } else {
      // Pair format 2 sets XPlacement and XAdvance for the first glyph, with two first-glyph
      // classes and three second-glyph classes.
      t.u16(2);
      const auto cov = t.u16(0);
      t.u16(0x0005);  // XPlacement and XAdvance
      t.u16(0);
      const auto cd1 = t.u16(0), cd2 = t.u16(0);
      t.u16(2);
      t.u16(3);
      // class1 0: three records, class1 1: three records (each XPlacement, XAdvance)
      const std::int16_t values[2][3] = {{0, 0, 0}, {0, -7, 9}};
      // Records run class by class, 2 × 3 of them. Each pairs a constant XPlacement of 0x1111 with
      // an XAdvance from values. The expected -7 and 9 count only the XAdvance.
      for (auto& row : values)
        for (std::int16_t v : row) {
          t.u16(0x1111);
          t.u16(static_cast<std::uint16_t>(v));
        }
      coverage(t, sub, cov, {20, 22});
      t.patch(cd1, t.here() - sub);
      // First class definition, format 2: one range, 20 to 22, in class 1. Coverage still limits
      // first glyphs to 20 and 22.
      t.u16(2);
      t.u16(1);
      t.u16(20);
      t.u16(22);
      t.u16(1);
      t.patch(cd2, t.here() - sub);
      // Second class definition: 21 alone in class 1 and 24 alone in class 2. Every other glyph is
      // in class 0, whose records are zero.
      t.u16(2);
      t.u16(2);
      t.u16(21);
      t.u16(21);
      t.u16(1);
      t.u16(24);
      t.u16(24);
      t.u16(2);
    }
  });
}

TEST(LayoutTables, KernPairsFromPairSetsAndClassPairs) {
  for (const bool extension : {false, true}) {
    const auto gpos = kerning_table(extension);
    const auto lookups = kern_lookups(gpos);
    EXPECT_EQ(lookups, (std::vector<std::uint16_t>{0, 1}));
    struct Case { std::uint16_t left, right; std::int32_t want; };
    const Case cases[] = {
        {20, 21, -50},  // the pair set of lookup 0 comes first
        {20, 23, 30},
        {22, 21, -7},   // only the class pairs cover it
        {22, 24, 9},
        {20, 24, 9},    // not in the pair set: falls through to the class pairs
        {21, 20, 0},    // first glyph not covered
    };
    for (const Case& c : cases) {
      EXPECT_EQ(pair_adjustment(gpos, lookups, c.left, c.right), c.want) << c.left << "," << c.right << " ext " << extension;
    }
  }
}

TEST(LayoutTables, TruncatedTablesReadAsNothing) {
  const auto gsub = substitution_table();
  const auto gpos = kerning_table(true);
  // Tries every prefix shorter than the full table, starting from empty. Glyph 12 must either find
  // nothing or still map to 300.
  for (std::size_t n = 0; n < gsub.size(); ++n) {
    const std::span<const std::uint8_t> cut(gsub.data(), n);
    const auto r = single_substitution(cut, kTnum, 12);
    EXPECT_TRUE(!r || *r == 300);
  }
  for (std::size_t n = 0; n < gpos.size(); ++n) {
    const std::span<const std::uint8_t> cut(gpos.data(), n);
    const auto lookups = kern_lookups(cut);
    // The pair 22, 24 needs the class pairs in the last lookup. Prefixes that cut those off must
    // give 0, not some other value.
    const std::int32_t r = pair_adjustment(cut, lookups, 22, 24);
    EXPECT_TRUE(r == 0 || r == 9);
  }
  // An empty table lists no kern lookups.
  EXPECT_TRUE(kern_lookups({}).empty());
}

}  // namespace
}  // namespace tessarin::glyphs
