/*
 * Runs one app frame by frame over a GPU context it owns, together with the overlay, audio output,
 * optional GPU timer and statistics. update advances audio, input and overlay, draws the intro
 * veil, calls the app's update and returns Quit, Idle or Render. render lets the app record into a
 * FrameEncoder, which creates its command encoder lazily and acquires the target at most once. It
 * then finishes the target and submits it, plus the timer's resolve when a timer exists. update
 * and render each count their thread's allocations, and record_stats turns those counts into
 * series.
 */
#include "engine.hpp"

#include <algorithm>
#include <chrono>

#include "alloc_counter.hpp"
#include "desktop.hpp"

namespace tessarin {

// [SECTION] FrameEncoder

gpu::CommandEncoder& FrameEncoder::encoder() {
  // Created on first use; frames that record nothing never make an encoder.
  if (!pending_) pending_ = gpu_.device.create_command_encoder({.label = "tessarin-frame"});
  return *pending_;
}

bool FrameEncoder::acquire_target() {
  // Acquires at most once per encoder; a failure is sticky, so later calls return false without
  // trying again.
  if (acquired_) return true;
  if (acquire_failed_) return false;
  if (pending_) {
    // Work recorded before the target exists is submitted first, so the queue gets it ahead of the
    // target's commands.
    gpu_.queue.submit(pending_->finish());
    pending_.reset();
  }
  const auto before = std::chrono::steady_clock::now();
  acquired_ = target_.acquire(gpu_);
  const auto after = std::chrono::steady_clock::now();
  const double ms = std::chrono::duration<double, std::milli>(after - before).count();
  acquire_ms_ += ms > 0.0 ? ms : 0.0;
  if (!acquired_) acquire_failed_ = true;
  return acquired_.has_value();
}

// Precondition: acquire_target returned true, otherwise acquired_ is empty.
const gpu::TextureView& FrameEncoder::target_view() const { return acquired_->view; }

// [SECTION] Construction

std::unique_ptr<Engine> Engine::create(const RuntimeSettings& settings, GpuContext gpu,
                                       const RenderMetrics& metrics,
                                       std::optional<LoopWaker> waker, bool offscreen,
                                       AppFactory factory) {
  std::unique_ptr<Engine> engine(new Engine());
  Engine& e = *engine;
  e.settings = settings;
  e.gpu = std::move(gpu);
  e.metrics = metrics;
  e.offscreen = offscreen ? 1 : 0;
  e.factory = std::move(factory);
  e.waker = std::move(waker);

  // The overlay and audio must exist before build_app, because the app's init takes references to
  // them.
  e.overlay = std::make_unique<Overlay>(e.gpu);
  e.overlay->viewport = metrics;
  e.audio = std::make_unique<audio::AudioOutput>(audio::AudioOutputConfig{
      .fft_size = settings.analysis_fft_size,
      .db_floor = settings.analysis_db_floor,
      .db_ceiling = settings.analysis_db_ceiling,
      .smoothing = settings.analysis_smoothing,
      .offscreen = offscreen,
      .gesture_gated = settings.gesture_gated_audio != 0 && !offscreen,
  });
  e.device = DeviceInfo::read();

  const bool measuring = settings.stats != 0 || settings.mode == RunKind::Bench;
  if (measuring) e.timer = GpuTimer::create(e.gpu);

  // The first value is read synchronously; the watcher holds only a weak_ptr, so it stops once the
  // engine drops this flag.
  e.window.reduced_motion = std::make_shared<std::atomic<bool>>(system_reduced_motion());
  e.window.reduced_motion_forced = settings.reduced_motion;
  // A forced setting is never overwritten, so no watcher is started.
  if (!settings.reduced_motion) start_reduced_motion_watcher(e.window.reduced_motion);

  if (settings.app_config && settings.app_config->chrome) e.overlay->load_chrome(*settings.app_config->chrome);
  e.build_app();

  // Veil states: 0 fully covering until the app is ready, 1 fading from start, 2 gone.
  if (settings.intro_veil) {
    e.veil = IntroVeil{.state = 0, .start = 0.0, .curve = kEase, .delay = 0.0f,
                       .duration = settings.intro_veil->duration};
  } else {
    e.veil.state = 2;
  }
  // Statistics exist whenever they are on or the run is a bench, timer or not.
  if (measuring) e.stats.emplace();
  return engine;
}

void Engine::build_app() {
  // Dereferences run_options and app_config, so both must be set before create.
  AppInit init{
      .audio = *audio,
      .gpu = gpu,
      .options = *settings.run_options,
      .overlay = *overlay,
      .device = device,
      .config = *settings.app_config,
      .metrics = metrics,
      .waker = waker,
  };
  std::unique_ptr<Application> made = factory(init);
  init.waker.reset();
  app = std::move(made);
  // The app gets its logical size before its first update.
  app->resize(gpu, metrics.logical_width, metrics.logical_height);
}

Engine::~Engine() {
  // The app ends its threads before the audio output and the GPU objects it uses go.
  app.reset();
  overlay.reset();
  audio.reset();
  timer.reset();
  // Staged work that no frame submitted (zeroing of new buffers, queue writes) still holds its
  // objects: flush it and let the GPU finish before the context goes.
  if (gpu.device) {
    // An empty submission still sends the staged work.
    gpu.queue.submit(std::span<const gpu::CommandBuffer>{});
    gpu.device.wait_idle();
  }
}

// [SECTION] Frame update

UpdateResult Engine::update(double frame_t, float frame_dt) {
  const std::uint64_t update_mark = thread_allocations();
  t = frame_t;
  dt = frame_dt;
  gpu.device.poll();
  if (stats) {
    // Reads back timings of earlier frames before this frame adds passes.
    if (timer) timer->read_back(gpu.device, stats->gpu_frames);
    stats->update_allocation_mark = update_mark;
    // Cleared so a frame that does not render carries no stale render mark.
    stats->render_allocation_mark.reset();
  }
  audio->unlock(input.user_activated != 0);
  // Without app-side ready signals, the window counts as ready from the update after the first
  // rendered frame.
  if (first_frame_rendered && !settings.app_signals_ready) window.ready = 1;
  audio->update(dt);
  input.update_pointer(metrics.logical_width, metrics.logical_height);
  const bool reduced = window.reduced_motion_now();
  overlay->begin_frame(t, dt, metrics, reduced, input);

  if (veil.state != 2) {
    float cover = 1.0f;
    if (veil.state == 1) {
      float p = 1.0f;
      // A zero duration gives p = 1, so the veil clears at once.
      if (veil.duration > 0.0f) {
        // Example: delay 0, duration 0.5 and 0.25 s since start give p = 0.5, so cover = 1 -
        // ease(curve, 0.5).
        p = std::clamp(static_cast<float>(t - veil.start - veil.delay) / veil.duration, 0.0f, 1.0f);
      }
      cover = 1.0f - ease(veil.curve, p);
    }
    if (cover > 0.0f) {
      const auto& c = settings.veil_colour;
      overlay->rect(Rect{0.0f, 0.0f, metrics.logical_width, metrics.logical_height},
                    Color{c[0], c[1], c[2], c[3] * cover}, 0.0f);
    }
  }

  // Cleared each frame, so the app must set idle again on every frame it wants to skip.
  window.idle = 0;
  FrameContext context{
      .refresh = refresh,
      .audio = *audio,
      .gpu = gpu,
      .input = input,
      .overlay = *overlay,
      .device = device,
      .waker = waker,
      .window = window,
      .frame = frame,
      .t = t,
      .metrics = metrics,
      .dt = dt,
      .offscreen = offscreen,
      .reduced_motion = static_cast<std::uint8_t>(reduced ? 1 : 0),
  };
  app->update(context);
  overlay->draw_chrome(gpu);
  overlay->draw_focus_ring();

  // Runs once, on the first update that finds the window ready; the fade starts at this frame's t.
  if (window.ready && !intro_started) {
    intro_started = 1;
    // The reduced-motion duration is chosen only once, as the fade starts.
    if (veil.state != 2 && reduced && settings.intro_veil) {
      veil.duration = settings.intro_veil->reduced_motion_duration;
    }
    if (veil.state == 0) {
      veil.state = 1;
      veil.start = t;
    }
    overlay->start_chrome_intro(t, reduced);
  }
  // Per-frame input is cleared only after the app and overlay have read it.
  input.clear_frame();
  frame += 1;

  // Measured before the early returns, so Quit and Idle frames record it too.
  if (stats) last_update_allocations_ = thread_allocations() - update_mark;
  // Quit is checked before idle, so a quitting frame is never counted as skipped.
  if (window.quit) return UpdateResult::Quit;
  if (window.idle) {
    if (stats) stats->skipped += 1;
    return UpdateResult::Idle;
  }
  return UpdateResult::Render;
}

// [SECTION] Render

FrameResult Engine::render(FrameTarget& target) {
  const std::uint64_t render_mark = thread_allocations();
  if (stats) stats->render_allocation_mark = render_mark;
  overlay->upload(gpu);
  FrameEncoder encoder(gpu, target);
  RenderFrame frame_info{
      .encoder = encoder,
      .gpu = gpu,
      .overlay = *overlay,
      .timer = timer ? &*timer : nullptr,
      .metrics = metrics,
      .t = t,
      .dt = dt,
      .frame = frame,
  };
  app->render(frame_info);

  FrameResult result;
  result.acquire_ms = encoder.acquire_ms();
  // No target was acquired, because the app never asked or acquisition failed: only recorded work
  // is submitted, no target is returned and the first frame is not marked rendered.
  if (!encoder.acquired_) {
    if (encoder.pending_) result.submission = gpu.queue.submit(encoder.pending_->finish());
  } else {
    // Reuses the pending encoder or creates one, so the finishing commands follow the app's own.
    gpu::CommandEncoder& commands = encoder.encoder();
    target.finish(commands, *encoder.acquired_);
    std::optional<gpu::CommandBuffer> resolve;
    if (timer) {
      // The timer frame is closed before its resolve is built, and both go out with the frame's
      // commands.
      const GpuTimer::ClosedFrame closed = timer->close_frame();
      resolve = timer->resolve(gpu.device, closed.had_passes, closed.slot);
    }
    // The second buffer is a placeholder when there is no resolve; the span then covers only the
    // first.
    std::array<gpu::CommandBuffer, 2> buffers{commands.finish(), resolve ? *resolve : gpu::CommandBuffer{}};
    result.submission = gpu.queue.submit(std::span(buffers.data(), resolve ? 2 : 1));
    // Its commands were consumed by finish, so the encoder must not be submitted again.
    encoder.pending_.reset();
    if (timer) timer->map_written();
    first_frame_rendered = 1;
    // The acquired target moves to the caller with the result.
    result.target = std::move(encoder.acquired_);
  }
  if (stats) last_render_allocations_ = thread_allocations() - render_mark;
  return result;
}

// [SECTION] Statistics

void Engine::record_stats(Clock::time_point now, double cpu_ms, double acquire_ms) {
  if (!stats) return;
  stats->record(now, cpu_ms, acquire_ms);
  const std::uint64_t total = total_allocations();
  // The first record only sets the base; after that each sample is the allocation total since the
  // previous record, alongside the last update and render counts.
  if (allocation_base_) {
    stats->allocations.push_back(static_cast<double>(total - *allocation_base_));
    stats->update_allocations.push_back(static_cast<double>(last_update_allocations_));
    stats->render_allocations.push_back(static_cast<double>(last_render_allocations_));
  }
  allocation_base_ = total;
}

void Engine::restart_stats() {
  if (!stats) return;
  stats->clear_series();
  // Rebasing makes the next sample count from the restart, not from the last record.
  allocation_base_ = total_allocations();
}

}  // namespace tessarin
