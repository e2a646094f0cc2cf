// The framework's per-run state and the interface the application implements.
//
// The windowed runner and the offscreen run own one `Engine` each. `Engine::create` builds the
// overlay, the audio output, the device info, the GPU pass timer, the reduced-motion watcher and
// then the application through the `AppFactory` it was given (the app's `App::new`), and calls
// `Application::resize` once. Every frame the runner calls `Engine::update` (framework work, then
// `Application::update` with a `FrameContext`) and, when it asks for a frame, `Engine::render`,
// which uploads the overlay, hands a `RenderFrame` to `Application::render` (the app records its
// passes, acquires the frame target through the `FrameEncoder` and draws its final pass with the
// overlay at its end) and then finishes the frame: the target's finish step, the timer's resolve,
// submission and the timer's maps.
//
// Threads: everything here runs on the main thread. `LoopWaker::wake` may be called from any
// thread; the reduced-motion flag is written by its watcher thread. Errors: nothing here returns
// an error; start-up failures of the parts it builds are fatal stops owned by those parts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <tessarin/gpu.hpp>

#include "audio/output.hpp"
#include "device_info.hpp"
#include "frame_target.hpp"
#include "gpu/gpu_context.hpp"
#include "gpu/gpu_timer.hpp"
#include "input.hpp"
#include "overlay/overlay.hpp"
#include "render_metrics.hpp"
#include "runtime_settings.hpp"
#include "stats.hpp"
#include "tween.hpp"

namespace tessarin {

struct AppConfig;   // the application's configuration (app_config.hpp)
struct RunOptions;  // the run's options (options.hpp)

// Pointer icons the app may ask for. While the overlay reports a hovered clickable region the
// runner shows `Pointer` instead, unless the code is `None` (hidden).
enum class Cursor : std::uint8_t {
  Crosshair = 0,
  Default = 1,
  Grab = 2,
  Grabbing = 3,
  Move = 4,
  None = 5,
  NotAllowed = 6,
  Pointer = 7,
  Text = 8,
};

// The app's requests to the window; the runner applies them after every update.
struct WindowControl {
  std::optional<std::string> title;      // a new title to set once
  std::uint8_t quit = 0;                 // 1 leaves the event loop
  std::uint8_t fullscreen = 0;           // current state, kept by the runner
  std::uint8_t ready = 0;                // the app's first picture is complete
  std::uint8_t idle = 0;                 // skip rendering this frame; cleared before every update
  std::uint8_t fullscreen_request = 2;   // 0 leave, 1 enter, 2 no request
  Cursor cursor = Cursor::Default;
  std::shared_ptr<std::atomic<bool>> reduced_motion;  // the desktop's preference (watcher thread)
  std::uint8_t reduced_motion_forced = 0;             // "--reduced-motion"

  bool reduced_motion_now() const {
    return reduced_motion_forced != 0 ||
           (reduced_motion && reduced_motion->load(std::memory_order_relaxed));
  }
};

// The opaque cover over the first frames; fades out once the app is ready.
struct IntroVeil {
  std::uint64_t state = 2;   // 0 waiting for ready, 1 fading, 2 off
  double start = 0.0;        // when the fade began (valid while fading)
  CubicBezier curve = kEase;
  float delay = 0.0f;
  float duration = 1.2f;     // seconds; the reduced-motion duration when the fade starts under it
};

// The event loop's wake-up handle: copyable, callable from any thread. It makes the runner request
// a redraw. None in the offscreen run.
class LoopWaker {
 public:
  explicit LoopWaker(std::function<void()> ping)
      : ping_(std::make_shared<const std::function<void()>>(std::move(ping))) {}
  void wake() const {
    if (ping_ && *ping_) (*ping_)();
  }

 private:
  std::shared_ptr<const std::function<void()>> ping_;
};

// Everything `Application::update` may read or request this frame. Borrowed from the engine for
// the one call.
struct FrameContext {
  std::optional<float> refresh;         // monitor refresh rate in Hz, when known
  audio::AudioOutput& audio;            // ring ends, analysis results
  GpuContext& gpu;                      // device, queue, samplers
  InputState& input;                    // this frame's input
  Overlay& overlay;                     // already started for this frame
  const DeviceInfo& device;
  const std::optional<LoopWaker>& waker;
  WindowControl& window;
  std::uint64_t frame;                  // frames updated before this one
  double t;                             // seconds since start
  RenderMetrics metrics;                // sizes of this frame
  float dt;                             // seconds since the previous frame
  std::uint8_t offscreen;               // 1 in the offscreen run
  std::uint8_t reduced_motion;          // this frame's reduced-motion state
};

// The per-frame encoding state of a render. The app gets the pending command encoder from it,
// asks for the frame target when its offscreen passes are recorded, and draws its final pass into
// `target_view()`.
class FrameEncoder {
 public:
  FrameEncoder(GpuContext& gpu, FrameTarget& target) : gpu_(gpu), target_(target) {}
  FrameEncoder(const FrameEncoder&) = delete;
  FrameEncoder& operator=(const FrameEncoder&) = delete;

  // The pending encoder "tessarin-frame", created when none is pending.
  gpu::CommandEncoder& encoder();
  // Acquires the frame target once a frame: submits what is recorded so far first, so the GPU
  // works while the thread waits for the surface. False when no target could be had (and for the
  // rest of the frame after that).
  bool acquire_target();
  // The view to draw the final pass into; only after `acquire_target` returned true.
  const gpu::TextureView& target_view() const;

  double acquire_ms() const { return acquire_ms_; }

 private:
  friend class Engine;
  GpuContext& gpu_;
  FrameTarget& target_;
  std::optional<gpu::CommandEncoder> pending_;
  std::optional<AcquiredTarget> acquired_;
  double acquire_ms_ = 0.0;
  bool acquire_failed_ = false;
};

// What `Application::render` works with. The app records its passes (each asks `timer` for its
// timestamps, when there is a timer), calls `encoder.acquire_target()`, and when it returned true
// draws the final pass into `encoder.target_view()` with `overlay` drawn at the pass's end.
struct RenderFrame {
  FrameEncoder& encoder;
  GpuContext& gpu;
  Overlay& overlay;
  GpuTimer* timer;                       // null when passes are not timed
  const RenderMetrics& metrics;
  double t;
  float dt;
  std::uint64_t frame;                   // the engine's frame counter (updates so far)
};

// What `App::new` receives, in the order of its arguments.
struct AppInit {
  audio::AudioOutput& audio;
  GpuContext& gpu;
  const RunOptions& options;
  Overlay& overlay;
  const DeviceInfo& device;
  const AppConfig& config;
  RenderMetrics metrics;
  std::optional<LoopWaker> waker;        // released after the factory returns
};

// The application the engine drives. Made by the factory once the engine's own parts exist, and
// made again (new GPU context and overlay) after a lost device; destroyed on the main thread.
class Application {
 public:
  virtual ~Application() = default;
  virtual void resize(GpuContext& gpu, float logical_width, float logical_height) = 0;
  virtual void update(FrameContext& frame) = 0;
  virtual void render(RenderFrame& frame) = 0;
};

using AppFactory = std::function<std::unique_ptr<Application>(AppInit& init)>;

// Result of `Engine::update`.
enum class UpdateResult : std::uint8_t { Quit = 0, Render = 1, Idle = 2 };

// Result of `Engine::render`: the time spent acquiring and the acquired target (none when no
// target could be had; the window's carries the surface texture to present).
struct FrameResult {
  double acquire_ms = 0.0;
  std::optional<AcquiredTarget> target;
  gpu::SubmissionIndex submission = 0;  // the frame's last submission
};

class Engine {
 public:
  // Builds the engine in its fixed order: overlay, audio, device info, timer, reduced motion,
  // chrome, app (through the factory), resize, veil, statistics.
  static std::unique_ptr<Engine> create(const RuntimeSettings& settings, GpuContext gpu,
                                        const RenderMetrics& metrics,
                                        std::optional<LoopWaker> waker, bool offscreen,
                                        AppFactory factory);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  UpdateResult update(double t, float dt);
  FrameResult render(FrameTarget& target);
  // A new app on the current context and overlay (start-up and device rebuild), then its resize.
  void build_app();
  // Records a presented frame into the statistics with this frame's allocation counts.
  void record_stats(Clock::time_point now, double cpu_ms, double acquire_ms);
  // Empties the statistics (the bench's warm-up boundary) and restarts allocation counting.
  void restart_stats();

  // Fields, in the engine's order. Public: the runner and the offscreen run work on them.
  std::unique_ptr<Application> app;
  InputState input;
  std::unique_ptr<Overlay> overlay;
  std::optional<FrameStats> stats;       // statistics on or a bench
  std::optional<LoopWaker> waker;
  IntroVeil veil;
  std::unique_ptr<audio::AudioOutput> audio;
  WindowControl window;
  DeviceInfo device;
  RuntimeSettings settings;
  GpuContext gpu;
  std::optional<GpuTimer> timer;
  std::optional<float> refresh;
  std::uint64_t frame = 0;
  RenderMetrics metrics;
  double t = 0.0;
  float dt = 0.0f;
  std::uint8_t offscreen = 0;
  std::uint8_t intro_started = 0;
  std::uint8_t first_frame_rendered = 0;
  AppFactory factory;

 private:
  Engine() = default;
  std::uint64_t last_update_allocations_ = 0;   // main thread, last update
  std::uint64_t last_render_allocations_ = 0;   // main thread, last render
  std::optional<std::uint64_t> allocation_base_;  // every thread, at the last record
};

}  // namespace tessarin
