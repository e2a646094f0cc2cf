// The overlay: the framework's immediate-mode layer over the 3-D scene. Every frame the app and
// the chrome push rounded boxes, pictures and text into it, together with the rectangles that react
// to the pointer and the keyboard; interaction is decided against the regions pushed during the
// previous frame. Text is set here (spans, wrapping, balance, tabular figures, pair kerning, link
// boxes) and drawn without an atlas: glyph outlines become quadratic curves in a storage buffer,
// sorted into bands, and the chrome program computes coverage per pixel. The chrome (logo, links,
// bottom text, sound switch, intro fade) is drawn from its `ChromeConfig`.
//
// Calls take logical pixels; instances carry physical pixels (logical x the viewport's scale).
//
// Threading: main thread only. The app borrows the overlay through the frame context for the
// duration of its update; `upload` and `draw` run inside `Engine::render`.
// Errors: compiled-in data that does not parse stops the program ("the font doesn't parse: {}",
// "the SVG doesn't parse", "the SVG doesn't rasterise: {}"); a font index or text handle that names
// nothing is a caller error that stops the program; GPU failures are the GPU layer's.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <tessarin/gpu.hpp>

#include "app_config.hpp"
#include "gpu/gpu_context.hpp"
#include "input.hpp"
#include "render_metrics.hpp"
#include "tween.hpp"

namespace tessarin {



// [SECTION] Interaction

// Logical-pixel rectangle.
struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

// Pushed while drawing one frame, hit-tested against the next frame's events. A point is inside
// when x <= px < x + width and y <= py < y + height.
struct HitRegion {
  std::uint32_t id = 0;
  Rect rect;
  std::uint8_t enabled = 1;
};

// Per-id state, one per id ever asked for; never removed.
struct InteractionState {
  std::optional<std::string> link;  // the address an activation of this id opens
  Tween highlight = Tween::at_rest(CubicBezier{0.19f, 1.0f, 0.22f, 1.0f}, 0.6f, 0.0f);
  std::uint8_t grow_from_start = 1;  // underlines grow from their start edge when 1
};

// Ids the framework itself uses.
inline constexpr std::uint32_t kSoundSwitchId = 0x7FFFFFF0u;
inline constexpr std::uint32_t kLinkIdBit = 0x80000000u;

// [SECTION] Drawing

inline constexpr std::uint32_t KIND_RECT = 0;
inline constexpr std::uint32_t KIND_GLYPH = 1;
inline constexpr std::uint32_t KIND_IMAGE = 2;
inline constexpr std::uint32_t KIND_TINTED_IMAGE = 3;

// One quad of the chrome program, 96 bytes, per-instance vertex data.
struct OverlayInstance {
  std::array<float, 4> rect{};   // x, y, width, height (physical pixels, origin top left)
  std::array<float, 4> uv{};     // top-left (xy) and bottom-right (zw) texture or em coordinates
  std::array<float, 4> color{};  // straight-alpha rgba
  std::array<float, 4> bands{};  // glyphs: band scale x, y, band offset x, y
  std::array<std::uint32_t, 4> data{};  // kind, band block location, last band x, last band y
  std::array<float, 4> shape{};  // corner radius, border width (physical pixels), 0, 0
};
static_assert(sizeof(OverlayInstance) == 96);

namespace instance_lanes {
using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));
template <typename V, typename T>
V load(const std::array<T, 4>& v) {
  V out;
  std::memcpy(&out, v.data(), sizeof out);
  return out;
}
}  // namespace instance_lanes

// Float fields compared as floats (NaN differs from itself, -0 equals 0), the data field as four
// u32; four lanes at a time. Inline: text drawing compares every glyph instance it pushes.
inline bool same_instance(const OverlayInstance& a, const OverlayInstance& b) {
  using instance_lanes::Float4, instance_lanes::Int4, instance_lanes::load;
  const Int4 equal = (load<Float4>(a.rect) == load<Float4>(b.rect)) & (load<Float4>(a.uv) == load<Float4>(b.uv)) &
                     (load<Float4>(a.color) == load<Float4>(b.color)) &
                     (load<Float4>(a.bands) == load<Float4>(b.bands)) & (load<Int4>(a.data) == load<Int4>(b.data)) &
                     (load<Float4>(a.shape) == load<Float4>(b.shape));
  return (equal[0] & equal[1] & equal[2] & equal[3]) == -1;
}

// A run of consecutive instances drawn with one picture binding and one blend.
struct DrawCommand {
  std::uint32_t picture_present = 0;
  std::uint32_t picture_index = 0;
  std::uint32_t instance_end = 0;    // exclusive
  std::uint32_t instance_start = 0;
  Blend blend = Blend::Normal;
};

// Appends one instance's command by the run rule: the last command grows when it has the same
// picture binding (none, or picture `picture`), the same blend and ends at `count` (the instance
// count before this one); otherwise a new command starts.
void push_command(std::vector<DrawCommand>& commands, std::uint32_t count, Blend blend,
                  std::optional<std::uint32_t> picture);

// The first and one-past-last instance that differ between last frame's and this frame's lists
// ({f, e} with f >= e when nothing is to be written). After the instance buffer was replaced the
// caller passes an empty previous list. The overlay tracks the same span while instances are
// pushed (`InstanceDiff`).
struct InstanceSpan {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};
InstanceSpan instance_upload_span(std::span<const OverlayInstance> previous,
                                  std::span<const OverlayInstance> current);

// The span of `instance_upload_span`, gathered one pushed instance at a time: each is compared with
// the previous upload's instance at its index while it is at hand.
struct InstanceDiff {
  std::uint64_t first = UINT64_MAX;  // the first index that differs or lies past the previous list
  std::uint64_t last_end = 0;        // one past the last index that differs
  std::uint8_t any = 0;              // some index differs

  void note(std::span<const OverlayInstance> previous, std::uint64_t index, const OverlayInstance& instance) {
    if (index < previous.size() && same_instance(previous[index], instance)) return;
    if (!any) first = index;
    any = 1;
    last_end = index + 1;
  }
  // The span for `count` instances against a previous list of `previous_count`.
  InstanceSpan span(std::uint64_t previous_count, std::uint64_t count) const;
};

// Smallest power of two >= count (1 for 0 and 1).
std::uint64_t next_power_of_two(std::uint64_t count);

// A CPU list mirrored into a storage buffer; only appends happen. `sync` grows the buffer to the
// next power of two (re-uploading everything) and writes only the items not yet uploaded.
template <typename T>
struct GpuArray {
  std::vector<T> items;
  gpu::Buffer buffer;
  std::string_view label;
  std::uint64_t size_bytes = 0;
  std::uint64_t capacity = 0;  // in items
  std::uint64_t uploaded = 0;  // items already on the GPU

  GpuArray() = default;
  GpuArray(const gpu::Device& device, std::string_view label, std::uint64_t capacity);
  // Returns true when the buffer was replaced. Adds the bytes written to `written`.
  bool sync(const gpu::Device& device, gpu::Queue& queue, std::uint64_t& written);
};

// What the last `Overlay::upload` wrote, for tests and the bench.
struct OverlayUploadStats {
  std::uint64_t instances_written = 0;  // instances
  std::uint64_t band_bytes = 0;
  std::uint64_t curve_bytes = 0;
  std::uint64_t uniform_writes = 0;
  std::uint64_t instance_buffer_grown = 0;
  std::uint64_t globals_rebuilt = 0;
};

// A picture the overlay can draw (the chrome's logo).
struct Picture {
  std::optional<gpu::BindGroup> bind_group;  // none until the picture is on the GPU
  std::vector<std::uint8_t> source;           // the SVG bytes
  std::array<float, 2> source_size{};         // the SVG's own size
  std::array<std::uint32_t, 2> raster_size{};  // pixel size of the current texture (0 = none)
  gpu::Texture texture;
  std::uint32_t rasterisations = 0;            // how often it was rasterised
};

// [SECTION] Text

struct TextSpan {
  // none, an address, or a numeric id
  std::variant<std::monostate, std::string, std::uint32_t> target;
  std::optional<std::uint32_t> font;  // none: the options' font
  std::string text;                   // UTF-8
  std::optional<Color> colour;        // none: the colour given when drawing
};

struct TextOptions {
  std::uint32_t font = 0;
  float letter_spacing = 0.0f;  // pixels, added to every advance including the space
  float line_height = 0.0f;     // pixels
  float size = 0.0f;            // pixels per em
  std::uint8_t balance = 0;
  std::uint8_t tabular = 0;
};

struct PlacedGlyph {
  float baseline = 0.0f;  // y, pixels relative to the text origin
  std::uint32_t font = 0;
  float x = 0.0f;
  std::uint16_t glyph = 0;
  std::uint16_t span = 0;
};

struct TextLine {
  float baseline = 0.0f;
  float top = 0.0f;    // line height x line index
  float width = 0.0f;  // the line's advance width
};

struct LinkBox {
  Rect rect;  // relative to the text origin
  std::uint32_t id = 0;
  std::uint16_t span = 0;
};

struct TextLayout {
  std::vector<std::optional<Color>> span_colours;
  std::vector<PlacedGlyph> glyphs;
  std::vector<TextLine> lines;
  std::vector<LinkBox> link_boxes;
  std::vector<std::optional<std::uint32_t>> span_link_ids;
  std::vector<std::pair<std::uint32_t, std::string>> links;
  std::vector<float> advances;  // per glyph: its advance in pixels (letter spacing included)
  float ascent = 0.0f;
  float descent = 0.0f;
  float height = 0.0f;
  float size = 0.0f;
  float width = 0.0f;
};

// One loaded face: cmap, advances and metrics through the OpenType parser, kern pairs and "tnum"
// substitutions through the layout-table reader, both cached.
class OverlayFont {
 public:
  // Parses face 0 of `bytes` (copied); with a weight, sets the "wght" axis. The error is the
  // parser's text.
  static std::variant<OverlayFont, std::string> parse(std::span<const std::uint8_t> bytes,
                                                      std::optional<float> weight);
  OverlayFont(OverlayFont&&) noexcept;
  OverlayFont& operator=(OverlayFont&&) noexcept;
  ~OverlayFont();

  float units_per_em() const;
  float ascender() const;   // font units, positive above the baseline
  float descender() const;  // font units, negative below the baseline
  std::uint16_t glyph(char32_t c) const;  // 0 when unmapped
  float advance(std::uint16_t glyph) const;  // font units, variation applied
  // "tnum" substitution (cached; the glyph itself when no lookup covers it).
  std::uint16_t tabular(std::uint16_t glyph) const;
  // Pair adjustment of the kern lookups in font units (cached; 0 when none).
  std::int32_t kerning(std::uint16_t left, std::uint16_t right) const;
  std::span<const std::uint16_t> kern_lookups() const;

  struct Face;  // the parser's face, private to the font module
  Face& face() const { return *face_; }

 private:
  explicit OverlayFont(std::unique_ptr<Face> face);
  std::unique_ptr<Face> face_;
};

// The layout proper: a pure function of its inputs and the font caches.
TextLayout layout_text(std::span<const OverlayFont> fonts, std::span<const TextSpan> spans,
                       const TextOptions& options, std::optional<float> width);

// The link id of an address: SipHash-1-3 (zero keys) of its bytes and 0xFF, low 32 bits, bit 31 set.
std::uint32_t link_id(std::string_view address);

// [SECTION] Glyph cache

struct GlyphEntry {
  std::uint8_t has_outline = 0;
  std::array<float, 2> band_scale{};
  std::array<float, 2> band_offset{};
  std::array<std::uint32_t, 2> last_band{};  // nv - 1, nh - 1
  std::array<float, 2> min{};                // em units
  std::array<float, 2> max{};
  std::uint32_t location = 0;                // band block location
};

// [SECTION] Chrome state

struct ChromeBar {
  Tween tween;
  float level = 0.2f;  // the tween's rest level; the drawn level persists here
};

struct ChromeState {
  ChromeIntro intro;
  ChromeConfig config;
  std::vector<std::array<std::uint32_t, 2>> items;  // per item: run at size 14, at size 13
  std::optional<std::uint32_t> logo;                // picture index
  std::array<ChromeBar, 4> bars;
  std::optional<std::array<std::uint32_t, 2>> bottom_text;  // wide, narrow (set by the app)
  std::uint32_t font = 0;
  std::uint8_t sound_on = 0;        // bar state
  double bar_change_time = 0.0;
  std::uint8_t drawn = 0;           // drawn this frame
};

// The intro's opacity at t: the starting opacity until started, then eased to 1 after the delay.
float chrome_intro_opacity(const ChromeIntro& intro, double t);

// [SECTION] The overlay

class Overlay {
 public:
  // The record with its GPU objects (pipelines, buffers, sampler, blank picture, uniforms).
  explicit Overlay(GpuContext& gpu);
  ~Overlay();
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  // Frame start and input handling: stores the frame values, empties the draw lists, swaps the
  // hit regions, decides press/release activation, Tab focus, Escape, Enter and Space, hover and
  // the highlight tweens.
  void begin_frame(double t, float dt, const RenderMetrics& viewport, bool reduced_motion,
                   const InputState& input);

  void push_hit_region(const HitRegion& region) { current_regions_.push_back(region); }
  // The id of the last enabled region of the previous frame containing the point.
  std::optional<std::uint32_t> hit(float x, float y) const;
  std::span<const HitRegion> previous_regions() const { return previous_regions_; }
  std::span<const HitRegion> current_regions() const { return current_regions_; }

  // The id's state, inserted with defaults (current hover style and reduced motion) when absent.
  InteractionState& state(std::uint32_t id);
  bool has_state(std::uint32_t id) const { return states_.contains(id); }

  // One rectangle instance: filled (border <= 0, edges snapped to physical pixels) or outlined.
  void rect(const Rect& rect, const Color& colour, float border);

  // The focus ring around the first region of this frame with the focused id.
  void draw_focus_ring();

  // Text: a handle to a cached layout of the spans (same inputs, same handle).
  std::uint32_t text(std::span<const TextSpan> spans, const TextOptions& options,
                     std::optional<float> width);
  const TextLayout& layout(std::uint32_t handle) const;
  std::size_t layout_count() const { return runs_.size(); }
  // Draws a layout with its origin at (x, y): glyph instances, link regions, hover underlines.
  void draw_text(std::uint32_t handle, float x, float y, const Color& colour);
  // Adds a font; returns its index. The error is the parser's text.
  std::variant<std::uint32_t, std::string> add_font(std::span<const std::uint8_t> bytes,
                                                   std::optional<float> weight);
  std::span<const OverlayFont> fonts() const { return fonts_; }
  // The glyph's cache entry, built on a miss.
  const GlyphEntry& glyph_entry(std::uint32_t font, std::uint16_t glyph);

  // Chrome.
  void load_chrome(const ChromeConfig& config);
  void draw_chrome(const gpu::Device& device, gpu::Queue& queue);
  void draw_chrome(GpuContext& gpu);
  // Starts the chrome's intro at t unless started (reduced motion: its reduced duration).
  void start_chrome_intro(double t, bool reduced_motion);
  std::optional<ChromeState> chrome;

  // GPU work: the frame's uploads before any pass, then the draw at the end of the final pass.
  void upload(gpu::Queue& queue);
  void upload(GpuContext& gpu) { upload(gpu.queue); }
  void draw(gpu::RenderPassEncoder& pass);
  static gpu::BindGroup picture_bind_group(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                           const gpu::TextureView& view, const gpu::Sampler& sampler);
  const OverlayUploadStats& upload_stats() const { return upload_stats_; }

  // Read-only views for drawing code and tests.
  std::span<const OverlayInstance> instances() const { return instances_; }
  std::span<const DrawCommand> commands() const { return commands_; }
  const GpuArray<std::uint32_t>& bands() const { return bands_; }
  const GpuArray<std::array<float, 4>>& curves() const { return curves_; }
  std::span<const Picture> pictures() const { return pictures_; }
  std::uint64_t instance_capacity() const { return instance_capacity_; }
  // Appends items to the glyph arrays directly (tests of buffer growth).
  GpuArray<std::uint32_t>& band_array() { return bands_; }
  GpuArray<std::array<float, 4>>& curve_array() { return curves_; }
  // Pushes a raw instance by the command rule (drawing code of the overlay and tests).
  void push_instance(const OverlayInstance& instance, std::optional<std::uint32_t> picture = std::nullopt);

  // Interaction results of the frame start.
  std::optional<std::uint32_t> clicked;
  std::optional<std::uint32_t> focused;
  std::optional<std::uint32_t> hovered;
  std::optional<std::uint32_t> pressed;
  std::uint8_t keyboard_focus = 0;
  Color focus_ring_colour = {1.0f, 1.0f, 1.0f, 1.0f};
  float focus_ring_offset = 0.0f;
  HoverStyle hover_style;

  // Frame values.
  RenderMetrics viewport;
  double t = 0.0;
  float dt = 0.0f;
  float opacity = 1.0f;  // multiplies the alpha of everything pushed
  std::uint8_t reduced_motion = 0;
  Blend blend = Blend::Normal;
  std::uint8_t difference_warned = 0;

  // The desktop opener for activated links (tests put a fake here).
  void (*opener)(std::string_view address) = nullptr;

  struct Gpu;  // pipelines, layouts, buffers, sampler, blank picture, uniforms

 private:
  void activate(std::uint32_t id);
  void draw_logo(const gpu::Device& device, gpu::Queue& queue, float m);
  void rasterise_logo(const gpu::Device& device, gpu::Queue& queue, Picture& picture,
                      std::uint32_t width, std::uint32_t height);
  const GlyphEntry& build_glyph(std::uint32_t font, std::uint16_t glyph);
  // A run's drawable glyphs with their cache entries, gathered in glyph order on its first draw.
  struct DrawGlyph {
    GlyphEntry entry;
    float x = 0.0f;
    float baseline = 0.0f;
    std::uint16_t span = 0;
  };
  // Where and how a run's glyph instances were last pushed: drawn the same way at the same index
  // in the next frame, they equal the previous upload's instances there.
  struct LastDraw {
    std::uint64_t upload = 0;  // uploads_ when drawn
    std::uint64_t start = 0;   // the first instance
    std::uint64_t count = 0;
    std::array<float, 8> inputs{};  // x, y, colour, opacity, render scale
    std::uint8_t drawn = 0;
  };
  struct RunGlyphs {
    std::uint64_t first = 0;  // into draw_glyphs_
    std::uint64_t count = 0;
    std::uint8_t gathered = 0;
    std::uint8_t links = 0;  // some span links: a fade may change its glyphs' alpha
    LastDraw last;
  };
  std::span<const DrawGlyph> run_glyphs(std::uint32_t handle);

  std::vector<DrawCommand> commands_;
  std::vector<OverlayInstance> instances_;
  std::vector<OverlayFont> fonts_;
  GpuArray<std::uint32_t> bands_;
  GpuArray<std::array<float, 4>> curves_;
  std::unordered_map<std::uint64_t, GlyphEntry> glyphs_;  // (font << 16 | glyph) -> entry
  std::vector<Picture> pictures_;
  std::vector<HitRegion> previous_regions_;
  std::vector<HitRegion> current_regions_;
  std::vector<TextLayout> runs_;
  std::vector<RunGlyphs> run_glyphs_;   // per run
  std::vector<DrawGlyph> draw_glyphs_;  // the gathered glyphs of all runs, run after run
  std::unordered_map<std::uint64_t, std::uint32_t> text_cache_;
  std::vector<OverlayInstance> previous_instances_;
  InstanceDiff instance_diff_;  // this frame's instances against previous_instances_
  std::uint64_t uploads_ = 0;   // calls of upload so far
  std::unordered_map<std::uint32_t, InteractionState> states_;
  std::vector<std::uint32_t> tab_order_;  // scratch of the Tab move, kept across frames
  std::unique_ptr<Gpu> gpu_;
  std::uint64_t instance_capacity_ = 256;
  OverlayUploadStats upload_stats_;
  GpuContext* context_ = nullptr;
};

}  // namespace tessarin
