// Picture analysis at several picture sizes (its 5,184 + 448 samples do not depend on the size),
// and a whole still job (WebP decode plus analysis) of a 1920 x 1080 picture for comparison.
#include <benchmark/benchmark.h>

#include "assets.hpp"
#include "classes/media_queue.hpp"
#include "utils/projects.hpp"
#include "media_fixtures.hpp"

namespace {

using portfolio::testing::solid_rgba;

// Times analyse_picture alone on a picture whose width and height are the benchmark's two
// arguments.
void BM_AnalysePicture(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0)), h = static_cast<std::uint32_t>(state.range(1));
  std::vector<std::uint8_t> px = solid_rgba(w, h, 0, 0, 0);
  // Fills every byte from its own index so the picture is not one solid colour; solid_rgba only
  // sizes the buffer here.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  for (auto _ : state) {
    portfolio::PictureAnalysis a = portfolio::analyse_picture(px, w, h);
    // Passing the luma data to DoNotOptimize keeps the analysis from being optimised away as
    // unused.
    benchmark::DoNotOptimize(a.luma.data());
  }
  state.counters["samples"] = 96 * 54 + 28 * 16;
}
BENCHMARK(BM_AnalysePicture)->Args({64, 36})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

void BM_StillJob1920x1080(benchmark::State& state) {
  std::vector<std::uint8_t> px = solid_rgba(1920, 1080, 0, 0, 0);
  // Bytes change every 4,096 (1,024 pixels) and wrap after 255: byte 5,000 is 1, and byte
  // 1,048,576 is 0 again.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i / 4096) & 0xff);
  // Encoded once, outside the loop, so each iteration times only the decode and analysis.
  const std::vector<std::uint8_t> webp = portfolio::testing::encode_webp(px, 1920, 1080);
  for (auto _ : state) {
    auto result = portfolio::run_media_job({.kind = portfolio::MEDIA_STILL, .project = 0, .bytes = webp});
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_StillJob1920x1080)->Unit(benchmark::kMillisecond);

// The same job on the first embedded project picture.
void BM_StillJobEmbedded(benchmark::State& state) {
  // Stays empty when no project has a found image, and the job then runs on no bytes.
  std::span<const std::uint8_t> bytes;
  for (const portfolio::Project& project : portfolio::load_projects()) {
    if (project.image) {
      if (auto found = tessarin::find_asset(*project.image)) {
        bytes = *found;
        break;
      }
    }
  }
  for (auto _ : state) {
    auto result = portfolio::run_media_job({.kind = portfolio::MEDIA_STILL, .project = 0, .bytes = bytes});
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_StillJobEmbedded)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
