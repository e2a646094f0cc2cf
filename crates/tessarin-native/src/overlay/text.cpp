// Text layout: words from spans, one glyph per character, "tnum", pair kerning, greedy and
// balanced wrapping, lines, link boxes; and the overlay's cache of laid-out runs.
#include <algorithm>
#include <cmath>

#include "desktop.hpp"
#include "overlay/overlay.hpp"
#include "overlay/siphash.hpp"

namespace tessarin {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point; invalid or truncated sequences give U+FFFD and consume one byte.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    i += 1;
    return b0;
  }
  std::size_t n = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) { n = 1; c = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { n = 2; c = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { n = 3; c = b0 & 0x07; min = 0x10000; }
  else { i += 1; return kReplacement; }
  for (std::size_t k = 1; k <= n; ++k) {
    if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) { i += 1; return kReplacement; }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) { i += 1; return kReplacement; }
  i += n + 1;
  return c;
}

// Unicode White_Space, except U+00A0, which sets words like any other character.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

struct WordGlyph {
  float x = 0.0f;  // within the word
  float advance = 0.0f;
  std::uint32_t font = 0;
  std::uint16_t glyph = 0;
  std::uint16_t span = 0;
};

struct Word {
  std::size_t first = 0;  // into the glyph list
  std::size_t count = 0;
  float width = 0.0f;
  float space_width = 0.0f;
  bool space_before = false;
  bool line_break = false;  // a line-break record instead of a word
};

const OverlayFont& font_at(std::span<const OverlayFont> fonts, std::uint32_t index) {
  if (index >= fonts.size()) fatal("a text names a font the overlay has not loaded");
  return fonts[index];
}

// Greedy placement; calls place(word index, x, line) per word and finish(line, x) per line.
template <typename Place, typename Finish>
std::size_t place_words(std::span<const Word> words, std::optional<float> width, Place&& place, Finish&& finish) {
  float x = 0.0f;
  std::size_t line = 0;
  bool line_empty = true;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (w.line_break) {
      finish(line, x);
      line += 1;
      x = 0.0f;
      line_empty = true;
      continue;
    }
    float at = 0.0f;
    if (!line_empty) {
      const float s = w.space_before ? w.space_width : 0.0f;
      if (!width || x + s + w.width <= *width + 0.01f) {
        at = x + s;
      } else {
        finish(line, x);
        line += 1;
      }
    }
    place(i, at, line);
    x = at + w.width;
    line_empty = false;
  }
  finish(line, x);
  return line + 1;
}

std::size_t count_lines(std::span<const Word> words, float width) {
  return place_words(words, width, [](std::size_t, float, std::size_t) {}, [](std::size_t, float) {});
}

}  // namespace

std::uint32_t link_id(std::string_view address) {
  SipHasher13 h;
  h.write_str(address);
  return static_cast<std::uint32_t>(h.finish()) | kLinkIdBit;
}

TextLayout layout_text(std::span<const OverlayFont> fonts, std::span<const TextSpan> spans, const TextOptions& options,
                       std::optional<float> width) {
  TextLayout out;
  const OverlayFont& main_font = font_at(fonts, options.font);
  std::vector<WordGlyph> glyphs;
  std::vector<Word> words;
  Word current;
  bool in_word = false;
  bool pending_space = false;
  auto end_word = [&] {
    if (in_word) words.push_back(current);
    in_word = false;
  };

  for (std::size_t s = 0; s < spans.size(); ++s) {
    const TextSpan& span = spans[s];
    const std::uint32_t font_index = span.font.value_or(options.font);
    const OverlayFont& font = font_at(fonts, font_index);
    const float scale = options.size / font.units_per_em();
    const float space_width = font.advance(font.glyph(U' ')) * scale + options.letter_spacing;
    for (std::size_t i = 0; i < span.text.size();) {
      const char32_t c = next_code_point(span.text, i);
      if (c == U'\n') {
        end_word();
        words.push_back(Word{.line_break = true});
        continue;
      }
      if (is_white_space(c) && c != 0xA0) {
        end_word();
        pending_space = true;
        continue;
      }
      std::uint16_t glyph = font.glyph(c);
      if (options.tabular) glyph = font.tabular(glyph);
      const float advance = font.advance(glyph) * scale + options.letter_spacing;
      if (!in_word) {
        current = Word{.first = glyphs.size(), .count = 0, .width = 0.0f, .space_width = space_width,
                       .space_before = pending_space};
        pending_space = false;
        in_word = true;
      } else {
        const WordGlyph& previous = glyphs.back();
        if (previous.font == font_index) current.width += font.kerning(previous.glyph, glyph) * scale;
      }
      glyphs.push_back(WordGlyph{.x = current.width, .advance = advance, .font = font_index, .glyph = glyph,
                                 .span = static_cast<std::uint16_t>(s)});
      current.count += 1;
      current.width += advance;
    }
  }
  end_word();

  std::optional<float> wrap = width;
  if (wrap && options.balance && std::any_of(words.begin(), words.end(), [](const Word& w) { return !w.line_break; })) {
    const std::size_t lines = count_lines(words, *wrap);
    if (lines >= 2) {
      float lo = 0.0f, hi = *wrap;
      for (int k = 0; k < 16; ++k) {
        const float mid = (lo + hi) / 2.0f;
        if (count_lines(words, mid) <= lines) hi = mid; else lo = mid;
      }
      wrap = hi;
    }
  }

  const float scale = options.size / main_font.units_per_em();
  out.ascent = main_font.ascender() * scale;
  out.descent = -main_font.descender() * scale;
  const float half_leading = (options.line_height - (out.ascent + out.descent)) / 2.0f;
  std::vector<float> placements(words.size(), 0.0f);
  std::vector<std::size_t> word_lines(words.size(), 0);
  const std::size_t line_count = place_words(
      words, wrap,
      [&](std::size_t i, float at, std::size_t line) {
        placements[i] = at;
        word_lines[i] = line;
      },
      [&](std::size_t line, float x) {
        out.lines.push_back(TextLine{.baseline = out.ascent + half_leading + options.line_height * float(line),
                                     .top = options.line_height * float(line),
                                     .width = x});
      });
  out.glyphs.reserve(glyphs.size());
  out.advances.reserve(glyphs.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (w.line_break) continue;
    const float baseline = out.lines[word_lines[i]].baseline;
    for (std::size_t k = w.first; k < w.first + w.count; ++k) {
      out.glyphs.push_back(PlacedGlyph{.baseline = baseline, .font = glyphs[k].font, .x = placements[i] + glyphs[k].x,
                                       .glyph = glyphs[k].glyph, .span = glyphs[k].span});
      out.advances.push_back(glyphs[k].advance);
    }
  }
  for (const TextLine& line : out.lines) out.width = std::max(out.width, line.width);
  out.height = options.line_height * float(line_count);
  out.size = options.size;

  out.span_colours.reserve(spans.size());
  out.span_link_ids.reserve(spans.size());
  for (const TextSpan& span : spans) {
    out.span_colours.push_back(span.colour);
    if (const auto* address = std::get_if<std::string>(&span.target)) {
      const std::uint32_t id = link_id(*address);
      out.span_link_ids.push_back(id);
      out.links.emplace_back(id, *address);
    } else if (const auto* number = std::get_if<std::uint32_t>(&span.target)) {
      out.span_link_ids.push_back(*number & ~kLinkIdBit);
    } else {
      out.span_link_ids.push_back(std::nullopt);
    }
  }

  for (std::size_t i = 0; i < out.glyphs.size(); ++i) {
    const PlacedGlyph& g = out.glyphs[i];
    const auto id = out.span_link_ids[g.span];
    if (!id) continue;
    const bool extends = i > 0 && !out.link_boxes.empty() && out.span_link_ids[out.glyphs[i - 1].span] == id &&
                         out.glyphs[i - 1].span == g.span && out.glyphs[i - 1].baseline == g.baseline;
    const float right = g.x + out.advances[i];
    if (extends) {
      LinkBox& box = out.link_boxes.back();
      box.rect.width = right - box.rect.x;
    } else {
      out.link_boxes.push_back(LinkBox{.rect = {g.x, g.baseline - out.ascent, right - g.x, out.ascent + out.descent},
                                       .id = *id, .span = g.span});
    }
  }
  return out;
}

// [SECTION] The overlay's runs

std::uint32_t Overlay::text(std::span<const TextSpan> spans, const TextOptions& options, std::optional<float> width) {
  SipHasher13 h;
  for (const TextSpan& span : spans) {
    h.write_str(span.text);
    h.write_u8(span.target.index() != 0 ? 1 : 0);
    if (const auto* address = std::get_if<std::string>(&span.target)) {
      h.write_u8(1);
      h.write_str(*address);
    } else if (const auto* number = std::get_if<std::uint32_t>(&span.target)) {
      h.write_u8(0);
      h.write_u32(*number);
    }
    h.write_u8(span.font ? 1 : 0);
    if (span.font) h.write_u32(*span.font);
    h.write_u8(span.colour ? 1 : 0);
    if (span.colour) {
      h.write_f32(span.colour->r);
      h.write_f32(span.colour->g);
      h.write_f32(span.colour->b);
      h.write_f32(span.colour->a);
    }
  }
  h.write_u32(options.font);
  h.write_u8(options.balance);
  h.write_u8(options.tabular);
  h.write_f32(options.letter_spacing);
  h.write_f32(options.line_height);
  h.write_f32(options.size);
  h.write_u8(width ? 1 : 0);
  if (width) h.write_f32(*width);
  const std::uint64_t key = h.finish();
  if (const auto it = text_cache_.find(key); it != text_cache_.end()) return it->second;

  TextLayout layout = layout_text(fonts_, spans, options, width);
  for (const auto& [id, address] : layout.links) state(id).link = address;
  runs_.push_back(std::move(layout));
  run_glyphs_.push_back({});
  const auto handle = static_cast<std::uint32_t>(runs_.size() - 1);
  text_cache_.emplace(key, handle);
  return handle;
}

const TextLayout& Overlay::layout(std::uint32_t handle) const {
  if (handle >= runs_.size()) fatal("no text layout has this handle");
  return runs_[handle];
}

std::variant<std::uint32_t, std::string> Overlay::add_font(std::span<const std::uint8_t> bytes,
                                                          std::optional<float> weight) {
  auto parsed = OverlayFont::parse(bytes, weight);
  if (auto* error = std::get_if<std::string>(&parsed)) return *error;
  fonts_.push_back(std::move(std::get<OverlayFont>(parsed)));
  return static_cast<std::uint32_t>(fonts_.size() - 1);
}

}  // namespace tessarin
