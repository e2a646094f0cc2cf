// [SECTION] App::new: the construction in its fixed order
// [SECTION] Teardown
// [SECTION] Resize
#include "classes/app.hpp"

#include "app_config.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>
#include <thread>
#include <variant>

#include "audio/mixer.hpp"
#include "audio/output.hpp"
#include "classes/app_arguments.hpp"
#include "classes/painter_gpu.hpp"
#include "classes/scene_mips.hpp"
#include "classes/synth.hpp"
#include "desktop.hpp"
#include "gpu/gpu_context.hpp"
#include "options.hpp"
#include "assets.hpp"
#include "utils/projects.hpp"
#include "classes/chrome_texts.hpp"
#include "utils/textures.hpp"

namespace portfolio {

const CassetteFeature cassette_features[20] = {
    {50, 88, 0, 5, 1},        {22, 22, -21.3f, 3.4f, 1}, {22, 22, 21.3f, 3.4f, 1},
    {10, 16, 0, 3.4f, 0},     {18, 26, -28, 19, 1},      {14, 20, 12, 19, 0},
    {12, 30, 26, -12, 1},     {16, 12, -38, -8, 0},      {6, 6, -45.2f, 27.3f, 1},
    {6, 6, 45.2f, 27.3f, 0},  {6, 6, -45.2f, -26, 1},    {6, 6, 45.2f, -26, 0},
    {6, 6, 0, -20.5f, 1},     {8, 8, -34.5f, -24.8f, 1}, {8, 8, 34.5f, -24.8f, 0},
    {4, 5, -31, -30, 0},      {4, 6.5f, -17.5f, -30, 0}, {4, 12, 0, -30, 1},
    {4, 6.5f, 17.5f, -30, 0}, {4, 5, 31, -30, 0},
};

namespace {

gpu::Queue queue_for_media(const tessarin::GpuContext& gpu) { return gpu.queue; }

constexpr auto sampled_copy = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst;

struct Texture2D {
  gpu::Texture texture;
  gpu::TextureView view;
};

Texture2D make_texture(const gpu::Device& device, std::string_view label, std::uint32_t width,
                       std::uint32_t height, std::uint32_t layers, std::uint32_t levels,
                       gpu::TextureFormat format,
                       gpu::TextureViewDimension dimension = gpu::TextureViewDimension::D2) {
  Texture2D t;
  t.texture = device.create_texture({.label = label,
                                     .size = {width, height, layers},
                                     .mip_level_count = levels,
                                     .format = format,
                                     .usage = sampled_copy});
  t.view = dimension == gpu::TextureViewDimension::D2 ? t.texture.create_view()
                                                      : t.texture.create_view({.dimension = dimension});
  return t;
}

// Starts a detached, named thread; false when the system refuses one.
template <typename Body>
bool start_thread(std::string_view name, Body body) {
  try {
    std::thread([name, body = std::move(body)]() mutable {
      tessarin::set_thread_name(name);
      body();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

std::optional<LabelAtlas> take_label_atlas(LabelAtlasReceiver& receiver) {
  try {
    return receiver.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the loader ended without sending
  }
}

// [SECTION] App::new

std::unique_ptr<App> App::create(tessarin::AppInit& init) {
  tessarin::GpuContext& gpu = init.gpu;
  const gpu::Device& device = gpu.device;
  gpu::Queue queue = gpu.queue;
  std::unique_ptr<App> app(new App());

  // 1-2. Quality option and the shared project list.
  const std::vector<std::string> arguments = process_arguments();
  const bool low_quality = low_quality_selected(arguments);
  const std::vector<Project>& projects = load_projects();
  app->project_count_ = projects.size();
  app->label_rows_ = std::max(1.0f, std::ceil(static_cast<float>(projects.size()) / 7.0f));

  // 3-4. One generator for the pile, then the pack rings; the cassette meshes from the pile.
  Mulberry32 rng{scene_seed};
  app->pile_ = build_pile(rng, projects.size());
  const PackRingTexture pack = pack_ring_texture(rng);
  app->mesh_ = build_cassette_meshes(app->pile_);
  app->box_heights_.reserve(app->pile_.boxes.size());
  for (const PileBox& box : app->pile_.boxes) app->box_heights_.push_back(box.height);

  // 5. The studio, prefiltered into the environment cube.
  app->environment_ = prefilter_environment(gpu);

  // 6. A dark grey 1 x 1 label placeholder until the atlas arrives.
  {
    Texture2D labels = make_texture(device, "labels", 1, 1, 1, 1, gpu::TextureFormat::Rgba8UnormSrgb);
    static constexpr std::uint8_t grey[4] = {26, 26, 26, 255};
    queue.write_texture({.texture = labels.texture}, std::as_bytes(std::span(grey)),
                        {.bytes_per_row = 4, .rows_per_image = 1}, {1, 1, 1});
    app->labels_ = labels.texture;
    app->labels_view_ = labels.view;
  }

  // 7. The pack texture with its full mip chain.
  {
    const std::vector<MipLevel> levels = build_mip_chain(pack.pixels, pack.width, pack.height);
    if (levels.empty()) tessarin::fatal("the first level is there");
    Texture2D texture = make_texture(device, "pack", pack.width, pack.height, 1,
                                     static_cast<std::uint32_t>(levels.size()), gpu::TextureFormat::Rgba8Unorm);
    for (std::uint32_t i = 0; i < levels.size(); ++i) {
      queue.write_texture({.texture = texture.texture, .mip_level = i}, std::as_bytes(std::span(levels[i].pixels)),
                          {.bytes_per_row = 4 * levels[i].width, .rows_per_image = levels[i].height},
                          {levels[i].width, levels[i].height, 1});
    }
    app->pack_ = texture.texture;
    app->pack_view_ = texture.view;
  }

  // 8-9. The scene block and one draw per cassette part.
  app->scene_buffer_ = device.create_buffer({.label = "scene", .size = sizeof(SceneUniforms),
                                             .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  app->draws_ = build_scene_draws(gpu, app->mesh_,
                                  {.scene_uniforms = app->scene_buffer_, .environment = app->environment_.view,
                                   .labels = app->labels_view_, .pack = app->pack_view_});

  // 10. Picture textures: one opaque black 28 x 16 layer per project, and the still slots.
  {
    const auto layers = static_cast<std::uint32_t>(std::max<std::size_t>(projects.size(), 1));
    Texture2D pixels = make_texture(device, "pixels", 28, 16, layers, 1, gpu::TextureFormat::Rgba8Unorm,
                                    gpu::TextureViewDimension::D2Array);
    std::vector<std::uint8_t> black(static_cast<std::size_t>(28) * 16 * 4 * layers, 0);
    for (std::size_t i = 3; i < black.size(); i += 4) black[i] = 255;
    queue.write_texture({.texture = pixels.texture}, std::as_bytes(std::span(black)),
                        {.bytes_per_row = 112, .rows_per_image = 16}, {28, 16, layers});
    app->pixels_ = pixels.texture;
    app->pixels_view_ = pixels.view;
    Texture2D stills = make_texture(device, "stills", 1920, 1080, 8, 1, gpu::TextureFormat::Rgba8Unorm,
                                    gpu::TextureViewDimension::D2Array);
    app->stills_ = stills.texture;
    app->stills_view_ = stills.view;
  }

  // 12. Video planes.
  {
    Texture2D luma = make_texture(device, "video-luma", 1280, 720, 1, 1, gpu::TextureFormat::R8Unorm);
    Texture2D chroma = make_texture(device, "video-chroma", 640, 360, 1, 1, gpu::TextureFormat::Rg8Unorm);
    app->video_luma_ = luma.texture;
    app->video_luma_view_ = luma.view;
    app->video_chroma_ = chroma.texture;
    app->video_chroma_view_ = chroma.view;
  }

  // 11. Media bytes per project; 13. the media workers with their queue and results channel.
  {
    MediaSources sources;
    for (const Project& project : projects) {
      sources.pictures.push_back(project.image ? tessarin::find_asset(*project.image) : std::nullopt);
      sources.videos.push_back(project.video ? tessarin::find_asset(*project.video) : std::nullopt);
    }
    auto queue = std::make_shared<MediaQueue>();
    auto [sender, receiver] = make_channel<MediaResult>();
    app->media_ = MediaCache(queue, std::move(receiver), std::move(sources));
    app->media_textures_ = MediaTextures(queue_for_media(gpu), app->pixels_, app->stills_, app->video_luma_,
                                         app->video_chroma_, std::max<std::size_t>(projects.size(), 1));
    // The clips' decoding threads copy the focused clip's frames into upload slots.
    app->media_textures_.make_video_slots(device);
    if (!app->workers_.start(portfolio::media_worker_count(init.device.hardware_threads), queue, sender,
                             app->media_textures_.video_slots())) {
      tessarin::fatal("a worker thread starts");
    }
  }

  // 14-16. The painter's pipeline, glyph atlas, "screen" block, bind group and instance buffer.
  {
    PainterGpu& painter = app->painter_gpu_;
    painter.pipeline = make_painter_pipeline(gpu, gpu.surface_format);
    Texture2D glyphs = make_texture(device, "glyphs", 2048, 2048, 1, 1, gpu::TextureFormat::Rg8Unorm);
    painter.glyphs = glyphs.texture;
    painter.glyphs_view = glyphs.view;
    painter.screen = device.create_buffer({.label = "screen", .size = 16,
                                           .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    painter.bind_group = make_painter_bind_group(gpu, painter.pipeline, painter.screen,
                                                 {.glyphs = painter.glyphs_view,
                                                  .stills = app->stills_view_,
                                                  .pixels = app->pixels_view_,
                                                  .video_luma = app->video_luma_view_,
                                                  .video_chroma = app->video_chroma_view_});
    painter.instances = device.create_buffer({.label = "painter", .size = painter.capacity * 96,
                                              .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
    painter.uploads = std::make_unique<PainterUploads>(device, painter.capacity);
  }

  // 18. Focus option; an index beyond the project list counts as absent.
  if (const auto focus = focus_selected(arguments); focus && *focus < projects.size()) {
    app->list_.selection = focus;
    app->list_.startup_selection = focus;
  }
  app->projects_ = &projects;
  if (init.config.chrome && init.config.chrome->logo) app->site_link_ = init.config.chrome->logo->link;
  app->pick_candidates_.reserve(app->pile_.boxes.size() * max_visible_copies);

  // 19. Project row texts (the chrome's font); 21. the about paragraph as the chrome's bottom text.
  app->row_texts_ = layout_project_rows(init.overlay, projects);
  install_about_text(init.overlay);
  app->make_project_rows();

  // 20. The label-atlas loader on its own thread; the App keeps the receiving end.
  {
    LabelAtlasSender sender;
    app->labels_receiver_ = sender.get_future();
    if (!start_thread("projects-labels", [sender = std::move(sender), low_quality]() mutable {
          load_label_atlas(std::move(sender), low_quality);
        })) {
      tessarin::fatal("a loader thread starts");
    }
  }

  // The painter-font loader on its own thread.
  {
    PainterFontsSender sender;
    app->fonts_receiver_ = sender.get_future();
    if (!start_thread("projects-fonts", [sender = std::move(sender)]() mutable { load_painter_fonts(std::move(sender)); })) {
      tessarin::fatal("a loader thread starts");
    }
  }

  // 22. Sound: the synth replaces any pending source, the output starts as far as its gesture
  // gate allows, and a resume is queued.
  tessarin::audio::AudioOutput& audio = init.audio;
  audio.set_pending_factory(synth_source_factory());
  audio.install_source();
  audio.set_resume_wanted(true);
  audio.start();
  audio.install_source();
  audio.send_command(tessarin::audio::AudioCommand::resume());

  // 23-24. The post-processing chain at 1 x 1; the engine's resize follows.
  app->post_ = PostChain::create(gpu, gpu.surface_format);

  // Look settings and the render scale they fix.
  app->look_.fixed_render_scale = std::min(init.metrics.render_scale, low_quality ? 1.0f : 2.0f);
  if (!(app->look_.fixed_render_scale > 0.0f)) app->look_.fixed_render_scale = 1.0f;
  app->resolution_ = DynamicResolution::create(init.metrics.render_scale, low_quality ? 1.0f : 2.0f);

  // 26. Bench and capture runs wait for the label atlas so the first frame already shows it; a
  // loader that ends without sending leaves the placeholder.
  const bool windowed = std::holds_alternative<tessarin::WindowMode>(init.options.mode);
  if (!windowed && app->labels_receiver_) {
    LabelAtlasReceiver receiver = std::move(*app->labels_receiver_);
    app->labels_receiver_.reset();
    if (std::optional<LabelAtlas> atlas = take_label_atlas(receiver)) {
      app->install_label_atlas(gpu, *atlas);
      app->pictures_pending_ = 1;
    }
  }
  return app;
}

std::unique_ptr<tessarin::Application> make_app(tessarin::AppInit& init) { return App::create(init); }

void App::install_label_atlas(const tessarin::GpuContext& gpu, const LabelAtlas& atlas) {
  if (atlas.levels.empty() || atlas.width == 0 || atlas.height == 0) return;
  gpu::Queue queue = gpu.queue;
  Texture2D labels = make_texture(gpu.device, "labels", atlas.width, atlas.height, 1,
                                  static_cast<std::uint32_t>(atlas.levels.size()), gpu::TextureFormat::Rgba8UnormSrgb);
  for (std::uint32_t i = 0; i < atlas.levels.size(); ++i) {
    const std::uint32_t w = std::max(atlas.width >> i, 1u);
    const std::uint32_t h = std::max(atlas.height >> i, 1u);
    if (atlas.levels[i].size() != static_cast<std::uint64_t>(w) * h * 4) continue;
    queue.write_texture({.texture = labels.texture, .mip_level = i}, std::as_bytes(std::span(atlas.levels[i])),
                        {.bytes_per_row = 4 * w, .rows_per_image = h}, {w, h, 1});
  }
  labels_ = labels.texture;
  labels_view_ = labels.view;
  refresh_label_bind_groups(draws_, gpu.device, labels_view_, pack_view_);
}

// [SECTION] Teardown

App::~App() {
  // The loaders' channels close first: a loader that finishes later finds no receiver and ends.
  labels_receiver_.reset();
  fonts_receiver_.reset();
  // Every clip stops; then the queue closes and the workers (each finishing its job) are joined.
  media_.shut_down(workers_);
  // GPU objects, buffers and lists go with the members; the layer destroys them once the GPU is
  // done with them.
}

// [SECTION] Resize

void App::resize(tessarin::GpuContext& gpu, float logical_width, float logical_height) {
  const float scale = dynamic_resolution_ ? resolution_.scale : look_.fixed_render_scale;
  post_.set_render_size(gpu, render_size_for(logical_width, logical_height, scale));
}

}  // namespace portfolio
