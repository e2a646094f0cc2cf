/*
 * Tests font loading: weight matching among faces, face counting in collections, and selection of
 * upright normal-width faces. It also covers building the painter's font list with Inter as the
 * fallback, the loader thread and the metrics of a parsed font. Test collections are built in
 * memory from DejaVu Sans, with each face's OS/2 weight, width and italic bit patched and its
 * tables repacked. They are written to temporary files where a path is needed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <fstream>
#include <unistd.h>

#include "label_fixtures.hpp"
#include "utils/fonts.hpp"

namespace portfolio {
namespace {

namespace fs = std::filesystem;

// Reads a big-endian 32-bit word starting at byte at; four bytes must exist there.
std::uint32_t be32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return (static_cast<std::uint32_t>(d[at]) << 24) | (d[at + 1] << 16) | (d[at + 2] << 8) | d[at + 3];
}
// Writes v big-endian over bytes that already exist; like put32, it never grows the vector.
void put16(std::vector<std::uint8_t>& d, std::size_t at, std::uint16_t v) {
  d[at] = static_cast<std::uint8_t>(v >> 8);
  d[at + 1] = static_cast<std::uint8_t>(v);
}
void put32(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// One face in a test collection: DejaVu Sans with its OS/2 weight, width and flags rewritten.
struct FaceSpec {
  std::uint16_t weight = 400;
  std::uint16_t width = 5;
  bool italic = false;
};

// Copies DejaVu Sans and finds OS/2 through the table directory: the table count is at bytes 4-5
// and 16-byte records start at byte 12, with the offset at record byte 8. It sets the weight at
// OS/2 offset 4, the width at 6 and the low bit of the selection flags at 62 from spec.
std::vector<std::uint8_t> patched_face(const FaceSpec& spec) {
  std::vector<std::uint8_t> font = testing::read_bytes(testing::dejavu_sans);
  const std::uint16_t tables = static_cast<std::uint16_t>((font[4] << 8) | font[5]);
  for (std::uint16_t t = 0; t < tables; ++t) {
    const std::size_t record = 12 + 16 * t;
    if (std::memcmp(&font[record], "OS/2", 4) != 0) continue;
    const std::size_t os2 = be32(font, record + 8);
    put16(font, os2 + 4, spec.weight);
    put16(font, os2 + 6, spec.width);
    const std::uint16_t selection = static_cast<std::uint16_t>((font[os2 + 62] << 8) | font[os2 + 63]);
    // Only the low bit changes; the other selection flags are kept.
    put16(font, os2 + 62, spec.italic ? (selection | 1) : (selection & ~1));
  }
  return font;
}

// A "ttcf" collection of the given faces: every face's tables copied behind the header with
// their offsets rewritten.
std::vector<std::uint8_t> collection(const std::vector<FaceSpec>& specs) {
  std::vector<std::vector<std::uint8_t>> faces;
  for (const FaceSpec& s : specs) faces.push_back(patched_face(s));
  // A 12-byte header of tag, version and face count, then one 32-bit offset per face, filled in as
  // each face is appended.
  std::vector<std::uint8_t> out(12 + 4 * faces.size());
  std::memcpy(out.data(), "ttcf", 4);
  put32(out, 4, 0x00010000);
  put32(out, 8, static_cast<std::uint32_t>(faces.size()));
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const auto& font = faces[f];
    const std::uint16_t tables = static_cast<std::uint16_t>((font[4] << 8) | font[5]);
    const std::size_t dir = out.size();
    put32(out, 12 + 4 * f, static_cast<std::uint32_t>(dir));
    // Each face's 12-byte header and table records are copied first; the loop below rewrites the
    // table offsets in that copy.
    out.insert(out.end(), font.begin(), font.begin() + 12 + 16 * tables);
    for (std::uint16_t t = 0; t < tables; ++t) {
      const std::size_t record = 12 + 16 * t;
      const std::uint32_t offset = be32(font, record + 8), length = be32(font, record + 12);
      while (out.size() % 4) out.push_back(0);
      // Each table starts on a 4-byte boundary, and its record in the copied directory points at
      // its absolute place in the collection.
      put32(out, dir + record + 8, static_cast<std::uint32_t>(out.size()));
      out.insert(out.end(), font.begin() + offset, font.begin() + offset + length);
    }
  }
  return out;
}

struct TempFile {
  explicit TempFile(const std::vector<std::uint8_t>& bytes, const std::string& tag) {
    // The name joins the process id and the tag so files don't collide; the destructor removes the
    // file.
    path = (fs::temp_directory_path() / ("fonts-test-" + std::to_string(::getpid()) + "-" + tag)).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() { fs::remove(path); }
  std::string path;
};

TEST(ChooseFontFace, PicksByWeight) {
  const std::vector<FontFace> three = {{0, 300}, {1, 400}, {2, 700}};
  const std::vector<FontFace> bold = {{0, 700}};
  const std::vector<FontFace> light = {{0, 200}, {1, 300}};
  struct Case {
    const std::vector<FontFace>* faces;
    std::uint16_t wanted;
    std::optional<std::uint32_t> want;
  } cases[] = {
      {&three, 500, 1}, {&three, 600, 2}, {&three, 400, 1}, {&three, 300, 0}, {&three, 100, 0},
      {&three, 900, 2}, {&bold, 500, 0},  {&bold, 800, 0},  {&light, 600, 1}, {&light, 250, 0},
  };
  // Among 300, 400 and 700, a wanted 500 takes 400, 600 and 900 take 700, and 100 takes 300. Among
  // 200 and 300, 250 takes the lighter 200 and 600 takes 300, the heaviest there is.
  for (const Case& c : cases) EXPECT_EQ(choose_font_face(*c.faces, c.wanted), c.want) << c.wanted;
  // An empty face list yields no face.
  EXPECT_EQ(choose_font_face({}, 400), std::nullopt);
}

TEST(FontFaceCount, CollectionsAreCappedByTheirSize) {
  std::vector<std::uint8_t> header = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  // The header claims the largest count but has no bytes for offsets; at 20 bytes there is room
  // for two, and a claim of one stays one.
  EXPECT_EQ(font_face_count(header), 0u);  // no room for a single offset
  header.resize(20);
  EXPECT_EQ(font_face_count(header), 2u);
  put32(header, 8, 1);
  EXPECT_EQ(font_face_count(header), 1u);
  const std::vector<std::uint8_t> tiny = {'t', 't'};
  // Data without the ttcf tag, even two bytes or none, counts as one face, yet neither it nor the
  // offsetless header yields a selectable face.
  EXPECT_EQ(font_face_count(tiny), 1u);
  EXPECT_EQ(font_face_count({}), 1u);
  EXPECT_TRUE(select_font_face(tiny).empty());
  EXPECT_TRUE(select_font_face(header).empty());
}

TEST(SelectFontFace, OnlyUprightNormalWidthFacesAreChosen) {
  const auto ttc = collection({{.weight = 300}, {.weight = 400}, {.weight = 500, .italic = true},
                               {.weight = 600, .width = 3}, {.weight = 700}});
  const auto faces = select_font_face(ttc);
  // Face 2 (italic) and face 3 (width 3) are dropped, and the rest keep their collection indices
  // 0, 1 and 4.
  ASSERT_EQ(faces.size(), 3u);
  EXPECT_EQ(faces[0].index, 0u);
  EXPECT_EQ(faces[0].weight, 300);
  EXPECT_EQ(faces[1].weight, 400);
  EXPECT_EQ(faces[2].index, 4u);
  EXPECT_EQ(faces[2].weight, 700);

  TempFile file(ttc, "ttc");
  struct Case {
    std::uint16_t wanted;
    std::uint32_t face;
  } cases[] = {{500, 1}, {600, 4}, {300, 0}, {700, 4}};
  for (const Case& c : cases) {
    const auto font = load_font_file(file.path, c.wanted);
    ASSERT_TRUE(font) << c.wanted;
    EXPECT_EQ(font->face_index(), c.face) << c.wanted;
  }
}

TEST(PainterFonts, InterStandsInForEveryMissingFile) {
  const auto inter = testing::inter_bytes();
  ASSERT_FALSE(inter.empty());
  // 300 bytes of filler that parse as no font, and a collection where every face is italic, so
  // none is kept.
  TempFile not_a_font(std::vector<std::uint8_t>(300, 0x41), "junk");
  TempFile only_italic(collection({{.weight = 500, .italic = true}, {.weight = 600, .italic = true}}), "italic");
  struct Case {
    PainterFontPaths paths;
    std::size_t count;
  } cases[] = {
      {{.sans = "/nonexistent/a.ttc", .mono = "/nonexistent/b.ttc", .symbols = "/nonexistent/c.ttf"}, 4},
      {{.sans = not_a_font.path, .mono = only_italic.path, .symbols = not_a_font.path}, 4},
  };
  for (const Case& c : cases) {
    // Each unusable path is replaced by Inter, giving four fonts in both cases.
    auto made = make_painter_fonts(c.paths, inter);
    ASSERT_TRUE(std::holds_alternative<std::vector<PainterFont>>(made));
    const auto& fonts = std::get<std::vector<PainterFont>>(made);
    ASSERT_EQ(fonts.size(), c.count);
    for (const PainterFont& f : fonts) EXPECT_EQ(f.family(), "Inter");
  }
  // If the Inter bytes themselves don't parse, the result holds an error string instead of fonts.
  const auto broken = make_painter_fonts({}, std::vector<std::uint8_t>(10, 0));
  ASSERT_TRUE(std::holds_alternative<std::string>(broken));
  EXPECT_EQ(std::get<std::string>(broken), "the bundled Inter parses");
}

TEST(PainterFonts, FilesThatLoadTakeTheirPositions) {
  TempFile sans(collection({{.weight = 400}, {.weight = 500}, {.weight = 700}}), "sans");
  auto made = make_painter_fonts(
      {.sans = sans.path, .mono = testing::dejavu_mono, .symbols = testing::dejavu_sans},
      testing::inter_bytes());
  auto& fonts = std::get<std::vector<PainterFont>>(made);
  // With the sans collection loading, five fonts come back: sans faces for 500 and 600, then mono,
  // symbols and Inter last.
  ASSERT_EQ(fonts.size(), 5u);
  EXPECT_EQ(fonts[0].face_index(), 1u);  // 500
  EXPECT_EQ(fonts[1].face_index(), 2u);  // 600 wanted: the heavier 700
  EXPECT_EQ(fonts[2].family(), "DejaVu Sans Mono");
  EXPECT_EQ(fonts[3].family(), "DejaVu Sans");
  EXPECT_EQ(fonts[4].family(), "Inter");
}

TEST(PainterFonts, TheLoaderThreadSendsInterOnThisSystem) {
  // The test expects only Inter, so it is skipped where this system font file exists.
  if (fs::exists("/System/Library/Fonts/HelveticaNeue.ttc")) GTEST_SKIP() << "system fonts present";
  PainterFontsSender sender;
  // The receiver is the sender's future; the loader thread fills it and get blocks until it does.
  PainterFontsReceiver receiver = sender.get_future();
  std::thread loader(load_painter_fonts, std::move(sender));
  auto fonts = receiver.get();
  loader.join();
  ASSERT_EQ(fonts.size(), 4u);
  for (const PainterFont& f : fonts) EXPECT_EQ(f.family(), "Inter");
}

TEST(PainterFont, AnswersMetricsAdvancesAndCoverage) {
  auto font = PainterFont::parse(testing::inter_bytes(), 0);
  ASSERT_TRUE(font);
  const std::uint32_t a = font->glyph_index(U'A'), v = font->glyph_index(U'V');
  ASSERT_NE(a, 0u);
  // An unassigned code point maps to glyph 0.
  EXPECT_EQ(font->glyph_index(U'\u0378'), 0u);
  const auto metrics = font->horizontal_line_metrics();
  ASSERT_TRUE(metrics);
  EXPECT_GT(metrics->ascent, 0);
  EXPECT_LT(metrics->descent, 0);
  EXPECT_LT(font->kerning(a, v), 0);  // "AV" pulls together
  // Advances scale linearly with size.
  EXPECT_NEAR(font->advance_width(a, 40), 2 * font->advance_width(a, 20), 1e-3);
  const auto glyph = font->rasterize(a, 32);
  EXPECT_GT(glyph.width, 10u);
  EXPECT_GT(glyph.height, 15u);
  EXPECT_EQ(glyph.ymin, 0);  // "A" sits on the baseline
  // Coverage holds one value per pixel of the width x height box; a space rasterizes to width 0.
  EXPECT_EQ(glyph.coverage.size(), static_cast<std::size_t>(glyph.width) * glyph.height);
  EXPECT_EQ(font->rasterize(font->glyph_index(U' '), 32).width, 0u);
}

}  // namespace
}  // namespace portfolio
