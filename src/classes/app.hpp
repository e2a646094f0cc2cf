// The portfolio application: the cassette tower's GPU resources (environment cube, label atlas,
// pack texture, scene draws), the post-processing chain, the pile and cassette meshes, the painter's
// GPU objects, the look settings, the camera and the tower's motion state. The engine builds it
// with `make_app` (App::new), sizes it with `resize`, advances it with `update` and draws it with
// `render`.
//
// Threading: main thread only, except the loader threads and media workers it starts, which share
// only their channels and the media queue with it. Dropping the App closes the loader channels,
// stops every clip, closes the media queue and joins the workers.
// Errors: construction failures are fatal stops with their own message; GPU problems go to the GPU
// layer's error report and the program goes on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tessarin/gpu.hpp>

#include "classes/cassette_feature.hpp"
#include "classes/chrome_texts.hpp"
#include "classes/composer.hpp"
#include "classes/dynamic_resolution.hpp"
#include "classes/media_cache.hpp"
#include "classes/media_textures.hpp"
#include "classes/painter.hpp"
#include "classes/painter_uploads.hpp"
#include "classes/project_list.hpp"
#include "classes/scene_draws.hpp"
#include "classes/scene_environment_prefilter.hpp"
#include "classes/scene_uniforms.hpp"
#include "classes/sound_controls.hpp"
#include "classes/tower.hpp"
#include "classes/tower_motion.hpp"
#include "classes/tracker_pattern.hpp"
#include "classes/view.hpp"
#include "engine.hpp"
#include "utils/cassette.hpp"
#include "utils/fonts.hpp"
#include "utils/labels.hpp"
#include "utils/pile.hpp"
#include "utils/projects.hpp"

namespace portfolio {


// The painter's GPU side: pipeline, bind group, "screen" block, instance buffer, textures.
struct PainterGpu {
  gpu::RenderPipeline pipeline;
  gpu::BindGroup bind_group;
  gpu::Buffer screen;            // "screen", 16 bytes
  UniformSlot<Vec4> screen_block;
  gpu::Buffer instances;         // "painter", capacity x 96 bytes
  std::uint64_t capacity = 16384;
  std::uint64_t instance_count = 0;  // instances of this frame (none drawn yet)
  std::unique_ptr<PainterUploads> uploads;  // lent to the painter's instance list each frame
  gpu::Texture glyphs;           // "glyphs", 2048 x 2048 Rg8Unorm
  gpu::TextureView glyphs_view;
};

// The painter buffer's capacity (in instances) for `count` instances: it only grows, to the next
// power of two not below the count.
inline std::uint64_t painter_capacity_for(std::uint64_t count, std::uint64_t capacity) {
  if (count <= capacity) return capacity;
  std::uint64_t grown = 1;
  while (grown < count && grown <= (std::uint64_t{1} << 62)) grown <<= 1;
  return grown;
}

class App final : public tessarin::Application {
 public:
  static std::unique_ptr<App> create(tessarin::AppInit& init);
  ~App() override;

  void resize(tessarin::GpuContext& gpu, float logical_width, float logical_height) override;
  void update(tessarin::FrameContext& frame) override;
  void render(tessarin::RenderFrame& frame) override;

  // Read by tests and the bench: how often each uniform block reached the GPU.
  std::uint64_t scene_uniform_writes() const { return scene_uniform_writes_; }
  std::uint64_t post_uniform_writes() const { return post_uniform_writes_; }
  const SceneDraws& scene_draws() const { return draws_; }
  const PostUniforms& post_uniforms() const { return post_block_.current; }
  const PostChain& post_chain() const { return post_; }
  Extent render_size() const { return post_.size; }
  std::uint64_t frame_counter() const { return frame_counter_; }
  std::span<const RowText> row_texts() const { return row_texts_; }
  // The interaction state, read by tests.
  const TowerControl& tower_control() const { return tower_; }
  const ProjectList& project_list() const { return list_; }
  const SoundControls& sound_controls() const { return sound_; }
  const DynamicResolution& dynamic_resolution() const { return resolution_; }
  std::span<const PickCandidate> pick_candidates() const { return pick_candidates_; }
  const Pile& pile() const { return pile_; }
  const TrackerState& tracker() const { return tracker_; }
  // Installs a delivered label atlas (texture "labels" with all its levels) in the label draws.
  void install_label_atlas(const tessarin::GpuContext& gpu, const LabelAtlas& atlas);

  // Frame-update steps of the painter and the media path, in the order the update calls them.
  // Takes the painter fonts once the "projects-fonts" loader has sent them (never blocks).
  void install_fonts();
  // Queues one analysis job per project with a picture (normal priority).
  void queue_picture_jobs();
  // Asks for the presented project's still; in the offscreen run waits until it is resident.
  void request_presented_media(const tessarin::FrameContext& frame, std::uint64_t project);
  // Empties the painter's instance list for a new frame at the frame's scale and logical size.
  void begin_painter_frame(const tessarin::FrameContext& frame);
  // Pauses, resumes or requests clips so that the presented project's clip plays.
  void present_video(std::optional<std::uint64_t> project);
  // Render side: applies every waiting media result and uploads the focused clip's new frame
  // (a frame staged in an upload slot is copied by the frame's encoder).
  void handle_media_results(gpu::CommandEncoder& encoder);

  Painter& painter() { return painter_; }
  const Painter& painter() const { return painter_; }
  MediaCache& media() { return media_; }
  const MediaCache& media() const { return media_; }
  MediaTextures& media_textures() { return media_textures_; }
  std::size_t media_worker_count() const { return workers_.size(); }
  // Glyph tiles written into the atlas since the App was built.
  std::uint64_t glyph_uploads() const { return glyph_uploads_; }

 private:
  App() = default;
  void rebuild_visible_copies(tessarin::GpuContext& gpu);

  // Steps of the frame update (app_update.cpp and its neighbours).
  void take_loader_results(tessarin::FrameContext& frame);
  void push_logo_region(tessarin::Overlay& overlay);
  void open_project(std::uint64_t project, SynthSink& sink);
  void make_project_rows();
  void update_presented_cassette();
  void draw_list_rows(tessarin::Overlay& overlay, float logical_height, double t);
  void request_cursor(tessarin::FrameContext& frame);
  // The project of the presented cassette, if any.
  std::optional<std::uint64_t> presented_project() const;
  // The tracker's drawing (app_tracker.cpp).
  void draw_tracker(tessarin::FrameContext& frame);

  // Camera and tower.
  TowerControl tower_;
  CameraOutputs camera_;
  Mat4 previous_tower_ = Mat4::identity();
  Mat4 previous_view_projection_ = Mat4::identity();

  // Interaction: the project list, the sound switch and the frame's sounds, the pick candidates
  // of the visible copies, the presented cassette and the logo's site address.
  ProjectList list_;
  SoundControls sound_;
  std::vector<PickCandidate> pick_candidates_;
  std::optional<PickCandidate> presented_;
  TrackerState tracker_;  // the presented cassette's pattern and the tracker's clocks
  const std::vector<Project>* projects_ = nullptr;
  float text_prepared_scale_ = 0.0f;  // the painter scale the tracker's texts were cached at
  std::string site_link_;
  std::uint64_t project_count_ = 0;
  std::vector<RowText> row_texts_;  // per project: its row's overlay text and width

  // Loader channel ends (absent once consumed).
  std::optional<LabelAtlasReceiver> labels_receiver_;
  std::optional<PainterFontsReceiver> fonts_receiver_;

  // Media: the cache with the shared queue and the results channel, the workers, the uploads.
  MediaCache media_;
  MediaWorkers workers_;
  MediaTextures media_textures_;

  // Media textures.
  gpu::Texture pixels_;
  gpu::TextureView pixels_view_;
  gpu::Texture stills_;
  gpu::TextureView stills_view_;
  gpu::Texture video_luma_;
  gpu::TextureView video_luma_view_;
  gpu::Texture video_chroma_;
  gpu::TextureView video_chroma_view_;

  // Post-processing.
  PostChain post_;
  UniformSlot<PostUniforms> post_block_;

  // Scene.
  EnvironmentCube environment_;
  gpu::Texture labels_;
  gpu::TextureView labels_view_;
  gpu::Texture pack_;
  gpu::TextureView pack_view_;
  gpu::Buffer scene_buffer_;
  UniformSlot<SceneUniforms> scene_block_;
  SceneDraws draws_;
  float label_rows_ = 1.0f;

  // Pile and cassette.
  Pile pile_;
  std::vector<double> box_heights_;
  CassetteMesh mesh_;
  VisibleCopies copies_;

  Painter painter_;
  PainterGpu painter_gpu_;
  std::uint64_t glyph_uploads_ = 0;

  // Dynamic render resolution: the controller, on unless the scale is fixed.
  bool dynamic_resolution_ = true;
  DynamicResolution resolution_;

  LookSettings look_;
  std::uint8_t pictures_pending_ = 0;
  std::uint64_t frame_counter_ = 0;
  float frame_dt_ = 0.0f;

  std::uint64_t scene_uniform_writes_ = 0;
  std::uint64_t post_uniform_writes_ = 0;
};

// The loader's one message, or none when it ended without sending (blocks until then).
std::optional<LabelAtlas> take_label_atlas(LabelAtlasReceiver& receiver);

// App::new, as the engine's factory.
std::unique_ptr<tessarin::Application> make_app(tessarin::AppInit& init);

}  // namespace portfolio
