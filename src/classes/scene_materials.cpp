#include "classes/scene_materials.hpp"

#include <array>

namespace portfolio {

namespace {

struct KindRow {
  std::string_view program;
  int rank;
  float grey, metalness, roughness, bump, labels;
};

// Greys are linear (sRGB 85, 207 and 26 decoded for the shield, hardware and tape).
constexpr std::array<KindRow, 8> kinds{{
    {"scene-standard", 3, 0.090842f, 0.0f, 1.0f, 0.0f, 0.0f},   // head shield
    {"scene-glint", 5, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f},           // light leaks
    {"scene-standard", 0, 1.0f, 0.0f, 0.38f, 0.0f, 0.0f},       // hubs and rollers
    {"scene-label", 6, 1.0f, 0.1f, 0.55f, 0.0f, 1.0f},          // labels
    {"scene-standard", 1, 0.62396f, 1.0f, 0.26f, 0.0f, 0.0f},   // hardware
    {"scene-pack", 2, 0.01033f, 0.2f, 0.5f, 0.6f, 0.0f},        // tape packs
    {"scene-shell", 7, 1.0f, 0.0f, 0.06f, 0.0f, 0.0f},          // shell
    {"scene-standard", 4, 0.01033f, 0.3f, 0.35f, 0.0f, 0.0f},   // tape
}};

}  // namespace

std::string_view scene_program_for(std::uint8_t kind) {
  return kind < kinds.size() ? kinds[kind].program : std::string_view{"scene-standard"};
}

int scene_draw_rank(std::uint8_t kind) { return kind < kinds.size() ? kinds[kind].rank : 4; }

MaterialUniforms scene_material_for(std::uint8_t kind) {
  const KindRow& row = kind < kinds.size() ? kinds[kind] : kinds[static_cast<std::size_t>(MaterialKind::HubsAndRollers)];
  return {{row.grey, row.grey, row.grey, 1.0f}, {row.metalness, row.roughness, row.bump, row.labels}};
}

}  // namespace portfolio
