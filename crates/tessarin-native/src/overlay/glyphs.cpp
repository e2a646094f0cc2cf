// The glyph cache (outline -> curve texels and band block, once per font and glyph) and text drawing.
#include <cmath>
#include <cstring>
#include <limits>

#include "desktop.hpp"
#include "overlay/overlay.hpp"
#include "overlay/overlay_font_face.hpp"
#include "tessarin/glyphs.hpp"

namespace tessarin {

const GlyphEntry& Overlay::glyph_entry(std::uint32_t font, std::uint16_t glyph) {
  // Font index in the upper bits and 16-bit glyph in the lower, so each font and glyph pair gets
  // its own key.
  const std::uint64_t key = (std::uint64_t(font) << 16) | glyph;
  if (const auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  return build_glyph(font, glyph);
}

const GlyphEntry& Overlay::build_glyph(std::uint32_t font, std::uint16_t glyph) {
  // An unknown font is fatal. Every later lookup of a key goes through the cache instead.
  if (font >= fonts_.size()) fatal("a text names a font the overlay has not loaded");
  const OverlayFont& face = fonts_[font];
  glyphs::GlyphOutline outline(1.0f / face.units_per_em());
  walk_outline(face, glyph, outline);
  outline.close();
  // The current curve count is passed as the base, so the band block refers to the absolute texel
  // positions that the append below gives them.
  const glyphs::GlyphGeometry geometry =
      glyphs::build_glyph_geometry(outline, static_cast<std::uint32_t>(curves_.items.size()));
  GlyphEntry entry;
  // A glyph with no outline, such as a space, is still cached with has_outline 0, so it is never
  // rebuilt and draws nothing.
  if (geometry.has_outline) {
    curves_.items.insert(curves_.items.end(), geometry.texels.begin(), geometry.texels.end());
    entry.location = static_cast<std::uint32_t>(bands_.items.size());
    // location is where this glyph's band block starts in bands_. Appending only to both arrays
    // lets the next sync send just the new tail.
    bands_.items.insert(bands_.items.end(), geometry.band_block.begin(), geometry.band_block.end());
    entry.has_outline = 1;
    entry.band_scale = geometry.band_scale;
    entry.band_offset = geometry.band_offset;
    entry.last_band = geometry.last_band;
    entry.min = geometry.min;
    entry.max = geometry.max;
  }
  const std::uint64_t key = (std::uint64_t(font) << 16) | glyph;
  return glyphs_.insert_or_assign(key, entry).first->second;
}

std::span<const Overlay::DrawGlyph> Overlay::run_glyphs(std::uint32_t handle) {
  RunGlyphs& run = run_glyphs_[handle];
  // Gathered once per run. Later calls return the same slice of draw_glyphs_.
  if (!run.gathered) {
    // Cache misses are built here, in glyph order, as drawing the glyphs one by one would.
    run.first = draw_glyphs_.size();
    for (const PlacedGlyph& g : runs_[handle].glyphs) {
      const GlyphEntry& entry = glyph_entry(g.font, g.glyph);
      if (entry.has_outline) draw_glyphs_.push_back({.entry = entry, .x = g.x, .baseline = g.baseline, .span = g.span});
    }
    run.count = draw_glyphs_.size() - run.first;
    run.gathered = 1;
    // links becomes 1 if any span of the run has a link id. This disables the replay shortcut in
    // draw_text.
    for (const std::optional<std::uint32_t>& id : runs_[handle].span_link_ids) run.links |= id ? 1 : 0;
  }
  return std::span(draw_glyphs_).subspan(run.first, run.count);
}

void Overlay::draw_text(std::uint32_t handle, float x, float y, const Color& colour) {
  // An unknown handle is fatal.
  if (handle >= runs_.size()) fatal("no text layout has this handle");
  const float s = viewport.render_scale;
  const TextLayout& layout = runs_[handle];
  // p is the text size in pixels. e is one pixel in em units, with p clamped so that zero size
  // does not give infinity. Example: size 16 at scale 2 gives p 32 and e 1/32.
  const float p = layout.size * s;
  const float e = 1.0f / std::max(p, 0.001f);
  const bool fade = hover_style.kind == HoverStyle::Kind::Fade;
  const std::span<const DrawGlyph> glyphs = run_glyphs(handle);
  // Every glyph instance extends one command: pushed one by one, each would extend the previous.
  const auto start = static_cast<std::uint32_t>(instances_.size());
  // A run without links drawn as last frame at the same index pushes last frame's instances,
  // which the previous upload holds there: nothing to compute or compare.
  LastDraw& last = run_glyphs_[handle].last;
  const std::array<float, 8> inputs{x, y, colour.r, colour.g, colour.b, colour.a, opacity, s};
  // Replay requires all of the following: no links, since hover can change their alpha; drawn in
  // the frame that fed the latest upload; the same starting slot; and bitwise-equal inputs. memcmp
  // is used, so NaN inputs count as equal and −0 differs from 0.
  const bool again = run_glyphs_[handle].links == 0 && last.drawn != 0 && last.upload + 1 == uploads_ &&
                     last.start == start && last.start + last.count <= previous_instances_.size() &&
                     std::memcmp(last.inputs.data(), inputs.data(), sizeof inputs) == 0;
  if (again) {
    const auto from = previous_instances_.begin() + static_cast<std::ptrdiff_t>(start);
    // The copied instances equal the previous ones at the same slots, so nothing is noted in the
    // diff for them.
    instances_.insert(instances_.end(), from, from + static_cast<std::ptrdiff_t>(last.count));
  }
  // The glyphs of a line share their baseline: it is rounded once per line.
  float baseline = std::numeric_limits<float>::quiet_NaN(), gy = 0.0f;
  for (const DrawGlyph& g : again ? std::span<const DrawGlyph>{} : glyphs) {
    const GlyphEntry& entry = g.entry;
    const Color c = layout.span_colours[g.span].value_or(colour);
    float alpha = c.a;
    if (fade) {
      if (const auto id = layout.span_link_ids[g.span]) {
        const auto it = states_.find(*id);
        // A link with no state yet counts as unhighlighted.
        const float v = it == states_.end() ? 0.0f : it->second.highlight.value(t);
        // Fade moves alpha toward the target opacity by the highlight value. For example, 0.6
        // toward 1 at v 0.5 gives 0.8.
        alpha = alpha + (hover_style.target_opacity - alpha) * v;
      }
    }
    alpha *= opacity;
    // Also drops NaN alphas.
    if (!(alpha > 0.0f)) continue;
    const float gx = (g.x + x) * s;
    // The NaN start makes the first glyph always round its baseline. gx is left unrounded.
    if (!(g.baseline == baseline)) {
      baseline = g.baseline;
      gy = std::round((g.baseline + y) * s);
    }
    // The quad is padded one pixel on every side, and its uv by one pixel's worth of em, so edge
    // coverage is not clipped. uv starts at the top with max y because screen y grows downward.
    const OverlayInstance instance{
        .rect = {gx + entry.min[0] * p - 1.0f, gy - entry.max[1] * p - 1.0f,
                 (entry.max[0] - entry.min[0]) * p + 2.0f, (entry.max[1] - entry.min[1]) * p + 2.0f},
        .uv = {entry.min[0] - e, entry.max[1] + e, entry.max[0] + e, entry.min[1] - e},
        .color = {c.r, c.g, c.b, alpha},
        .bands = {entry.band_scale[0], entry.band_scale[1], entry.band_offset[0], entry.band_offset[1]},
        .data = {KIND_GLYPH, entry.location, entry.last_band[0], entry.last_band[1]},
        .shape = {},
    };
    instance_diff_.note(previous_instances_, instances_.size(), instance);
    instances_.push_back(instance);
  }
  // Recorded even when nothing was pushed, so a run that drew nothing can still be replayed as
  // empty.
  last = {.upload = uploads_, .start = start, .count = instances_.size() - start, .inputs = inputs, .drawn = 1};
  if (const auto end = static_cast<std::uint32_t>(instances_.size()); end > start) {
    // push_command either extends an adjacent matching command or opens a one-instance command at
    // start. Setting the end then covers every instance of this run.
    push_command(commands_, start, blend, std::nullopt);
    commands_.back().instance_end = end;
  }
  for (const LinkBox& box : layout.link_boxes) {
    // Hit rectangles are in layout units offset by x and y. Unlike the instances, they are not
    // scaled.
    push_hit_region(HitRegion{.id = box.id,
                              .rect = {box.rect.x + x, box.rect.y + y, box.rect.width, box.rect.height},
                              .enabled = 1});
    if (hover_style.kind != HoverStyle::Kind::Underline) continue;
    const auto it = states_.find(box.id);
    if (it == states_.end()) continue;
    const float v = it->second.highlight.value(t);
    if (!(v > 0.0f)) continue;
    // When growing from start, the underline extends rightward from the left edge. Otherwise it
    // stays anchored at the right edge: for width 100 and v 0.25 it starts at 75 and is 25 wide.
    const float left = it->second.grow_from_start ? box.rect.x + x : box.rect.x + x + box.rect.width * (1.0f - v);
    rect(Rect{left, box.rect.y + y + box.rect.height - 1.0f, v * box.rect.width, 1.0f},
         layout.span_colours[box.span].value_or(colour), 0.0f);
  }
}

}  // namespace tessarin
