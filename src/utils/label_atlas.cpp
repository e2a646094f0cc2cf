// [SECTION] font set from the system font database
// [SECTION] drawing the cards into the grid
// [SECTION] straight alpha and lossless WebP
// [SECTION] writing, recompression and the entry point
#include "utils/label_atlas.hpp"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <spawn.h>
#include <sys/wait.h>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "assets.hpp"
#include "utils/label_styles.hpp"
#include "utils/pile.hpp"
#include "utils/projects.hpp"
#include "utils/textures.hpp"

// Declared for posix_spawnp, so cwebp runs with this process's environment.
extern char** environ;

namespace portfolio {
namespace {

// Seven cards per atlas row.
constexpr std::uint32_t label_columns = 7;

// The source tree the program was built from: its assets folder receives the atlases. The
// build names it (an absolute path; __FILE__ may be relative under a compiler cache).
std::filesystem::path source_assets_folder() { return std::filesystem::path(TESSARIN_SOURCE_ASSETS); }

}  // namespace

// [SECTION] font set from the system font database

namespace {

// One label font slot. The role text appears only in the missing-fonts message, and the weight is
// an OpenType weight class.
struct FontRow {
  const char* role;
  std::vector<std::string> families;
  std::uint16_t weight;
};

// Families in order of preference. The first names are the designs the cards were drawn for;
// the names after them are the closest faces Debian packages (fonts-urw-base35,
// fonts-roboto-slab, fonts-dkg-handwriting, fonts-humor-sans, fonts-tomsontalks,
// fonts-comic-neue), so a Linux machine prints the same kinds of letter.
const std::array<FontRow, 7> font_rows = {{
    {"sans", {"Helvetica Neue", "Helvetica", "Arial", "Nimbus Sans"}, 600},
    {"slab", {"Rockwell", "Clarendon", "Georgia", "Roboto Slab"}, 700},
    {"handwriting", {"Bradley Hand", "Chalkboard", "Comic Sans MS", "DkgHandwriting", "Comic Neue"}, 400},
    {"handwriting", {"Noteworthy", "Chalkboard", "Comic Sans MS", "Humor Sans", "Comic Neue"}, 400},
    {"handwriting", {"Marker Felt", "Chalkboard", "Comic Sans MS", "Tomson Talks", "Comic Neue"}, 400},
    {"handwriting", {"Chalkboard SE", "Chalkboard", "Comic Sans MS", "Comic Neue"}, 400},
    {"handwriting", {"Comic Sans MS", "Chalkboard", "Comic Sans MS", "Comic Neue"}, 400},
}};

// Tried in order, and every family found is appended as a fallback, not just the first.
const std::array<std::string, 4> symbol_families = {"Apple Symbols", "Arial Unicode MS", "Menlo",
                                                     "DejaVu Sans"};

// An empty file counts as a failure. On failure, `out` may hold partial data.
bool read_file(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && !out.empty();
}

}  // namespace

namespace {

// A font database of our own rather than fontconfig's process-wide one, so that everything it
// loads is released when the font set is built.
struct FontDatabase {
  // The config can be null when loading fails; find_face_in then answers none.
  FontDatabase() : config(FcInitLoadConfigAndFonts()) {}
  ~FontDatabase() {
    if (config) FcConfigDestroy(config);
  }
  FontDatabase(const FontDatabase&) = delete;
  FontDatabase& operator=(const FontDatabase&) = delete;
  FcConfig* config;
};

// Builds an upright, scalable pattern at the weight converted to fontconfig's scale, applies the
// config and default substitutions, ranks all fonts and takes the first that passes the filters
// below.
std::optional<SystemFace> find_face_in(FcConfig* config, const std::string& family,
                                       std::uint16_t weight) {
  if (!config) return std::nullopt;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
  std::optional<SystemFace> found;
  for (int i = 0; sorted != nullptr && i < sorted->nfont && !found; ++i) {
    FcPattern* font = sorted->fonts[i];
    // fontconfig answers every family with some font: keep only the family asked for.
    bool same_family = false;
    FcChar8* name = nullptr;
    // A font may list several family names; a case-insensitive match on any of them is enough.
    for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &name) == FcResultMatch; ++k) {
      if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) {
        same_family = true;
      }
    }
    if (!same_family) continue;
    // OpenType outlines only: the shaper reads advances and kerning from them.
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) continue;
    const std::string_view fmt(reinterpret_cast<const char*>(format));
    if (fmt != "TrueType" && fmt != "CFF") continue;
    int slant = FC_SLANT_ROMAN;
    // A font without a slant value counts as roman.
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    if (slant != FC_SLANT_ROMAN) continue;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    // The path is copied into a std::string here, before the font set is destroyed, because the
    // strings from FcPatternGetString point into the pattern. The family recorded is the requested
    // name.
    found = SystemFace{.path = reinterpret_cast<const char*>(file),
                       .index = static_cast<std::uint32_t>(index),
                       .family = family};
  }
  if (sorted) FcFontSetDestroy(sorted);
  FcPatternDestroy(pattern);
  return found;
}

}  // namespace

// Each call loads and releases a whole font database.
std::optional<SystemFace> find_system_face(const std::string& family, std::uint16_t weight) {
  const FontDatabase database;
  return find_face_in(database.config, family, weight);
}

// Answers none only when Inter or the final combined set fails to build. Each source holds its own
// copy of the bytes.
std::optional<LabelFonts> make_label_fonts(std::span<const std::uint8_t> inter,
                                           std::vector<std::string>* missing) {
  // Inter alone must parse: it stands in for every row.
  if (!LabelFonts::create({{.bytes = {inter.begin(), inter.end()}, .name = "Inter"}})) {
    return std::nullopt;
  }
  std::vector<LabelFontSource> sources;
  const FontDatabase database;
  auto system_source = [&database](const std::string& family,
                                   std::uint16_t weight) -> std::optional<LabelFontSource> {
    const auto face = find_face_in(database.config, family, weight);
    if (!face) return std::nullopt;
    LabelFontSource source{.face_index = face->index, .weight = weight, .name = face->family};
    if (!read_file(face->path, source.bytes)) return std::nullopt;
    // A file fontconfig lists but the rasteriser refuses counts as not installed.
    if (!LabelFonts::create({source})) return std::nullopt;
    return source;
  };
  for (const FontRow& row : font_rows) {
    std::optional<LabelFontSource> chosen;
    for (const std::string& family : row.families) {
      // The first family, in order of preference, that yields a source wins the row.
      if ((chosen = system_source(family, row.weight))) break;
    }
    if (!chosen) {
      // Inter as it is: its weight axis stays at the face's default.
      chosen = LabelFontSource{.bytes = {inter.begin(), inter.end()}, .weight = std::nullopt, .name = "Inter"};
      if (missing) {
        // The entry reads like "slab (Rockwell, Clarendon, Georgia, Roboto Slab)".
        std::string wanted = std::string(row.role) + " (";
        for (std::size_t i = 0; i < row.families.size(); ++i) {
          wanted += (i ? ", " : "") + row.families[i];
        }
        missing->push_back(wanted + ")");
      }
    }
    sources.push_back(std::move(*chosen));
  }
  std::vector<std::size_t> fallbacks;
  for (const std::string& family : symbol_families) {
    if (auto source = system_source(family, 400)) {
      // Fallback indices come after the seven rows: two symbol faces found give {7, 8}.
      fallbacks.push_back(sources.size());
      sources.push_back(std::move(*source));
    }
  }
  auto fonts = LabelFonts::create(std::move(sources));
  if (!fonts) return std::nullopt;
  fonts->fallbacks = std::move(fallbacks);
  // These indices follow the order of font_rows: row 0 sans, row 1 slab, rows 2 to 6 handwriting.
  fonts->handwriting = {2, 3, 4, 5, 6};
  fonts->slab = 1;
  fonts->sans = 0;
  return fonts;
}

// [SECTION] drawing the cards into the grid

LabelAtlasLayout label_atlas_layout(std::uint32_t size, std::uint64_t count) {
  LabelAtlasLayout layout;
  // Cell width stays fractional; the height keeps the card's 50:88 ratio floored to whole pixels.
  // Size 2048 gives cells of 292.57 by 166. Twenty cards give 3 rows, so a height of 498.
  layout.cell_width = static_cast<float>(size) / static_cast<float>(label_columns);
  layout.cell_height = std::floor(layout.cell_width * 50.0f / 88.0f);
  const std::uint64_t rows = (count + label_columns - 1) / label_columns;
  layout.rows = saturate_cast<std::uint32_t>(static_cast<double>(rows));
  layout.width = size;
  layout.height = saturate_cast<std::uint32_t>(static_cast<double>(layout.cell_height) *
                                               static_cast<double>(layout.rows));
  return layout;
}

// Replays the scene's pile and ring-texture draws from the scene seed and discards the results, so
// the labels draw from the stream where those two leave it.
Mulberry32 label_stream(std::uint64_t count) {
  Mulberry32 rng{.state = scene_seed};
  (void)build_pile(rng, count);
  (void)pack_ring_texture(rng);
  return rng;
}

namespace {

// Tape lengths a card can print, picked uniformly.
constexpr std::array<std::uint32_t, 6> minute_choices = {46, 54, 60, 74, 90, 100};

std::uint32_t saturating_u32(float v) { return saturate_cast<std::uint32_t>(static_cast<double>(v)); }

// Wraps the pixels without copying, in Cairo's premultiplied 32-bit ARGB with a stride of 4 bytes
// per pixel. The pixmap must outlive the surface.
cairo_surface_t* surface_over(Pixmap& p) {
  return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(p.pixels.data()),
                                             CAIRO_FORMAT_ARGB32, static_cast<int>(p.width),
                                             static_cast<int>(p.height),
                                             static_cast<int>(p.width * 4));
}

}  // namespace

std::optional<LabelAtlasImage> draw_label_atlas(std::span<const LabelCard> cards,
                                                std::uint32_t size, const LabelFonts& fonts,
                                                Mulberry32 rng) {
  // The limits keep the row stride (width x 4) and the height within Cairo's int.
  const LabelAtlasLayout layout = label_atlas_layout(size, cards.size());
  // Cairo addresses rows with int strides.
  if (layout.height == 0 || layout.width == 0 || layout.width >= (1u << 29) ||
      layout.height >= (1u << 30)) {
    return std::nullopt;
  }
  const float w = layout.cell_width, h = layout.cell_height;
  Pixmap atlas = Pixmap::transparent(layout.width, layout.height);
  cairo_surface_t* atlas_surface = surface_over(atlas);
  cairo_t* atlas_cr = cairo_create(atlas_surface);

  for (std::size_t k = 0; k < cards.size(); ++k) {
    // Card k sits at column k % 7 and row k / 7. Its pixmap spans from the floored 2 px inset to
    // the ceiled far inset: with w = 292.57 and k = 1, left = floor(294.57) = 294 and the right
    // edge is ceil(583.14) = 584, so cw = 290.
    const float x0 = static_cast<float>(k % label_columns) * w;
    const float y0 = static_cast<float>(k / label_columns) * h;
    const float left = std::floor(x0 + 2), top = std::floor(y0 + 2);
    const std::uint32_t cw = saturating_u32(std::ceil(x0 + w - 2) - left);
    const std::uint32_t ch = saturating_u32(std::ceil(y0 + h - 2) - top);
    if (cw == 0 || ch == 0 || cw >= (1u << 29) || ch >= (1u << 30)) continue;
    Pixmap card = Pixmap::transparent(cw, ch);

    // Draw order matters: style, handwriting slot, minutes, side, then whatever the style draws.
    // Reordering changes every card after it.
    const LabelStyle style = label_styles[pick_index(rng, label_styles.size())];
    LabelText text{.display_url = cards[k].display_url,
                   .client = cards[k].client,
                   .name = cards[k].name};
    const std::size_t hand = pick_index(rng, 5);
    // Five handwriting slots are drawn from; a slot past the list's end falls back to sans.
    text.handwriting = hand < fonts.handwriting.size() ? fonts.handwriting[hand] : fonts.sans;
    text.minutes = minute_choices[pick_index(rng, minute_choices.size())];
    // Side A when the draw is below 0.6.
    text.side = rng.next() < 0.6 ? "A" : "B";
    {
      // The canvas sits in its own block, so it is destroyed before the card pixmap is wrapped for
      // clipping.
      LabelCanvas canvas(fonts, card);
      // Maps the card's 88 x 50 mm coordinates, with the origin at the card centre, onto the
      // pixmap, inset 2 px from the cell on each side.
      canvas.transform = {.sx = (w - 4) / 88.0f,
                          .sy = (h - 4) / 50.0f,
                          .tx = x0 + w / 2 - left,
                          .ty = y0 + h / 2 - top};
      canvas.fill = {};
      canvas.stroke = {};
      canvas.stroke_width = 1;
      canvas.px_per_mm = (h - 4) / 50.0f;
      style(canvas, rng, text);
    }

    cairo_surface_t* card_surface = surface_over(card);
    // Keep only the card's exact rectangle: outside cleared, edges scaled by their coverage.
    cairo_t* cr = cairo_create(card_surface);
    // DEST_IN with an opaque source keeps the card only inside the rectangle, scaled by the
    // antialiased coverage of its edges.
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
    cairo_rectangle(cr, x0 + 2 - left, y0 + 2 - top, w - 4, h - 4);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(card_surface);

    // Painted at whole-pixel offsets, so the card is copied without resampling.
    cairo_set_source_surface(atlas_cr, card_surface, left, top);
    cairo_paint(atlas_cr);
    // Resetting the source drops the atlas context's reference to the card surface before that
    // surface is destroyed.
    cairo_set_source_rgba(atlas_cr, 0, 0, 0, 0);
    cairo_surface_destroy(card_surface);
  }
  cairo_destroy(atlas_cr);
  cairo_surface_flush(atlas_surface);
  cairo_surface_destroy(atlas_surface);

  // [SECTION] straight alpha and lossless WebP
  LabelAtlasImage image{.width = atlas.width, .height = atlas.height, .rgba = {}};
  // Converts Cairo's premultiplied native-endian pixels to straight RGBA bytes.
  image.rgba.resize(atlas.pixels.size() * 4);
  for (std::size_t i = 0; i < atlas.pixels.size(); ++i) {
    const std::uint32_t p = atlas.pixels[i];
    const std::uint32_t a = p >> 24;
    std::uint32_t c[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
    // Fully transparent pixels get zero colour.
    if (a == 0) {
      c[0] = c[1] = c[2] = 0;
    } else if (a != 255) {
      // Un-premultiplies with rounding: alpha 128 and a stored value of 64 give 64 / 0.502 + 0.5,
      // so 128.
      const double alpha = static_cast<double>(a) / 255.0;
      for (std::uint32_t& v : c) {
        v = static_cast<std::uint32_t>(std::clamp(static_cast<double>(v) / alpha + 0.5, 0.0, 255.0));
      }
    }
    std::uint8_t* out = &image.rgba[i * 4];
    out[0] = static_cast<std::uint8_t>(c[0]);
    out[1] = static_cast<std::uint8_t>(c[1]);
    out[2] = static_cast<std::uint8_t>(c[2]);
    out[3] = static_cast<std::uint8_t>(a);
  }
  return image;
}

// Returns no bytes when the size is zero, too large for WebP, or does not match the buffer, or
// when encoding fails. exact keeps the RGB under transparent pixels, and thread_level 0 keeps the
// encoder single-threaded.
std::vector<std::uint8_t> encode_webp_lossless(const LabelAtlasImage& image) {
  std::vector<std::uint8_t> bytes;
  if (image.width == 0 || image.height == 0 || image.width > WEBP_MAX_DIMENSION ||
      image.height > WEBP_MAX_DIMENSION ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return bytes;
  }
  WebPConfig config;
  if (!WebPConfigInit(&config)) return bytes;
  config.lossless = 1;
  config.exact = 1;
  config.thread_level = 0;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return bytes;
  picture.use_argb = 1;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  // Import stride is width x 4 bytes.
  if (WebPPictureImportRGBA(&picture, image.rgba.data(), static_cast<int>(image.width * 4)) &&
      WebPEncode(&config, &picture)) {
    bytes.assign(writer.mem, writer.mem + writer.size);
  }
  // The picture and the writer are freed on success and on failure alike.
  WebPPictureFree(&picture);
  WebPMemoryWriterClear(&writer);
  return bytes;
}

// [SECTION] writing, recompression and the entry point

namespace {

// Writes through a temporary sibling renamed over the target, so a failed write never leaves a
// truncated atlas behind. Returns the error text, empty on success.
std::string write_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // The temporary sits beside the target, so the rename stays on one filesystem.
  const std::filesystem::path temporary = path.string() + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return std::strerror(errno);
  // The stdio buffer lives until fclose, which runs before the function returns.
  std::array<char, 8192> buffer;
  std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
  std::string error;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) error = std::strerror(errno);
  if (std::fflush(file) != 0 && error.empty()) error = std::strerror(errno);
  if (std::fclose(file) != 0 && error.empty()) error = std::strerror(errno);
  if (error.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) error = std::strerror(errno);
  // Any failure removes the temporary; the previous atlas, if any, is untouched.
  if (!error.empty()) std::remove(temporary.c_str());
  return error;
}

// "cwebp" over the file into a temporary sibling, renamed over the file only when the program
// ran and exited with status 0. Started with an argument vector, never a shell.
bool recompress_with_cwebp(const std::string& program, const std::filesystem::path& path) {
  const std::string input = path.string();
  const std::string output = input + ".cwebp.tmp";
  // The strings are owned by args, and argv points into them until posix_spawnp returns.
  std::vector<std::string> args = {program, "-quiet", "-lossless", "-z", "9", "-exact",
                                   input,   "-o",     output};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  int status = 0;
  pid_t waited = 0;
  do {
    // Waiting is retried when a signal interrupts it.
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  const bool ok = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::error_code ec;
  // On error, file_size returns the largest uintmax value, which passes the > 0 test, so the !ec
  // check is what refuses a missing output. An empty output is refused too.
  if (ok && std::filesystem::file_size(output, ec) > 0 && !ec &&
      std::rename(output.c_str(), input.c_str()) == 0) {
    return true;
  }
  std::filesystem::remove(output, ec);
  return false;
}

}  // namespace

// Every size gets a fresh stream and fresh fonts, so each atlas draws the same styles and choices.
// The missing-fonts line is printed only for the first size. The first failure returns 1, and
// atlases already written stay.
int run_label_tool(std::span<const LabelCard> cards, std::span<const std::uint8_t> inter,
                   const LabelToolOptions& options) {
  bool first = true;
  for (std::uint32_t size : options.sizes) {
    const Mulberry32 rng = label_stream(cards.size());
    std::vector<std::string> missing;
    const auto fonts = make_label_fonts(inter, &missing);
    if (!fonts) {
      std::fputs("a compiled in font parses\n", stderr);
      return 1;
    }
    if (std::exchange(first, false) && !missing.empty()) {
      std::string line = "[tessarin-native] label faces not installed, drawn in Inter instead:";
      for (std::size_t i = 0; i < missing.size(); ++i) line += (i ? "; " : " ") + missing[i];
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    const auto image = draw_label_atlas(cards, size, *fonts, rng);
    if (!image) {
      std::fputs("an atlas pixmap\n", stderr);
      return 1;
    }
    const std::filesystem::path path =
        options.assets / "images" / ("labels-" + std::to_string(size) + ".webp");
    const std::vector<std::uint8_t> bytes = encode_webp_lossless(*image);
    const std::string error =
        bytes.empty() ? std::string("the WebP encoder failed") : write_whole_file(path, bytes);
    if (!error.empty()) {
      std::fprintf(stderr, "couldn't write %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
    // A failed cwebp run is not an error: the file keeps the libwebp encoding.
    const bool recompressed = recompress_with_cwebp(options.cwebp, path);
    std::fprintf(stdout, "labels → %s%s\n", path.c_str(), recompressed ? " (cwebp)" : "");
    std::fflush(stdout);
  }
  return 0;
}

int build_label_atlas() {
  const std::vector<Project>& projects = load_projects();
  std::vector<LabelCard> cards;
  cards.reserve(projects.size());
  // Cards follow project order, so atlas cell k belongs to project k.
  for (const Project& p : projects) {
    cards.push_back({.display_url = display_url(p), .client = p.client, .name = p.name});
  }
  const auto inter = tessarin::find_asset("fonts/Inter.ttf");
  const std::span<const std::uint8_t> inter_bytes =
      inter ? *inter : std::span<const std::uint8_t>{};
  // The sizes and the cwebp program come from LabelToolOptions' defaults.
  return run_label_tool(cards, inter_bytes, {.assets = source_assets_folder()});
}

}  // namespace portfolio
