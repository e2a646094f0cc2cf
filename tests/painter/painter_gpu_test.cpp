// The painter program on the software driver: one instance of each kind into a small target; a
// still decoded by a media worker and resident in "stills"; a decoded clip frame as KIND_VIDEO.
#include <gtest/gtest.h>

#include <webp/decode.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <thread>

#include <tessarin/gpu_testing.hpp>

#include "alloc_counter.hpp"
#include "assets.hpp"
#include "classes/media_cache.hpp"
#include "classes/media_textures.hpp"
#include "classes/painter.hpp"
#include "classes/painter_gpu.hpp"
#include "classes/painter_uploads.hpp"
#include "classes/video_slots.hpp"
#include "gpu/gpu_context.hpp"
#include "utils/projects.hpp"

namespace portfolio {
namespace {

// Each texture the painter program samples is also filled by queue writes or copies, so every one
// needs both usages.
constexpr auto sampled = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst;

// Channels are widened to int so that EXPECT_NEAR differences can go below zero instead of
// wrapping as bytes would.
struct Rgba {
  int r, g, b, a;
};

// Each test gets its own GPU context, the five textures the painter program samples, its screen
// uniform, pipeline and bind group, and a MediaTextures that writes into those same textures, so
// what a test uploads is what the draw samples.
class PainterGpu : public ::testing::Test {
 protected:
  // Default target size for draw and at; tests that need a 16:9 target pass their own size to
  // both.
  static constexpr std::uint32_t width = 160, height = 40;

  void SetUp() override {
    auto created = tessarin::GpuContext::create({.linear_output = true}, std::nullopt,
                                                tessarin::gpu::testing::validating_instance());
    // An ASSERT in SetUp ends the test before any member is used, so later code may dereference
    // gpu_ freely.
    ASSERT_TRUE(created.ok()) << created.error();
    gpu_ = std::make_unique<tessarin::GpuContext>(std::move(created.value().context));
    const gpu::Device& device = gpu_->device;
    // Two channels per texel; EachKindDrawsItsShape fills the first with glyph coverage and the
    // second with halo.
    glyphs_ = device.create_texture({.label = "glyphs", .size = {2048, 2048, 1}, .format = gpu::TextureFormat::Rg8Unorm, .usage = sampled});
    // Eight 1920 x 1080 layers, bound through the D2Array view below; the slot number given to
    // write_still is the one later passed to Painter::still.
    stills_ = device.create_texture({.label = "stills", .size = {1920, 1080, 8}, .format = gpu::TextureFormat::Rgba8Unorm, .usage = sampled});
    // Four 28 x 16 layers of RGBA, bound as an array; write_colour_grid's index is the one later
    // passed to Painter::pixels.
    pixels_ = device.create_texture({.label = "pixels", .size = {28, 16, 4}, .format = gpu::TextureFormat::Rgba8Unorm, .usage = sampled});
    // The video planes: full-size 8-bit luma and half-size two-channel chroma, so a 1280 x 720
    // frame's 1280 * 360 chroma bytes are exactly 640 * 360 texels of two bytes.
    luma_ = device.create_texture({.label = "video-luma", .size = {1280, 720, 1}, .format = gpu::TextureFormat::R8Unorm, .usage = sampled});
    chroma_ = device.create_texture({.label = "video-chroma", .size = {640, 360, 1}, .format = gpu::TextureFormat::Rg8Unorm, .usage = sampled});
    const auto array = gpu::TextureViewDescriptor{.dimension = gpu::TextureViewDimension::D2Array};
    glyphs_view_ = glyphs_.create_view();
    stills_view_ = stills_.create_view(array);
    pixels_view_ = pixels_.create_view(array);
    luma_view_ = luma_.create_view();
    chroma_view_ = chroma_.create_view();
    // Four floats, 16 bytes: draw writes the target width and height followed by two zeros.
    screen_ = device.create_buffer({.label = "screen", .size = 16, .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    // The colour format must match draw's target texture, or the render pass would not be valid
    // for this pipeline.
    pipeline_ = make_painter_pipeline(*gpu_, gpu::TextureFormat::Rgba8Unorm);
    bind_group_ = make_painter_bind_group(*gpu_, pipeline_, screen_,
                                          {.glyphs = glyphs_view_, .stills = stills_view_, .pixels = pixels_view_,
                                           .video_luma = luma_view_, .video_chroma = chroma_view_});
    uploads_ = MediaTextures(gpu_->queue, pixels_, stills_, luma_, chroma_, 4);
  }

  // Draws the instances over a target cleared to `clear` (grey level 0..1); the read-back pixels.
  std::vector<std::uint8_t> draw(std::span<const PainterInstance> instances, double clear, std::uint32_t w = width,
                                 std::uint32_t h = height) {
    const gpu::Device& device = gpu_->device;
    gpu::Queue queue = gpu_->queue;
    // The screen uniform is rewritten on every draw, so one fixture can render into targets of
    // different sizes.
    const float screen[4] = {static_cast<float>(w), static_cast<float>(h), 0, 0};
    queue.write_buffer(screen_, 0, screen, sizeof(screen));
    // 96 bytes for each instance; the max with 1 keeps the buffer from being created with size
    // zero when nothing is drawn.
    gpu::Buffer buffer = device.create_buffer({.label = "painter", .size = std::max<std::size_t>(instances.size(), 1) * 96,
                                               .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
    if (!instances.empty()) queue.write_buffer(buffer, 0, instances.data(), instances.size_bytes());
    // CopySrc is what lets read_texture copy the rendered pixels back out after the pass.
    gpu::Texture target = device.create_texture({.label = "target", .size = {w, h, 1}, .format = gpu::TextureFormat::Rgba8Unorm,
                                                 .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    gpu::CommandEncoder encoder = device.create_command_encoder({.label = "test"});
    // The target is cleared to an opaque grey of level `clear`, so pixels no instance touches read
    // back as round(clear * 255), for example 128 for 0.5.
    const gpu::RenderPassColorAttachment color{.view = target.create_view(), .load_op = gpu::LoadOp::Clear,
                                               .store_op = gpu::StoreOp::Store, .clear_value = {clear, clear, clear, 1.0}};
    gpu::RenderPassEncoder pass = encoder.begin_render_pass({.label = "final", .color_attachments = {&color, 1}});
    // With no instances the pass only clears, and draw returns the plain background.
    if (!instances.empty()) {
      pass.set_pipeline(pipeline_);
      pass.set_bind_group(0, bind_group_);
      pass.set_vertex_buffer(0, buffer);
      // Four vertices for each instance, repeated once per instance in the buffer.
      pass.draw(4, static_cast<std::uint32_t>(instances.size()));
    }
    pass.end();
    queue.submit(encoder.finish());
    // at indexes this as tightly packed rows of w RGBA8 pixels, so the read-back layout must carry
    // no row padding.
    const auto bytes = tessarin::gpu::testing::read_texture(device, target);
    std::vector<std::uint8_t> out(bytes.size());
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
  }

  // Byte offset of pixel (x, y): for (8, 8) in a 160-wide target, (8 * 160 + 8) * 4 = 5152.
  static Rgba at(const std::vector<std::uint8_t>& px, std::uint32_t x, std::uint32_t y, std::uint32_t w = width) {
    const std::size_t i = (std::size_t{y} * w + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
  }

  // Declared first so that it is destroyed last, after every texture, view, buffer and pipeline
  // made from its device.
  std::unique_ptr<tessarin::GpuContext> gpu_;
  gpu::Texture glyphs_, stills_, pixels_, luma_, chroma_;
  gpu::TextureView glyphs_view_, stills_view_, pixels_view_, luma_view_, chroma_view_;
  gpu::Buffer screen_;
  gpu::RenderPipeline pipeline_;
  gpu::BindGroup bind_group_;
  MediaTextures uploads_;
};

// Compares red, green and blue within tol and ignores alpha; the failure message names the pixel
// expression, and the do/while lets the macro stand as one statement.
#define EXPECT_RGB(p, R, G, B, tol)          \
  do {                                       \
    const Rgba v_ = (p);                     \
    EXPECT_NEAR(v_.r, (R), (tol)) << #p;     \
    EXPECT_NEAR(v_.g, (G), (tol)) << #p;     \
    EXPECT_NEAR(v_.b, (B), (tol)) << #p;     \
  } while (0)

// The program's conversion, on the CPU.
std::array<double, 3> video_rgb(double luma, double cb, double cr, std::uint32_t bits) {
  // Chroma is centred on 128/255. Bit 2 set means full range; bit 1 set selects the BT.601
  // coefficients, and its absence the BT.709 ones.
  double y = luma, u = cb - 128.0 / 255.0, v = cr - 128.0 / 255.0;
  // Limited range stretches luma from 16..235 (219 steps) and chroma by 255/224. Tracing luma 120,
  // Cb 90, Cr 170 with bits 0 gives y = 104/219 = 0.475, u = -38/224, v = 42/224, and BT.709 then
  // gives about (196, 107, 41).
  if ((bits & 2u) == 0) {
    y = (luma - 16.0 / 255.0) * (255.0 / 219.0);
    u *= 255.0 / 224.0;
    v *= 255.0 / 224.0;
  }
  std::array<double, 3> rgb = (bits & 1u) != 0
                                  ? std::array<double, 3>{y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u}
                                  : std::array<double, 3>{y + 1.5748 * v, y - 0.1873 * u - 0.4681 * v, y + 1.8556 * u};
  // Each channel is clamped to 0..1 before scaling, so out-of-gamut results compare as 0 or 255,
  // just like the bytes read back from the target.
  for (double& c : rgb) c = std::clamp(c, 0.0, 1.0) * 255.0;
  return rgb;
}

TEST_F(PainterGpu, EachKindDrawsItsShape) {
  // A 4 x 4 glyph tile at (0, 0): full coverage, half halo.
  std::vector<std::uint8_t> tile(4 * 4 * 2);
  // Every texel pairs coverage 255 with halo 128, so the glyph quad should read back white and the
  // halo quad mid grey.
  for (std::size_t i = 0; i < tile.size(); i += 2) {
    tile[i] = 255;
    tile[i + 1] = 128;
  }
  // Eight bytes per row: 4 texels of 2 bytes each.
  gpu_->queue.write_texture({.texture = glyphs_}, std::as_bytes(std::span(tile)), {.bytes_per_row = 8, .rows_per_image = 4}, {4, 4, 1});
  // Still slot 2 becomes a solid (10, 200, 30) picture, so any sampled point inside p.still should
  // read back that colour.
  uploads_.write_still(2, [] {
    std::vector<std::uint8_t> px(1920 * 1080 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = 10, px[i + 1] = 200, px[i + 2] = 30, px[i + 3] = 255;
    return px;
  }());
  // Cell (c, r) is (c * 9, r * 15, 77); the largest values, 27 * 9 = 243 and 15 * 15 = 225, still
  // fit in a byte.
  std::vector<std::uint8_t> grid(28 * 16 * 4);
  for (std::uint32_t r = 0; r < 16; ++r)
    for (std::uint32_t c = 0; c < 28; ++c) {
      std::uint8_t* cell = &grid[(r * 28 + c) * 4];
      cell[0] = static_cast<std::uint8_t>(c * 9), cell[1] = static_cast<std::uint8_t>(r * 15), cell[2] = 77, cell[3] = 255;
    }
  uploads_.write_colour_grid(1, grid);
  // A uniform video frame: luma 120 everywhere, and chroma pairs that alternate Cb 90 and Cr 170,
  // so each sampled point should convert to the same colour.
  VideoFrame frame;
  frame.width = 1280;
  frame.height = 720;
  frame.luma.assign(1280 * 720, 120);
  frame.chroma.resize(1280 * 360);
  for (std::size_t i = 0; i < frame.chroma.size(); i += 2) frame.chroma[i] = 90, frame.chroma[i + 1] = 170;
  uploads_.write_video(frame);

  Painter p;
  // At scale 1, logical coordinates equal target pixels, so the checks below can use the drawn
  // rectangles' own numbers.
  p.begin_frame(1.0f, {width, height});
  p.rect({2, 2, 12, 12}, {1, 0, 0, 1});
  // A horizontal 4-wide stroke from x 20 to 34 at y 8 covers rows 6 to 10, which is why (27, 4)
  // must stay black.
  p.line({20, 8}, {34, 8}, {0, 1, 0, 1}, 4, false, false);
  // (40, 2) lies about 8.5 from this centre and is expected to stay black, so the 12 here must
  // reach less than that from the centre.
  p.disc({46, 8}, 12, {0, 0, 1, 1});
  p.circle({66, 8}, 5, 0.5f, {1, 1, 1, 1});
  // The quad spans (80, 2) to (84, 6), and its texture rectangle picks out exactly the 4 x 4 tile
  // at the atlas origin.
  p.quad(KIND_GLYPH, {80, 2}, {4, 0}, {0, 4}, {1, 1, 1, 1}, {0, 0, 4.0f / 2048, 4.0f / 2048});
  p.quad(KIND_HALO, {90, 2}, {4, 0}, {0, 4}, {1, 1, 1, 1}, {0, 0, 4.0f / 2048, 4.0f / 2048});
  p.still({100, 2, 10, 10}, 2, 1.0f);
  // A 28 x 16 rectangle for a 28 x 16 grid puts one cell on each pixel, so pixel (112 + c, 2 + r)
  // shows cell (c, r).
  p.pixels({112, 2, 28, 16}, 1, 1.0f);
  // Four 10 x 10 rectangles at x 2, 14, 26 and 38, one for each conversion bits value; their
  // centres are checked at 7 + 12 * bits, y 27.
  for (std::uint32_t bits = 0; bits < 4; ++bits) p.video({2.0f + 12.0f * bits, 22, 10, 10}, bits, 1.0f);
  p.video_pixels({60, 22, 28, 16}, 0, 1.0f);
  // The clip holds for instances pushed after it. The rectangle spans x 142 to 158, but the clip's
  // right edge of 150 keeps x 155 empty while x 146 is drawn.
  p.clip = {142, 20, 150, 40};
  p.rect({142, 22, 16, 16}, {1, 1, 1, 1});
  const auto px = draw(p.instances, 0.0);

  EXPECT_RGB(at(px, 8, 8), 255, 0, 0, 1);
  EXPECT_RGB(at(px, 16, 8), 0, 0, 0, 1);
  EXPECT_RGB(at(px, 27, 8), 0, 255, 0, 1);
  EXPECT_RGB(at(px, 27, 4), 0, 0, 0, 1);
  EXPECT_RGB(at(px, 46, 8), 0, 0, 255, 1);
  EXPECT_RGB(at(px, 40, 2), 0, 0, 0, 1);
  // The scanned box, x 58 to 74 and y 0 to 17, encloses the whole ring around (66, 8).
  int ring_max = 0;
  for (std::uint32_t y = 0; y < 18; ++y)
    for (std::uint32_t x = 58; x < 75; ++x) ring_max = std::max(ring_max, at(px, x, y).r);
  EXPECT_GT(ring_max, 40);
  EXPECT_LE(ring_max, 128 + 1);  // a half-pixel stroke is at most half opaque
  EXPECT_RGB(at(px, 81, 3), 255, 255, 255, 1);
  EXPECT_RGB(at(px, 91, 3), 128, 128, 128, 2);
  EXPECT_RGB(at(px, 105, 7), 10, 200, 30, 1);
  // Grid corners and one inner cell, so both axes and the far edge of the grid are checked.
  for (const auto& [c, r] : {std::pair{0u, 0u}, std::pair{5u, 3u}, std::pair{27u, 15u}}) {
    EXPECT_RGB(at(px, 112 + c, 2 + r), c * 9, r * 15, 77, 1);
  }
  for (std::uint32_t bits = 0; bits < 4; ++bits) {
    const auto e = video_rgb(120 / 255.0, 90 / 255.0, 170 / 255.0, bits);
    EXPECT_RGB(at(px, 7 + 12 * bits, 27), e[0], e[1], e[2], 2);
  }
  const auto e0 = video_rgb(120 / 255.0, 90 / 255.0, 170 / 255.0, 0);
  EXPECT_RGB(at(px, 70, 30), e0[0], e0[1], e0[2], 2);
  EXPECT_RGB(at(px, 146, 30), 255, 255, 255, 1);
  EXPECT_RGB(at(px, 155, 30), 0, 0, 0, 1);  // outside the clip
}

TEST_F(PainterGpu, SpotlightDarkensAroundASoftHole) {
  Painter p;
  p.begin_frame(1.0f, {width, height});
  // Centre (80, 20), inner 5 and outer 15, darkening with black at alpha 0.8.
  p.spotlight({80, 20}, 5, 15, {0, 0, 0, 0.8f});
  const auto px = draw(p.instances, 0.5);
  // Inside the hole the 0.5 background survives untouched, since 0.5 * 255 = 127.5 rounds to 128.
  EXPECT_RGB(at(px, 80, 20), 128, 128, 128, 1);
  EXPECT_RGB(at(px, 150, 20), 26, 26, 26, 2);  // 0.5 x (1 - 0.8)
  // Ten pixels from the centre lies between the inner and outer values, so the result should fall
  // strictly between the darkened and the clear levels.
  const int between = at(px, 90, 20).r;
  EXPECT_GT(between, 30);
  EXPECT_LT(between, 126);
}

TEST_F(PainterGpu, TextThroughTheGlyphAtlas) {
  const auto inter = tessarin::find_asset("fonts/Inter.ttf");
  ASSERT_TRUE(inter);
  // None of the three paths exists, yet the call is still expected to return the font list
  // alternative, not an error.
  auto fonts = make_painter_fonts({.sans = "/nonexistent/a", .mono = "/nonexistent/b", .symbols = "/nonexistent/c"}, *inter);
  ASSERT_TRUE(std::holds_alternative<std::vector<PainterFont>>(fonts));
  Painter p;
  p.set_fonts(std::move(std::get<std::vector<PainterFont>>(fonts)));
  p.begin_frame(1.0f, {width, height});
  // Red-haloed "HH", centred on x 40 and middle-anchored on y 20.
  p.text(0, "HH", 40, 20, 16, TEXT_CENTRE, ANCHOR_MIDDLE, {.on = 1, .colour = {1, 0, 0, 1}});
  // The painter queues the glyph rasters it placed in the atlas; outside the app the test must
  // write them itself, at each upload's position, at two bytes per texel.
  for (const GlyphUpload& upload : p.pending_uploads) {
    gpu_->queue.write_texture({.texture = glyphs_, .origin = {upload.x, upload.y, 0}}, std::as_bytes(std::span(upload.bytes)),
                              {.bytes_per_row = 2 * upload.width, .rows_per_image = upload.height}, {upload.width, upload.height, 1});
  }
  const auto px = draw(p.instances, 0.0);
  // White letters inside the run, a red halo around them, nothing far away.
  int white = 0, red = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Rgba c = at(px, x, y);
      if (c.r > 240 && c.g > 240) ++white;
      if (c.r > 60 && c.g < 10) ++red;
      // The run is centred on x 40 at size 16, so nothing it draws, halo included, may reach
      // beyond x 80.
      if (x > 80) {
        ASSERT_EQ(c.r + c.g + c.b, 0) << x << ", " << y;
      }
    }
  }
  EXPECT_GT(white, 20);
  EXPECT_GT(red, 20);
}

// The first project with a picture, and one with a clip.
std::optional<std::span<const std::uint8_t>> first_media(bool video) {
  // Projects are scanned in load order; one whose path names an asset that cannot be found is
  // skipped, not returned.
  for (const Project& project : load_projects()) {
    const auto& path = video ? project.video : project.image;
    if (path) {
      if (auto bytes = tessarin::find_asset(*path)) return bytes;
    }
  }
  return std::nullopt;
}

TEST_F(PainterGpu, StillFromAWorkerShowsThePicturesColours) {
  const auto picture = first_media(false);
  ASSERT_TRUE(picture);
  auto queue = std::make_shared<MediaQueue>();
  auto [sender, receiver] = make_channel<MediaResult>();
  MediaSources sources;
  // Only picture index 1 has bytes, which makes still 1 the request a worker can decode.
  sources.pictures = {std::nullopt, picture};
  MediaCache cache(queue, std::move(receiver), std::move(sources));
  MediaWorkers workers;
  ASSERT_TRUE(workers.start(1, queue, sender));
  // After this the test holds no sender; the workers have theirs from start.
  sender.reset();
  cache.request_still(1);
  MediaResult result;
  // Results are fed to the cache until still 1 has a slot, stops being pending, or receive fails.
  // cache.receive is what uploads the decoded still through uploads_.
  while (!cache.still_slot(1) && cache.still_pending(1) && cache.results.receive(result)) {
    cache.receive(uploads_, std::move(result));
  }
  queue->close();
  workers.join();
  const auto slot = cache.still_slot(1);
  ASSERT_TRUE(slot);

  // 64 x 36 keeps 1920 x 1080's 16:9 shape, so each target pixel spans 30 x 30 source pixels.
  constexpr std::uint32_t w = 64, h = 36;
  Painter p;
  p.begin_frame(1.0f, {w, h});
  p.still({0, 0, w, h}, *slot, 1.0f);
  const auto px = draw(p.instances, 0.5, w, h);

  int dw = 0, dh = 0;
  // The reference is the same file decoded directly with libwebp, at the full size the stills
  // texture expects.
  std::uint8_t* decoded = WebPDecodeRGBA(picture->data(), picture->size(), &dw, &dh);
  ASSERT_NE(decoded, nullptr);
  ASSERT_EQ(dw, 1920);
  ASSERT_EQ(dh, 1080);
  const std::span<const std::uint8_t> rgba(decoded, std::size_t{1920} * 1080 * 4);
  double worst = 0.0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Each pixel centre is mapped into the source, so x 0 samples source x (0.5 / 64) * 1920 =
      // 15.
      const Rgb e = sample_bilinear(rgba, 1920, 1080, (x + 0.5) / w * 1920.0, (y + 0.5) / h * 1080.0);
      const Rgba g = at(px, x, y, w);
      worst = std::max({worst, std::abs(g.r - double{e.r}), std::abs(g.g - double{e.g}), std::abs(g.b - double{e.b})});
    }
  }
  WebPFree(decoded);
  // A tolerance of 3 levels allows for the GPU's filtering against the CPU bilinear sample.
  EXPECT_LE(worst, 3.0);
}

TEST_F(PainterGpu, DecodedClipFrameAsVideo) {
  const auto clip_bytes = first_media(true);
  ASSERT_TRUE(clip_bytes);
  const std::optional<OpenedVideo> opened = open_video(*clip_bytes);
  ASSERT_TRUE(opened);
  // The frame must match the 1280 x 720 luma texture and the 640 x 360 chroma texture it is
  // written into.
  ASSERT_EQ(opened->width, 1280u);
  ASSERT_EQ(opened->height, 720u);
  // Waits for the decoding thread's first frame (it paces from the first one on).
  for (int i = 0; i < 2000 && opened->playback->published_count() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  opened->playback->paused.store(1);
  ASSERT_GT(opened->playback->published_count(), 0u) << opened->playback->error().value_or("");
  VideoFrame copy;
  // with_latest only lends the frame inside the callback, so it is copied out before playback is
  // stopped.
  opened->playback->with_latest([&](const VideoFrame* frame) {
    ASSERT_NE(frame, nullptr);
    copy = *frame;
  });
  opened->playback->stop.store(1);
  uploads_.write_video(copy);
  // The same bit layout video_rgb reads: 1 for BT.601, 2 for full range.
  const std::uint32_t bits = (opened->flags.bt601 != 0 ? 1u : 0u) | (opened->flags.full_range != 0 ? 2u : 0u);

  constexpr std::uint32_t w = 64, h = 36;
  Painter p;
  p.begin_frame(1.0f, {w, h});
  p.video({0, 0, w, h}, bits, 1.0f);
  const auto px = draw(p.instances, 0.5, w, h);

  // Bilinear samples of the planes at the pixel centres' texture coordinates.
  const auto plane = [](const std::vector<std::uint8_t>& bytes, std::uint32_t pw, std::uint32_t ph, std::uint32_t channels,
                        std::uint32_t channel, double u, double v) {
    // Texel centres sit at half-integers, and positions are clamped to the plane. For x 0 of 64, u
    // = 0.0078125 gives luma fx = 0.0078125 * 1280 - 0.5 = 9.5, that is texels 9 and 10 weighted
    // equally, and chroma fx = 4.5.
    const double fx = std::clamp(u * pw - 0.5, 0.0, pw - 1.0), fy = std::clamp(v * ph - 0.5, 0.0, ph - 1.0);
    const std::uint32_t x0 = static_cast<std::uint32_t>(fx), y0 = static_cast<std::uint32_t>(fy);
    // At the last column or row the second neighbour is the texel itself, which gives
    // clamp-to-edge filtering.
    const std::uint32_t x1 = std::min(x0 + 1, pw - 1), y1 = std::min(y0 + 1, ph - 1);
    const double tx = fx - x0, ty = fy - y0;
    // Chroma is interleaved two bytes per texel, channel 0 Cb and channel 1 Cr.
    const auto p = [&](std::uint32_t x, std::uint32_t y) { return bytes[(std::size_t{y} * pw + x) * channels + channel] / 255.0; };
    return (p(x0, y0) * (1 - tx) + p(x1, y0) * tx) * (1 - ty) + (p(x0, y1) * (1 - tx) + p(x1, y1) * tx) * ty;
  };
  double worst = 0.0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const double u = (x + 0.5) / w, v = (y + 0.5) / h;
      // Luma and chroma are sampled at the same texture coordinate, though the chroma plane has
      // half the resolution.
      const auto e = video_rgb(plane(copy.luma, 1280, 720, 1, 0, u, v), plane(copy.chroma, 640, 360, 2, 0, u, v),
                               plane(copy.chroma, 640, 360, 2, 1, u, v), bits);
      const Rgba g = at(px, x, y, w);
      worst = std::max({worst, std::abs(g.r - e[0]), std::abs(g.g - e[1]), std::abs(g.b - e[2])});
    }
  }
  EXPECT_LE(worst, 4.0);
}

// The upload slots are mapped again every frame while the pass timer's read-backs wait too: a
// dozen map requests on their way at once allocate nothing.
TEST_F(PainterGpu, UploadBuffersMappedAgainWhileOthersWaitAllocateNothing) {
  // Twelve map requests are made while every buffer is still used by a submitted copy, so all of
  // them must wait, and the allocation counter brackets only the map_async calls.
  const gpu::Device& device = gpu_->device;
  constexpr std::size_t n = 12;
  gpu::Buffer target = device.create_buffer({.label = "target", .size = 256, .usage = gpu::BufferUsage::CopyDst});
  gpu::CommandEncoder encoder = device.create_command_encoder({.label = "uses"});
  std::array<gpu::Buffer, n> buffers;
  for (gpu::Buffer& buffer : buffers) {
    // Mapping at creation and then unmapping leaves each buffer idle but unmapped, and the copy
    // below makes it busy on the queue.
    buffer = device.create_buffer({.label = "upload", .size = 256,
                                   .usage = gpu::BufferUsage::MapWrite | gpu::BufferUsage::CopySrc,
                                   .mapped_at_creation = true});
    buffer.unmap();
    encoder.copy_buffer_to_buffer(buffer, 0, target, 0, 256);
  }
  gpu_->queue.submit(encoder.finish());
  std::size_t answered = 0;
  // The counter is per thread, so only allocations made on this thread by the map_async calls are
  // counted.
  const std::uint64_t before = tessarin::thread_allocations();
  for (gpu::Buffer& buffer : buffers) {
    buffer.map_async(gpu::MapMode::Write, 0, gpu::kWholeSize, [&answered](gpu::MapAsyncStatus) { ++answered; });
  }
  const std::uint64_t allocated = tessarin::thread_allocations() - before;
  // Waiting for the device and then polling delivers all twelve callbacks before any mapped range
  // is read.
  device.wait_idle();
  while (answered < n) device.poll();
  EXPECT_EQ(allocated, 0u);
  for (gpu::Buffer& buffer : buffers) EXPECT_EQ(buffer.get_mapped_range().size(), 256u);
}

TEST_F(PainterGpu, VideoFramesFromTheirSlotsOrTheirPlanesFillTheTexturesAlike) {
  const gpu::Device& device = gpu_->device;
  std::vector<std::string> errors;
  device.set_uncaptured_error_callback([&](gpu::ErrorType, std::string_view m) { errors.emplace_back(m); });
  // CopySrc is added so read_texture can check these textures; the fixture's own video textures
  // lack it.
  constexpr auto readable = sampled | gpu::TextureUsage::CopySrc;
  gpu::Texture luma = device.create_texture({.label = "video-luma", .size = {1280, 720, 1},
                                             .format = gpu::TextureFormat::R8Unorm, .usage = readable});
  gpu::Texture chroma = device.create_texture({.label = "video-chroma", .size = {640, 360, 1},
                                               .format = gpu::TextureFormat::Rg8Unorm, .usage = readable});
  MediaTextures uploads(gpu_->queue, pixels_, stills_, luma, chroma, 4);
  uploads.make_video_slots(device);
  const std::shared_ptr<VideoSlots> slots = uploads.video_slots();
  ASSERT_TRUE(slots);
  // A frame whose bytes follow its seed, so each frame differs from the one before and a stale
  // copy shows up as a mismatch.
  const auto frame_of = [](std::uint32_t seed) {
    VideoFrame f;
    f.width = 1280;
    f.height = 720;
    f.luma.resize(1280 * 720);
    f.chroma.resize(1280 * 360);
    for (std::size_t i = 0; i < f.luma.size(); ++i) f.luma[i] = static_cast<std::uint8_t>((i * 7 + seed) % 253);
    for (std::size_t i = 0; i < f.chroma.size(); ++i) f.chroma[i] = static_cast<std::uint8_t>((i * 5 + seed * 11) % 251);
    return f;
  };
  // Counts the slots whose state is taken.
  const auto taken = [&] {
    std::size_t n = 0;
    for (std::size_t k = 0; k < VideoSlots::count; ++k) n += slots->state(k) == VideoSlots::State::taken;
    return n;
  };
  // One frame of the render: the upload, then the frame's encoder with the slot's copy.
  const auto render = [&](const VideoFrame& frame) {
    uploads.write_video(frame);
    gpu::CommandEncoder encoder = device.create_command_encoder({.label = "tessarin-frame"});
    uploads.record_video_copy(encoder);
    gpu_->queue.submit(encoder.finish());
    const std::vector<std::byte> l = tessarin::gpu::testing::read_texture(device, luma);
    const std::vector<std::byte> c = tessarin::gpu::testing::read_texture(device, chroma);
    EXPECT_TRUE(l.size() == frame.luma.size() && std::memcmp(l.data(), frame.luma.data(), l.size()) == 0);
    EXPECT_TRUE(c.size() == frame.chroma.size() && std::memcmp(c.data(), frame.chroma.data(), c.size()) == 0);
  };

  VideoFrame staged = frame_of(1);
  // Staging places the frame in a slot and sets its staged field, which is what lets the upload
  // take the copy path.
  slots->stage(staged);
  ASSERT_NE(staged.staged, 0u);
  render(staged);  // copied from its slot
  // Right after its copy is submitted, the staged frame's slot counts as taken.
  EXPECT_EQ(taken(), 1u);
  // An unstaged frame is written from its planes; once the device is idle, the earlier slot is no
  // longer taken.
  render(frame_of(2));  // unstaged: written from its planes; the slot is mapped again
  device.wait_idle();
  EXPECT_EQ(taken(), 0u);
  // Count + 1 frames, so every slot is staged once and at least one is staged a second time after
  // being mapped again.
  for (std::uint32_t seed = 3; seed < 3 + VideoSlots::count + 1; ++seed) {  // every slot, and one again
    VideoFrame next = frame_of(seed);
    slots->stage(next);
    ASSERT_NE(next.staged, 0u) << seed;
    render(next);
    EXPECT_GE(taken(), 1u);
    device.wait_idle();
  }
  // Any validation error reported by the device over the whole sequence fails the test.
  EXPECT_TRUE(errors.empty()) << errors.front();
}


// Frames of the render's painter upload: instances written into a lent upload buffer and copied by
// the frame's encoder, and frames that outgrow the buffer or find none mapped and are written
// through the queue, leave the same bytes in their vertex buffers.
TEST_F(PainterGpu, InstancesFromTheUploadBuffersOrTheQueueFillThePainterBufferAlike) {
  // The uploads get room for 8 instances per buffer, so the third frame's 11 instances cannot fit.
  const gpu::Device& device = gpu_->device;
  std::vector<std::string> errors;
  device.set_uncaptured_error_callback([&](gpu::ErrorType, std::string_view m) { errors.emplace_back(m); });
  constexpr std::uint64_t room = 8;  // instances per upload buffer
  PainterUploads uploads(device, room);
  Painter painter;
  // The frames' instance counts, whether each is rendered and whether it is copied from an upload
  // buffer: the first is not rendered (the second gets its buffer), the third outgrows its buffer,
  // the seventh finds all four waiting to be mapped again.
  struct Frame {
    std::size_t count;
    bool rendered;
    bool copied;
  };
  constexpr Frame frames[] = {{4, false, false}, {5, true, true}, {11, true, false}, {3, true, true},
                              {8, true, true},   {2, true, true}, {6, true, false},  {4, true, true}};
  std::vector<gpu::Buffer> targets;
  std::vector<std::vector<PainterInstance>> pushed;
  for (std::size_t f = 0; f < std::size(frames); ++f) {
    // Only before the last frame are earlier submissions waited on and polled, so its upload
    // buffer is mapped again and the frame takes the copy path.
    if (f + 1 == std::size(frames)) {  // the earlier submissions done, the buffers are mapped again
      device.wait_idle();
      device.poll();
    }
    painter.begin_frame(1.0f, {160.0f, 40.0f});
    // The painter's instance list is lent to the uploads before anything is pushed, so the frame's
    // instances can go straight into an upload buffer when one is mapped.
    uploads.lend(painter.instances);
    for (std::size_t i = 0; i < frames[f].count; ++i) {
      // x = f * 16 + i makes every instance of every frame distinct, so bytes copied from the
      // wrong frame cannot match.
      const float x = static_cast<float>(f * 16 + i);
      painter.rect({x, 2.0f * x, 3.0f, 4.0f}, {0.1f * static_cast<float>(i), 0.5f, 0.25f, 1.0f});
    }
    // A copy taken before upload, to compare against what reaches the target and against the list
    // after the upload.
    pushed.emplace_back(painter.instances.begin(), painter.instances.end());
    ASSERT_EQ(pushed.back().size(), frames[f].count);
    if (!frames[f].rendered) {
      // An empty buffer keeps targets indexed by frame.
      targets.emplace_back();
      continue;
    }
    // Room for 16 instances covers the largest frame, 11; CopySrc lets read_buffer check the
    // contents.
    targets.push_back(device.create_buffer({.label = "painter", .size = 16 * sizeof(PainterInstance),
                                            .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst |
                                                     gpu::BufferUsage::CopySrc}));
    gpu::CommandEncoder encoder = device.create_command_encoder({.label = "tessarin-frame"});
    // upload returns true when the frame's encoder copies the instances from an upload buffer, and
    // false when they go through the queue.
    EXPECT_EQ(uploads.upload(gpu_->queue, encoder, painter.instances, targets.back()), frames[f].copied) << f;
    gpu_->queue.submit(encoder.finish());
    // The list still reads the frame's instances after the upload.
    const std::span<const PainterInstance> after = painter.frame_instances();
    EXPECT_TRUE(after.size() == pushed.back().size() &&
                std::memcmp(after.data(), pushed.back().data(), after.size_bytes()) == 0) << f;
  }
  // Targets are read only after every frame has been submitted, and only the bytes the frame used
  // are compared.
  for (std::size_t f = 0; f < std::size(frames); ++f) {
    if (!frames[f].rendered) continue;
    const std::vector<std::byte> bytes = tessarin::gpu::testing::read_buffer(device, targets[f]);
    const std::size_t used = pushed[f].size() * sizeof(PainterInstance);
    ASSERT_GE(bytes.size(), used);
    EXPECT_EQ(std::memcmp(bytes.data(), pushed[f].data(), used), 0) << f;
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace portfolio
