// [SECTION] Fonts and glyph lookup
// [SECTION] Characters below 256, found once per style and size
// [SECTION] Glyph slots: rasterise once, pad, halo, pack
// [SECTION] Text runs
#include <algorithm>
#include <cmath>

#include "classes/painter.hpp"

namespace portfolio {

namespace {

// The next character of UTF-8 text; malformed bytes are skipped one at a time (as U+FFFD, which
// no font is asked to draw).
char32_t next_character(std::string_view text, std::size_t& i) {
  // Bytes are read unsigned so that the masks below work even where `char` is signed.
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t b0 = byte(i);
  std::size_t length = 1;
  char32_t c = 0xFFFD;
  // The lead byte gives the length and its payload bits: 0xxxxxxx is 1 byte, 110xxxxx is 2,
  // 1110xxxx is 3 and 11110xxx is 4.
  if (b0 < 0x80) {
    c = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    c = b0 & 0x07;
  } else {
    // A stray continuation byte or a lead of 0xF8 and above uses up just this byte.
    ++i;
    return 0xFFFD;
  }
  // A sequence cut short by the end of the text skips only its lead, so the bytes after it are
  // decoded on their own.
  if (i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  // Every further byte must be 10xxxxxx and adds 6 bits: C3 A9 gives 0x03, then (0x03 << 6) | 0x29
  // = 0xE9.
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  i += length;
  // Surrogates and values beyond U+10FFFF turn into U+FFFD after the whole sequence has been used
  // up.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
  return c;
}

std::uint16_t primary_font(const PainterFonts& fonts, std::uint16_t style) {
  // A style outside the table falls back to the first style, and a font index outside the list
  // falls back to font 0; callers make sure the list is not empty.
  const std::uint16_t font = style < fonts.styles.size() ? fonts.styles[style] : fonts.styles[0];
  return font < fonts.fonts.size() ? font : 0;
}

}  // namespace

// [SECTION] Fonts and glyph lookup

std::optional<FoundGlyph> lookup_glyph(const PainterFonts& fonts, std::uint16_t style, char32_t c) {
  if (fonts.fonts.empty()) return std::nullopt;
  const std::uint16_t primary = primary_font(fonts, style);
  // Glyph 0 counts as unmapped, and indices above 0xFFFF are refused because `FoundGlyph` holds 16
  // bits.
  if (const std::uint32_t g = fonts.fonts[primary].glyph_index(c); g != 0 && g <= 0xFFFF) {
    return FoundGlyph{primary, static_cast<std::uint16_t>(g)};
  }
  // A space the primary font does not map still counts, as glyph 0 of that font, so it keeps an
  // advance and the gap stays.
  if (c == U' ') return FoundGlyph{primary, 0};
  // The fallback fonts are tried in list order with the primary skipped; the first one that maps
  // `c` wins.
  for (std::size_t i = 0; i < fonts.fonts.size() && i <= 0xFFFF; ++i) {
    if (i == primary) continue;
    if (const std::uint32_t g = fonts.fonts[i].glyph_index(c); g != 0 && g <= 0xFFFF) {
      return FoundGlyph{static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(g)};
    }
  }
  return std::nullopt;
}

void Painter::set_fonts(std::vector<PainterFont> list) {
  // `emplace` also resets the style table to {0, 1, 2}, before the tables are forgotten against
  // the new list.
  fonts.emplace();
  fonts->fonts = std::move(list);
  forget_latin_glyphs();
}

// [SECTION] Characters below 256, found once per style and size

void Painter::forget_latin_glyphs() {
  // A px of 0 marks a table as unused; callers only ever ask with px above 0, so such a table is
  // never matched.
  for (LatinGlyphs& table : latin_) table.px = 0.0f;
  std::fill(latin_pairs_.begin(), latin_pairs_.end(), pair_unasked);
  // The list pointer, its length and the style table are kept so that `latin_glyphs` can notice a
  // change made directly to the public `fonts`.
  latin_fonts_ = fonts ? fonts->fonts.data() : nullptr;
  latin_font_count_ = fonts ? fonts->fonts.size() : 0;
  if (fonts) latin_styles_ = fonts->styles;
}

Painter::LatinGlyphs* Painter::latin_glyphs(std::uint16_t style, float px) {
  // A null result makes `walk_run` look up every character; it also keeps `latin_kerning`'s style
  // index inside the pair table.
  if (style >= fonts->styles.size()) return nullptr;
  // A list or style table put in place without set_fonts is noticed here.
  if (fonts->fonts.data() != latin_fonts_ || fonts->fonts.size() != latin_font_count_ ||
      fonts->styles != latin_styles_) {
    forget_latin_glyphs();
  }
  // Tables match on exact px and style, so two sizes that differ in any bit get tables of their
  // own.
  for (LatinGlyphs& table : latin_) {
    if (table.px == px && table.style == style) return &table;
  }
  // A miss takes over the tables in turn, round-robin, refilling the one made longest ago.
  LatinGlyphs& table = latin_[latin_next_];
  latin_next_ = (latin_next_ + 1) % latin_.size();
  table.px = px;
  table.style = style;
  table.metrics = line_metrics(style, px);
  // Clearing the entries drops only their slot pointers; the slots stay in `glyph_cache`.
  table.glyphs.fill({});
  return &table;
}

int Painter::latin_kerning(std::uint16_t style, char32_t left, char32_t right, const FoundGlyph& l,
                           const FoundGlyph& r) {
  // The pair lives at style × 65536 + left × 256 + right: style 1 with 'A' (65) then 'V' (86) is
  // 65536 + 16640 + 86 = 82262.
  std::int16_t& kept = latin_pairs_[(std::size_t{style} * latin_characters + left) * latin_characters + right];
  if (kept == pair_unasked) {
    const int units = fonts->fonts[l.font].kerning(l.glyph, r.glyph);
    // Values from INT16_MIN + 2 up to INT16_MAX are stored; anything else is marked too large, so
    // neither marker is ever mistaken for a real value.
    kept = units > pair_too_large && units <= INT16_MAX ? static_cast<std::int16_t>(units) : pair_too_large;
    return units;
  }
  return kept != pair_too_large ? kept : fonts->fonts[l.font].kerning(l.glyph, r.glyph);
}

// [SECTION] Glyph slots: rasterise once, pad, halo, pack

const GlyphSlot& Painter::slot_for(std::uint16_t font, std::uint16_t glyph, float px) {
  // The key uses `glyph_size_key(px)` rather than px, so sizes that share a key share one
  // rasterisation.
  const GlyphKey key{font, glyph, glyph_size_key(px)};
  if (auto it = glyph_cache.find(key); it != glyph_cache.end()) return it->second;
  // A slot that stays unplaced (an empty bitmap or a full atlas) is still cached, so that glyph is
  // never rasterised again at this key.
  GlyphSlot slot;
  PainterFont::GlyphBitmap bitmap = fonts->fonts[font].rasterize(glyph, px);
  if (bitmap.width > 0 && bitmap.height > 0) {
    // The tile is padded on every side so there is room for the halo's blur.
    const std::uint32_t pw = bitmap.width + 2 * glyph_padding;
    const std::uint32_t ph = bitmap.height + 2 * glyph_padding;
    if (const std::optional<AtlasPlace> place = place_in_atlas(atlas_cursor, pw, ph)) {
      constexpr float inv = 1.0f / static_cast<float>(glyph_atlas_size);
      slot.placed = true;
      slot.uv[0] = static_cast<float>(place->x) * inv;
      slot.uv[1] = static_cast<float>(place->y) * inv;
      slot.uv[2] = static_cast<float>(place->x + pw) * inv;
      slot.uv[3] = static_cast<float>(place->y + ph) * inv;
      // The slot's size is the padded tile in pixels, so a glyph is drawn one texel per target
      // pixel.
      slot.width = static_cast<float>(pw);
      slot.height = static_cast<float>(ph);
      slot.offset[0] = static_cast<float>(bitmap.xmin) - 6.0f;
      // The bitmap's bottom-up ymin becomes a top edge in y-down pixels (ymin -2 and height 10 put
      // the top at -8); the 64-bit cast keeps a negative sum negative instead of wrapping.
      slot.offset[1] = -static_cast<float>(static_cast<std::int64_t>(bitmap.ymin) + bitmap.height) - 6.0f;
      pending_uploads.push_back(GlyphUpload{.bytes = make_glyph_tile(bitmap.coverage, bitmap.width, bitmap.height),
                                            .width = pw,
                                            .height = ph,
                                            .x = place->x,
                                            .y = place->y});
    }
  }
  // References into an unordered_map stay valid when it rehashes, which is why runs and Latin
  // entries may keep a pointer to the slot.
  return glyph_cache.emplace(key, slot).first->second;
}

// [SECTION] Text runs

float Painter::text_width(std::uint16_t style, std::string_view text, float text_size) {
  // A scale of zero, below zero or NaN measures 0; the pixel width is divided back into logical
  // units.
  if (!fonts || fonts->fonts.empty() || !(scale > 0.0f)) return 0.0f;
  const float px = text_size * scale;
  if (!(px > 0.0f) || !std::isfinite(px)) return 0.0f;
  return walk_run(style, text, px, false) / scale;
}

void Painter::prepare_text(std::uint16_t style, std::string_view text, float text_size) {
  if (!fonts || fonts->fonts.empty()) return;
  const float px = text_size * scale;
  if (!(px > 0.0f) || !std::isfinite(px)) return;
  // The walk fills the Latin tables and the kerning pairs; the loop after it creates the slots,
  // which go into `glyph_cache` while the entries' slot pointers stay null until a later resolve
  // sets them.
  walk_run(style, text, px, false);
  for (std::size_t i = 0; i < text.size();) {
    if (const std::optional<FoundGlyph> found = lookup_glyph(*fonts, style, next_character(text, i))) {
      slot_for(found->font, found->glyph, px);
    }
  }
}

float Painter::walk_run(std::uint16_t style, std::string_view text, float px, bool record) {
  LatinGlyphs* table = latin_glyphs(style, px);
  float width = 0.0f;
  // A character that no font maps is skipped without resetting `previous`, so kerning links the
  // glyphs on either side of it.
  std::optional<FoundGlyph> previous;
  char32_t previous_character = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_character(text, i);
    FoundGlyph found;
    float advance = 0.0f;
    const GlyphSlot** kept = nullptr;
    RunGlyph glyph;
    if (table && c < latin_characters) {
      LatinGlyphs::Entry& entry = table->glyphs[c];
      // Each character is looked up once per table; `known` 2 keeps a miss from being looked up
      // again.
      if (entry.known == 0) {
        const std::optional<FoundGlyph> looked = lookup_glyph(*fonts, style, c);
        entry.known = looked ? 1 : 2;
        if (looked) {
          entry.found = *looked;
          entry.advance = fonts->fonts[looked->font].advance_width(looked->glyph, px);
          entry.units_per_em = fonts->fonts[looked->font].units_per_em();
        }
      }
      if (entry.known != 1) continue;
      found = entry.found;
      advance = entry.advance;
      kept = &entry.slot;
      // Kerning is only applied between two glyphs of the same font.
      if (previous && previous->font == found.font) {
        const int units = previous_character < latin_characters
                              ? latin_kerning(style, previous_character, c, *previous, found)
                              : fonts->fonts[found.font].kerning(previous->glyph, found.glyph);
        // Most pairs do not kern: their zero needs no division.
        if (units != 0) glyph.kerning = static_cast<float>(units) * px / entry.units_per_em;
        width += glyph.kerning;
      }
    } else {
      const std::optional<FoundGlyph> looked = lookup_glyph(*fonts, style, c);
      if (!looked) continue;
      found = *looked;
      PainterFont& font = fonts->fonts[found.font];
      advance = font.advance_width(found.glyph, px);
      if (previous && previous->font == found.font) {
        glyph.kerning = static_cast<float>(font.kerning(previous->glyph, found.glyph)) * px / font.units_per_em();
        width += glyph.kerning;
      }
    }
    glyph.advance = advance;
    width += glyph.advance;
    if (record) {
      run_.push_back(glyph);
      run_keys_.push_back({found, kept});
    }
    previous = found;
    previous_character = c;
  }
  return width;
}

float Painter::resolve_run(std::uint16_t style, std::string_view text, float px) {
  // `run_` and `run_keys_` are reused, so their capacity stays, and they must be cleared before a
  // new walk records into them.
  run_.clear();
  run_keys_.clear();
  const float width = walk_run(style, text, px, true);
  // Slots are made after the walk, in run order, so the atlas fills as the passes would fill it.
  for (std::size_t k = 0; k < run_.size(); ++k) {
    const RunKey& key = run_keys_[k];
    // A Latin entry that already holds its slot skips the hash lookup.
    if (key.kept && *key.kept) {
      run_[k].slot = *key.kept;
      continue;
    }
    run_[k].slot = &slot_for(key.found.font, key.found.glyph, px);
    // The slot is written back into its Latin entry, so later runs in this table find it directly.
    if (key.kept) *key.kept = run_[k].slot;
  }
  return width;
}

std::array<float, 2> Painter::line_metrics(std::uint16_t style, float px) {
  PainterFont& primary = fonts->fonts[primary_font(*fonts, style)];
  if (const auto metrics = primary.horizontal_line_metrics()) {
    // Ascent and descent are scaled from font units to pixels; descent is normally negative, below
    // the baseline.
    return {metrics->ascent * px / primary.units_per_em(), metrics->descent * px / primary.units_per_em()};
  }
  // A font without line metrics gets 0.8 px above and 0.2 px below the baseline.
  return {0.8f * px, -0.2f * px};
}

void Painter::push_run(std::span<const RunGlyph> run, float x0, float baseline, std::uint32_t kind, Vec4 colour) {
  // Following the painter's rule, a colour whose alpha times opacity is 0 or less pushes nothing,
  // though the pen still advances.
  const bool visible = colour.w * opacity > 0.0f;
  float pen = x0;
  for (const RunGlyph& glyph : run) {
    // Kerning moves the pen before the glyph and its advance moves it after, so glyphs that were
    // not placed still take their space.
    pen += glyph.kerning;
    const GlyphSlot& slot = *glyph.slot;
    if (slot.placed && visible) {
      // The pen is rounded to a whole pixel (the baseline already is) so tile texels land on
      // target pixels.
      instances.push_back(PainterInstance{
          .origin = {round_half_away(pen) + slot.offset[0], baseline + slot.offset[1]},
          .across = {slot.width, 0.0f},
          .down = {0.0f, slot.height},
          .uv = {slot.uv[0], slot.uv[1], slot.uv[2], slot.uv[3]},
          .color = {colour.x, colour.y, colour.z, colour.w * opacity},
          .clip = clip,
          .parameters = {},
          .kind = {kind, 0},
      });
    }
    pen += glyph.advance;
  }
}

namespace {
// The pen start and the baseline of a run of `width` pixels placed at (x, y) logical units.
std::array<float, 2> run_origin(float x, float y, float s, float width, std::array<float, 2> metrics,
                                std::uint8_t align, std::uint8_t anchor) {
  const auto [ascent, descent] = metrics;
  // Centred runs start half the width to the left: x 100 at scale 2 with a width of 51 gives
  // round(200 - 25.5) = 175.
  const float x0 = align == TEXT_CENTRE ? std::round(x * s - width / 2.0f) : std::round(x * s);
  // The chosen line lands on y, since y grows downward: with ANCHOR_DESCENT the baseline sits at y
  // plus the negative descent, above y.
  const float o = anchor == ANCHOR_DESCENT ? descent : anchor == ANCHOR_MIDDLE ? (ascent + descent) / 2.0f : ascent;
  return {x0, std::round(y * s + o)};
}
// The main glyph pass always uses this white; the only colour a caller chooses is the halo's.
constexpr Vec4 glyph_colour{1.0f, 1.0f, 1.0f, 1.0f};
}  // namespace

void Painter::text(std::uint16_t style, std::string_view text, float x, float y, float text_size,
                   std::uint8_t align, std::uint8_t anchor, TextHalo halo) {
  if (!fonts || fonts->fonts.empty()) return;
  const float s = scale;
  const float px = text_size * s;
  if (!(px > 0.0f) || !std::isfinite(px)) return;
  // Glyphs, kerning and advances are looked up once for the measure and both passes.
  const float width = resolve_run(style, text, px);
  // `resolve_run` has already created the table for this style and px, so this normally finds it
  // and reuses its metrics.
  const LatinGlyphs* table = latin_glyphs(style, px);
  const auto [x0, baseline] = run_origin(x, y, s, width, table ? table->metrics : line_metrics(style, px), align, anchor);
  // The halo is pushed first, so it is drawn under the glyphs.
  if (halo.on != 0) push_run(run_, x0, baseline, KIND_HALO, halo.colour);
  push_run(run_, x0, baseline, KIND_GLYPH, glyph_colour);
}

ResolvedText Painter::resolve_text(std::uint16_t style, std::string_view text, float text_size) {
  ResolvedText run;
  if (!fonts || fonts->fonts.empty()) return run;
  const float px = text_size * scale;
  if (!(px > 0.0f) || !std::isfinite(px)) return run;
  run.width = resolve_run(style, text, px);
  // A run longer than `capacity` comes back unresolved (with only its width set), so `draw_text`
  // draws nothing for it.
  if (run_.size() > ResolvedText::capacity) return run;
  std::copy(run_.begin(), run_.end(), run.glyphs.begin());
  run.count = static_cast<std::uint8_t>(run_.size());
  // The metrics are worked out from the font here rather than from a Latin table.
  const auto [ascent, descent] = line_metrics(style, px);
  run.ascent = ascent;
  run.descent = descent;
  run.resolved = true;
  return run;
}

void Painter::draw_text(const ResolvedText& run, float x, float y, std::uint8_t align, std::uint8_t anchor) {
  if (!run.resolved) return;
  // Positions use the current scale while the glyphs keep the px they were resolved at, so the run
  // should be resolved again when the scale changes.
  const auto [x0, baseline] = run_origin(x, y, scale, run.width, {run.ascent, run.descent}, align, anchor);
  push_run(std::span(run.glyphs.data(), run.count), x0, baseline, KIND_GLYPH, glyph_colour);
}

}  // namespace portfolio
