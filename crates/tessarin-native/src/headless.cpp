/*
 * Runs the engine without a window. It creates a GPU context and one offscreen texture sized from
 * the logical metrics, then drives a fixed number of simulated frames at settings.fps with
 * scripted pointer input, keeping at most two submissions outstanding between iterations. For a
 * bench, warm-up frames render but are not recorded. After the loop the GPU timer's last frame is
 * closed, resolved, mapped and read back, and print_bench reports the summaries and optionally
 * saves JSON. For a capture, read_back converts the texture to RGBA before the engine ends, and
 * the PNG is written and optionally compared.
 */
#include "headless.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compare.hpp"
#include "png_file.hpp"

namespace tessarin {
namespace {

// [SECTION] Offscreen target

class OffscreenTarget final : public FrameTarget {
 public:
  // Hands the same view out every frame with no surface to present, and finish adds nothing, so
  // every frame renders into the one texture that read_back later copies.
  explicit OffscreenTarget(gpu::TextureView view) : view_(std::move(view)) {}
  std::optional<AcquiredTarget> acquire(GpuContext&) override {
    return AcquiredTarget{.view = view_, .surface = std::nullopt};
  }
  void finish(gpu::CommandEncoder&, AcquiredTarget&) override {}

 private:
  gpu::TextureView view_;
};

// Clamped at 0 so an equal or backwards clock reading never produces a negative sample.
double ms_between(Clock::time_point from, Clock::time_point to) {
  const double ms = std::chrono::duration<double, std::milli>(to - from).count();
  return ms > 0.0 ? ms : 0.0;
}

// [SECTION] Reports

// Prints the report and writes the JSON file when asked; false when the file did not save.
bool print_bench(std::uint32_t frames, const RuntimeSettings& settings, const RenderMetrics& metrics,
                 FrameStats& stats, double elapsed_ms) {
  const StatsSummary cpu = StatsSummary::from_samples(stats.cpu);
  const StatsSummary allocations = StatsSummary::from_samples(stats.allocations);
  const StatsSummary update = StatsSummary::from_samples(stats.update_allocations);
  const StatsSummary render = StatsSummary::from_samples(stats.render_allocations);
  // A reference into stats, which is why stats is taken non-const; summaries are computed from the
  // sample vectors gathered after the warm-up boundary.
  const PassSummaries& gpu = stats.pass_summaries();
  std::printf("[bench] %u frames measured after %u warm-up frames\n", frames, settings.warmup);
  std::printf("[bench] cpu (update + encode + submit): %s\n", summary_text(cpu).c_str());
  // A busy count of zero means no measured frame returned timestamps, so per-pass lines would be
  // empty.
  if (gpu.busy.count == 0) {
    std::printf("[bench] gpu: no timestamps (the adapter lacks TIMESTAMP_QUERY or no pass asked for one)\n");
  } else {
    std::printf("[bench] gpu busy (union of timed passes): %s\n", summary_text(gpu.busy).c_str());
    std::printf("[bench] gpu span (first pass start to last pass end): %s\n",
                summary_text(gpu.span).c_str());
    for (const auto& [label, summary] : gpu.passes) {
      std::printf("[bench]   %.*s: %s\n", static_cast<int>(label.size()), label.data(),
                  summary_text(summary).c_str());
    }
  }
  // The allocation line appears only when allocation samples were recorded.
  if (allocations.count != 0) {
    std::printf("[bench] allocations: %.1f per frame, at most %s (every thread); on the main thread "
                "in update %.1f (at most %s), in render %.1f (at most %s)\n",
                allocations.average, shortest(allocations.maximum).c_str(), update.average,
                shortest(update.maximum).c_str(), render.average, shortest(render.maximum).c_str());
  }
  // Wall time over the measured frames: 500 frames in 1000 ms gives 2.000 ms a frame and 500
  // frames a second.
  const double per_frame = elapsed_ms / static_cast<double>(frames);
  const double rate = static_cast<double>(frames) * 1000.0 / elapsed_ms;
  std::printf("[bench] throughput: %.3f ms a frame (%.0f frames a second, 2 frames in flight)\n",
              per_frame, rate);
  // Flushed so the report lines are out before any message about the JSON file on standard error.
  std::fflush(stdout);

  if (!settings.json) return true;
  const std::string text =
      bench_json(frames, metrics.logical_width, metrics.logical_height, metrics.render_scale, cpu,
                 gpu, allocations, update, render, per_frame);
  // The report text is passed as bytes; write_file_whole returns a message only on failure.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (auto error = write_file_whole(*settings.json, {bytes, text.size()})) {
    std::fprintf(stderr, "[tessarin-native] the bench report didn't save: %s\n", error->c_str());
    return false;
  }
  return true;
}

// [SECTION] Capture

std::vector<std::uint8_t> read_back(GpuContext& gpu, const gpu::Texture& texture,
                                    std::uint32_t width, std::uint32_t height) {
  // Rows are copied with capture_row_pitch(width) bytes each, which can exceed width * 4, so the
  // buffer holds pitch * height bytes and rows are stepped by pitch below.
  const std::uint64_t pitch = capture_row_pitch(width);
  gpu::Buffer buffer = gpu.device.create_buffer(
      {.label = "tessarin-capture", .size = pitch * height,
       .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  gpu::CommandEncoder encoder = gpu.device.create_command_encoder({.label = "capture"});
  encoder.copy_texture_to_buffer(
      {.texture = texture},
      {.buffer = buffer,
       .layout = {.bytes_per_row = static_cast<std::uint32_t>(pitch), .rows_per_image = height}},
      {width, height, 1});
  gpu.queue.submit(encoder.finish());
  bool mapped = false;
  // mapped is set by the callback, and stays false unless Success was reported by the time
  // wait_idle returns.
  buffer.map_async(gpu::MapMode::Read, 0, gpu::kWholeSize,
                   [&mapped](gpu::MapAsyncStatus status) { mapped = status == gpu::MapAsyncStatus::Success; });
  gpu.device.wait_idle();
  // Zero-filled, so a failed map or a short mapped range still yields an image of the right size.
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  if (mapped) {
    const std::span<const std::byte> bytes = buffer.get_const_mapped_range();
    // BGRA surfaces swap bytes 0 and 2 into RGBA order; alpha is always written as 255.
    const bool bgra = gpu.surface_format == gpu::TextureFormat::Bgra8Unorm ||
                      gpu.surface_format == gpu::TextureFormat::Bgra8UnormSrgb;
    // The size check guards against reading past the mapped range; if it fails every row stays
    // zero.
    for (std::uint32_t y = 0; bytes.size() >= pitch * height && y < height; ++y) {
      const auto* row = reinterpret_cast<const std::uint8_t*>(bytes.data()) + y * pitch;
      std::uint8_t* out = &rgba[std::size_t{y} * width * 4];
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = row + std::size_t{x} * 4;
        out[x * 4 + 0] = bgra ? p[2] : p[0];
        out[x * 4 + 1] = p[1];
        out[x * 4 + 2] = bgra ? p[0] : p[2];
        out[x * 4 + 3] = 255;
      }
    }
    buffer.unmap();
  }
  return rgba;
}

}  // namespace

void run_offscreen(const RuntimeSettings& settings, const AppFactory& factory,
                   const gpu::InstanceDescriptor& instance) {
  // Without a GPU there is nothing to render, so the process ends with status 1.
  auto created = GpuContext::create(settings.gpu, std::nullopt, instance);
  if (!created) {
    std::fprintf(stderr, "[tessarin-native] no GPU: %s\n", created.error().c_str());
    std::exit(1);
  }
  GpuContext gpu = std::move(created.value().context);

  const RenderMetrics metrics = RenderMetrics::from_logical(
      settings.size[0], settings.size[1], settings.scale, settings.render_scale_cap,
      settings.fluid_root);
  const std::uint32_t largest = gpu.device.limits().max_texture_dimension_2d;
  // A texture larger than the device limit could not be created, so the run ends here.
  if (metrics.pixel_width > largest || metrics.pixel_height > largest) {
    std::fprintf(stderr,
                 "[tessarin-native] %ux%u pixels is more than this GPU's largest texture (%u)\n",
                 metrics.pixel_width, metrics.pixel_height, largest);
    std::exit(1);
  }

  // Uses the surface format so pipelines match the windowed path; CopySrc lets read_back copy it
  // out.
  gpu::Texture texture = gpu.device.create_texture(
      {.label = "tessarin-offscreen",
       .size = {metrics.pixel_width, metrics.pixel_height, 1},
       .format = gpu.surface_format,
       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  OffscreenTarget target(texture.create_view());

  const bool bench = settings.mode == RunKind::Bench;
  // Bench: measured frames plus warm-up, e.g. 300 + 60 = 360. Capture: capture_frames from the
  // capture time and fps. UINT64_MAX as the boundary means a capture never restarts or records
  // stats.
  const std::uint64_t total = bench ? std::uint64_t{settings.bench_frames} + settings.warmup
                                    : capture_frames(settings.capture_at, settings.fps);
  const std::uint64_t boundary = bench ? settings.warmup : UINT64_MAX;

  // Read before gpu is moved into the engine below.
  const std::string adapter = gpu.adapter_info.name;
  const std::string_view backend = gpu::to_string(gpu.adapter_info.backend);
  const std::string_view format = gpu::to_string(gpu.surface_format);
  std::unique_ptr<Engine> engine =
      Engine::create(settings, std::move(gpu), metrics, std::nullopt, true, factory);
  Clock::time_point measure_start = Clock::now();

  std::fprintf(stderr, "[tessarin-native] %s %sx%s at %sx (%ux%u), %llu frames at %s fps on %s (%.*s), %.*s\n",
               bench ? "bench" : "capture", shortest(settings.size[0]).c_str(),
               shortest(settings.size[1]).c_str(), shortest(metrics.render_scale).c_str(),
               metrics.pixel_width, metrics.pixel_height, static_cast<unsigned long long>(total),
               shortest(settings.fps).c_str(), adapter.c_str(), static_cast<int>(backend.size()),
               backend.data(), static_cast<int>(format.size()), format.data());

  // Submissions of the frames still in flight, oldest first (at most 2 stay outstanding).
  std::array<gpu::SubmissionIndex, 3> in_flight{};
  std::size_t outstanding = 0;
  // context lives inside the engine, so everything using it must run before engine.reset().
  GpuContext& context = engine->gpu;
  for (std::uint64_t i = 0; i < total; ++i) {
    // Waiting idle keeps warm-up work out of the measured time; since everything has finished,
    // in_flight is emptied, then stats and the clock restart.
    if (i == boundary) {
      context.device.wait_idle();
      outstanding = 0;
      engine->restart_stats();
      measure_start = Clock::now();
    }
    const Clock::time_point frame_start = Clock::now();
    // Simulated time, e.g. frame 30 at 60 fps is 0.5 s; dt is 0 on the first frame only.
    const double t = static_cast<double>(i) / settings.fps;
    const float dt = i == 0 ? 0.0f : static_cast<float>(1.0 / settings.fps);

    if (settings.move) {
      const auto& m = *settings.move;
      // Linear path from (m[0], m[1]) to (m[2], m[3]); f reaches 1 on the last frame, and
      // max(total, 2) keeps the divisor at least 1 when total is 1.
      const float f = static_cast<float>(static_cast<double>(i) /
                                         static_cast<double>(std::max<std::uint64_t>(total, 2) - 1));
      engine->input.pointer_moved(m[0] + f * (m[2] - m[0]), m[1] + f * (m[3] - m[1]), t);
    } else if (settings.orbit) {
      // A figure around the centre with amplitude a quarter of the logical size; the 1.3 factor
      // makes x and y drift out of phase.
      const auto a = static_cast<float>(t * 0.8);
      engine->input.pointer_moved((std::cos(a) * 0.25f + 0.5f) * metrics.logical_width,
                                  (std::sin(1.3f * a) * 0.25f + 0.5f) * metrics.logical_height, t);
    } else if (settings.pointer) {
      engine->input.pointer_moved((*settings.pointer)[0], (*settings.pointer)[1], t);
    }
    // The primary button goes down on the first frame and is never released by this loop.
    if (i == 0 && settings.press) engine->input.button(PointerButton::Primary, true, t);

    const UpdateResult result = engine->update(t, dt);
    if (result == UpdateResult::Quit) break;
    // Idle frames skip rendering, except the last one, so a capture reads a texture rendered on
    // the final frame unless the app quit.
    if (result == UpdateResult::Idle && i + 1 < total) continue;

    FrameResult frame = engine->render(target);
    // Only frames that submitted enter in_flight and, past the boundary, record their CPU time
    // from frame start to submission.
    if (frame.target) {
      in_flight[outstanding++] = frame.submission;
      if (i >= boundary) {
        const Clock::time_point now = Clock::now();
        engine->record_stats(now, ms_between(frame_start, now), 0.0);
      }
    }
    // With three outstanding, wait for the oldest and shift the rest down, leaving two in flight.
    if (outstanding == 3) {
      // Wait for the submission two frames back, not for the whole device.
      context.device.wait_for(in_flight[0]);
      in_flight[0] = in_flight[1];
      in_flight[1] = in_flight[2];
      outstanding = 2;
    }
  }

  context.device.wait_idle();
  // Elapsed time includes the final wait, so every measured frame's GPU work is counted.
  const double elapsed = ms_between(measure_start, Clock::now());
  // Final timer drain; each wait_idle lets the preceding GPU work or map callback complete before
  // the next step. Passing had_passes false makes resolve include the slot just closed.
  if (engine->timer && engine->stats) {
    GpuTimer& timer = *engine->timer;
    const GpuTimer::ClosedFrame closed = timer.close_frame();
    context.device.wait_idle();
    if (auto resolve = timer.resolve(context.device, false, closed.slot)) context.queue.submit(*resolve);
    timer.map_written();
    context.device.wait_idle();
    timer.read_back(context.device, engine->stats->gpu_frames);
    timer.stop_recording();
  }

  if (bench) {
    // Without stats nothing is printed and the run counts as saved.
    const bool saved =
        !engine->stats || print_bench(settings.bench_frames, settings, metrics, *engine->stats, elapsed);
    if (!saved) {
      // The engine ends before exit so the app's threads stop first.
      engine.reset();
      std::exit(1);
    }
  } else {
    // Read back while the engine still owns the context and the texture holds the last frame.
    const std::vector<std::uint8_t> rgba =
        read_back(context, texture, metrics.pixel_width, metrics.pixel_height);
    // The app's threads end before the files are written: the failures below end the process.
    engine.reset();
    if (auto error = write_png(settings.capture_path, metrics.pixel_width, metrics.pixel_height, rgba)) {
      std::fprintf(stderr, "[tessarin-native] the capture didn't save: %s\n", error->c_str());
      std::exit(1);
    }
    std::printf("[capture] %s\n", settings.capture_path.c_str());
    std::fflush(stdout);
    if (settings.compare) {
      compare_capture(settings.capture_path, *settings.compare, settings.tolerance,
                      metrics.pixel_width, metrics.pixel_height, rgba);
    }
  }
  // Also ends the engine on the bench path; on the capture path it is already empty.
  engine.reset();
}

}  // namespace tessarin
