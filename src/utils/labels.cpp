/*
 * Turns the embedded WebP label atlas into an RGBA8 mip chain and hands it to the main thread.
 * load_label_atlas finds the asset by name. decode_label_atlas checks the declared size against
 * the pixel budget, decodes it, copies libwebp's buffer into level 0 and passes that to
 * build_label_mips, which halves it level by level down to 1 x 1. The result goes out once through
 * the promise, and a failure inside the thread goes to stop, which exits instead of returning.
 */
#include "utils/labels.hpp"

#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "assets.hpp"

namespace portfolio {
namespace {

// _Exit skips atexit handlers and static destructors and does not flush stdio, hence the explicit
// flush first.
[[noreturn]] void stop(const std::string& text) {
  // From a worker thread: end the process without running other threads' destructors.
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

// sRGB byte to linear light.
const std::array<float, 256>& linear_table() {
  // Built once, on first use, under C++'s thread-safe static initialisation. This is the standard
  // sRGB decode with 1/1.055 and 0.055/1.055 folded into constants; byte 128 gives about 0.2159.
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const float v = static_cast<float>(i) / 255.0f;
      t[i] = v < 0.04045f ? v * 0.07739938f : std::pow(0.9478673f * v + 0.0521327f, 2.4f);
    }
    return t;
  }();
  return table;
}

// 127.5 rounds to 128; negatives and NaN give 0, and anything above 255 gives 255.
std::uint8_t round_byte(float v) {
  const float r = std::round(v);  // halves away from zero
  if (!(r > 0.0f)) return 0;      // NaN too
  return static_cast<std::uint8_t>(std::min(r, 255.0f));
}

std::uint8_t encode_srgb(float l) {
  const float s = l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
  return round_byte(std::clamp(s, 0.0f, 1.0f) * 255.0f);
}

}  // namespace

std::string label_atlas_asset_name(bool low_quality) {
  return low_quality ? "images/labels-2048.webp" : "images/labels-4096.webp";
}

std::vector<std::vector<std::uint8_t>> build_label_mips(std::vector<std::uint8_t> level0,
                                                        std::uint32_t width,
                                                        std::uint32_t height) {
  std::vector<std::vector<std::uint8_t>> levels;
  // A zero size, or a byte count other than width x height x 4, gives an empty chain rather than
  // reading out of range.
  if (width == 0 || height == 0 ||
      level0.size() != static_cast<std::uint64_t>(width) * height * 4) {
    return levels;
  }
  const auto& lin = linear_table();
  levels.push_back(std::move(level0));
  std::uint64_t w = width, h = height;
  // The chain has floor(log2(max(w, h))) + 1 levels: 4096 x 4096 gives 13, and 6 x 3 gives 6 x 3,
  // 3 x 1 and 1 x 1.
  while (w > 1 || h > 1) {
    const std::uint64_t nw = std::max<std::uint64_t>(w / 2, 1);
    const std::uint64_t nh = std::max<std::uint64_t>(h / 2, 1);
    const std::vector<std::uint8_t>& src = levels.back();
    std::vector<std::uint8_t> dst(nw * nh * 4);
    for (std::uint64_t y = 0; y < nh; ++y) {
      // The clamp only takes effect once a side is 1. For 1 x 4 the next level is 1 x 2, and each
      // output pairs column 0 with itself.
      const std::uint64_t r0 = std::min(2 * y, h - 1), r1 = std::min(2 * y + 1, h - 1);
      for (std::uint64_t x = 0; x < nw; ++x) {
        const std::uint64_t c0 = std::min(2 * x, w - 1), c1 = std::min(2 * x + 1, w - 1);
        const std::uint8_t* p[4] = {&src[(r0 * w + c0) * 4], &src[(r0 * w + c1) * 4],
                                    &src[(r1 * w + c0) * 4], &src[(r1 * w + c1) * 4]};
        std::uint8_t* out = &dst[(y * nw + x) * 4];
        // Colour is averaged in linear light and not weighted by alpha. Alpha is a plain mean, so
        // 255, 255, 0, 0 gives 127.5, stored as 128.
        for (int c = 0; c < 3; ++c) {
          const float sum = lin[p[0][c]] + lin[p[1][c]] + lin[p[2][c]] + lin[p[3][c]];
          out[c] = encode_srgb(sum * 0.25f);
        }
        const float alpha = static_cast<float>(p[0][3]) + static_cast<float>(p[1][3]) +
                            static_cast<float>(p[2][3]) + static_cast<float>(p[3][3]);
        out[3] = round_byte(alpha * 0.25f);
      }
    }
    levels.push_back(std::move(dst));
    w = nw;
    h = nh;
  }
  return levels;
}

std::variant<LabelAtlas, std::string> decode_label_atlas(std::span<const std::uint8_t> webp,
                                                         std::uint64_t budget_pixels) {
  int w = 0, h = 0;
  // WebPGetInfo reads only the header, so an oversized picture is refused before decoding. The
  // product is taken in 64 bits so it cannot overflow int.
  if (!WebPGetInfo(webp.data(), webp.size(), &w, &h) || w <= 0 || h <= 0 ||
      static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > budget_pixels) {
    return std::string("the label atlas decodes");
  }
  std::uint8_t* pixels = WebPDecodeRGBA(webp.data(), webp.size(), &w, &h);
  if (pixels == nullptr || w <= 0 || h <= 0) {
    if (pixels) WebPFree(pixels);
    return std::string("the label atlas decodes");
  }
  const std::uint64_t bytes = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4;
  // libwebp owns the decoded buffer, so it is copied into a vector and released with WebPFree.
  std::vector<std::uint8_t> level0(pixels, pixels + bytes);
  WebPFree(pixels);
  LabelAtlas atlas;
  atlas.width = static_cast<std::uint32_t>(w);
  atlas.height = static_cast<std::uint32_t>(h);
  atlas.levels = build_label_mips(std::move(level0), atlas.width, atlas.height);
  return atlas;
}

void load_label_atlas(LabelAtlasSender sender, bool low_quality) {
  const std::string name = label_atlas_asset_name(low_quality);
  const auto bytes = tessarin::find_asset(name);
  if (!bytes) stop("the asset " + name + " isn't embedded: is it in assets/?");
  auto decoded = decode_label_atlas(*bytes);
  if (auto* error = std::get_if<std::string>(&decoded)) stop(*error);
  // A receiver that is gone leaves the shared state to the promise: the value is dropped.
  sender.set_value(std::move(std::get<LabelAtlas>(decoded)));
}

}  // namespace portfolio
