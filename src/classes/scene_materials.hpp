// The material kinds of the cassette parts: which scene program draws each, in which rank of
// the draw list, with which material block. Pure tables; the GPU objects are built by the App.
#pragma once

#include <cstdint>
#include <string_view>

#include "classes/scene_uniforms.hpp"

namespace portfolio {

enum class MaterialKind : std::uint8_t {
  HeadShield = 0,
  LightLeaks = 1,
  HubsAndRollers = 2,
  Labels = 3,
  Hardware = 4,
  TapePacks = 5,
  Shell = 6,
  Tape = 7,
};

// The program label of a kind ("scene-standard" for any kind outside the table).
std::string_view scene_program_for(std::uint8_t kind);
// Position in the draw list: hubs, hardware, packs, shield, tape, leaks, labels, shell; unknown
// kinds draw with the standard parts before the transparent ones.
int scene_draw_rank(std::uint8_t kind);
// The `material` block of a kind.
MaterialUniforms scene_material_for(std::uint8_t kind);
// Only the glass shell is blended.
inline bool scene_kind_blends(std::uint8_t kind) { return kind == static_cast<std::uint8_t>(MaterialKind::Shell); }

}  // namespace portfolio
