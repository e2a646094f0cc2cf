// Temporary bodies of text, fonts, glyphs and chrome (being filled in).
#include "overlay/overlay.hpp"
#include "desktop.hpp"

namespace tessarin {

// An empty face: the font methods below return fixed values and never read it.
struct OverlayFont::Face {};
OverlayFont::OverlayFont(std::unique_ptr<Face> face) : face_(std::move(face)) {}
OverlayFont::OverlayFont(OverlayFont&&) noexcept = default;
OverlayFont& OverlayFont::operator=(OverlayFont&&) noexcept = default;
OverlayFont::~OverlayFont() = default;
// Returns an error string for every input, so no OverlayFont value comes out of it.
std::variant<OverlayFont, std::string> OverlayFont::parse(std::span<const std::uint8_t>, std::optional<float>) {
  return std::string("not yet");
}
float OverlayFont::units_per_em() const { return 1.0f; }
float OverlayFont::ascender() const { return 0.0f; }
float OverlayFont::descender() const { return 0.0f; }
std::uint16_t OverlayFont::glyph(char32_t) const { return 0; }
float OverlayFont::advance(std::uint16_t) const { return 0.0f; }
std::uint16_t OverlayFont::tabular(std::uint16_t g) const { return g; }
std::int32_t OverlayFont::kerning(std::uint16_t, std::uint16_t) const { return 0; }
std::span<const std::uint16_t> OverlayFont::kern_lookups() const { return {}; }

TextLayout layout_text(std::span<const OverlayFont>, std::span<const TextSpan>, const TextOptions&, std::optional<float>) {
  return {};
}
// Every address gets the same id, kLinkIdBit: bit 31 set and all the hash bits zero.
std::uint32_t link_id(std::string_view) { return kLinkIdBit; }

// Appends a default TextLayout and returns its index, so handles run 0, 1, 2 in call order; the
// spans, options and width are not read.
std::uint32_t Overlay::text(std::span<const TextSpan>, const TextOptions&, std::optional<float>) {
  runs_.emplace_back();
  return static_cast<std::uint32_t>(runs_.size() - 1);
}
// Only handles that text has returned are valid; any other value reaches fatal.
const TextLayout& Overlay::layout(std::uint32_t handle) const {
  if (handle >= runs_.size()) fatal("no text layout has this handle");
  return runs_[handle];
}
void Overlay::draw_text(std::uint32_t, float, float, const Color&) {}
std::variant<std::uint32_t, std::string> Overlay::add_font(std::span<const std::uint8_t>, std::optional<float>) {
  return std::string("not yet");
}
const GlyphEntry& Overlay::glyph_entry(std::uint32_t font, std::uint16_t glyph) { return build_glyph(font, glyph); }
// operator[] inserts a default entry (has_outline 0) on a miss. The returned reference stays valid
// while the map grows, because unordered_map does not move its nodes. For example, font 2 and
// glyph 0x41 give the key 0x20041.
const GlyphEntry& Overlay::build_glyph(std::uint32_t font, std::uint16_t glyph) {
  return glyphs_[(std::uint64_t(font) << 16) | glyph];
}
void Overlay::load_chrome(const ChromeConfig&) {}
void Overlay::draw_chrome(const gpu::Device&, gpu::Queue&) {}
void Overlay::draw_chrome(GpuContext& gpu) { draw_chrome(gpu.device, gpu.queue); }
void Overlay::start_chrome_intro(double, bool) {}

}  // namespace tessarin
