// One glyph of Inter drawn through the curve-band shader, compared with FreeType's rasterisation
// of the same outline at the same size.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <cmath>
#include <cstdio>

#include "overlay_fixture.hpp"

namespace tessarin {
namespace {

// Both glyph sizes are drawn on a square target of this side, with the origin at x 20 and the
// baseline at row 60.
constexpr std::uint32_t kSize = 96;

struct Bitmap {
  int left = 0, top = 0, width = 0, rows = 0;
  std::vector<std::uint8_t> coverage;
  // Reads outside the bitmap return 0, so neighbour checks at the bitmap's edges treat missing
  // pixels as empty.
  int at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= rows) return 0;
    return coverage[std::size_t(y) * width + x];
  }
};

// Rasterises one glyph with FreeType at the given pixel size, from a fresh library and face on
// each call.
Bitmap freetype_glyph(std::uint32_t glyph, float size) {
  FT_Library library = nullptr;
  EXPECT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  const auto bytes = testing_overlay::inter();
  EXPECT_EQ(FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face), 0);
  FT_MM_Var* mm = nullptr;
  // For a variable font the weight axis is set to 400, matching the weight passed to add_font, and
  // the other axes keep their defaults. FT_Fixed is 16.16 fixed point, hence the shift by 16.
  if (FT_Get_MM_Var(face, &mm) == 0) {
    std::vector<FT_Fixed> coords(mm->num_axis);
    for (FT_UInt i = 0; i < mm->num_axis; ++i) {
      coords[i] = mm->axis[i].tag == FT_MAKE_TAG('w', 'g', 'h', 't') ? FT_Fixed(400) << 16 : mm->axis[i].def;
    }
    FT_Set_Var_Design_Coordinates(face, mm->num_axis, coords.data());
    FT_Done_MM_Var(library, mm);
  }
  // Only the integer part of size is used, so the sizes under test are whole numbers.
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
  // With hinting off, FreeType draws the same unhinted outline as the shader. FT_LOAD_RENDER gives
  // 8-bit grey coverage.
  EXPECT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
  const FT_Bitmap& b = face->glyph->bitmap;
  Bitmap out{face->glyph->bitmap_left, face->glyph->bitmap_top, int(b.width), int(b.rows), {}};
  // Rows are read through pitch, since a bitmap row can be longer than its width.
  for (unsigned y = 0; y < b.rows; ++y) {
    for (unsigned x = 0; x < b.width; ++x) out.coverage.push_back(b.buffer[y * b.pitch + x]);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return out;
}

TEST(GlyphCoverage, MatchesFreeTypeAtTwoSizes) {
  GpuContext& gpu = testing_overlay::shared_context();
  for (const float size : {17.0f, 48.0f}) {
    Overlay overlay(gpu);
    // std::get takes the uint32_t alternative of add_font's result as the font handle.
    const std::uint32_t font = std::get<std::uint32_t>(overlay.add_font(testing_overlay::inter(), 400.0f));
    overlay.begin_frame(0.0, 0.0f, testing_overlay::metrics(kSize, kSize), false, InputState());
    const TextSpan span{.text = "g"};
    const std::uint32_t handle =
        overlay.text(std::span(&span, 1), TextOptions{.font = font, .line_height = size, .size = size}, std::nullopt);
    const TextLayout& layout = overlay.layout(handle);
    const int origin_x = 20, baseline = 60;
    // Subtracting the glyph's layout baseline from the row places the glyph's baseline on row 60.
    overlay.draw_text(handle, float(origin_x), float(baseline) - layout.glyphs[0].baseline, Color{1, 1, 1, 1});
    ASSERT_EQ(overlay.instances().size(), 1u);

    gpu::Texture target = gpu.device.create_texture(
        {.label = "test-glyph", .size = {kSize, kSize, 1}, .format = gpu.surface_format,
         .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    overlay.upload(gpu.queue);
    gpu::CommandEncoder encoder = gpu.device.create_command_encoder({.label = "test"});
    const gpu::RenderPassColorAttachment colour{.view = target.create_view(), .load_op = gpu::LoadOp::Clear,
                                                .store_op = gpu::StoreOp::Store, .clear_value = {0, 0, 0, 1}};
    gpu::RenderPassEncoder pass = encoder.begin_render_pass({.label = "final", .color_attachments = {&colour, 1}});
    overlay.draw(pass);
    pass.end();
    gpu.device.wait_for(gpu.queue.submit(encoder.finish()));
    const std::vector<std::byte> pixels = gpu::testing::read_texture(gpu.device, target);
    // Each pixel has 4 bytes, and byte 1 is green in both RGBA and BGRA order. With white text on
    // a black clear, green equals coverage.
    auto ours = [&](int x, int y) { return int(pixels[(std::size_t(y) * kSize + x) * 4 + 1]); };

    const Bitmap ft = freetype_glyph(layout.glyphs[0].glyph, size);
    const GlyphEntry& entry = overlay.glyph_entry(font, layout.glyphs[0].glyph);
    // The outline's box in target pixels.
    const int x0 = int(std::floor(origin_x + entry.min[0] * size)), x1 = int(std::ceil(origin_x + entry.max[0] * size));
    const int y0 = int(std::floor(baseline - entry.max[1] * size)), y1 = int(std::ceil(baseline - entry.min[1] * size));
    double difference = 0.0;
    int count = 0, interior = 0, exterior = 0;
    for (int y = 0; y < int(kSize); ++y) {
      for (int x = 0; x < int(kSize); ++x) {
        const int mine = ours(x, y);
        // Outside the outline's box, the shader must produce no coverage at all.
        if (x < x0 || x >= x1 || y < y0 || y >= y1) {
          EXPECT_EQ(mine, 0) << "coverage outside the box at " << x << "," << y << " size " << size;
          continue;
        }
        // bitmap_left is measured from the origin, and bitmap_top counts rows above the baseline.
        // Together they map a target pixel into FreeType's bitmap.
        const int fx = x - origin_x - ft.left, fy = y - (baseline - ft.top);
        const int theirs = ft.at(fx, fy);
        difference += std::abs(mine - theirs) / 255.0;
        count += 1;
        // Pixels that FreeType covers fully must reach at least 230.
        if (theirs == 255) {
          interior += 1;
          EXPECT_GE(mine, 230) << "interior pixel " << x << "," << y << " size " << size;
        }
        // Pixels whose 3 × 3 FreeType neighbourhood is entirely empty must stay at 25 or below.
        // This allows about a pixel of edge spread without letting stray coverage through.
        bool empty_around = true;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) empty_around = empty_around && ft.at(fx + dx, fy + dy) == 0;
        if (empty_around) {
          exterior += 1;
          EXPECT_LE(mine, 25) << "exterior pixel " << x << "," << y << " size " << size;
        }
      }
    }
    // These floors make sure the box held pixels, with some of them fully inside and some clearly
    // outside, so the comparisons actually tested something.
    ASSERT_GT(count, 0);
    EXPECT_GT(interior, 5);
    EXPECT_GT(exterior, 0);
    std::printf("size %.0f: mean difference %.4f over %d pixels\n", size, difference / count, count);
    // This is the mean absolute difference on a 0 to 1 scale, and it must stay under 0.04.
    EXPECT_LT(difference / count, 0.04) << "size " << size;
  }
}

}  // namespace
}  // namespace tessarin
