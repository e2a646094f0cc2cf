// The label atlas as the scene uses it: the embedded lossless WebP ("images/labels-4096.webp",
// or "images/labels-2048.webp" at low quality) decoded to RGBA8 with its whole sRGB-correct mip
// chain, computed on the "projects-labels" thread and sent once to the main thread.
//
// Threading: `load_label_atlas` runs on its own thread and shares nothing but the channel; the
// receiver polls the future without blocking (or waits on it). Errors: only compiled-in data is
// read, so a missing asset or an atlas that does not decode stops the process with status 1
// ("the asset {} isn't embedded: is it in assets/?", "the label atlas decodes").
// `decode_label_atlas` returns those texts instead, for tests. A send nobody receives is dropped.
#pragma once

#include <cstdint>
#include <future>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace portfolio {

// Level 0 first; level i is w_i x h_i RGBA8 pixels, rows packed, sRGB, straight alpha; each level
// halves the last (rounding down, at least 1) and the chain ends with the first 1 x 1 level.
struct LabelAtlas {
  std::vector<std::vector<std::uint8_t>> levels;
  std::uint32_t width = 0;   // of level 0
  std::uint32_t height = 0;  // of level 0
};

// The one-shot channel: the loader thread holds the promise, `App` the future.
using LabelAtlasSender = std::promise<LabelAtlas>;
using LabelAtlasReceiver = std::future<LabelAtlas>;

// "images/labels-2048.webp" at low quality, else "images/labels-4096.webp".
std::string label_atlas_asset_name(bool low_quality);

// Body of the "projects-labels" thread: decodes the embedded atlas and sends it.
void load_label_atlas(LabelAtlasSender sender, bool low_quality);

// The decoded atlas with its mip chain, or the fatal text. A picture whose declared size exceeds
// the pixel budget (8192 x 8192 by default) is refused before anything is allocated.
std::variant<LabelAtlas, std::string> decode_label_atlas(std::span<const std::uint8_t> webp,
                                                         std::uint64_t budget_pixels = std::uint64_t{1} << 26);

// The whole chain from level 0 (w x h RGBA8): each level averages 2 x 2 pixels of the previous
// one in linear light (alpha linearly), an odd last column or row averaged with itself.
std::vector<std::vector<std::uint8_t>> build_label_mips(std::vector<std::uint8_t> level0,
                                                        std::uint32_t width, std::uint32_t height);

}  // namespace portfolio
