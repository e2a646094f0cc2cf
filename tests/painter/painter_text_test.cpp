// Painter text: no fonts no instances, the glyph cache by quarter-pixel size, halo passes before
// glyph passes, shelf packing, pixel-aligned runs, the halo blur.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "assets.hpp"
#include "classes/glyph_atlas.hpp"
#include "classes/painter.hpp"
#include "classes/tracker_draw.hpp"

namespace portfolio {
namespace {

// Inter four times over: no system fonts at these paths.
std::vector<PainterFont> inter_fonts() {
  const auto inter = tessarin::find_asset("fonts/Inter.ttf");
  EXPECT_TRUE(inter.has_value());
  auto made = make_painter_fonts({.sans = "/nonexistent/a.ttc", .mono = "/nonexistent/b.ttc", .symbols = "/nonexistent/c.ttf"},
                                 *inter);
  EXPECT_TRUE(std::holds_alternative<std::vector<PainterFont>>(made));
  return std::move(std::get<std::vector<PainterFont>>(made));
}

Painter with_fonts(float scale = 1.0f) {
  Painter p;
  p.set_fonts(inter_fonts());
  p.begin_frame(scale, {320, 200});
  return p;
}

TEST(PainterText, NothingBeforeTheFontsArrive) {
  Painter p;
  p.begin_frame(1.0f, {320, 200});
  p.text(0, "Hello", 10, 10, 12, TEXT_START, ANCHOR_DESCENT, {.on = 1, .colour = {0, 0, 0, 0.5f}});
  EXPECT_TRUE(p.instances.empty());
  EXPECT_TRUE(p.pending_uploads.empty());
  EXPECT_EQ(p.text_width(0, "Hello", 12), 0.0f);
}

// Readouts of any number, every title prefix and the captions: all drawn from the cache.
TEST(PainterText, PreparedTrackerTextsDrawWithoutAllocating) {
  Painter p = with_fonts(1.5f);
  const std::vector<Project> projects = {
      {.client = "Ångström Studio", .date = "2021-03", .id = "a", .name = "Fjörd Tower", .url = "example.org/x"},
      {.client = "Kite & Quill", .date = "2019", .id = "b", .name = "Wave 7 — Zephyr"}};
  prepare_tracker_text(p, projects);
  std::vector<std::string> titles, captions;
  std::vector<std::vector<std::uint32_t>> ends(projects.size());
  for (std::size_t k = 0; k < projects.size(); ++k) {
    titles.emplace_back();
    captions.emplace_back();
    make_title(titles.back(), ends[k], projects[k]);
    make_caption(captions.back(), projects[k]);
  }
  const std::size_t glyphs = p.glyph_cache.size();
  const std::size_t uploads = p.pending_uploads.size();
  const TextHalo halo{.on = 1, .colour = {0, 0, 0, 0.5f}};

  const std::uint64_t before = tessarin::thread_allocations();
  for (int v = -2500; v <= 2500; v += 7) {
    p.begin_frame(1.5f, {320, 200});
    char text[48];
    const char* formats[3] = {"x: %d  y: %d", "w: %d  h: %d", "d: %d"};
    for (const char* format : formats) {
      const int n = std::snprintf(text, sizeof text, format, v, 3 * v + 11);
      p.text(1, std::string_view(text, static_cast<std::size_t>(n)), 10, 10, 11, TEXT_START, ANCHOR_MIDDLE, halo);
    }
  }
  for (std::size_t k = 0; k < projects.size(); ++k) {
    p.begin_frame(1.5f, {320, 200});
    for (const std::uint32_t end : ends[k]) {
      p.text(2, std::string_view(titles[k]).substr(0, end), 10, 40, 13, TEXT_START, ANCHOR_DESCENT, halo);
    }
    p.text(1, captions[k], 10, 60, 11, TEXT_START, ANCHOR_DESCENT, halo);
  }
  EXPECT_EQ(tessarin::thread_allocations() - before, 0u);
  EXPECT_EQ(p.glyph_cache.size(), glyphs);
  EXPECT_EQ(p.pending_uploads.size(), uploads);
  EXPECT_FALSE(p.instances.empty());
}

TEST(PainterText, CacheSharedByQuarterPixelSize) {
  struct Case {
    float size;
    bool shares;
  };
  const Case cases[] = {{12.0f, true}, {12.1f, true}, {12.2f, false}};
  for (const Case& c : cases) {
    Painter p = with_fonts();
    p.text(0, "abc", 10, 20, 12.0f, TEXT_START, ANCHOR_DESCENT);
    const std::size_t cached = p.glyph_cache.size();
    const std::size_t uploads = p.pending_uploads.size();
    EXPECT_EQ(uploads, 3u);
    p.text(0, "abc", 10, 40, c.size, TEXT_START, ANCHOR_DESCENT);
    EXPECT_EQ(p.glyph_cache.size() == cached, c.shares) << c.size;
    EXPECT_EQ(p.pending_uploads.size() == uploads, c.shares) << c.size;
  }
  EXPECT_EQ(glyph_size_key(12.0f), 48);
  EXPECT_EQ(glyph_size_key(12.1f), 48);
  EXPECT_EQ(glyph_size_key(12.2f), 49);
  EXPECT_EQ(glyph_size_key(-1.0f), 0);
  EXPECT_EQ(glyph_size_key(NAN), 0);
  EXPECT_EQ(glyph_size_key(1e9f), 65535);
}

TEST(PainterText, HaloInstancesComeBeforeGlyphInstances) {
  Painter p = with_fonts();
  p.text(1, "A B", 100, 50, 14, TEXT_CENTRE, ANCHOR_MIDDLE, {.on = 1, .colour = {0, 0, 0, 0.6f}});
  // The space has an empty bitmap: two visible glyphs, two halos first.
  ASSERT_EQ(p.instances.size(), 4u);
  EXPECT_EQ(p.instances[0].kind[0], KIND_HALO);
  EXPECT_EQ(p.instances[1].kind[0], KIND_HALO);
  EXPECT_EQ(p.instances[2].kind[0], KIND_GLYPH);
  EXPECT_EQ(p.instances[3].kind[0], KIND_GLYPH);
  EXPECT_FLOAT_EQ(p.instances[0].color.w, 0.6f);
  EXPECT_FLOAT_EQ(p.instances[2].color.x, 1.0f);
  // Halo and glyph of one letter share the quad.
  EXPECT_EQ(p.instances[0].origin.x, p.instances[2].origin.x);
  EXPECT_EQ(p.instances[1].uv.z, p.instances[3].uv.z);
  // Without a halo only glyphs, and opacity 0 pushes nothing.
  Painter q = with_fonts();
  q.text(1, "A B", 100, 50, 14, TEXT_CENTRE, ANCHOR_MIDDLE);
  EXPECT_EQ(q.instances.size(), 2u);
  q.opacity = 0.0f;
  q.text(1, "A B", 100, 50, 14, TEXT_CENTRE, ANCHOR_MIDDLE);
  EXPECT_EQ(q.instances.size(), 2u);
}

TEST(PainterText, FirstTwoAtlasPlacements) {
  AtlasCursor cursor;
  const auto first = place_in_atlas(cursor, 20, 30);
  const auto second = place_in_atlas(cursor, 15, 25);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->x, 1u);
  EXPECT_EQ(first->y, 1u);
  EXPECT_EQ(second->x, 1u + 20 + 1);
  EXPECT_EQ(second->y, 1u);
  EXPECT_EQ(cursor.shelf_height, 30u);
  // A tile that passes the right edge starts a new shelf under the tallest.
  const auto third = place_in_atlas(cursor, 2030, 10);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->x, 1u);
  EXPECT_EQ(third->y, 1u + 30 + 1);
  // Too wide, or too tall for what is left: not placed, cursor unchanged.
  const AtlasCursor before = cursor;
  EXPECT_FALSE(place_in_atlas(cursor, 2047, 5));
  EXPECT_FALSE(place_in_atlas(cursor, 5, 2048));
  EXPECT_EQ(cursor.x, before.x);
  EXPECT_EQ(cursor.shelf_y, before.shelf_y);

  // Through text: the first glyph lands at (1, 1), the next beside it.
  Painter p = with_fonts();
  p.text(0, "HI", 10, 20, 12, TEXT_START, ANCHOR_DESCENT);
  ASSERT_EQ(p.pending_uploads.size(), 2u);
  EXPECT_EQ(p.pending_uploads[0].x, 1u);
  EXPECT_EQ(p.pending_uploads[0].y, 1u);
  EXPECT_EQ(p.pending_uploads[1].x, 1u + p.pending_uploads[0].width + 1);
  EXPECT_EQ(p.pending_uploads[1].y, 1u);
  EXPECT_EQ(p.pending_uploads[0].bytes.size(), std::size_t{p.pending_uploads[0].width} * p.pending_uploads[0].height * 2);
}

TEST(PainterText, PixelAlignedRuns) {
  for (const float x : {100.0f, 100.5f, 101.0f, 100.25f}) {
    for (const char* text : {"i", "Hi", "wide text", "1"}) {
      Painter p = with_fonts();
      p.text(0, text, x, 50.3f, 13, TEXT_CENTRE, ANCHOR_ASCENT);
      ASSERT_FALSE(p.instances.empty());
      for (const PainterInstance& i : p.instances) {
        // Offsets are whole numbers (bitmap metrics minus the padding), so every quad is on the
        // pixel grid.
        EXPECT_EQ(i.origin.x, std::round(i.origin.x)) << text << " at " << x;
        EXPECT_EQ(i.origin.y, std::round(i.origin.y)) << text << " at " << x;
      }
    }
  }
}

// Pen positions are rounded as std::round rounds: halves away from zero, either side of zero,
// near and past 2^23, and values that are not numbers.
TEST(PainterText, PenRoundingIsStdRound) {
  const float inf = std::numeric_limits<float>::infinity();
  for (const float x : {0.0f, -0.0f, 0.3f, -0.3f, 0.5f, -0.5f, 0.49999997f, -0.49999997f, 1.5f, -1.5f, 2.5f, 2.7f,
                        -2.7f, 100.25f, 8388607.5f, -8388607.5f, 8388608.0f, 16777217.0f, 3e9f, -3e9f, 1e-40f,
                        -1e-40f, inf, -inf}) {
    const float r = round_half_away(x), expected = std::round(x);
    EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0) << x;
  }
  EXPECT_TRUE(std::isnan(round_half_away(std::numeric_limits<float>::quiet_NaN())));
}

TEST(PainterText, SpaceAdvancesWithoutAnInstance) {
  Painter p = with_fonts();
  const float with_space = p.text_width(0, "a a", 12);
  const float without = p.text_width(0, "aa", 12);
  EXPECT_GT(with_space, without);
  p.text(0, " ", 10, 10, 12, TEXT_START, ANCHOR_DESCENT);
  EXPECT_TRUE(p.instances.empty());
  // Malformed UTF-8 is skipped rather than read past the end.
  p.text(0, std::string_view("a\xE2\x82", 3), 10, 10, 12, TEXT_START, ANCHOR_DESCENT);
  EXPECT_EQ(p.instances.size(), 1u);
}

// Inter has 2816 units per em, ascent 2728 and descent -680: at 28.16 px they are 27.28 and -6.8.
TEST(PainterText, AnchorsPlaceTheBaseline) {
  struct Case {
    std::uint8_t anchor;
    float baseline;  // round(100.6 + offset)
  };
  const Case cases[] = {{ANCHOR_DESCENT, 94}, {ANCHOR_MIDDLE, 111}, {ANCHOR_ASCENT, 128}, {7, 128}};
  for (const Case& c : cases) {
    Painter p = with_fonts();
    p.text(0, "H", 10, 100.6f, 28.16f, TEXT_START, c.anchor);
    ASSERT_EQ(p.instances.size(), 1u);
    // The padded bitmap of an H standing on the baseline ends 6 pixels below it.
    const PainterInstance& i = p.instances[0];
    EXPECT_EQ(i.origin.y + i.down.y - 6.0f, c.baseline) << int{c.anchor};
  }
}

// A centred run starts half its width left of x; the width counts the pair kerning.
TEST(PainterText, CentredRunsAndKerning) {
  for (const float scale : {1.0f, 2.0f}) {
    for (const char* text : {"Hello", "AVATAR", "To"}) {
      Painter centred = with_fonts(scale);
      centred.text(0, text, 100, 50, 20, TEXT_CENTRE, ANCHOR_DESCENT);
      const float width = centred.text_width(0, text, 20);
      Painter started = with_fonts(scale);
      started.text(0, text, std::round(100 * scale - width * scale / 2) / scale, 50, 20, TEXT_START, ANCHOR_DESCENT);
      ASSERT_EQ(centred.instances.size(), started.instances.size()) << text;
      for (std::size_t k = 0; k < centred.instances.size(); ++k) {
        EXPECT_EQ(centred.instances[k].origin.x, started.instances[k].origin.x) << text << " at scale " << scale;
      }
    }
  }
  Painter p = with_fonts();
  // Logical units whatever the scale.
  EXPECT_NEAR(with_fonts(2.0f).text_width(0, "Hello", 20), p.text_width(0, "Hello", 20), 1e-3);
  // Kerned pairs are narrower than their letters apart, unkerned ones are not.
  EXPECT_LT(p.text_width(0, "AV", 40), p.text_width(0, "A", 40) + p.text_width(0, "V", 40) - 1.0f);
  // By the font's own figures: the advances and the pair's kerning in font units per em.
  PainterFont& font = p.fonts->fonts[p.fonts->styles[0]];
  const std::uint32_t ga = font.glyph_index(U'A'), gv = font.glyph_index(U'V');
  ASSERT_NE(font.kerning(ga, gv), 0);
  EXPECT_EQ(p.text_width(0, "AV", 40), font.advance_width(ga, 40) +
                                            static_cast<float>(font.kerning(ga, gv)) * 40 / font.units_per_em() +
                                            font.advance_width(gv, 40));
  EXPECT_NEAR(p.text_width(0, "HH", 40), 2 * p.text_width(0, "H", 40), 1e-3);
  // The V of "AV" is drawn where the kerned measure puts it.
  p.text(0, "AV", 0, 50, 40, TEXT_START, ANCHOR_DESCENT);
  Painter v = with_fonts();
  v.text(0, "V", p.text_width(0, "AV", 40) - p.text_width(0, "V", 40), 50, 40, TEXT_START, ANCHOR_DESCENT);
  ASSERT_EQ(p.instances.size(), 2u);
  ASSERT_EQ(v.instances.size(), 1u);
  EXPECT_EQ(p.instances[1].origin.x, v.instances[0].origin.x);
}

TEST(PainterText, HaloColourAndOpacity) {
  Painter p = with_fonts();
  p.opacity = 0.5f;
  p.text(1, "A", 100, 50, 14, TEXT_START, ANCHOR_MIDDLE, {.on = 1, .colour = {0.2f, 0.3f, 0.4f, 0.6f}});
  ASSERT_EQ(p.instances.size(), 2u);
  EXPECT_EQ(p.instances[0].kind[0], KIND_HALO);
  EXPECT_FLOAT_EQ(p.instances[0].color.x, 0.2f);
  EXPECT_FLOAT_EQ(p.instances[0].color.z, 0.4f);
  EXPECT_FLOAT_EQ(p.instances[0].color.w, 0.3f);
  EXPECT_EQ(p.instances[1].kind[0], KIND_GLYPH);
  EXPECT_FLOAT_EQ(p.instances[1].color.y, 1.0f);
  EXPECT_FLOAT_EQ(p.instances[1].color.w, 0.5f);
  // An invisible halo colour leaves the glyphs alone.
  Painter q = with_fonts();
  q.text(1, "A", 100, 50, 14, TEXT_START, ANCHOR_MIDDLE, {.on = 1, .colour = {0, 0, 0, 0}});
  ASSERT_EQ(q.instances.size(), 1u);
  EXPECT_EQ(q.instances[0].kind[0], KIND_GLYPH);
}

// A list of distinct faces, so that the fallback order shows: characters the primary font lacks
// come from the first other font in list order that has them.
TEST(PainterText, FallbackFontsInListOrder) {
  const char* sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const char* mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  auto dejavu = load_font_file(sans, 400);
  auto dejavu_mono = load_font_file(mono, 400);
  if (!dejavu || !dejavu_mono) GTEST_SKIP() << "the DejaVu fonts are not installed";
  const auto inter_bytes = tessarin::find_asset("fonts/Inter.ttf");
  ASSERT_TRUE(inter_bytes);
  std::vector<PainterFont> list;
  list.push_back(std::move(*PainterFont::parse(*inter_bytes, 0)));  // 0: the primary of style 0
  list.push_back(std::move(*dejavu_mono));                           // 1: the primary of style 1
  list.push_back(std::move(*dejavu));                                // 2
  list.push_back(std::move(*PainterFont::parse(*inter_bytes, 0)));  // 3
  PainterFonts fonts{.fonts = std::move(list), .styles = {0, 1, 2}};
  // Which faces map the test characters: a box-drawing line (both DejaVu faces), a Braille
  // pattern (DejaVu Sans only), a Latin letter (Inter and DejaVu Sans), a modifier tone letter
  // (Inter only).
  const char32_t box = U'\u2502', braille = U'\u2801', dz = U'\u01C5', tone = U'\u02EA';
  const bool maps[4][4] = {{false, true, true, false}, {false, false, true, false}, {true, false, true, true},
                           {true, false, false, true}};
  for (std::size_t f = 0; f < 4; ++f) {
    const char32_t probes[] = {box, braille, dz, tone};
    for (std::size_t k = 0; k < 4; ++k) ASSERT_EQ(fonts.fonts[f].glyph_index(probes[k]) != 0, maps[k][f]) << f << " " << k;
  }
  struct Case {
    std::uint16_t style;
    char32_t c;
    std::optional<std::uint16_t> font;
  };
  const Case cases[] = {
      {0, U'a', 0},  // the primary has it
      {1, U'a', 1},  // so has the other primary, even though font 0 comes first
      {0, box, 1},   // the first other font that has it
      {0, braille, 2},
      {1, dz, 0},    // the search starts at the top of the list, not after the primary
      {2, tone, 0},
      {1, U' ', 1},
      {0, U'\U0010FFFD', std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = lookup_glyph(fonts, c.style, c.c);
    ASSERT_EQ(found.has_value(), c.font.has_value()) << std::hex << std::uint32_t{c.c};
    if (!found) continue;
    EXPECT_EQ(found->font, *c.font) << "style " << c.style << " U+" << std::hex << std::uint32_t{c.c};
    EXPECT_EQ(found->glyph, fonts.fonts[found->font].glyph_index(c.c));
  }
  // A run mixing faces measures each character in the face it is drawn with.
  Painter p;
  p.set_fonts({});
  p.fonts = std::move(fonts);
  p.begin_frame(1.0f, {320, 200});
  const float mixed = p.text_width(0, "a\u2801", 20);
  EXPECT_NEAR(mixed, p.text_width(0, "a", 20) + p.text_width(2, "\u2801", 20), 1e-3);
  EXPECT_NE(p.text_width(0, "a", 20), p.text_width(1, "a", 20));
}

// Runs drawn again find their glyphs, advances, kerning and slots kept from earlier runs: they push
// the same instances (centred, so placed by their width) as a painter that looks everything up
// afresh (its fonts replaced before each run, its atlas filled in the same order). More (style,
// size) pairs than are kept at once, pairs that kern, characters outside ASCII, one no font maps,
// a size that shares its bitmaps.
TEST(PainterText, RepeatedRunsPushWhatFreshLookupsPush) {
  const auto inter = tessarin::find_asset("fonts/Inter.ttf");
  ASSERT_TRUE(inter);
  std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  const std::vector<std::uint8_t> dejavu{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // Style 1 draws with DejaVu Sans when it is installed, styles 0 and 2 share Inter.
  const auto list = [&](bool with_inter) {
    std::vector<PainterFont> fonts;
    std::optional<PainterFont> other;
    if (!dejavu.empty()) other = PainterFont::parse(std::span<const std::uint8_t>(dejavu), 0);
    if (with_inter) fonts.push_back(std::move(*PainterFont::parse(*inter, 0)));
    if (other) fonts.push_back(std::move(*other));
    return fonts;
  };
  Painter kept, afresh;
  kept.set_fonts(list(true));
  kept.fonts->styles = {0, 1, 0};
  const TextHalo halo{.on = 1, .colour = {0, 0, 0, 0.7f}};
  const char* texts[] = {"AV To", "x: -12  y: 3", "Fj\u00f6rd \u00b7 AV", "a\u2801b", "T\u00d7V"};
  const float sizes[] = {8.0f, 13.0f, 13.05f};
  for (const float size : sizes) {
    for (std::uint16_t style = 0; style < 3; ++style) {
      for (const char* text : texts) {
        kept.begin_frame(1.5f, {320, 200});
        kept.text(style, text, 10.3f, 20.0f, size, TEXT_CENTRE, ANCHOR_MIDDLE, halo);
        afresh.set_fonts(list(true));
        afresh.fonts->styles = {0, 1, 0};
        afresh.begin_frame(1.5f, {320, 200});
        afresh.text(style, text, 10.3f, 20.0f, size, TEXT_CENTRE, ANCHOR_MIDDLE, halo);
        ASSERT_EQ(kept.instances.size(), afresh.instances.size()) << text;
        for (std::size_t k = 0; k < kept.instances.size(); ++k) {
          EXPECT_EQ(std::memcmp(&kept.instances[k], &afresh.instances[k], sizeof(PainterInstance)), 0)
              << text << " at " << size << ", style " << style << ", glyph " << k;
        }
      }
    }
  }
  // A new style table, new fonts through set_fonts or put in place directly: measured as a fresh
  // painter measures them.
  if (dejavu.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
  ASSERT_NE(kept.text_width(0, "AV To", 11.0f), kept.text_width(1, "AV To", 11.0f));
  kept.fonts->styles = {1, 1, 1};
  EXPECT_EQ(kept.text_width(0, "AV To", 11.0f), kept.text_width(1, "AV To", 11.0f));
  kept.fonts->styles = {0, 1, 0};
  Painter fresh;
  fresh.set_fonts(list(false));
  fresh.begin_frame(1.5f, {320, 200});
  const float wide = fresh.text_width(0, "AV To", 11.0f);
  ASSERT_NE(wide, kept.text_width(0, "AV To", 11.0f));
  kept.set_fonts(list(false));
  EXPECT_EQ(kept.text_width(0, "AV To", 11.0f), wide);
  kept.set_fonts(list(true));
  ASSERT_NE(kept.text_width(0, "AV To", 11.0f), wide);
  kept.fonts = PainterFonts{.fonts = list(false)};
  EXPECT_EQ(kept.text_width(0, "AV To", 11.0f), wide);
}

TEST(GlyphTile, PaddedCoverageWithFadingHalo) {
  const std::uint8_t coverage[] = {255};
  const std::vector<std::uint8_t> tile = make_glyph_tile(coverage, 1, 1);
  ASSERT_EQ(tile.size(), 13u * 13 * 2);
  const auto at = [&](int x, int y, int c) { return tile[static_cast<std::size_t>((y * 13 + x) * 2 + c)]; };
  EXPECT_EQ(at(6, 6, 0), 255);
  EXPECT_EQ(at(5, 6, 0), 0);
  // The halo of one pixel: 255 x (1 / 3.759233)^2 at the centre, symmetric, fading outwards.
  EXPECT_EQ(at(6, 6, 1), static_cast<std::uint8_t>(std::round(255.0 / (3.759233 * 3.759233))));
  EXPECT_EQ(at(5, 6, 1), at(7, 6, 1));
  EXPECT_EQ(at(6, 5, 1), at(6, 7, 1));
  EXPECT_GT(at(6, 6, 1), at(4, 6, 1));
  // Away from the centre: 255 x tap(dx) x tap(dy) / 3.759233^2, rounded.
  const int away[][3] = {{7, 6, 14}, {8, 6, 7}, {9, 6, 2}, {8, 7, 6}, {10, 6, 1}, {11, 6, 0}};
  for (const auto& [x, y, halo] : away) EXPECT_EQ(at(x, y, 1), halo) << x << " " << y;
  EXPECT_EQ(at(0, 0, 1), 0);

  // Edges fade rather than renormalise: a constant image keeps less at its border.
  const std::vector<float> ones(5 * 5, 1.0f);
  const float kernel[] = {0.5f, 1.0f, 0.5f};
  const std::vector<float> out = blur_pass(ones, 5, 5, kernel, 1, 2.0f, true);
  EXPECT_FLOAT_EQ(out[2], 1.0f);
  EXPECT_FLOAT_EQ(out[0], 0.75f);
}

}  // namespace
}  // namespace portfolio
