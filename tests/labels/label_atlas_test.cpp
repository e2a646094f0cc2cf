/*
 * Tests the label atlas: the grid arithmetic of label_atlas_layout, and run_label_tool end to end,
 * which draws one card per LabelCard into a WebP per requested size under images/ and reports each
 * file on stdout. Each tool test makes a TempAssets folder, calls the tool through run_quietly to
 * capture its output and exit status, then decodes the written files with libwebp through decode
 * and checks their size, pixels or bytes. Font lookup is exercised both with the machine's
 * fontconfig setup and with FONTCONFIG_FILE pointed at a config listing only an empty folder,
 * which the test restores before asserting.
 */
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "assets.hpp"
#include "label_fixtures.hpp"
#include "utils/label_atlas.hpp"
#include "utils/projects.hpp"

namespace portfolio {
namespace {

namespace fs = std::filesystem;

// Nine cards, so at seven to a row they fill one row and two cells of a second, leaving five empty
// cells; the entries include a name too long for its line, non-ASCII letters, an ampersand and a
// symbol character.
const std::vector<LabelCard> fixture_cards = {
    {"halden-ceramics.example", "Halden & Daughters", "Halden Ceramics"},
    {"Offline", "City of Norrvik", "Kestrel Night Market"},
    {"fjallstrom.example", "Ingrid Fjällström", "Fjällström Ateljé"},
    {"tide.example (archived 2009)", "Tidewater Press", "A Very Long Project Name That Overflows"},
    {"orrery.example", "Orrery Labs", "Orrery"},
    {"moth.example", "Moth & Moon", "Moth ☃ Moon"},
    {"kiln.example", "Kiln Magazine", "Kiln Journal"},
    {"juniper.example", "Juniper Systems", "Juniper Weather"},
    {"polar.example", "Polar Bakery Co.", "Polar Bakery"},
};

// A fresh folder with images/ inside, removed afterwards.
struct TempAssets {
  // The folder name joins the process id and the running test's name; removing it first clears
  // anything an earlier run left under the same name.
  TempAssets() {
    root = fs::temp_directory_path() /
           ("labels-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "images");
  }
  ~TempAssets() { fs::remove_all(root); }
  // Path the tool is expected to write for one atlas size, e.g. 448 gives images/labels-448.webp.
  fs::path file(std::uint32_t size) const {
    return root / "images" / ("labels-" + std::to_string(size) + ".webp");
  }
  fs::path root;
};

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// Reads the whole file and decodes it to RGBA with libwebp; when decoding fails the result keeps
// width and height 0 and an empty buffer, so a following size check fails instead of reading
// pixels. The decoder's buffer of width × height × 4 bytes is copied, then released with WebPFree.
Decoded decode(const fs::path& path) {
  const auto bytes = testing::read_bytes(path.string());
  Decoded d;
  std::uint8_t* p = WebPDecodeRGBA(bytes.data(), bytes.size(), &d.width, &d.height);
  if (!p) return d;
  d.rgba.assign(p, p + static_cast<std::size_t>(d.width) * d.height * 4);
  WebPFree(p);
  return d;
}

// Runs the tool with the embedded Inter while both streams are captured, so its progress and error
// lines can be checked; both captures are always read back, because reading is what ends a
// capture, and are handed out only when the caller asked for them.
int run_quietly(std::span<const LabelCard> cards, const LabelToolOptions& options,
                std::string* out = nullptr, std::string* err = nullptr) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = run_label_tool(cards, testing::inter_bytes(), options);
  const std::string o = ::testing::internal::GetCapturedStdout();
  const std::string e = ::testing::internal::GetCapturedStderr();
  if (out) *out = o;
  if (err) *err = e;
  return status;
}

// Worked through: 4096 / 7 ≈ 585.14 px per cell, and 585.14 × 50 / 88 ≈ 332.47 floors to 332; 67
// cards need ceil(67 / 7) = 10 rows, so the height is 3320. Seven cards fit one row, eight need
// two, and zero cards give height 0.
TEST(LabelAtlasLayout, CellsAreSevenToARow) {
  struct Case {
    std::uint32_t size;
    std::uint64_t count;
    float cell_height;
    std::uint32_t height;
  } cases[] = {
      {4096, 67, 332, 3320}, {2048, 67, 166, 1660}, {4096, 26, 332, 1328},
      {2048, 7, 166, 166},   {2048, 8, 166, 332},   {2048, 0, 166, 0},
  };
  for (const Case& c : cases) {
    const LabelAtlasLayout l = label_atlas_layout(c.size, c.count);
    EXPECT_EQ(l.width, c.size);
    // The cell width is kept as an unrounded float, so columns can fall on fractional pixels.
    EXPECT_FLOAT_EQ(l.cell_width, static_cast<float>(c.size) / 7.0f);
    EXPECT_EQ(l.cell_height, c.cell_height) << c.size << " " << c.count;
    EXPECT_EQ(l.height, c.height) << c.size << " " << c.count;
  }
}

TEST(LabelAtlasTool, WritesBothSizesDeterministicallyWithTransparentBorders) {
  TempAssets a, b;
  const std::vector<std::uint32_t> sizes = {448, 224};
  std::string out;
  // A cwebp path that cannot run keeps the lossless output as drawn; the stdout lines follow the
  // order of the sizes list, not their magnitude.
  ASSERT_EQ(run_quietly(fixture_cards, {.assets = a.root, .sizes = sizes, .cwebp = "/nonexistent/cwebp"}, &out), 0);
  EXPECT_EQ(out, "labels → " + a.file(448).string() + "\nlabels → " + a.file(224).string() + "\n");
  ASSERT_EQ(run_quietly(fixture_cards, {.assets = b.root, .sizes = sizes, .cwebp = "/nonexistent/cwebp"}), 0);

  for (std::uint32_t size : sizes) {
    EXPECT_EQ(testing::read_bytes(a.file(size).string()), testing::read_bytes(b.file(size).string()))
        << "two runs differ at " << size;
    const Decoded d = decode(a.file(size));
    // By the rule the layout test pins, at 448 px a cell is 64 px wide and floor(64 × 50 / 88) =
    // 36 px tall, so the nine cards take two rows and the image is 448 × 72; at 224 the cells are
    // 32 × 18 and the image 224 × 36.
    const LabelAtlasLayout l = label_atlas_layout(size, fixture_cards.size());
    ASSERT_EQ(d.width, static_cast<int>(size));
    ASSERT_EQ(d.height, static_cast<int>(l.height));
    // A pixel may carry colour only where it overlaps a card's rectangle (the cell less 2 px);
    // cells after the last card stay empty.
    std::size_t opaque = 0;
    for (int y = 0; y < d.height; ++y) {
      for (int x = 0; x < d.width; ++x) {
        bool on_card = false;
        for (std::size_t k = 0; k < fixture_cards.size() && !on_card; ++k) {
          // Card k sits in column k % 7 and row k / 7, its rectangle being the cell inset 2 px on
          // each side; card 8 at 448 spans x 66 to 126 and y 38 to 70.
          const float x0 = static_cast<float>(k % 7) * l.cell_width + 2;
          const float y0 = static_cast<float>(k / 7) * l.cell_height + 2;
          const float x1 = x0 + l.cell_width - 4, y1 = y0 + l.cell_height - 4;
          // Pixel x covers [x, x + 1); it counts as on a card when that span overlaps [x0, x1) on
          // both axes, so an antialiased edge pixel may carry ink.
          on_card = x + 1 > x0 && x < x1 && y + 1 > y0 && y < y1;
        }
        const std::uint8_t* p = &d.rgba[(static_cast<std::size_t>(y) * d.width + x) * 4];
        if (!on_card) {
          ASSERT_EQ(p[3], 0) << "pixel " << x << "," << y << " at " << size;
          // Off every card the colour channels must be zero as well, not only alpha.
          ASSERT_EQ(p[0] | p[1] | p[2], 0);
        }
        // Fully opaque pixels are counted over the whole image, card or not.
        opaque += p[3] == 255;
      }
    }
    EXPECT_GT(opaque, static_cast<std::size_t>(d.width) * d.height / 8);  // plain and shell-print cards are mostly bare
  }
}

TEST(LabelAtlasTool, UnwritableOutputStopsWithStatusOneAndKeepsWhatWasWritten) {
  TempAssets a;
  // The first size goes through; the second cannot create its file.
  std::ofstream(a.file(224)) << "previous atlas";
  // A directory occupying labels-224.webp.tmp blocks the write of the 224 atlas; the 448 atlas,
  // first in the list, is finished before that.
  fs::create_directory(a.file(224).string() + ".tmp");
  std::string out, err;
  const int status = run_quietly(fixture_cards,
                                 {.assets = a.root, .sizes = {448, 224}, .cwebp = "/nonexistent"},
                                 &out, &err);
  // The tool stops at the first failure with status 1, prints no stdout line for 224, begins its
  // error line with the path, and leaves the old 224 file as it was.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "labels → " + a.file(448).string() + "\n");
  EXPECT_EQ(err.rfind("couldn't write " + a.file(224).string() + ": ", 0), 0u) << err;
  EXPECT_EQ(decode(a.file(448)).width, 448);
  const auto kept = testing::read_bytes(a.file(224).string());
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous atlas");

  // A missing folder is the same error.
  TempAssets missing;
  // Without images/ the very first write fails, giving the same status and message.
  fs::remove_all(missing.root / "images");
  EXPECT_EQ(run_quietly(fixture_cards, {.assets = missing.root, .sizes = {224}, .cwebp = "/nonexistent"}, nullptr, &err), 1);
  EXPECT_NE(err.find("couldn't write "), std::string::npos);
}

TEST(LabelAtlasTool, RecompressionReplacesTheFileOnlyWhenCwebpSucceeds) {
  TempAssets plain, failed, squeezed;
  ASSERT_EQ(run_quietly(fixture_cards, {.assets = plain.root, .sizes = {224}, .cwebp = "/nonexistent"}), 0);
  std::string out;
  // "false" runs and exits 1: the lossless file stays as written, without the suffix.
  ASSERT_EQ(run_quietly(fixture_cards, {.assets = failed.root, .sizes = {224}, .cwebp = "false"}, &out), 0);
  EXPECT_EQ(out, "labels → " + failed.file(224).string() + "\n");
  EXPECT_EQ(testing::read_bytes(failed.file(224).string()), testing::read_bytes(plain.file(224).string()));
  // The failed recompression leaves no temporary file behind.
  EXPECT_FALSE(fs::exists(failed.file(224).string() + ".cwebp.tmp"));

  // The rest needs a working cwebp on PATH; with no cwebp option the tool runs it, and its stdout
  // line gains the " (cwebp)" suffix.
  if (std::system("cwebp -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no cwebp installed";
  ASSERT_EQ(run_quietly(fixture_cards, {.assets = squeezed.root, .sizes = {224}}, &out), 0);
  EXPECT_EQ(out, "labels → " + squeezed.file(224).string() + " (cwebp)\n");
  const Decoded before = decode(plain.file(224)), after = decode(squeezed.file(224));
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.rgba, before.rgba);  // lossless and exact
}

// Both full-size atlases of our projects, drawn into a temporary folder, match the committed
// (embedded) atlases pixel for pixel: this pins every card's layout, and it holds on a machine
// set up with the label font packages. Costs about 6 s of drawing.
TEST(LabelAtlasTool, OurProjectsReproduceTheCommittedAtlases) {
  TempAssets a;
  const std::vector<Project>& projects = load_projects();
  std::vector<LabelCard> cards;
  // Each project becomes a card of its display URL, client and name, in the order load_projects
  // returns them.
  for (const Project& p : projects) cards.push_back({display_url(p), p.client, p.name});
  std::string out, err;
  // No sizes given: the expected stdout shows the tool writing 4096 and then 2048.
  ASSERT_EQ(run_quietly(cards, {.assets = a.root, .cwebp = "/nonexistent"}, &out, &err), 0);
  EXPECT_EQ(out, "labels → " + a.file(4096).string() + "\nlabels → " + a.file(2048).string() + "\n");
  // Any stderr text means some face was drawn in Inter instead, so the pixels could not match.
  ASSERT_EQ(err, "") << "the label font packages (scripts/packages/label-fonts.txt) are not all installed";
  for (std::uint32_t size : {4096u, 2048u}) {
    const Decoded drawn = decode(a.file(size));
    // Rows round up, e.g. 15 projects need (15 + 6) / 7 = 3 rows.
    const auto rows = static_cast<std::uint32_t>((projects.size() + 6) / 7);
    EXPECT_EQ(drawn.width, static_cast<int>(size));
    EXPECT_EQ(drawn.height, static_cast<int>(std::floor(static_cast<float>(size) / 7 * 50 / 88) * rows));
    // The committed atlas comes from the embedded assets, not from the folder just written, and is
    // decoded as decode does.
    const auto committed_bytes = tessarin::find_asset("images/labels-" + std::to_string(size) + ".webp");
    ASSERT_TRUE(committed_bytes);
    Decoded committed;
    std::uint8_t* p = WebPDecodeRGBA(committed_bytes->data(), committed_bytes->size(), &committed.width,
                                     &committed.height);
    ASSERT_NE(p, nullptr);
    committed.rgba.assign(p, p + static_cast<std::size_t>(committed.width) * committed.height * 4);
    WebPFree(p);
    ASSERT_EQ(committed.width, drawn.width);
    ASSERT_EQ(committed.height, drawn.height);
    std::size_t differing = 0;
    // Counts differing channel values, not pixels, over the whole RGBA buffer.
    for (std::size_t i = 0; i < drawn.rgba.size(); ++i) differing += drawn.rgba[i] != committed.rgba[i];
    EXPECT_EQ(differing, 0u) << "of " << drawn.rgba.size() << " channel values differ at " << size;
  }
}

// Without any of the wanted faces every role is drawn in Inter as it is (no weight set through
// its axis), and one line names what is missing.
TEST(LabelAtlasTool, MissingFacesFallBackToInterWithOneLine) {
  TempAssets a;
  const fs::path empty = a.root / "no-fonts";
  fs::create_directories(empty);
  // The config's only font folder is empty and its cache sits inside the test folder, so
  // fontconfig can find no system face.
  const fs::path conf = a.root / "fonts.conf";
  std::ofstream(conf) << "<?xml version=\"1.0\"?><fontconfig><dir>" << empty.string()
                      << "</dir><cachedir>" << (a.root / "cache").string() << "</cachedir></fontconfig>";
  const char* previous = std::getenv("FONTCONFIG_FILE");
  // The old value is copied before setenv, since the pointer getenv returned need not stay valid
  // once the environment changes.
  const std::string kept = previous ? previous : "";
  ::setenv("FONTCONFIG_FILE", conf.c_str(), 1);
  std::string err;
  const int status = run_quietly(fixture_cards, {.assets = a.root, .sizes = {448, 224}, .cwebp = "/nonexistent"},
                                 nullptr, &err);
  std::vector<std::string> missing;
  // Called while the empty config is still in force, so it sees the same missing faces the tool
  // did.
  auto fonts = make_label_fonts(testing::inter_bytes(), &missing);
  // Restored before any assertion, because a failing ASSERT returns from the test and would leave
  // the variable naming a folder TempAssets deletes.
  if (previous) ::setenv("FONTCONFIG_FILE", kept.c_str(), 1); else ::unsetenv("FONTCONFIG_FILE");
  EXPECT_EQ(status, 0);
  // Two sizes were drawn, yet only one line reports the missing faces.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.rfind("[tessarin-native] label faces not installed, drawn in Inter instead: "
                      "sans (Helvetica Neue, Helvetica, Arial, Nimbus Sans); slab (", 0), 0u) << err;
  for (const char* face : {"Roboto Slab", "DkgHandwriting", "Humor Sans", "Tomson Talks", "Comic Neue"}) {
    EXPECT_NE(err.find(face), std::string::npos) << face;
  }
  // All seven roles (sans, slab and five handwriting) are missing, and with no symbol face found
  // the set holds just those seven.
  EXPECT_EQ(missing.size(), 7u);
  ASSERT_TRUE(fonts);
  ASSERT_EQ(fonts->size(), 7u);  // no symbol faces either
  // The sans (600) and slab (700) roles set the same text as the handwriting ones (400).
  Pixmap pixmap = Pixmap::transparent(8, 8);
  LabelCanvas canvas(*fonts, pixmap);
  const float regular = canvas.text_width(2, "Halden Ceramics", 5);
  EXPECT_GT(regular, 0.0f);
  EXPECT_EQ(canvas.text_width(0, "Halden Ceramics", 5), regular);
  EXPECT_EQ(canvas.text_width(1, "Halden Ceramics", 5), regular);
}

TEST(LabelFontSet, MissingFamiliesBecomeInterAndSubstitutesDoNotCount) {
  EXPECT_FALSE(find_system_face("Surely No Such Family", 400));
  const auto dejavu = find_system_face("DejaVu Sans", 400);
  ASSERT_TRUE(dejavu);
  // The family is compared so that a substitute fontconfig offers would not pass as a match.
  EXPECT_EQ(dejavu->family, "DejaVu Sans");
  auto fonts = make_label_fonts(testing::inter_bytes());
  ASSERT_TRUE(fonts);
  // Index layout: 0 is sans, 1 slab, 2 to 6 handwriting, then symbol fallbacks from 7 on, with
  // DejaVu Sans last.
  EXPECT_GE(fonts->size(), 8u);  // seven roles and DejaVu Sans among the symbol faces
  EXPECT_EQ(fonts->handwriting, (std::vector<std::size_t>{2, 3, 4, 5, 6}));
  EXPECT_EQ(fonts->sans, 0u);
  EXPECT_EQ(fonts->slab, 1u);
  ASSERT_FALSE(fonts->fallbacks.empty());
  EXPECT_EQ(fonts->fallbacks.front(), 7u);
  EXPECT_EQ(fonts->name(fonts->fallbacks.back()), "DejaVu Sans");
  // 64 bytes of value 7 are no font file, so creation fails.
  const std::vector<std::uint8_t> garbage(64, 7);
  EXPECT_FALSE(make_label_fonts(garbage));
}

}  // namespace
}  // namespace portfolio
