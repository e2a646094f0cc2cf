/*
 * Compares a captured RGBA frame with a reference PNG and writes a grey difference picture next to
 * the capture. compare_capture reads the reference and, when its size differs, resamples it with
 * resize_tent. It then runs compare_pixels, saves the difference under the name difference_path
 * gives, and prints one summary line. resize_tent is separable: tent_taps precomputes one weight
 * list per output sample for each axis, a vertical pass sums source rows into a float row, and a
 * horizontal pass turns that row into bytes. Only a reference that does not open or a difference
 * picture that does not save ends the process.
 */
#include "compare.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "png_file.hpp"
#include "stats.hpp"

namespace tessarin {
namespace {

// Weights of the source samples that destination sample o covers, normalised to sum 1.
struct Tap {
  // Source index that weights[0] applies to; weights[k] applies to sample first + k.
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// Each output sample is centred at (o + 0.5) * ratio in source units, with a tent of half-width
// scale. Example, 4 to 2: ratio 2 and scale 2; for o = 0 the centre is 1.0, samples 0..3 get 0.75,
// 0.75, 0.25 and 0, which normalise to about 0.43, 0.43, 0.14 and 0. Example, 2 to 4: scale 1; o =
// 1 has centre 0.75 and gets weights 0.75 and 0.25.
std::vector<Tap> tent_taps(std::uint32_t source, std::uint32_t destination) {
  std::vector<Tap> taps(destination);
  const double ratio = static_cast<double>(source) / static_cast<double>(destination);
  const double scale = std::max(1.0, ratio);  // shrinking widens the filter
  for (std::uint32_t o = 0; o < destination; ++o) {
    const double centre = (o + 0.5) * ratio;
    const auto low = static_cast<std::int64_t>(std::floor(centre - scale));
    const auto high = static_cast<std::int64_t>(std::ceil(centre + scale));
    Tap& tap = taps[o];
    // Clamping to the source edges drops the samples outside; normalising below spreads the weight
    // over the samples that remain.
    const std::int64_t first = std::max<std::int64_t>(low, 0);
    const std::int64_t last = std::min<std::int64_t>(high, std::int64_t{source} - 1);
    tap.first = static_cast<std::uint32_t>(first);
    double total = 0.0;
    for (std::int64_t i = first; i <= last; ++i) {
      const double distance = std::fabs((static_cast<double>(i) + 0.5 - centre) / scale);
      // Zero weights are still pushed, so weights stay indexed from first without gaps.
      const double weight = distance < 1.0 ? 1.0 - distance : 0.0;
      tap.weights.push_back(static_cast<float>(weight));
      total += weight;
    }
    // Normalising to a sum of 1 keeps a flat colour unchanged and keeps every sum within 0..255.
    if (total > 0.0) {
      for (float& w : tap.weights) w = static_cast<float>(w / total);
    } else {
      // No sample inside the tent (cannot happen for sizes >= 1); take the nearest one.
      tap.weights.assign(1, 1.0f);
      tap.first = static_cast<std::uint32_t>(
          std::clamp<std::int64_t>(static_cast<std::int64_t>(centre), 0, std::int64_t{source} - 1));
    }
  }
  return taps;
}

}  // namespace

// Sizes the output from new_width and new_height. Every source row read lies in 0..height-1
// because tent_taps clamps its range.
std::vector<std::uint8_t> resize_tent(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t new_width,
                                      std::uint32_t new_height) {
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0 ||
      rgba.size() < std::uint64_t{width} * height * 4) {
    // The result still has the requested size, all bytes zero.
    return std::vector<std::uint8_t>(std::size_t{new_width} * new_height * 4, 0);
  }
  // Columns first (height -> new_height, kept in floats), then rows (width -> new_width, clamped
  // and rounded half away from zero). One intermediate row is streamed at a time, so the memory
  // is the two pictures plus one source-width row of floats and the filter taps.
  const std::vector<Tap> vertical = tent_taps(height, new_height);
  const std::vector<Tap> horizontal = tent_taps(width, new_width);
  // Holds one vertically filtered row at full source width, four floats a pixel.
  std::vector<float> middle(std::size_t{width} * 4);
  std::vector<std::uint8_t> result(std::size_t{new_width} * new_height * 4);
  // Tap of the last row computed in full; rows copied from the row above leave it unchanged.
  const Tap* previous = nullptr;
  for (std::uint32_t y = 0; y < new_height; ++y) {
    const Tap& tap = vertical[y];
    std::uint8_t* out = &result[std::size_t{y} * new_width * 4];
    // Enlarging can repeat the taps of the row above: the output row is then the same.
    if (previous && previous->first == tap.first && previous->weights == tap.weights) {
      // The row above is either the row computed from previous or a copy of it, so copying it
      // gives the same bytes.
      std::copy_n(out - std::size_t{new_width} * 4, std::size_t{new_width} * 4, out);
      continue;
    }
    previous = &tap;
    // The middle row accumulates, so it must start at zero for each computed row.
    std::fill(middle.begin(), middle.end(), 0.0f);
    for (std::size_t k = 0; k < tap.weights.size(); ++k) {
      const std::uint8_t* in = &rgba[(std::size_t{tap.first} + k) * width * 4];
      const float w = tap.weights[k];
      for (std::size_t i = 0; i < std::size_t{width} * 4; ++i) middle[i] += w * in[i];
    }
    for (std::uint32_t x = 0; x < new_width; ++x) {
      const Tap& across = horizontal[x];
      for (int c = 0; c < 4; ++c) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < across.weights.size(); ++k) {
          // Channel c of source pixel across.first + k in the vertically filtered row.
          sum += across.weights[k] * middle[(across.first + k) * 4 + static_cast<std::size_t>(c)];
        }
        // The clamp catches float error just past the byte range; std::round sends halves away
        // from zero, so 127.5 becomes 128.
        const float value = std::round(std::clamp(sum, 0.0f, 255.0f));
        out[std::size_t{x} * 4 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(value);
      }
    }
  }
  return result;
}

// Compares only the first n pixels, where n is the whole-pixel count of the shorter input; alpha
// never takes part.
CompareResult compare_pixels(std::span<const std::uint8_t> capture,
                             std::span<const std::uint8_t> reference, double tolerance) {
  CompareResult result;
  const std::size_t n = std::min(capture.size(), reference.size()) / 4;
  // Sized to the capture's whole pixels, so pixels past n stay all zero, alpha included.
  result.difference.resize(capture.size() / 4 * 4, 0);
  std::uint64_t sum = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const auto channel = [&](int c) {
      return static_cast<std::uint8_t>(std::abs(int{capture[k * 4 + c]} - int{reference[k * 4 + c]}));
    };
    const std::uint8_t dr = channel(0), dg = channel(1), db = channel(2);
    // A pixel's difference is its largest RGB channel difference; it drives the maximum, the over
    // count and the grey level.
    const std::uint8_t d = std::max({dr, dg, db});
    result.maximum = std::max(result.maximum, d);
    // Strictly greater: with tolerance 2, a difference of 2 does not count.
    if (static_cast<double>(d) > tolerance) result.over += 1;
    sum += std::uint64_t{dr} + dg + db;
    // Brightens small differences eight times: 10 gives 80, 31 gives 248, and 32 or more saturates
    // at 255.
    const std::uint8_t v = d < 32 ? static_cast<std::uint8_t>(8 * d) : 255;
    result.difference[k * 4 + 0] = v;
    result.difference[k * 4 + 1] = v;
    result.difference[k * 4 + 2] = v;
    result.difference[k * 4 + 3] = 255;
  }
  // With no pixels to compare, mean and share stay 0.
  if (n != 0) {
    // Mean per channel: one pixel differing by 3, 6 and 9 gives 18 / 3 = 6.
    result.mean = static_cast<double>(sum) / (3.0 * static_cast<double>(n));
    result.share = static_cast<double>(result.over) / static_cast<double>(n);
  }
  return result;
}

// The extension is the last dot after the last slash, and only if it is not the name's first
// character. Examples: "out/frame.png" gives "out/frame.diff.png", "out/.hidden" gives
// "out/.hidden.diff.png", and "run.d/frame" gives "run.d/frame.diff.png".
std::string difference_path(const std::string& capture_path) {
  const std::size_t slash = capture_path.find_last_of('/');
  const std::size_t dot = capture_path.find_last_of('.');
  const bool has_extension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
      dot != (slash == std::string::npos ? 0 : slash + 1);
  if (!has_extension) return capture_path + ".diff.png";
  return capture_path.substr(0, dot) + ".diff.png";
}

void compare_capture(const std::string& capture_path, const std::string& reference_path,
                     double tolerance, std::uint32_t width, std::uint32_t height,
                     std::span<const std::uint8_t> rgba) {
  // The reader refuses pictures beyond its pixel budget before allocating them.
  auto reference = read_png(reference_path);
  if (!reference) {
    // Standard output is flushed first so earlier report lines appear before the error.
    std::fflush(stdout);
    std::fprintf(stderr, "[compare] %s doesn't open\n", reference_path.c_str());
    std::fflush(stderr);
    std::exit(1);
  }
  // Taken out of the reference so it can be replaced by the resized picture.
  std::vector<std::uint8_t> pixels = std::move(reference->pixels);
  if (reference->width != width || reference->height != height) {
    std::fprintf(stderr,
                 "[compare] the reference is (%u, %u), the capture %ux%u: resizing the reference\n",
                 reference->width, reference->height, width, height);
    pixels = resize_tent(pixels, reference->width, reference->height, width, height);
  }
  const CompareResult result = compare_pixels(rgba, pixels, tolerance);
  const std::string diff = difference_path(capture_path);
  // The difference is saved at the capture's size, so the reference must be resized first. A
  // returned error text means the save failed.
  if (auto error = write_png(diff, width, height, result.difference)) {
    std::fflush(stdout);
    std::fprintf(stderr, "[tessarin-native] the difference picture didn't save: %s\n", error->c_str());
    std::fflush(stderr);
    std::exit(1);
  }
  std::printf("[compare] mean %.3f / 255, max %u, %.3f%% of pixels differ by more than %s | diff: %s\n",
              result.mean, unsigned{result.maximum}, result.share * 100.0,
              shortest(tolerance).c_str(), diff.c_str());
  std::fflush(stdout);
}

}  // namespace tessarin
