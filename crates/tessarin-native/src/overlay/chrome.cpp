// The chrome: logo (an SVG rasterised at its pixel size), text links, bottom text, the four-bar
// sound switch and the intro fade.
#include <glib.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "desktop.hpp"
#include "overlay/overlay.hpp"
#include "overlay/overlay_gpu.hpp"

namespace tessarin {
namespace {

constexpr CubicBezier kBarWave{0.42f, 0.0f, 0.58f, 1.0f};
// Per-bar time offsets in seconds, added to the clock before dividing by the 0.9-second half
// period, so the four bars move out of step.
constexpr std::array<float, 4> kBarPhase = {0.0f, -0.45f, -0.2f, -0.7f};

// Releases the librsvg handle when the holder leaves scope; a handle left null by a failed parse
// is skipped.
struct SvgHandle {
  RsvgHandle* handle = nullptr;
  ~SvgHandle() {
    if (handle) g_object_unref(handle);
  }
};

// Parses SVG bytes; the error text when they do not parse.
std::optional<std::string> parse_svg(std::span<const std::uint8_t> bytes, SvgHandle& out) {
  // A leading 1F 8B is the gzip signature; such input is refused before librsvg sees it.
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) return std::string("compressed SVG");
  if (!g_utf8_validate(reinterpret_cast<const char*>(bytes.data()), static_cast<gssize>(bytes.size()), nullptr)) {
    return std::string("the SVG is not UTF-8");
  }
  GError* error = nullptr;
  out.handle = rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error);
  if (!out.handle) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
  }
  // 96 DPI fixes how physical units in the document, such as inches or millimetres, convert to
  // pixels.
  rsvg_handle_set_dpi(out.handle, 96.0);
  return std::nullopt;
}

// Tries the intrinsic size in pixels first. If it cannot give positive values, the viewBox is
// used, and failing both, 100 x 100.
std::array<float, 2> svg_size(RsvgHandle* handle) {
  double w = 0.0, h = 0.0;
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) && w > 0.0 && h > 0.0) {
    return {static_cast<float>(w), static_cast<float>(h)};
  }
  gboolean has_width = false, has_height = false, has_viewbox = false;
  RsvgLength width{}, height{};
  RsvgRectangle viewbox{};
  rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &width, &has_height, &height, &has_viewbox, &viewbox);
  if (has_viewbox && viewbox.width > 0.0 && viewbox.height > 0.0) {
    return {static_cast<float>(viewbox.width), static_cast<float>(viewbox.height)};
  }
  return {100.0f, 100.0f};
}

float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float linear_to_srgb(float c) {
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// The next level: 2 x 2 blocks (last row and column repeated), colour averaged in linear light,
// alpha averaged.
std::vector<std::uint8_t> half_level(const std::vector<std::uint8_t>& src, std::uint32_t w, std::uint32_t h,
                                     std::uint32_t nw, std::uint32_t nh) {
  std::vector<std::uint8_t> out(std::uint64_t(nw) * nh * 4);
  for (std::uint32_t y = 0; y < nh; ++y) {
    for (std::uint32_t x = 0; x < nw; ++x) {
      // Clamping repeats the last row or column on odd or one-pixel sides: with w = 1, both
      // samples read column 0.
      const std::uint32_t xs[2] = {std::min(2 * x, w - 1), std::min(2 * x + 1, w - 1)};
      const std::uint32_t ys[2] = {std::min(2 * y, h - 1), std::min(2 * y + 1, h - 1)};
      float sum[4] = {0, 0, 0, 0};
      for (std::uint32_t yy : ys) {
        for (std::uint32_t xx : xs) {
          const std::uint8_t* p = &src[(std::uint64_t(yy) * w + xx) * 4];
          for (int c = 0; c < 3; ++c) sum[c] += srgb_to_linear(p[c] / 255.0f);
          sum[3] += p[3] / 255.0f;
        }
      }
      std::uint8_t* q = &out[(std::uint64_t(y) * nw + x) * 4];
      // Colour is averaged in linear light and converted back to sRGB, while alpha is averaged
      // directly; lround rounds to the nearest byte.
      for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>(std::lround(linear_to_srgb(sum[c] / 4.0f) * 255.0f));
      q[3] = static_cast<std::uint8_t>(std::lround(sum[3] / 4.0f * 255.0f));
    }
  }
  return out;
}

}  // namespace

// [SECTION] Loading

void Overlay::load_chrome(const ChromeConfig& config) {
  auto font = add_font(config.font, config.font_weight);
  if (auto* error = std::get_if<std::string>(&font)) fatal("the font doesn't parse: " + *error);
  const std::uint32_t font_index = std::get<std::uint32_t>(font);

  std::optional<std::uint32_t> logo;
  if (config.logo) {
    SvgHandle svg;
    // The logo is parsed here only to validate it and measure it. The handle is released at the
    // end of this block, and only the source bytes are kept for rasterising at draw size.
    if (parse_svg(config.logo->svg, svg)) fatal("the SVG doesn't parse");
    Picture picture;
    picture.source.assign(config.logo->svg.begin(), config.logo->svg.end());
    picture.source_size = svg_size(svg.handle);
    pictures_.push_back(std::move(picture));
    logo = static_cast<std::uint32_t>(pictures_.size() - 1);
  }

  std::vector<std::array<std::uint32_t, 2>> items;
  for (const ChromeLink& item : config.items) {
    const TextSpan span{.target = item.address, .font = std::nullopt, .text = item.label, .colour = std::nullopt};
    std::array<std::uint32_t, 2> handles{};
    // Each link gets two layouts, 14 px for wide viewports and 13 px for narrow ones; draw_chrome
    // picks index 1 when narrow.
    for (int k = 0; k < 2; ++k) {
      const TextOptions options{.font = font_index, .letter_spacing = config.letter_spacing,
                                .line_height = config.item_line_height, .size = k == 0 ? 14.0f : 13.0f,
                                .balance = 0, .tabular = 0};
      handles[k] = text(std::span(&span, 1), options, std::nullopt);
    }
    items.push_back(handles);
  }

  hover_style = config.hover_style;
  keyboard_focus = 1;
  focus_ring_colour = config.colour;
  focus_ring_offset = config.focus_ring_offset;

  ChromeState state;
  state.intro = config.intro;
  state.config = config;
  state.items = std::move(items);
  state.logo = logo;
  for (ChromeBar& bar : state.bars) {
    bar.tween = Tween::at_rest(kEase, 0.4f, 0.2f);
    bar.level = 0.2f;
  }
  state.font = font_index;
  // chrome is set last; until then, start_chrome_intro and draw_chrome return immediately.
  chrome = std::move(state);
}

void Overlay::start_chrome_intro(double start, bool reduced) {
  // Only the first call takes effect; reduced motion swaps in the shorter configured duration.
  if (!chrome || chrome->intro.started) return;
  chrome->intro.started = start;
  if (reduced) chrome->intro.duration = chrome->config.reduced_motion_intro_duration;
}

// Before start, returns starting_opacity. Otherwise progress runs from start plus delay over
// duration: started at 1.0 with delay 0.5 and duration 2, t = 2.5 gives p = 0.5. A zero duration
// jumps to full opacity, and NaN counts as 0.
float chrome_intro_opacity(const ChromeIntro& intro, double t) {
  if (!intro.started) return intro.starting_opacity;
  float p = 1.0f;
  if (intro.duration > 0.0f) {
    const double raw = (t - *intro.started - intro.delay) / intro.duration;
    p = std::isnan(raw) ? 0.0f : static_cast<float>(std::clamp(raw, 0.0, 1.0));
  }
  return intro.starting_opacity + (1.0f - intro.starting_opacity) * ease(intro.curve, p);
}

// [SECTION] Drawing

void Overlay::draw_chrome(GpuContext& context) { draw_chrome(context.device, context.queue); }

void Overlay::rasterise_logo(const gpu::Device& device, gpu::Queue& queue, Picture& picture, std::uint32_t width,
                             std::uint32_t height) {
  SvgHandle svg;
  if (auto error = parse_svg(picture.source, svg)) fatal("the SVG doesn't rasterise: " + *error);
  // A zero size becomes one pixel, so the Cairo surface and the texture always have extent.
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
  cairo_t* cr = cairo_create(surface);
  const double sw = std::max(picture.source_size[0], 0.001f), sh = std::max(picture.source_size[1], 0.001f);
  // Fits the source inside the target, keeping its aspect, and centres it: a 200 x 50 source into
  // 100 x 40 gives scale 0.5, drawn 100 x 25 at y offset 7.5.
  const double scale = std::min(width / sw, height / sh);
  const RsvgRectangle viewport{(width - sw * scale) / 2.0, (height - sh * scale) / 2.0, sw * scale, sh * scale};
  GError* error = nullptr;
  const bool ok = rsvg_handle_render_document(svg.handle, cr, &viewport, &error);
  // Destroying the context and flushing the surface come before the pixel data is read.
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  if (!ok) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    cairo_surface_destroy(surface);
    fatal("the SVG doesn't rasterise: " + text);
  }
  // Cairo's ARGB32 is premultiplied, native-endian 0xAARRGGBB: to RGBA bytes.
  std::vector<std::uint8_t> level(std::uint64_t(width) * height * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Rows are addressed by Cairo's stride, which may exceed width * 4.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::uint64_t(y) * stride);
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      std::uint8_t* q = &level[(std::uint64_t(y) * width + x) * 4];
      // Reading each pixel as a native uint32 lets shifts pick channels regardless of byte order;
      // values stay premultiplied.
      q[0] = std::uint8_t(p >> 16);
      q[1] = std::uint8_t(p >> 8);
      q[2] = std::uint8_t(p);
      q[3] = std::uint8_t(p >> 24);
    }
  }
  cairo_surface_destroy(surface);

  std::uint32_t levels = 1;
  // Counts levels down to 1 x 1: a 100 x 20 raster steps through widths 100, 50, 25, 12, 6, 3, 1,
  // so it has 7 levels.
  for (std::uint32_t w = width, h = height; w > 1 || h > 1; w = std::max(w / 2, 1u), h = std::max(h / 2, 1u)) levels += 1;
  picture.texture = device.create_texture({.label = "tessarin-chrome-svg",
                                           .size = {width, height, 1},
                                           .mip_level_count = levels,
                                           .format = gpu::TextureFormat::Rgba8Unorm,
                                           .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding});
  std::uint32_t w = width, h = height;
  for (std::uint32_t mip = 0; mip < levels; ++mip) {
    // Each level is uploaded before the next is derived from it, so the single level buffer is
    // reused down the chain.
    queue.write_texture({.texture = picture.texture, .mip_level = mip}, std::as_bytes(std::span(level)),
                        {.bytes_per_row = 4 * w, .rows_per_image = h}, {w, h, 1});
    if (mip + 1 < levels) {
      const std::uint32_t nw = std::max(w / 2, 1u), nh = std::max(h / 2, 1u);
      level = half_level(level, w, h, nw, nh);
      w = nw;
      h = nh;
    }
  }
  picture.bind_group = picture_bind_group(device, gpu_->picture_layout, picture.texture.create_view(), gpu_->sampler);
  picture.raster_size = {width, height};
  picture.rasterisations += 1;
}

void Overlay::draw_logo(const gpu::Device& device, gpu::Queue& queue, float m) {
  ChromeState& c = *chrome;
  // The !(… > 0) form also skips a NaN opacity.
  if (!c.logo || !c.config.logo || !(opacity * c.config.logo_opacity > 0.0f)) return;
  Picture& picture = pictures_[*c.logo];
  const float sw = std::max(picture.source_size[0], 0.001f), sh = std::max(picture.source_size[1], 0.001f);
  // Fits the logo into a 114 x 22 logical box, centred: a 228 x 22 source gets f = 0.5, drawn 114
  // x 11 with ly = m + 5.5.
  const float f = std::min(114.0f / sw, 22.0f / sh);
  const float dw = sw * f, dh = sh * f;
  const float lx = m + (114.0f - dw) / 2.0f, ly = m + (22.0f - dh) / 2.0f;
  const float s = viewport.render_scale;
  const float x0 = std::round(lx * s), y0 = std::round(ly * s);
  // Edges snap to device pixels, and the drawn rect is always at least one pixel wide and tall.
  const float x1 = std::max(std::round((lx + dw) * s), x0 + 1.0f);
  const float y1 = std::max(std::round((ly + dh) * s), y0 + 1.0f);
  // Whole pixels, 1 .. 16,384 a side (NaN counts as 1).
  const auto extent = [](float v) {
    return v >= 1.0f ? static_cast<std::uint32_t>(std::min(v, 16384.0f)) : std::uint32_t{1};
  };
  const std::uint32_t pw = extent(x1 - x0), ph = extent(y1 - y0);
  // The logo is rasterised again only when the snapped pixel size differs from the last raster.
  if (picture.raster_size[0] != pw || picture.raster_size[1] != ph) rasterise_logo(device, queue, picture, pw, ph);
  const Color& tint = c.config.logo_colour;
  push_instance(OverlayInstance{.rect = {x0, y0, x1 - x0, y1 - y0},
                                .uv = {0.0f, 0.0f, 1.0f, 1.0f},
                                .color = {tint.r, tint.g, tint.b, tint.a * opacity * c.config.logo_opacity},
                                .bands = {},
                                .data = {KIND_TINTED_IMAGE, 0, 0, 0},
                                .shape = {}},
                *c.logo);
  const std::string& address = c.config.logo->link;
  const std::uint32_t id = link_id(address);
  InteractionState& logo_state = state(id);
  if (logo_state.link != address) logo_state.link = address;
  // The clickable area is the whole 114 x 22 box, not just the drawn shape.
  push_hit_region(HitRegion{.id = id, .rect = {m, m, 114.0f, 22.0f}, .enabled = 1});
}

void Overlay::draw_chrome(const gpu::Device& device, gpu::Queue& queue) {
  // The drawn flag makes a second call in the same state draw nothing.
  if (!chrome || chrome->drawn) return;
  chrome->drawn = 1;
  ChromeState& c = *chrome;
  const float width = viewport.logical_width, height = viewport.logical_height;
  const bool narrow = width <= 640.0f;
  const float m = narrow ? 16.0f : 24.0f;
  // The intro fade and the chrome blend apply only inside this method and are restored at its end.
  const float saved_opacity = opacity;
  const Blend saved_blend = blend;
  opacity = chrome_intro_opacity(c.intro, t);
  blend = c.config.blend;

  draw_logo(device, queue, m);

  // Links are placed right to left from the right margin with 16 px gaps: at width 1000, m 24 and
  // widths 50, 60, they start at 916 and 850.
  float x = width - m;
  for (std::size_t i = c.items.size(); i-- > 0;) {
    const std::uint32_t handle = c.items[i][narrow ? 1 : 0];
    x -= layout(handle).width;
    draw_text(handle, x, m, c.config.colour);
    x -= 16.0f;
  }

  if (c.bottom_text) {
    const std::uint32_t handle = (*c.bottom_text)[narrow ? 1 : 0];
    draw_text(handle, m, height - m - layout(handle).height, c.config.colour);
  }

  if (c.config.sound_switch != SoundSwitch::None) {
    // The switch box is 14 x 12: four 2-px bars every 4 px span 14.
    const float sx = width - m - c.config.switch_offset[0] - 14.0f;
    const float sy = height - m - c.config.switch_offset[1] - 12.0f;
    const auto style = static_cast<std::uint8_t>(c.config.sound_switch);
    // Style 0 defaults to exponential decay at rate 8 when sound is off; bar_release overrides the
    // kind and the rate.
    bool decay = style == 0;
    float rate = 8.0f;
    if (c.config.bar_release) {
      decay = c.config.bar_release->kind == BarRelease::Kind::Decay;
      rate = c.config.bar_release->value;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      ChromeBar& bar = c.bars[i];
      const float phase = kBarPhase[i];
      float level = bar.level;
      if (c.sound_on) {
        if (reduced_motion) {
          level = 0.7f;
        } else if (style == 0) {
          // A cosine-shaped triangle wave with a 1.8 s period, floored at 0.2: at t = 0, bar 1 has
          // u = 0.5 and level 0.6.
          double u = std::fmod((t - phase) / 0.9, 2.0);
          if (u < 0.0) u += 2.0;
          const double w = u < 1.0 ? u : 2.0 - u;
          level = static_cast<float>(0.2 + 0.8 * (0.5 - 0.5 * std::cos(std::numbers::pi * w)));
        } else {
          // Time counts from bar_change_time, and u is clamped at 0. Odd whole cycles run w
          // backwards, so the eased rise is followed by an eased fall.
          const double tau = t - c.bar_change_time;
          const double u = std::max((tau - phase) / 0.9, 0.0);
          const double whole = std::floor(u);
          double w = u - whole;
          if (std::fmod(whole, 2.0) == 1.0) w = 1.0 - w;
          level = 0.2f + 0.8f * ease(kBarWave, static_cast<float>(w));
        }
      } else if (decay) {
        // Exponential approach to the 0.2 floor that scales with frame time: at rate 8 and dt =
        // 1/60, about 12.5% of the gap closes each frame, so 1.0 becomes 0.9.
        level = level + (0.2f - level) * (1.0f - std::exp(-dt * rate));
      } else {
        level = bar.tween.value(t);
      }
      bar.level = level;
      // Bars grow upward from the bottom edge of the 12-px box.
      rect(Rect{sx + 4.0f * float(i), sy + 12.0f - 12.0f * level, 2.0f, 12.0f * level}, c.config.colour, 0.0f);
    }
    const float p = c.config.switch_margin;
    // The hit region extends switch_margin beyond the switch on every side.
    push_hit_region(HitRegion{.id = kSoundSwitchId, .rect = {sx - p, sy - p, 14.0f + 2 * p, 12.0f + 2 * p}, .enabled = 1});
    state(kSoundSwitchId);
  }

  opacity = saved_opacity;
  blend = saved_blend;
}

}  // namespace tessarin
