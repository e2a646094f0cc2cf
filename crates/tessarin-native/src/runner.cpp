// [SECTION] index: key names, runner record, start-up, frame, device rebuild, events, pacing.
#include "runner.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
// Xlib defines None as a macro; the cursor code of that name is ours.
#undef None

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cursor_icons.hpp"
#include "desktop.hpp"
#include "frame_pacing.hpp"
#include "presenter.hpp"
#include "window_fit.hpp"

namespace tessarin {

namespace {

// [SECTION] Key names: SDL key codes to W3C key values.

std::optional<std::string_view> named_key(SDL_Keycode code) {
  // Maps SDL key codes that have a fixed name to key value strings. Keypad Enter and the second
  // Return both give Enter, and left and right modifiers share one name. Any other code returns
  // nullopt, so logical_key treats it as a character or as unidentified.
  switch (code) {
    case SDLK_RETURN: case SDLK_KP_ENTER: case SDLK_RETURN2: return "Enter";
    case SDLK_ESCAPE: return "Escape";
    case SDLK_BACKSPACE: return "Backspace";
    case SDLK_TAB: return "Tab";
    case SDLK_DELETE: return "Delete";
    case SDLK_INSERT: return "Insert";
    case SDLK_UP: return "ArrowUp";
    case SDLK_DOWN: return "ArrowDown";
    case SDLK_LEFT: return "ArrowLeft";
    case SDLK_RIGHT: return "ArrowRight";
    case SDLK_HOME: return "Home";
    case SDLK_END: return "End";
    case SDLK_PAGEUP: return "PageUp";
    case SDLK_PAGEDOWN: return "PageDown";
    case SDLK_LSHIFT: case SDLK_RSHIFT: return "Shift";
    case SDLK_LCTRL: case SDLK_RCTRL: return "Control";
    case SDLK_LALT: case SDLK_RALT: return "Alt";
    case SDLK_LGUI: case SDLK_RGUI: return "Meta";
    case SDLK_CAPSLOCK: return "CapsLock";
    case SDLK_NUMLOCKCLEAR: return "NumLock";
    case SDLK_SCROLLLOCK: return "ScrollLock";
    case SDLK_PAUSE: return "Pause";
    case SDLK_PRINTSCREEN: return "PrintScreen";
    case SDLK_APPLICATION: return "ContextMenu";
    case SDLK_F1: return "F1";
    case SDLK_F2: return "F2";
    case SDLK_F3: return "F3";
    case SDLK_F4: return "F4";
    case SDLK_F5: return "F5";
    case SDLK_F6: return "F6";
    case SDLK_F7: return "F7";
    case SDLK_F8: return "F8";
    case SDLK_F9: return "F9";
    case SDLK_F10: return "F10";
    case SDLK_F11: return "F11";
    case SDLK_F12: return "F12";
    default: return std::nullopt;
  }
}

// Encodes one code point as UTF-8 in one to four bytes, chosen by range. For example, U+00E9 is
// below 0x800, so it becomes 0xC3 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Named keys come first. Otherwise a key code without the scancode mask bit, at least a space and
// not DEL, is a printable character. Any other key becomes Unidentified and carries its scancode.
Key logical_key(const SDL_Keysym& keysym) {
  if (const auto name = named_key(keysym.sym)) return Key::named_key(*name);
  const auto code = static_cast<std::uint32_t>(keysym.sym);
  if ((code & SDLK_SCANCODE_MASK) == 0 && code >= 32 && code != 127) {
    Key key{.kind = Key::Kind::Character};
    std::uint32_t cp = code;
    // SDL reports the unshifted key; the logical key of a shifted letter is the capital.
    if ((keysym.mod & (KMOD_SHIFT | KMOD_CAPS)) && cp >= 'a' && cp <= 'z') cp -= 32;
    append_utf8(key.characters, cp);
    return key;
  }
  return Key{.kind = Key::Kind::Unidentified, .native = static_cast<std::uint32_t>(keysym.scancode)};
}

// The toolkit cursor for an icon: a system cursor, or one made from our bitmaps for the hands.
SDL_Cursor* make_cursor(CursorIcon icon) {
  auto system = [](SDL_SystemCursor id) { return SDL_CreateSystemCursor(id); };
  switch (icon) {
    case CursorIcon::Arrow: return system(SDL_SYSTEM_CURSOR_ARROW);
    case CursorIcon::Crosshair: return system(SDL_SYSTEM_CURSOR_CROSSHAIR);
    case CursorIcon::Move: return system(SDL_SYSTEM_CURSOR_SIZEALL);
    case CursorIcon::NotAllowed: return system(SDL_SYSTEM_CURSOR_NO);
    case CursorIcon::PointingHand: return system(SDL_SYSTEM_CURSOR_HAND);
    case CursorIcon::TextBeam: return system(SDL_SYSTEM_CURSOR_IBEAM);
    case CursorIcon::OpenHand:
    case CursorIcon::ClosedHand: {
      // The open or closed hand comes from the bitmap table and is turned into SDL's data and mask
      // bits, kSize pixels square, with the bitmap's own hot spot.
      const CursorBitmap& bitmap = hand_bitmap(icon == CursorIcon::ClosedHand);
      const CursorBits bits = cursor_bits(bitmap);
      return SDL_CreateCursor(bits.data.data(), bits.mask.data(), CursorBitmap::kSize, CursorBitmap::kSize,
                              bitmap.hot_x, bitmap.hot_y);
    }
  }
  // An icon with no case gets nullptr; apply_window_requests then leaves the current cursor in
  // place.
  return nullptr;
}

// Clamped to zero so a clock that steps backwards never yields a negative time or frame delta.
double seconds_between(Clock::time_point from, Clock::time_point to) {
  const double s = std::chrono::duration<double>(to - from).count();
  return s > 0.0 ? s : 0.0;
}

// [SECTION] Runner record

class Runner {
 public:
  // The waker pushes the registered wake event into SDL's queue, and handle turns that event into
  // a redraw.
  Runner(const RuntimeSettings& settings, const AppFactory& factory,
         const gpu::InstanceDescriptor& instance, Uint32 wake_event)
      : settings_(settings), factory_(factory), instance_(instance), wake_event_(wake_event),
        start_(Clock::now()) {
    waker_.emplace([wake_event] {
      SDL_Event event{};
      event.type = wake_event;
      SDL_PushEvent(&event);
    });
  }

  // The presenter, which owns the window's surface, and the engine are released before the cursors
  // and the window they draw to.
  ~Runner() {
    presenter_.reset();
    engine_.reset();
    for (SDL_Cursor*& cursor : cursors_) {
      if (cursor) SDL_FreeCursor(cursor);
    }
    if (window_) SDL_DestroyWindow(window_);
  }

  void run();

 private:
  void start_up();
  void frame();
  bool rebuild();
  void handle(const SDL_Event& event);
  void handle_window(const SDL_WindowEvent& event);
  void pace_and_wait();
  void resize();
  void apply_visibility();
  void apply_window_requests();
  void record_frame_stats(Clock::time_point frame_start, double acquire_ms);
  std::optional<float> refresh_rate() const;
  std::array<std::uint32_t, 2> inner_size() const;
  double scale_factor() const;
  double now_t() const { return seconds_between(start_, Clock::now()); }
  std::optional<gpu::SurfaceSource> surface_source() const;
  RenderMetrics window_metrics() const;

  // These are held by reference, so settings, factory and instance must outlive the runner;
  // run_windowed's scope gives that.
  const RuntimeSettings& settings_;
  const AppFactory& factory_;
  const gpu::InstanceDescriptor& instance_;
  Uint32 wake_event_;

  std::unique_ptr<Engine> engine_;
  std::unique_ptr<Presenter> presenter_;
  SDL_Window* window_ = nullptr;
  std::optional<LoopWaker> waker_;
  Clock::time_point start_;
  std::optional<Clock::time_point> last_frame_;
  std::optional<Clock::time_point> deadline_;
  // These are 0/1 flags. While minimized_ or occluded_ is set, frame skips all work and
  // pace_and_wait blocks on events.
  std::uint8_t cursor_hidden_ = 0;
  std::uint8_t minimized_ = 0;
  std::uint8_t occluded_ = 0;
  CursorIcon cursor_icon_ = CursorIcon::Arrow;
  // Set through Presenter::retry when an acquire gives up. pace_and_wait clears it and waits 50 ms
  // before the next frame.
  std::uint8_t retry_ = 0;
  // redraw_ asks run for one frame. leave_ ends the loop after the current event or frame.
  bool redraw_ = false;
  bool leave_ = false;
  // Eight slots indexed by the CursorIcon value, created on first use and freed in the destructor.
  std::array<SDL_Cursor*, 8> cursors_{};  // by CursorIcon, made on first use
};

// Drawable size in physical pixels. Negative values from SDL clamp to 0, and a 0 side makes resize
// treat the window as minimized.
std::array<std::uint32_t, 2> Runner::inner_size() const {
  int w = 0;
  int h = 0;
  SDL_GetWindowSizeInPixels(window_, &w, &h);
  return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

// Ratio of physical width to logical width: 2880 pixels over a 1440 wide window gives 2.0. A zero
// size on either side falls back to 1.0.
double Runner::scale_factor() const {
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  const auto pixels = inner_size();
  if (w <= 0 || pixels[0] == 0) return 1.0;
  return static_cast<double>(pixels[0]) / static_cast<double>(w);
}

// Returns nullopt when the display index, the mode query or the refresh rate is unavailable; frame
// then spaces idle checks at 1/60 s.
std::optional<float> Runner::refresh_rate() const {
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) {
    return std::nullopt;
  }
  return static_cast<float>(mode.refresh_rate);
}

// Native handles for the GPU surface. Only the X11 and Wayland drivers, where compiled in, produce
// a source. Any other subsystem or a failed query gives nullopt, and start_up then stops with
// fatal.
std::optional<gpu::SurfaceSource> Runner::surface_source() const {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window_, &info)) return std::nullopt;
  switch (info.subsystem) {
#if defined(SDL_VIDEO_DRIVER_X11)
    case SDL_SYSWM_X11:
      return gpu::SurfaceSource{gpu::SurfaceSourceXlibWindow{
          .display = info.info.x11.display, .window = static_cast<std::uint64_t>(info.info.x11.window)}};
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    case SDL_SYSWM_WAYLAND:
      return gpu::SurfaceSource{gpu::SurfaceSourceWaylandSurface{
          .display = info.info.wl.display, .surface = info.info.wl.surface}};
#endif
    default:
      return std::nullopt;
  }
}

// Metrics for the window's current drawable size and scale, under the configured cap and fluid
// rule.
RenderMetrics Runner::window_metrics() const {
  const auto size = inner_size();
  return RenderMetrics::from_physical(size[0], size[1], scale_factor(), settings_.render_scale_cap,
                                      settings_.fluid_root);
}

// [SECTION] Start-up

void Runner::start_up() {
  // Created hidden and shown only at the end of start_up, once the engine exists.
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (settings_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // The configured size, made smaller (same aspect ratio) where the display's usable area is
  // smaller, so the window is not clipped on every side; the logical size follows from it.
  SDL_Rect usable{};
  // Uses the usable bounds of display 0. If they are unknown, fit_window gets an empty area and
  // the window is centred.
  const bool known = SDL_GetDisplayUsableBounds(0, &usable) == 0;
  const WindowArea area = fit_window(settings_.window_size, known ? WindowArea{usable.x, usable.y, usable.w, usable.h}
                                                                   : WindowArea{});
  const int x = known ? area.x : static_cast<int>(SDL_WINDOWPOS_CENTERED);
  const int y = known ? area.y : static_cast<int>(SDL_WINDOWPOS_CENTERED);
  window_ = SDL_CreateWindow(settings_.title.c_str(), x, y, area.width, area.height, flags);
  if (!window_) fatal(std::string("[tessarin-native] no window: ") + SDL_GetError());
  // The minimum size is rounded to the nearest integer on each side.
  if (settings_.minimum_window_size) {
    SDL_SetWindowMinimumSize(window_, static_cast<int>(std::lround((*settings_.minimum_window_size)[0])),
                             static_cast<int>(std::lround((*settings_.minimum_window_size)[1])));
  }

  const auto source = surface_source();
  if (!source) {
    const char* driver = SDL_GetCurrentVideoDriver();
    fatal(std::string("[tessarin-native] no window: the window system (") + (driver ? driver : "none") +
          ") is neither X11 nor Wayland");
  }
  auto created = GpuContext::create(settings_.gpu, source, instance_);
  if (!created) {
    std::fprintf(stderr, "[tessarin-native] this needs a GPU with WebGPU support: %s\n",
                 created.error().c_str());
    std::exit(1);
  }
  GpuContext gpu = std::move(created.value().context);
  // Metrics are taken before the presenter is built, so the capped target matches the pixel size
  // the engine starts with.
  const RenderMetrics metrics = window_metrics();
  if (!created.value().surface) fatal("[tessarin-native] the window has no surface");
  const auto size = inner_size();
  presenter_ = std::make_unique<Presenter>(gpu, std::move(*created.value().surface), size[0],
                                           size[1], settings_.frame_latency, settings_.present_mode);
  // Wiring retry_ here lets an acquire that gives up reach pace_and_wait.
  presenter_->retry = &retry_;
  presenter_->set_render_size(gpu, metrics.pixel_width, metrics.pixel_height);
  const std::optional<float> refresh = refresh_rate();

  // With stats on, one line reports the adapter, backend, surface format, present mode, latency,
  // pixel size, render scale, sRGB tagging and refresh rate.
  if (settings_.stats) {
    const auto backend = gpu::to_string(gpu.adapter_info.backend);
    const auto format = gpu::to_string(presenter_->configuration().format);
    const auto mode = gpu::to_string(presenter_->configuration().present_mode);
    std::string refresh_text = "refresh rate unknown";
    if (refresh) {
      refresh_text.clear();
      append_format(refresh_text, "%.1f Hz", static_cast<double>(*refresh));
    }
    std::fprintf(stderr, "[stats] %s (%.*s) | %.*s %.*s latency %u | %ux%u at %sx | srgb-tagged %s | %s\n",
                 gpu.adapter_info.name.c_str(), static_cast<int>(backend.size()), backend.data(),
                 static_cast<int>(format.size()), format.data(), static_cast<int>(mode.size()),
                 mode.data(), settings_.frame_latency, metrics.pixel_width, metrics.pixel_height,
                 shortest(metrics.render_scale).c_str(), presenter_->srgb_tagged() ? "true" : "false",
                 refresh_text.c_str());
  }

  // The GPU context moves into the engine here, so gpu must not be used after this line.
  engine_ = Engine::create(settings_, std::move(gpu), metrics, waker_, false, factory_);
  engine_->refresh = refresh;
  engine_->window.fullscreen = settings_.fullscreen;
  SDL_ShowWindow(window_);
  // Requests the first frame at once rather than waiting for an event.
  redraw_ = true;
}

// [SECTION] Frame

void Runner::frame() {
  const Clock::time_point now = Clock::now();
  const double t = seconds_between(start_, now);
  // dt is 0 on the first frame and after a return to view, because apply_visibility clears
  // last_frame_.
  const float dt = last_frame_ ? static_cast<float>(seconds_between(*last_frame_, now)) : 0.0f;
  // While hidden nothing updates and last_frame_ is not advanced.
  if (minimized_ || occluded_) return;
  last_frame_ = now;
  if (!engine_) return;
  // A lost device is rebuilt before updating. If the rebuild fails, the frame is dropped and
  // rebuild has set a one-second deadline; the flag stays set, so the next frame tries again.
  if (engine_->gpu.device_lost && engine_->gpu.device_lost->load()) {
    if (!rebuild()) return;
  }
  const UpdateResult result = engine_->update(t, dt);
  apply_window_requests();
  // An idle update schedules the next check one refresh interval later, for example 1/60 s at 60
  // Hz. The same 1/60 s applies when the rate is unknown.
  if (result == UpdateResult::Idle) {
    const float interval =
        (engine_->refresh && *engine_->refresh > 0.0f) ? 1.0f / *engine_->refresh : 0.016666668f;
    deadline_ = next_deadline(now, interval);
    return;
  }
  if (result == UpdateResult::Quit) {
    leave_ = true;
    return;
  }
  if (!presenter_) return;
  FrameResult rendered = engine_->render(*presenter_);
  // No target means the acquire did not succeed; the next attempt is 50 ms away.
  if (!rendered.target) {
    deadline_ = Clock::now() + std::chrono::milliseconds(50);
    return;
  }
  // Only a frame drawn to the surface is presented.
  if (rendered.target->surface) presenter_->present();
  record_frame_stats(now, rendered.acquire_ms);
  if (engine_->stats) engine_->stats->report(Clock::now());
}

void Runner::record_frame_stats(Clock::time_point frame_start, double acquire_ms) {
  if (!engine_->stats) return;
  const Clock::time_point now = Clock::now();
  // CPU time excludes the time spent acquiring. For example, a 9 ms frame with 3 ms in acquire
  // records 6 ms.
  double cpu = std::chrono::duration<double, std::milli>(now - frame_start).count();
  cpu = (cpu > 0.0 ? cpu : 0.0) - acquire_ms;
  engine_->record_stats(now, cpu, acquire_ms);
}

// [SECTION] Device rebuild

bool Runner::rebuild() {
  // Drops the old presenter first, so its surface is released before a new context and surface are
  // made for the same window.
  std::fprintf(stderr, "[tessarin-native] rebuilding the GPU device, the surface and the app\n");
  presenter_.reset();
  const auto source = surface_source();
  std::optional<gpu::Result<GpuContext::Created>> created;
  if (source) created.emplace(GpuContext::create(settings_.gpu, source, instance_));
  // Any failure, including a missing surface source, leaves presenter_ empty and sets a deadline
  // one second away. frame then skips rendering until a rebuild succeeds.
  if (!created || !*created || !created->value().surface) {
    deadline_ = Clock::now() + std::chrono::seconds(1);
    return false;
  }
  Engine& engine = *engine_;
  const auto size = inner_size();
  // The presenter is built from the new context before that context moves into the engine.
  presenter_ = std::make_unique<Presenter>(created->value().context, std::move(*created->value().surface),
                                           size[0], size[1], settings_.frame_latency,
                                           settings_.present_mode);
  presenter_->retry = &retry_;
  presenter_->set_render_size(created->value().context, engine.metrics.pixel_width,
                              engine.metrics.pixel_height);
  engine.gpu = std::move(created->value().context);
  // The overlay, its chrome, the GPU timer and the app are recreated against the new device, and
  // the overlay keeps the current metrics.
  engine.overlay = std::make_unique<Overlay>(engine.gpu);
  engine.overlay->viewport = engine.metrics;
  const AppConfig* config = settings_.app_config;
  if (config && config->chrome) engine.overlay->load_chrome(*config->chrome);
  engine.timer.reset();
  if (engine.stats) engine.timer = GpuTimer::create(engine.gpu);
  engine.build_app();
  if (engine.intro_started) {
    // The intro played before the loss: the new chrome shows as finished at once.
    engine.overlay->start_chrome_intro(engine.t - 10.0, engine.window.reduced_motion_now());
  }
  return true;
}

// [SECTION] Window requests, resize, visibility

void Runner::apply_window_requests() {
  if (!engine_) return;
  WindowControl& window = engine_->window;
  // fullscreen_request is consumed on each call: 0 asks for windowed, 1 for fullscreen, and 2
  // means no request, so the field is reset to 2.
  const std::uint8_t request = std::exchange(window.fullscreen_request, std::uint8_t{2});
  if (request <= 1 && request != window.fullscreen) {
    SDL_SetWindowFullscreen(window_, request ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window.fullscreen = request;
  }
  if (window.title) {
    SDL_SetWindowTitle(window_, window.title->c_str());
    window.title.reset();
  }
  const bool hidden = window.cursor == Cursor::None;
  // The icon also depends on whether the overlay has a hovered element. Each icon's cursor is
  // created once and then cached in cursors_.
  const CursorIcon icon = cursor_icon(window.cursor, engine_->overlay->hovered.has_value());
  if (icon != cursor_icon_) {
    SDL_Cursor*& cursor = cursors_[static_cast<std::size_t>(icon)];
    if (!cursor) cursor = make_cursor(icon);
    if (cursor) SDL_SetCursor(cursor);
    cursor_icon_ = icon;
  }
  // The cursor is shown or hidden only on a change, and cursor_hidden_ tracks the last state.
  if ((hidden ? 1 : 0) != cursor_hidden_) {
    SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE);
    cursor_hidden_ = hidden ? 1 : 0;
  }
}

void Runner::resize() {
  const auto size = inner_size();
  const std::uint8_t was = minimized_;
  // A zero-sized drawable counts as minimized, as does the window's minimized flag.
  minimized_ = (size[0] == 0 || size[1] == 0 || (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED)) ? 1 : 0;
  if (was != minimized_) apply_visibility();
  if (minimized_ || !engine_) return;
  const RenderMetrics metrics = window_metrics();
  // The surface is resized before the capped target is chosen for the new render size.
  if (presenter_) {
    presenter_->resize_surface(engine_->gpu, size[0], size[1]);
    presenter_->set_render_size(engine_->gpu, metrics.pixel_width, metrics.pixel_height);
  }
  // The app is told only when the metrics really changed; a move that keeps the size and scale
  // does not reach it.
  if (!(metrics == engine_->metrics)) {
    engine_->metrics = metrics;
    engine_->overlay->viewport = metrics;
    engine_->app->resize(engine_->gpu, metrics.logical_width, metrics.logical_height);
  }
  // Read again because a move or a display change can change the refresh rate.
  engine_->refresh = refresh_rate();
  redraw_ = true;
}

void Runner::apply_visibility() {
  // Audio follows visibility only when pause_audio_when_hidden is set. Minimized always pauses;
  // otherwise audio plays exactly when the window is not occluded.
  const bool pause = engine_ && settings_.pause_audio_when_hidden;
  if (minimized_) {
    if (pause) engine_->audio->set_paused(true);
    return;
  }
  if (pause) engine_->audio->set_paused(occluded_ != 0);
  if (!occluded_) {
    // Forgetting last_frame_ makes the next dt 0 instead of the whole hidden span.
    last_frame_.reset();
    if (engine_) redraw_ = true;
  }
}

// [SECTION] Events

void Runner::handle_window(const SDL_WindowEvent& event) {
  switch (event.event) {
    // Moves and display changes also go through resize, since they can change the scale factor or
    // the refresh rate.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      resize();
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      // Minimize only sets the flag; resize reads the size again when the window is restored.
      if (!minimized_) {
        minimized_ = 1;
        apply_visibility();
      }
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      resize();
      break;
    case SDL_WINDOWEVENT_HIDDEN:
      occluded_ = 1;
      apply_visibility();
      break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
      if (occluded_) {
        occluded_ = 0;
        apply_visibility();
      }
      // Exposed also forces a redraw to repaint the window, even when it was not occluded.
      if (event.event == SDL_WINDOWEVENT_EXPOSED && engine_) redraw_ = true;
      break;
    case SDL_WINDOWEVENT_CLOSE:
      leave_ = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      if (engine_) engine_->input.focus_changed(true, now_t());
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (engine_) engine_->input.focus_changed(false, now_t());
      break;
    case SDL_WINDOWEVENT_LEAVE:
      if (engine_) engine_->input.pointer_left(now_t());
      break;
    default:
      break;
  }
}

void Runner::handle(const SDL_Event& event) {
  // The wake event only requests a frame; before the engine exists it is dropped.
  if (event.type == wake_event_) {
    if (engine_) redraw_ = true;
    return;
  }
  if (event.type == SDL_WINDOWEVENT) {
    handle_window(event.window);
    return;
  }
  if (event.type == SDL_QUIT) {
    leave_ = true;
    return;
  }
  // Input that arrives before the engine exists is discarded.
  if (!engine_) return;
  InputState& input = engine_->input;
  switch (event.type) {
    case SDL_DROPBEGIN:
      input.file_hover = 1;
      break;
    case SDL_DROPCOMPLETE:
      input.file_hover = 0;
      break;
    case SDL_DROPFILE:
      if (event.drop.file) {
        input.drop_file(event.drop.file, now_t());
        // SDL allocated the dropped path, so it is freed here once drop_file returns.
        SDL_free(event.drop.file);
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // The modifiers of this event, not the toolkit's current state: a Shift released later in
      // the same batch of events must not change what this key press meant.
      const auto mods = static_cast<SDL_Keymod>(event.key.keysym.mod);
      input.modifiers = Modifiers{.alt = static_cast<std::uint8_t>((mods & KMOD_ALT) ? 1 : 0),
                                  .control = static_cast<std::uint8_t>((mods & KMOD_CTRL) ? 1 : 0),
                                  .shift = static_cast<std::uint8_t>((mods & KMOD_SHIFT) ? 1 : 0),
                                  .super = static_cast<std::uint8_t>((mods & KMOD_GUI) ? 1 : 0)};
      const bool pressed = event.type == SDL_KEYDOWN;
      const Key key = logical_key(event.key.keysym);
      // Typed text arrives apart, as SDL_TEXTINPUT.
      input.key(key, pressed, event.key.repeat != 0, std::nullopt);
      // Escape in fullscreen queues a windowed request and applies it at once, after the key has
      // reached input.
      if (pressed && event.key.keysym.sym == SDLK_ESCAPE && engine_->window.fullscreen) {
        engine_->window.fullscreen_request = 0;
        apply_window_requests();
      }
      break;
    }
    case SDL_TEXTINPUT:
      input.text_input(event.text.text);
      break;
    case SDL_MOUSEMOTION:
      // Mouse events that SDL makes from touches are skipped, because fingers arrive as touch
      // events.
      if (event.motion.which == SDL_TOUCH_MOUSEID) break;
      // Window coordinates are logical pixels already.
      input.pointer_moved(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y), now_t());
      break;
    case SDL_MOUSEWHEEL: {
      if (event.wheel.which == SDL_TOUCH_MOUSEID) break;
      float dx = event.wheel.preciseX;
      float dy = event.wheel.preciseY;
      // A flipped wheel is negated, so the sign of dx and dy means the same direction on every
      // device.
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        dx = -dx;
        dy = -dy;
      }
      input.wheel_lines(dx, dy);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (event.button.which == SDL_TOUCH_MOUSEID) break;
      std::optional<PointerButton> button;
      switch (event.button.button) {
        case SDL_BUTTON_LEFT: button = PointerButton::Primary; break;
        case SDL_BUTTON_RIGHT: button = PointerButton::Secondary; break;
        case SDL_BUTTON_MIDDLE: button = PointerButton::Middle; break;
        case SDL_BUTTON_X1: button = PointerButton::Back; break;
        case SDL_BUTTON_X2: button = PointerButton::Forward; break;
        // Other buttons are ignored.
        default: break;
      }
      if (button) input.button(*button, event.type == SDL_MOUSEBUTTONDOWN, now_t());
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      const TouchPhase phase = event.type == SDL_FINGERDOWN   ? TouchPhase::Started
                               : event.type == SDL_FINGERUP   ? TouchPhase::Ended
                                                              : TouchPhase::Moved;
      // Finger positions are normalised to the window.
      input.touch_event(static_cast<std::uint64_t>(event.tfinger.fingerId), phase,
                        event.tfinger.x * engine_->metrics.logical_width,
                        event.tfinger.y * engine_->metrics.logical_height, now_t());
      break;
    }
    default:
      break;
  }
}

// [SECTION] Loop and pacing

void Runner::run() {
  start_up();
  SDL_Event event;
  while (!leave_) {
    while (!leave_ && SDL_PollEvent(&event)) handle(event);
    if (leave_) break;
    if (redraw_) {
      redraw_ = false;
      frame();
      if (leave_) break;
    }
    pace_and_wait();
  }
}

void Runner::pace_and_wait() {
  // A pending redraw skips the wait, so the loop goes straight to the next frame.
  if (redraw_) return;
  SDL_Event event;
  // A hidden window blocks until any event arrives; no deadline applies.
  if (minimized_ || occluded_) {
    if (SDL_WaitEvent(&event)) handle(event);
    return;
  }
  // A given-up acquire postpones the next frame by 50 ms.
  if (std::exchange(retry_, std::uint8_t{0})) deadline_ = Clock::now() + std::chrono::milliseconds(50);
  const Clock::time_point now = Clock::now();
  if (deadline_ && *deadline_ > now) {
    // Waits for the time to the deadline rounded up, clamped to 1 to 1000 ms; 7.2 ms left waits 8
    // ms. An event that arrives first is handled, and the next pass returns here.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - now).count();
    if (SDL_WaitEventTimeout(&event, static_cast<int>(std::clamp<long long>(ms, 1, 1000)))) handle(event);
    return;
  }
  // With no deadline, or one already passed, the next frame is requested now. So after non-idle
  // frames the loop draws without waiting.
  deadline_.reset();
  redraw_ = true;
}

// SDL tries every video driver it has when none is named, and the Wayland probe complains on
// standard error where there is no Wayland session. Name the drivers the environment points at
// (a driver the user named in SDL_VIDEODRIVER wins); none means there is no display at all.
std::optional<std::string> choose_video_driver() {
  if (const char* named = SDL_getenv("SDL_VIDEODRIVER"); named && *named) return std::nullopt;
  const char* x11 = SDL_getenv("DISPLAY");
  const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
  const bool has_x11 = x11 && *x11;
  const bool has_wayland = wayland && *wayland;
  if (!has_x11 && !has_wayland) {
    return std::string("no display: neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is set");
  }
  // When both are set, X11 is tried first and Wayland is the fallback.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, has_x11 ? (has_wayland ? "x11,wayland" : "x11") : "wayland");
  return std::nullopt;
}

}  // namespace

void run_windowed(const RuntimeSettings& settings, const AppFactory& factory,
                  const gpu::InstanceDescriptor& instance) {
  // Touches and mouse stay separate event streams, and under X11 the compositor is not bypassed.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (const auto missing = choose_video_driver()) fatal("[tessarin-native] no window: " + *missing);
  // SDL is set up once per process; a second call is reported through fatal before SDL is touched
  // again.
  static bool created = false;
  if (created || SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    fatal(std::string("[tessarin-native] no event loop: ") +
          (created ? "the event loop can be made once per process" : SDL_GetError()));
  }
  created = true;
  // One user event type is reserved for the waker; -1 means none was left.
  const Uint32 wake_event = SDL_RegisterEvents(1);
  if (wake_event == static_cast<Uint32>(-1)) {
    fatal(std::string("[tessarin-native] no event loop: ") + SDL_GetError());
  }
  // Text input is turned on so that typed text arrives as SDL_TEXTINPUT.
  SDL_StartTextInput();
  {
    // The runner lives in its own scope, so it destroys the window and cursors before SDL_Quit.
    Runner runner(settings, factory, instance, wake_event);
    runner.run();
  }
  SDL_Quit();
}

}  // namespace tessarin
