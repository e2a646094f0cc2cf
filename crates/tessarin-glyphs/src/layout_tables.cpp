// Length-checked reading of GSUB and GPOS: feature lists, lookup lists, single substitutions,
// pair adjustments, coverage and class definitions. Every read past the table's end yields none.
#include <algorithm>
#include <bit>

#include "tessarin/glyphs.hpp"

namespace tessarin::glyphs {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Reads OpenType GSUB and GPOS bytes, fetching every big-endian field through u16 or u32, which
// return none when the read would pass the table's end; a bad offset then ends the search.
// feature_lookups gathers a feature tag's lookup indices. for_each_subtable walks one lookup's
// subtables, unwrapping extension subtables. single_in_subtable and pair_in_subtable apply one
// subtable using coverage_index and glyph_class. single_substitution and pair_adjustment stop at
// the first subtable that yields a result.
std::optional<std::uint16_t> u16(Bytes t, std::uint64_t at) {
  if (at > t.size() || t.size() - at < 2) return std::nullopt;
  return static_cast<std::uint16_t>((t[at] << 8) | t[at + 1]);
}

std::optional<std::uint32_t> u32(Bytes t, std::uint64_t at) {
  // For example, bytes 00 01 00 02 give 0x00010002.
  const auto hi = u16(t, at), lo = u16(t, at + 2);
  if (!hi || !lo) return std::nullopt;
  return (std::uint32_t(*hi) << 16) | *lo;
}

constexpr std::uint16_t kGsubExtension = 7;
constexpr std::uint16_t kGposExtension = 9;

// Calls f(subtable offset, lookup type) for every subtable of lookup `index`, resolving extension
// subtables; stops when f returns true.
template <typename F>
bool for_each_subtable(Bytes table, std::uint16_t index, std::uint16_t extension_type, F&& f) {
  // Header layout: feature list offset at 6 and lookup list offset at 8, both relative to the
  // table start.
  const auto list_offset = u16(table, 8);
  if (!list_offset) return false;
  const std::uint64_t list = *list_offset;
  const auto count = u16(table, list);
  if (!count || index >= *count) return false;
  // Lookup offsets are relative to the lookup list, and subtable offsets to the lookup; a lookup
  // holds its type at 0, flags at 2, count at 4 and offsets from 6.
  const auto lookup_offset = u16(table, list + 2 + 2ull * index);
  if (!lookup_offset) return false;
  const std::uint64_t lookup = list + *lookup_offset;
  const auto type = u16(table, lookup);
  const auto subtables = u16(table, lookup + 4);
  if (!type || !subtables) return false;
  for (std::uint32_t i = 0; i < *subtables; ++i) {
    const auto sub = u16(table, lookup + 6 + 2ull * i);
    if (!sub) return false;
    std::uint64_t at = lookup + *sub;
    std::uint16_t kind = *type;
    // An extension record holds format 1, the real type at +2 and a 32-bit offset relative to
    // itself. A malformed one skips just that subtable (continue), whereas an unreadable offset
    // ends the walk.
    if (kind == extension_type) {
      const auto format = u16(table, at);
      const auto real = u16(table, at + 2);
      const auto offset = u32(table, at + 4);
      if (!format || *format != 1 || !real || !offset) continue;
      at += *offset;
      kind = *real;
    }
    if (f(at, kind)) return true;
  }
  return false;
}

// Size in bytes of a value record and the byte position of XAdvance in it (none when absent).
std::uint64_t value_record_size(std::uint16_t format) {
  // Each of the low eight format bits adds one 16-bit field; for example, format 0x0005 gives 4
  // bytes.
  return 2ull * std::popcount(static_cast<unsigned>(format & 0xFF));
}
std::optional<std::uint64_t> x_advance_position(std::uint16_t format) {
  if (!(format & 0x0004)) return std::nullopt;
  // XAdvance (0x0004) follows the XPlacement (0x0001) and YPlacement (0x0002) fields when present;
  // for example, format 0x0007 puts it at byte 4.
  return 2ull * std::popcount(static_cast<unsigned>(format & 0x0003));
}

std::optional<std::int32_t> read_x_advance(Bytes t, std::uint64_t record, std::uint16_t format) {
  const auto position = x_advance_position(format);
  // A covered pair without XAdvance reports 0 rather than none, so the search still stops there.
  if (!position) return 0;
  const auto value = u16(t, record + *position);
  if (!value) return std::nullopt;
  // Reinterprets the field as signed: 0xFFF6 gives -10.
  return static_cast<std::int16_t>(*value);
}

// Pair adjustment of one subtable: none when it does not cover the pair.
std::optional<std::int32_t> pair_in_subtable(Bytes t, std::uint64_t at, std::uint16_t left,
                                             std::uint16_t right) {
  const auto format = u16(t, at);
  const auto coverage = u16(t, at + 2);
  const auto vf1 = u16(t, at + 4), vf2 = u16(t, at + 6);
  if (!format || !coverage || !vf1 || !vf2) return std::nullopt;
  // Coverage is tested on the left glyph only.
  const auto index = coverage_index(t, at + *coverage, left);
  if (!index) return std::nullopt;
  const std::uint64_t size1 = value_record_size(*vf1), size2 = value_record_size(*vf2);
  if (*format == 1) {
    const auto sets = u16(t, at + 8);
    if (!sets || *index >= *sets) return std::nullopt;
    const auto set_offset = u16(t, at + 10 + 2ull * *index);
    if (!set_offset) return std::nullopt;
    const std::uint64_t set = at + *set_offset;
    const auto pairs = u16(t, set);
    if (!pairs) return std::nullopt;
    // Each record is the second glyph id plus both value records; for example, vf1 0x0004 and vf2
    // 0 give stride 4.
    const std::uint64_t stride = 2 + size1 + size2;
    // Pair value records are sorted by the second glyph.
    std::uint32_t lo = 0, hi = *pairs;
    while (lo < hi) {
      const std::uint32_t mid = (lo + hi) / 2;
      const std::uint64_t record = set + 2 + stride * mid;
      const auto second = u16(t, record);
      if (!second) return std::nullopt;
      // Only the first glyph's value record, right after the glyph id, is read.
      if (*second == right) return read_x_advance(t, record + 2, *vf1);
      if (*second < right) lo = mid + 1; else hi = mid;
    }
    return std::nullopt;
  }
  if (*format == 2) {
    const auto class_def1 = u16(t, at + 8), class_def2 = u16(t, at + 10);
    const auto count1 = u16(t, at + 12), count2 = u16(t, at + 14);
    if (!class_def1 || !class_def2 || !count1 || !count2) return std::nullopt;
    const std::uint16_t c1 = glyph_class(t, at + *class_def1, left);
    const std::uint16_t c2 = glyph_class(t, at + *class_def2, right);
    if (c1 >= *count1 || c2 >= *count2) return std::nullopt;
    // Class records run row-major from byte 16. For example, count2 3, c1 2, c2 1 and records of 2
    // bytes give at + 16 + 7 * 2 = at + 30. Unlisted glyphs are class 0.
    const std::uint64_t record = at + 16 + (std::uint64_t(c1) * *count2 + c2) * (size1 + size2);
    return read_x_advance(t, record, *vf1);
  }
  return std::nullopt;
}

std::optional<std::uint16_t> single_in_subtable(Bytes t, std::uint64_t at, std::uint16_t glyph) {
  const auto format = u16(t, at);
  const auto coverage = u16(t, at + 2);
  if (!format || !coverage) return std::nullopt;
  const auto index = coverage_index(t, at + *coverage, glyph);
  if (!index) return std::nullopt;
  if (*format == 1) {
    const auto delta = u16(t, at + 4);
    if (!delta) return std::nullopt;
    // For example, glyph 10 with delta 0xFFFE gives 8.
    return static_cast<std::uint16_t>(glyph + *delta);  // modulo 65536
  }
  if (*format == 2) {
    const auto count = u16(t, at + 4);
    // The substitute array is indexed by coverage index.
    if (!count || *index >= *count) return std::nullopt;
    return u16(t, at + 6 + 2ull * *index);
  }
  return std::nullopt;
}

}  // namespace

// Format 1 is a sorted glyph array searched in halves; format 2 scans ranges, returning the
// range's first index plus the glyph's distance from start. For example, range 20..29 with first 5
// maps glyph 23 to 8. Other formats give none.
std::optional<std::uint16_t> coverage_index(Bytes t, std::uint64_t offset, std::uint16_t glyph) {
  const auto format = u16(t, offset);
  const auto count = u16(t, offset + 2);
  if (!format || !count) return std::nullopt;
  if (*format == 1) {
    std::uint32_t lo = 0, hi = *count;
    while (lo < hi) {
      const std::uint32_t mid = (lo + hi) / 2;
      const auto g = u16(t, offset + 4 + 2ull * mid);
      if (!g) return std::nullopt;
      if (*g == glyph) return static_cast<std::uint16_t>(mid);
      if (*g < glyph) lo = mid + 1; else hi = mid;
    }
    return std::nullopt;
  }
  if (*format == 2) {
    for (std::uint32_t i = 0; i < *count; ++i) {
      const std::uint64_t r = offset + 4 + 6ull * i;
      const auto start = u16(t, r), end = u16(t, r + 2), first = u16(t, r + 4);
      if (!start || !end || !first) return std::nullopt;
      if (glyph >= *start && glyph <= *end) return static_cast<std::uint16_t>(*first + (glyph - *start));
    }
  }
  return std::nullopt;
}

std::uint16_t glyph_class(Bytes t, std::uint64_t offset, std::uint16_t glyph) {
  const auto format = u16(t, offset);
  if (!format) return 0;
  if (*format == 1) {
    const auto start = u16(t, offset + 2), count = u16(t, offset + 4);
    // Bounds the glyph to the class array; for example, start 100 and count 3 give class 0 for
    // glyph 103.
    if (!start || !count || glyph < *start || glyph - *start >= *count) return 0;
    return u16(t, offset + 6 + 2ull * (glyph - *start)).value_or(0);
  }
  if (*format == 2) {
    const auto count = u16(t, offset + 2);
    if (!count) return 0;
    for (std::uint32_t i = 0; i < *count; ++i) {
      const std::uint64_t r = offset + 4 + 6ull * i;
      const auto start = u16(t, r), end = u16(t, r + 2), cls = u16(t, r + 4);
      // An unreadable record reads as class 0, the same as an unlisted glyph.
      if (!start || !end || !cls) return 0;
      if (glyph >= *start && glyph <= *end) return *cls;
    }
  }
  return 0;
}

std::vector<std::uint16_t> feature_lookups(Bytes table, std::uint32_t feature_tag) {
  std::vector<std::uint16_t> out;
  const auto list_offset = u16(table, 6);
  if (!list_offset) return out;
  const std::uint64_t list = *list_offset;
  const auto count = u16(table, list);
  if (!count) return out;
  // Records are 6 bytes, a tag then an offset. Every record with the tag counts, whatever script
  // uses it; a truncated record list ends the scan, while an unreadable feature is skipped.
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::uint64_t record = list + 2 + 6ull * i;
    const auto record_tag = u32(table, record);
    const auto feature_offset = u16(table, record + 4);
    if (!record_tag || !feature_offset) break;
    if (*record_tag != feature_tag) continue;
    const std::uint64_t feature = list + *feature_offset;
    // Lookup count sits after the 2-byte feature-params offset.
    const auto lookups = u16(table, feature + 2);
    if (!lookups) continue;
    for (std::uint32_t k = 0; k < *lookups; ++k) {
      const auto index = u16(table, feature + 4 + 2ull * k);
      if (!index) break;
      out.push_back(*index);
    }
  }
  return out;
}

std::vector<std::uint16_t> kern_lookups(Bytes gpos) {
  std::vector<std::uint16_t> out = feature_lookups(gpos, tag('k', 'e', 'r', 'n'));
  // Several kern features can list the same lookup; sorting and unique leave each index once, in
  // ascending order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<std::uint16_t> single_substitution(Bytes gsub, std::uint32_t feature_tag, std::uint16_t glyph) {
  std::optional<std::uint16_t> result;
  for (const std::uint16_t lookup : feature_lookups(gsub, feature_tag)) {
    // Only type 1 subtables are applied; a lookup whose subtables cover nothing falls through to
    // the next lookup.
    const bool found = for_each_subtable(gsub, lookup, kGsubExtension, [&](std::uint64_t at, std::uint16_t type) {
      if (type != 1) return false;
      result = single_in_subtable(gsub, at, glyph);
      return result.has_value();
    });
    if (found) return result;
  }
  return std::nullopt;
}

std::int32_t pair_adjustment(Bytes gpos, std::span<const std::uint16_t> lookups, std::uint16_t left,
                             std::uint16_t right) {
  for (const std::uint16_t lookup : lookups) {
    std::optional<std::int32_t> result;
    const bool found = for_each_subtable(gpos, lookup, kGposExtension, [&](std::uint64_t at, std::uint16_t type) {
      if (type != 2) return false;
      result = pair_in_subtable(gpos, at, left, right);
      return result.has_value();
    });
    // found is true only when the callback stored a value, so result holds one here.
    if (found) return *result;
  }
  // An uncovered pair and a covered pair with zero adjustment both give 0.
  return 0;
}

}  // namespace tessarin::glyphs
